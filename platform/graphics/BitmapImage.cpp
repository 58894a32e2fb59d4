/*
 * Implements an immutable bitmap description that shares its pixel bytes through a
 * reference-counted owner. validate holds every layout rule, and wrap, create, createMask and
 * fromQImage all pass through it before building the shared Data. Pixel access decodes rows
 * through a PixelCodec built on demand from the stored layout. cropped and copyWithColorSpace
 * usually reuse the same bytes with a new Data, while toQImage either copies matching rows or
 * re-encodes through float rows.
 */
#include "platform/graphics/BitmapImage.h"

#include "platform/graphics/PixelCodec.h"

#include <QColorSpace>

#include <cstring>
#include <limits>
#include <vector>

namespace vorla {

// Copies of an image share one Data; methods that change anything build a new one.
struct BitmapImage::Data {
    int width = 0;
    int height = 0;
    int bitsPerComponent = 0;
    int bitsPerPixel = 0;
    qsizetype bytesPerRow = 0;
    BitmapInfo info;
    ColorSpaceRef colorSpace;
    bool isMask = false;
    bool interpolate = false;
    // Points at the first pixel of this image; it can lie inside a larger buffer after cropping.
    const uchar* bits = nullptr;
    qsizetype length = 0;
    // Keeps the buffer that bits points into alive for as long as any Data refers to it.
    std::shared_ptr<const void> owner;

    int colorComponents() const {
        // Masks, alpha-only images and images without a space carry no colour components.
        if (isMask || info.alphaInfo() == AlphaInfo::Only || !colorSpace) return 0;
        return colorSpace->numberOfComponents();
    }
    PixelCodec codec() const {
        // A new codec is built on each call from the stored layout; none is cached.
        return PixelCodec({bitsPerComponent, bitsPerPixel, colorComponents(), info, isMask});
    }
};

namespace {

// The number of bytes that hold `width` pixels of `bitsPerPixel` bits, or -1 on overflow.
qsizetype rowBytes(int width, int bitsPerPixel) {
    // Rounds bits up to whole bytes; for example, 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes.
    const qint64 bits = qint64(width) * bitsPerPixel;
    return qsizetype((bits + 7) / 8);
}

} // namespace

QString BitmapImage::validate(int width, int height, int bpc, int bpp, qsizetype bytesPerRow,
                              int colorComponents, BitmapInfo info, qsizetype dataSize, bool isMask) {
    // Returns an empty string on success and a message naming the first rule broken.
    if (width <= 0 || height <= 0) return QStringLiteral("width and height must be positive");
    if (width > (1 << 24) || height > (1 << 24)) return QStringLiteral("width or height too large");
    if (bpc != 1 && bpc != 8 && bpc != 16 && bpc != 32)
        return QStringLiteral("bits per component must be 1, 8, 16 or 32");
    // Rejects any bit outside the alpha, float and byte-order fields, and field values above the
    // accepted ranges.
    if ((info.value &
         ~(BitmapInfo::AlphaInfoMask | BitmapInfo::FloatComponents | BitmapInfo::ByteOrderMask)) != 0 ||
        quint32(info.alphaInfo()) > 7 || quint32(info.byteOrder()) > 0x4000)
        return QStringLiteral("unknown bitmap information bits");
    const AlphaInfo alpha = info.alphaInfo();
    int components;
    if (isMask) {
        if (bpc != 1 && bpc != 8) return QStringLiteral("an image mask has 1 or 8 bits per component");
        // A mask takes its layout only from bpc, so any alpha or byte-order bit is refused.
        if (info.value != 0) return QStringLiteral("an image mask has no alpha or byte-order information");
        components = 1;
    } else if (alpha == AlphaInfo::Only) {
        components = 1;
    } else {
        if (colorComponents != 1 && colorComponents != 3)
            return QStringLiteral("a colour space of 1 or 3 components is required");
        // Grey or RGB plus one for an alpha or padding channel; for example, RGB with an extra
        // channel gives 4.
        components = colorComponents + (info.hasExtraChannel() ? 1 : 0);
    }
    // Masks are exempt; any other 1-bit image must be a single grey channel.
    if (bpc == 1 && !isMask && (components != 1 || alpha != AlphaInfo::None))
        return QStringLiteral("1-bit images are grey without alpha");
    if (info.isFloat() && bpc != 16 && bpc != 32)
        return QStringLiteral("floating-point components are 16 or 32 bits");
    if (bpc == 32 && !info.isFloat()) return QStringLiteral("32-bit components must be floating point");
    // Padding beyond the components is allowed here, but for bpc above 1 the pixel size must still
    // fill whole bytes.
    if (bpp < components * bpc) return QStringLiteral("bits per pixel do not hold the components");
    if (bpc == 1 ? bpp != 1 : bpp % 8 != 0) return QStringLiteral("bits per pixel must fill whole bytes");
    if (bpp > 256) return QStringLiteral("bits per pixel too large");
    const ByteOrder order = info.byteOrder();
    // Little-endian orders at 8 bits need a pixel as wide as the swapped word; wider components
    // must use the order of their own width.
    switch (bpc) {
    case 8:
        if ((order == ByteOrder::Little32 && bpp != 32) || (order == ByteOrder::Little16 && bpp != 16))
            return QStringLiteral("little-endian byte order does not match the pixel size");
        break;
    case 16:
        if (order == ByteOrder::Little32 || order == ByteOrder::Big32)
            return QStringLiteral("16-bit components take a 16-bit byte order");
        break;
    case 32:
        if (order == ByteOrder::Little16 || order == ByteOrder::Big16)
            return QStringLiteral("32-bit components take a 32-bit byte order");
        break;
    default:
        break;
    }
    const qsizetype minRow = rowBytes(width, bpp);
    if (bytesPerRow < minRow) return QStringLiteral("bytes per row too small for the width");
    // Checked before any multiplication, so bytesPerRow * height fits in qsizetype.
    if (bytesPerRow > std::numeric_limits<qsizetype>::max() / height)
        return QStringLiteral("image size overflows");
    // The last row need only hold its pixels, not the full stride. For example, width 10 at 24
    // bits, stride 32 and height 4 need 32 * 3 + 30 = 126 bytes.
    const qsizetype needed = bytesPerRow * (height - 1) + minRow;
    if (dataSize < needed) return QStringLiteral("data too short for the image");
    return {};
}

BitmapImage BitmapImage::wrap(int width, int height, int bpc, int bpp, qsizetype bytesPerRow,
                              ColorSpaceRef cs, BitmapInfo info, const void* bytes, qsizetype length,
                              std::shared_ptr<const void> owner, bool shouldInterpolate) {
    const int colorComponents = cs ? cs->numberOfComponents() : 0;
    // The colour space may be null only for alpha-only images.
    if (!bytes) return {};
    if (!cs && info.alphaInfo() != AlphaInfo::Only) return {};
    if (!validate(width, height, bpc, bpp, bytesPerRow, colorComponents, info, length).isEmpty()) return {};
    auto d = std::make_shared<Data>();
    d->width = width;
    d->height = height;
    d->bitsPerComponent = bpc;
    d->bitsPerPixel = bpp;
    d->bytesPerRow = bytesPerRow;
    d->info = info;
    d->colorSpace = std::move(cs);
    d->interpolate = shouldInterpolate;
    // The bytes are not copied; they stay valid only while owner, or the caller, keeps them alive.
    d->bits = static_cast<const uchar*>(bytes);
    d->length = length;
    d->owner = std::move(owner);
    BitmapImage image;
    image.d_ = std::move(d);
    return image;
}

BitmapImage BitmapImage::create(int width, int height, int bpc, int bpp, qsizetype bytesPerRow,
                                ColorSpaceRef cs, BitmapInfo info, const QByteArray& data,
                                bool shouldInterpolate) {
    // The byte array becomes the owner, so the image does not depend on the caller's array
    // afterwards.
    auto owner = std::make_shared<const QByteArray>(data);
    return wrap(width, height, bpc, bpp, bytesPerRow, std::move(cs), info, owner->constData(), owner->size(),
                owner, shouldInterpolate);
}

BitmapImage BitmapImage::createMask(int width, int height, int bpc, qsizetype bytesPerRow,
                                    const QByteArray& data, bool shouldInterpolate) {
    // Validated as a mask: bits per pixel equal to bits per component, no colour components, and
    // no layout bits.
    if (!validate(width, height, bpc, bpc, bytesPerRow, 0, BitmapInfo(), data.size(), true).isEmpty())
        return {};
    auto owner = std::make_shared<const QByteArray>(data);
    auto d = std::make_shared<Data>();
    d->width = width;
    d->height = height;
    d->bitsPerComponent = bpc;
    d->bitsPerPixel = bpc;
    d->bytesPerRow = bytesPerRow;
    d->isMask = true;
    d->interpolate = shouldInterpolate;
    d->bits = reinterpret_cast<const uchar*>(owner->constData());
    d->length = owner->size();
    d->owner = owner;
    BitmapImage image;
    image.d_ = std::move(d);
    return image;
}

int BitmapImage::width() const {
    // Each accessor returns zero, null or false for a null image.
    return d_ ? d_->width : 0;
}
int BitmapImage::height() const {
    return d_ ? d_->height : 0;
}
int BitmapImage::bitsPerComponent() const {
    return d_ ? d_->bitsPerComponent : 0;
}
int BitmapImage::bitsPerPixel() const {
    return d_ ? d_->bitsPerPixel : 0;
}
qsizetype BitmapImage::bytesPerRow() const {
    return d_ ? d_->bytesPerRow : 0;
}
BitmapInfo BitmapImage::bitmapInfo() const {
    return d_ ? d_->info : BitmapInfo();
}
ColorSpaceRef BitmapImage::colorSpace() const {
    return d_ ? d_->colorSpace : nullptr;
}
bool BitmapImage::isMask() const {
    return d_ && d_->isMask;
}
bool BitmapImage::shouldInterpolate() const {
    return d_ && d_->interpolate;
}
int BitmapImage::colorComponents() const {
    return d_ ? d_->colorComponents() : 0;
}
int BitmapImage::componentsPerPixel() const {
    return d_ ? d_->codec().componentsPerPixel() : 0;
}
const uchar* BitmapImage::constBits() const {
    return d_ ? d_->bits : nullptr;
}
qsizetype BitmapImage::byteCount() const {
    return d_ ? d_->length : 0;
}

const uchar* BitmapImage::constScanLine(int y) const {
    // Rows outside 0..height-1 yield null, which readRow treats as nothing to read.
    if (!d_ || y < 0 || y >= d_->height) return nullptr;
    return d_->bits + qsizetype(y) * d_->bytesPerRow;
}

QByteArray BitmapImage::copyData() const {
    if (!d_) return {};
    // Copies byteCount bytes from the first pixel; after a shared crop, that reaches to the end of
    // the parent buffer rather than covering just the cropped rows.
    return QByteArray(reinterpret_cast<const char*>(d_->bits), d_->length);
}

void BitmapImage::readRow(int y, float* rgba) const {
    const uchar* row = constScanLine(y);
    // The output must hold 4 * width floats; it is left untouched for an out-of-range row.
    if (!row) return;
    d_->codec().readRow(row, d_->width, rgba);
}

std::array<float, 4> BitmapImage::pixel(int x, int y) const {
    if (!d_ || x < 0 || y < 0 || x >= d_->width || y >= d_->height) return {0, 0, 0, 0};
    std::vector<float> row(size_t(d_->width) * 4);
    const PixelCodec codec = d_->codec();
    // Decodes the whole row with alpha as stored, then picks the pixel from it.
    codec.readRow(constScanLine(y), d_->width, row.data(), PixelCodec::Alpha::Stored);
    std::array<float, 4> p{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    // Premultiplied storage is divided back out; for example, (0.25, 0, 0, 0.5) becomes (0.5, 0,
    // 0, 0.5). At alpha 0 the colour is set to zero rather than divided.
    if (codec.storesPremultiplied()) {
        for (int c = 0; c < 3; ++c)
            p[c] = p[3] > 0 ? p[c] / p[3] : 0.0f;
    }
    return p;
}

BitmapImage BitmapImage::copyWithColorSpace(ColorSpaceRef cs) const {
    if (!d_ || d_->isMask || !cs) return {};
    // The new space must have as many components as the pixels hold, except for alpha-only images.
    if (d_->info.alphaInfo() != AlphaInfo::Only && cs->numberOfComponents() != d_->colorComponents())
        return {};
    // The copy keeps bits and owner, so both images share the pixels.
    auto d = std::make_shared<Data>(*d_);
    d->colorSpace = std::move(cs);
    BitmapImage image;
    image.d_ = std::move(d);
    return image;
}

BitmapImage BitmapImage::cropped(const QRect& rect) const {
    if (!d_) return {};
    const QRect r = rect.intersected(QRect(0, 0, d_->width, d_->height));
    if (r.isEmpty()) return {};
    // validate allows pixels that do not fill whole bytes only at 1 bit, so this branch covers
    // 1-bit images whose crop starts mid-byte.
    if (d_->bitsPerPixel % 8 != 0 && r.x() % 8 != 0) {
        // Sub-byte pixels that do not start on a byte: copy the bits into new rows.
        const qsizetype bpr = (r.width() + 7) / 8;
        QByteArray bytes(bpr * r.height(), '\0');
        for (int y = 0; y < r.height(); ++y) {
            const uchar* src = constScanLine(r.y() + y);
            uchar* dst = reinterpret_cast<uchar*>(bytes.data()) + y * bpr;
            for (int x = 0; x < r.width(); ++x) {
                const int sx = r.x() + x;
                // Bits are taken most significant first. With r.x = 3, output pixel 0 reads bit 4
                // of source byte 0 and sets bit 7 of output byte 0.
                if ((src[sx >> 3] >> (7 - (sx & 7))) & 1) dst[x >> 3] |= uchar(0x80 >> (x & 7));
            }
        }
        if (d_->isMask) return createMask(r.width(), r.height(), 1, bpr, bytes, d_->interpolate);
        return create(r.width(), r.height(), 1, 1, bpr, d_->colorSpace, d_->info, bytes, d_->interpolate);
    }
    auto d = std::make_shared<Data>(*d_);
    // Byte-aligned crops share the bytes. The start moves to the first kept pixel, and the
    // original stride still steps between rows.
    const qsizetype offset = qsizetype(r.y()) * d_->bytesPerRow + qsizetype(r.x()) * d_->bitsPerPixel / 8;
    d->width = r.width();
    d->height = r.height();
    d->bits = d_->bits + offset;
    // The length shrinks by the offset so it still ends at the end of the shared buffer, which
    // keeps validate's size rule satisfied.
    d->length = d_->length - offset;
    BitmapImage image;
    image.d_ = std::move(d);
    return image;
}

bool BitmapImage::isSharingWith(const BitmapImage& other) const {
    // Two images share storage when their first-pixel pointers and strides match, so differently
    // sized crops from the same origin count as sharing.
    return d_ && other.d_ && d_->bits == other.d_->bits && d_->bytesPerRow == other.d_->bytesPerRow;
}

namespace {

QColorSpace qtColorSpace(const ColorSpaceRef& cs) {
    if (!cs) return {};
    // A colour space with a profile that QColorSpace cannot read gives an invalid QColorSpace,
    // which toQImage then does not attach.
    return QColorSpace::fromIccProfile(cs->iccProfile());
}

} // namespace

QImage BitmapImage::toQImage() const {
    if (!d_) return {};
    const Data& d = *d_;
    const int cc = d.colorComponents();
    QImage result;
    if (!d.isMask) {
        const QImage::Format same =
            PixelCodec::matchingQImageFormat({d.bitsPerComponent, d.bitsPerPixel, cc, d.info, false});
        // When a QImage format has the same byte layout, rows are copied as they are. Only the
        // packed row length is copied, because the QImage stride may differ.
        if (same != QImage::Format_Invalid) {
            // Same bytes: copy the rows as they are.
            result = QImage(d.width, d.height, same);
            if (result.isNull()) return {};
            const qsizetype n = rowBytes(d.width, d.bitsPerPixel);
            for (int y = 0; y < d.height; ++y)
                std::memcpy(result.scanLine(y), constScanLine(y), size_t(n));
        }
    }
    if (result.isNull()) {
        QImage::Format format;
        // Alpha-only images do not count as having alpha here; they are handled by the Alpha8
        // case.
        const bool alpha = d.info.hasAlpha() && d.info.alphaInfo() != AlphaInfo::Only;
        const bool premultiplied = d.info.isPremultiplied();
        // Masks and grey images of at most 8 bits without alpha, 1-bit grey included, become 8-bit
        // grey.
        if (d.isMask || (d.bitsPerComponent <= 8 && cc == 1 && !alpha))
            format = QImage::Format_Grayscale8;
        else if (d.info.alphaInfo() == AlphaInfo::Only && d.bitsPerComponent == 8)
            format = QImage::Format_Alpha8;
        else if (d.bitsPerComponent == 8)
            format = alpha ? (premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32)
                           : QImage::Format_RGB32;
        else if (d.bitsPerComponent == 16 && !d.info.isFloat())
            format = (cc == 1 && !alpha) ? QImage::Format_Grayscale16
                     : alpha ? (premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64)
                             : QImage::Format_RGBX64;
        else if (d.bitsPerComponent == 16)
            format =
                alpha ? (premultiplied ? QImage::Format_RGBA16FPx4_Premultiplied : QImage::Format_RGBA16FPx4)
                      : QImage::Format_RGBX16FPx4;
        else
            format =
                alpha ? (premultiplied ? QImage::Format_RGBA32FPx4_Premultiplied : QImage::Format_RGBA32FPx4)
                      : QImage::Format_RGBX32FPx4;
        result = QImage(d.width, d.height, format);
        if (result.isNull()) return {};
        const PixelCodec source = d.codec();
        PixelCodec::Layout tl;
        // The target codec is built from the chosen QImage format, so the float rows are encoded
        // straight into the QImage's bytes.
        PixelCodec::layoutOfQImageFormat(format, tl);
        const PixelCodec sink(tl);
        std::vector<float> row(size_t(d.width) * 4);
        for (int y = 0; y < d.height; ++y) {
            // Reading and writing with alpha as stored keeps premultiplied data premultiplied and
            // straight data straight.
            source.readRow(constScanLine(y), d.width, row.data(), PixelCodec::Alpha::Stored);
            // Mask coverage comes out in the alpha slot. The grey value is set to 1 minus
            // coverage, so full coverage becomes black and none becomes white.
            if (d.isMask) {
                for (int x = 0; x < d.width; ++x)
                    row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 1.0f - row[4 * x + 3];
            }
            sink.writeRow(row.data(), d.width, result.scanLine(y), PixelCodec::Alpha::Stored);
        }
    }
    // The colour space is attached only when Qt accepts the ICC profile.
    if (d.colorSpace) {
        const QColorSpace qcs = qtColorSpace(d.colorSpace);
        if (qcs.isValid()) result.setColorSpace(qcs);
    }
    return result;
}

BitmapImage BitmapImage::fromQImage(const QImage& image, ColorSpaceRef fallback) {
    if (image.isNull()) return {};
    QImage source = image;
    PixelCodec::Layout layout;
    // Formats with no known layout are converted to 8-bit ARGB premultiplied or RGB32, depending
    // on whether the image has alpha.
    if (!PixelCodec::layoutOfQImageFormat(source.format(), layout)) {
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
        if (!PixelCodec::layoutOfQImageFormat(source.format(), layout)) return {};
    }
    const int components = layout.info.alphaInfo() == AlphaInfo::Only ? 0 : layout.colorComponents;
    ColorSpaceRef cs;
    // The image's own profile is used first, but is dropped when its component count differs from
    // the pixels.
    if (source.colorSpace().isValid()) cs = ColorSpace::fromICCProfile(source.colorSpace().iccProfile());
    if (cs && components != 0 && cs->numberOfComponents() != components) cs = nullptr;
    if (!cs && fallback && (components == 0 || fallback->numberOfComponents() == components)) cs = fallback;
    // The fallback must also match the component count; otherwise a generic grey or RGB space is
    // chosen, and grey is picked only for one component.
    if (!cs) cs = components == 1 ? ColorSpace::genericGray() : ColorSpace::genericRGB();
    // A copy of the QImage is kept as owner, so the wrapped bits, stride and size come from that
    // copy's storage.
    auto owner = std::make_shared<const QImage>(source);
    return wrap(owner->width(), owner->height(), layout.bitsPerComponent, layout.bitsPerPixel,
                owner->bytesPerLine(), std::move(cs), layout.info, owner->constBits(), owner->sizeInBytes(),
                owner);
}

} // namespace vorla
