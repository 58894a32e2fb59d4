/*
 * Copies 8-bit grey adapters into new Leptonica images, and copies Leptonica images back into
 * adapters or into bitmap images. packRow and unpackRow translate between the adapter's
 * pixel-order bytes and Leptonica's 32-bit words, which hold the first byte in their highest bits.
 * getPixImage and readFromPix run these row by row, each side using its own stride. imageOfPix
 * reuses readFromPix by wrapping a zeroed byte array in a temporary adapter and then building the
 * bitmap or mask from that array.
 */
#include "QVImageAdapter+Leptonica.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/graphics/ColorSpace.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <climits>

using vorla::Exception;

namespace {

// Adapter bytes (pixel order) into Leptonica words: byte k goes to bits 31-8(k mod 4) of word k/4, which
// on a little-endian machine is memory byte 4 floor(k/4) + 3 - (k mod 4). Bytes of the last word that
// no adapter byte reaches are left as they are.
void packRow(const std::uint8_t* src, std::uint64_t n, l_uint32* words) {
    // Example with n = 6: whole is 1, so bytes 0x11 0x22 0x33 0x44 become word 0x11223344. The
    // loop below then places the remaining two bytes in bits 24–31 and 16–23 of word 1.
    const std::uint64_t whole = n / 4;
    for (std::uint64_t i = 0; i < whole; ++i, src += 4)
        words[i] =
            (l_uint32(src[0]) << 24) | (l_uint32(src[1]) << 16) | (l_uint32(src[2]) << 8) | l_uint32(src[3]);
    // The partial last word is updated by masking and OR-ing, so its low bytes keep whatever the
    // Pix already held.
    for (std::uint64_t k = 0; k < n % 4; ++k) {
        const unsigned shift = 24 - 8 * unsigned(k);
        words[whole] = (words[whole] & ~(l_uint32(0xFF) << shift)) | (l_uint32(src[k]) << shift);
    }
}

// Byte k is taken from bits 24 − 8(k mod 4) of word k/4. For example, k = 5 reads bits 16–23 of
// word 1. Only n bytes are written, so the destination's padding is left alone.
void unpackRow(const l_uint32* words, std::uint64_t n, std::uint8_t* dst) {
    for (std::uint64_t k = 0; k < n; ++k)
        dst[k] = std::uint8_t(words[k / 4] >> (24 - 8 * (k % 4)));
}

} // namespace

std::shared_ptr<QVPixImage> getPixImage(const QVImageAdapter& self) {
    // pixCreate takes int sizes, and one 8-bit component maps to one byte per Leptonica pixel.
    // Every other layout is logged and raises before anything is allocated.
    if (self.componentsPerPixel() != 1 || self.bitsPerComponent() != 8 ||
        self.width() > std::uint64_t(INT_MAX) || self.height() > std::uint64_t(INT_MAX)) {
        JXLogError("Cannot create Pix (nc={} bpr={} bpc={})", self.componentsPerPixel(), self.bytesPerRow(),
                   self.bitsPerComponent());
        vorla::Exception::raiseInvalidArgument("1");
    }
    // A failed pixCreate raises the same reason "1" as a rejected layout.
    Pix* pix = pixCreate(int(self.width()), int(self.height()), 8);
    if (pix == nullptr) vorla::Exception::raiseInvalidArgument("1");
    // The Pix is wrapped straight after creation, and the returned shared pointer carries it.
    auto owner = QVPixImage::pixImageWithPIX(pix);
    pixSetResolution(pix, 150, 150);
    // wpl is the number of 32-bit words per Leptonica row. Row y starts at word y × wpl in the Pix
    // and at byte y × bytesPerRow in the adapter, so each side's padding is skipped.
    const int wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (std::uint64_t y = 0; y < self.height(); ++y)
        packRow(static_cast<const std::uint8_t*>(self.imageData()) + y * self.bytesPerRow(), self.width(),
                data + y * std::uint64_t(wpl));
    return owner;
}

bool readFromPix(QVImageAdapter& self, const Pix* cpix) {
    // The Leptonica getters take a non-const Pix, and the function only reads through it.
    Pix* pix = const_cast<Pix*>(cpix);
    if (pix == nullptr) vorla::Exception::raiseInvalidArgument("1");
    const int d = pixGetDepth(pix);
    // Width, height, one component, and a depth equal to bitsPerComponent that is 1 or 8 must all
    // hold before anything is written.
    if (std::uint64_t(pixGetWidth(pix)) != self.width() ||
        std::uint64_t(pixGetHeight(pix)) != self.height() || self.componentsPerPixel() != 1 ||
        std::uint64_t(d) != self.bitsPerComponent() || (d != 1 && d != 8))
        vorla::Exception::raiseInvalidArgument("1");
    const std::uint64_t wpl = std::uint64_t(pixGetWpl(pix));
    const l_uint32* data = pixGetData(pix);
    // Only the bytes that hold pixels: a view's last row may end before bytesPerRow.
    const std::uint64_t rowPixelBytes = (self.width() * std::uint64_t(d) + 7) / 8;
    // Example: width 10 at depth 1 gives rowPixelBytes 2, so n = 2 even with 4 bytes per row.
    // Width 10 at depth 8 with wpl 3 gives min(12, bytesPerRow, 10) = 10.
    const std::uint64_t n = std::min({wpl * 4, self.bytesPerRow(), rowPixelBytes});
    for (std::uint64_t y = 0; y < self.height(); ++y)
        unpackRow(data + y * wpl, n, static_cast<std::uint8_t*>(self.imageData()) + y * self.bytesPerRow());
    return true;
}

namespace {

// Rows use wpl × 4 bytes, the same stride as the Pix. The array starts zeroed, so row padding
// stays 0. The temporary adapter has d bits per component and one component, which satisfies
// readFromPix's checks. It points into bytes, and bytes stays alive through the copy and is then
// handed to the bitmap.
vorla::BitmapImage imageOfPix(const Pix* cpix, bool mask) {
    Pix* pix = const_cast<Pix*>(cpix);
    const int d = pixGetDepth(pix);
    const std::uint64_t bpr = std::uint64_t(pixGetWpl(pix)) * 4;
    const std::uint64_t w = std::uint64_t(pixGetWidth(pix)), h = std::uint64_t(pixGetHeight(pix));
    QByteArray bytes(qsizetype(h * bpr), '\0');
    auto adapter = QVImageAdapter::imageAdapterWithData(bytes.data(), w, h, bpr, std::uint64_t(d), 1,
                                                        d == 1 ? kQVImageFormat_1MASK : kQVImageFormat_8LUM);
    readFromPix(*adapter, pix);
    // A mask uses d bits per pixel. Otherwise a grey image is built with d bits per component and
    // per pixel and no alpha.
    if (mask) return vorla::BitmapImage::createMask(int(w), int(h), d, qsizetype(bpr), bytes);
    return vorla::BitmapImage::create(int(w), int(h), d, d, qsizetype(bpr), vorla::ColorSpace::genericGray(),
                                      vorla::BitmapInfo(vorla::AlphaInfo::None), bytes);
}

} // namespace

vorla::BitmapImage createImageWithPix(const Pix* pix) {
    // Grey images accept only depth 8. A null Pix or any other depth raises before imageOfPix is
    // reached.
    if (pix == nullptr || (pixGetDepth(const_cast<Pix*>(pix)) != 8)) vorla::Exception::raiseInvalidArgument("pix == NULL || (pix->d != 8)");
    return imageOfPix(pix, false);
}

vorla::BitmapImage createImageMaskWithPix(const Pix* pix) {
    // Masks accept depth 1 or 8. These are also the only depths readFromPix accepts.
    if (pix == nullptr ||
        (pixGetDepth(const_cast<Pix*>(pix)) != 1 && pixGetDepth(const_cast<Pix*>(pix)) != 8))
        vorla::Exception::raiseInvalidArgument("pix == NULL || (pix->d != 1 && pix->d != 8)");
    return imageOfPix(pix, true);
}
