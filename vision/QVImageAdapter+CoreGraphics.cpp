/*
 * Links adapters to bitmap contexts and bitmap images and writes adapters to image files.
 * imageAdapterWithBitmapContext wraps a context's buffer; qv_cgBitmapInfo maps an adapter format
 * to alpha and byte-order information, raising for formats without one. createCGImageWithOptions
 * either wraps the adapter's memory, when the shared-data option is set, or copies it; 16BR pixels
 * are first converted to an RGBA copy. The writers build a shared image and hand its pixel data to
 * an image destination, returning false on any failure.
 */
#include "QVImageAdapter+CoreGraphics.h"

#include "QVImageAdapterPrivate.h"

#include "platform/core/Exception.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PixelDataImage.h"

#include <climits>

using vorla::AlphaInfo;
using vorla::BitmapImage;
using vorla::BitmapInfo;
using vorla::ByteOrder;
using vorla::Exception;

QVImageAdapterRef imageAdapterWithBitmapContext(vorla::BitmapContext& context) {
    void* data = context.data();
    if (data == nullptr) Exception::raise(vorla::InvalidArgumentException, QStringLiteral("data == NULL"));
    const int bpc = context.bitsPerComponent();
    // Components come from bits per pixel over bits per component: 32 over 8 gives 4 and 32RGBA; a
    // bpc of 0 gives 0 and raises "1".
    const int comps = bpc > 0 ? context.bitsPerPixel() / bpc : 0;
    QVImageFormat format = kQVImageFormat_Unknown;
    if (comps == 1)
        format = bpc == 32 ? kQVImageFormat_32FLUM : kQVImageFormat_8LUM;
    else if (comps == 4)
        format = kQVImageFormat_32RGBA;
    else
        Exception::raise(vorla::InvalidArgumentException, QStringLiteral("1"));
    return QVImageAdapter::imageAdapterWithData(
        data, std::uint64_t(context.width()), std::uint64_t(context.height()),
        std::uint64_t(context.bytesPerRow()), std::uint64_t(bpc), std::uint64_t(comps), format);
}

BitmapInfo qv_cgBitmapInfo(const QVImageAdapter& self) {
    switch (self.format()) {
    case kQVImageFormat_8LUM:
    case kQVImageFormat_24RGB:
        return BitmapInfo(AlphaInfo::None);
    case kQVImageFormat_32RGBA:
        // Alpha last in a big-endian word puts bytes in memory as R, G, B, A; the little-endian
        // BGRA case puts B, G, R, A.
        return BitmapInfo(AlphaInfo::PremultipliedLast, ByteOrder::Big32);
    case kQVImageFormat_32BGRA:
        return BitmapInfo(AlphaInfo::PremultipliedFirst, ByteOrder::Little32);
    case kQVImageFormat_32ARGB:
        return BitmapInfo(AlphaInfo::PremultipliedFirst);
    case kQVImageFormat_16BR:
        return BitmapInfo(AlphaInfo::PremultipliedLast);
    default:
        break;
    }
    // raise does not return, so no value follows it.
    Exception::raise(QStringLiteral("Not implemented"), QStringLiteral("1"));
}

BitmapImage createCGImageWithOptions(const QVImageAdapter& self, const QVariantMap& options) {
    const BitmapInfo info = qv_cgBitmapInfo(self);
    if (self.format() == kQVImageFormat_16BR) {
        // Cb as red, Cr as green, no blue, opaque; always a copy.
        auto rgba = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(self.width(), self.height(), 0, 8,
                                                                          4, kQVImageFormat_32RGBA);
        // Zeroed first, so any byte the conversion does not write reads zero.
        std::memset(rgba->imageData(), 0, size_t(rgba->totalBytes()));
        QVImageAdapter::convert(self, *rgba);
        rgba->setColorspace(self.colorspace());
        QVariantMap shared{{kQVImageAdapterSharedDataKey, true}};
        // The temporary RGBA buffer is wrapped and then copied into a new image with the 16BR
        // bitmap info, so the result does not depend on the temporary adapter.
        const BitmapImage image = createCGImageWithOptions(*rgba, shared);
        return image.isNull() ? image
                              : BitmapImage::create(image.width(), image.height(), 8, 32, image.bytesPerRow(),
                                                    image.colorSpace(), info, image.copyData());
    }
    // Dimensions must fit the int the bitmap image takes; without pixel data the result is a null
    // image.
    if (self.width() > std::uint64_t(INT_MAX) || self.height() > std::uint64_t(INT_MAX) ||
        self.bytesPerRow() > std::uint64_t(LLONG_MAX) || self.imageData() == nullptr)
        return {};
    vorla::ColorSpaceRef cs = self.colorspace();
    if (!cs)
        cs = self.format() == kQVImageFormat_8LUM ? vorla::ColorSpace::genericGray()
                                                  : vorla::ColorSpace::genericRGB();
    const int bpc = int(self.bitsPerComponent());
    const int bpp = int(self.bitsPerComponent() * self.componentsPerPixel());
    const std::uint64_t length = self.storageBytes();
    // Shared images point at the adapter's own pixels and are given the adapter's owner along with
    // them.
    if (qvdetail::optBool(options, kQVImageAdapterSharedDataKey)) {
        return BitmapImage::wrap(int(self.width()), int(self.height()), bpc, bpp,
                                 qsizetype(self.bytesPerRow()), cs, info, self.imageData(), qsizetype(length),
                                 qvdetail::ownerOf(self));
    }
    const QByteArray copy(static_cast<const char*>(self.imageData()), qsizetype(length));
    return BitmapImage::create(int(self.width()), int(self.height()), bpc, bpp, qsizetype(self.bytesPerRow()),
                               cs, info, copy);
}

BitmapImage createCGImage(const QVImageAdapter& self) {
    return createCGImageWithOptions(self, {});
}

// ---- Image writers (main class) ------------------------------------------------------------------

namespace {

// Every failure returns false rather than raising, including a format qv_cgBitmapInfo refuses.
bool writeImage(const QVImageAdapter& self, const QString& path, const QString& type, double quality) {
    BitmapImage image;
    try {
        // Shared, so writing makes no extra copy of the pixels.
        image = createCGImageWithOptions(self, {{kQVImageAdapterSharedDataKey, true}});
    } catch (const Exception&) {
        return false; // a format the bitmap images cannot describe
    }
    if (image.isNull()) return false;
    const vorla::imageio::PixelData pixels = vorla::imageio::PixelDataImage::pixelDataWithBitmapImage(image);
    if (pixels.isNull()) return false;
    // The destination writes a temporary file beside the target and renames it only when complete, so
    // a failed write keeps any old file.
    auto destination = vorla::imageio::ImageDestination::createWithPath(path, type);
    if (!destination) return false;
    // The quality passed is 0.9 for JPEG and 1.0 for PNG.
    destination->addImage(pixels, {{QStringLiteral("kCGImageDestinationLossyCompressionQuality"), quality}});
    return destination->finalize();
}

} // namespace

bool QVImageAdapter::writeJPEGWithFileURL(const QString& path) const {
    return writeImage(*this, path, QStringLiteral("public.jpeg"), 0.9);
}

bool QVImageAdapter::writePNGWithFileURL(const QString& path) const {
    return writeImage(*this, path, QStringLiteral("public.png"), 1.0);
}
