/*
 * Turns PixelData into engine images and bitmap images, and bitmap images back into PixelData.
 * imageWithPixelData picks a colour space through colorSpaceOf, an alpha mode and an engine
 * format, and widens grey through PixelTransform::convert when the engine has no matching grey
 * format. releasableImageWithPixelData builds that same image, finds the bytes under it with
 * layoutOf, and wraps them in a ReleasableBitmap whose maker decodes again and accepts the result
 * only if its layout matches. The bitmap conversions share the buffer going one way and rebuild
 * straight, compact samples from float rows going the other.
 */
#include "platform/imageio/PixelDataImage.h"

#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/PixelTransform.h"

#include "platform/image/ImageNode.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vorla::imageio {

namespace {

// Tries in turn: the explicit colorSpace, a space built from the embedded ICC bytes, a generic
// encoded space for 8-bit samples, and a linear space otherwise; e.g. 16-bit RGB with neither a
// space nor a profile gets linearColorSpace(3).
ColorSpaceRef colorSpaceOf(const PixelData& pixels) {
    if (pixels.colorSpace) return pixels.colorSpace;
    // A profile that encodedColorSpace cannot turn into a space falls through to the defaults
    // below rather than failing.
    if (!pixels.iccProfile.isEmpty())
        if (auto space = ColorProfiles::encodedColorSpace(pixels.iccProfile, pixels.colorChannels()))
            return space;
    if (pixels.sampleType == SampleType::UInt8)
        return pixels.colorChannels() == 1 ? ColorSpace::genericGray() : ColorSpace::genericRGB();
    return ColorProfiles::linearColorSpace(pixels.colorChannels());
}

} // namespace

CIImage PixelDataImage::imageWithPixelData(const PixelData& source) {
    if (source.isNull()) return {};
    const ColorSpaceRef space = colorSpaceOf(source);
    // Only a source that has an alpha channel and is not marked premultiplied is read straight;
    // every other case is passed as Premultiplied.
    const CIAlphaMode alpha = !source.hasAlpha()          ? CIAlphaMode::Premultiplied
                              : source.alphaPremultiplied ? CIAlphaMode::Premultiplied
                                                          : CIAlphaMode::Unpremultiplied;
    // One grey component without alpha has engine formats of its own.
    if (source.channels == 1 && source.sampleType == SampleType::UInt8)
        return CIImage::imageWithBitmapData(source.data, source.bytesPerRow, source.width, source.height,
                                            kCIFormatL8, space, alpha);
    // Float grey matches kCIFormatLf as it is stored, so its buffer is handed over without a copy.
    if (source.channels == 1 && source.sampleType == SampleType::Float32)
        return CIImage::imageWithBitmapData(source.data, source.bytesPerRow, source.width, source.height,
                                            kCIFormatLf, space, alpha);
    // After the two cases above, only UInt16 or Half grey reaches this branch; it is widened into
    // a new Float32 buffer, and an allocation failure gives the null image.
    if (source.channels == 1 && source.sampleType != SampleType::UInt8) {
        const PixelData wide = PixelTransform::convert(source, SampleType::Float32, 1);
        if (wide.isNull()) return {};
        return CIImage::imageWithBitmapData(wide.data, wide.bytesPerRow, wide.width, wide.height, kCIFormatLf,
                                            space, alpha);
    }
    // These formats describe four-channel buffers; two- and three-channel sources are widened to
    // four below, except 8-bit RGB, which returns first with kCIFormatRGB8.
    CIFormat format = kCIFormatRGBA8;
    switch (source.sampleType) {
    case SampleType::UInt8:
        format = kCIFormatRGBA8;
        break;
    case SampleType::UInt16:
        format = kCIFormatRGBA16;
        break;
    case SampleType::Half:
        format = kCIFormatRGBAh;
        break;
    case SampleType::Float32:
        format = kCIFormatRGBAf;
        break;
    }
    // 8-bit colour without alpha goes to the engine as it is stored.
    if (source.channels == 3 && source.sampleType == SampleType::UInt8)
        return CIImage::imageWithBitmapData(source.data, source.bytesPerRow, source.width, source.height,
                                            kCIFormatRGB8, space, alpha);
    // Four-channel sources pass through this copy, which shares the pixel buffer rather than
    // duplicating it.
    PixelData rgba = source;
    if (source.channels != 4) {
        // Grey is copied into R, G and B; a missing alpha becomes 1 (as the conversion promises), so
        // the samples of a grey source stay in the grey space's encoding.
        rgba = PixelTransform::convert(source, source.sampleType, 4);
        if (rgba.isNull()) return {};
    }
    // Once grey has been copied into R, G and B, a grey space no longer fits the buffer, so it is
    // replaced by generic RGB of the same linearity; e.g. linear 16-bit grey+alpha becomes RGBA16
    // under genericLinearRGB.
    ColorSpaceRef rgbSpace = space;
    if (space && space->model() == ColorSpace::Model::Gray)
        rgbSpace = space->isLinear() ? ColorSpace::genericLinearRGB() : ColorSpace::genericRGB();
    return CIImage::imageWithBitmapData(rgba.data, rgba.bytesPerRow, rgba.width, rgba.height, format,
                                        rgbSpace, alpha);
}

namespace {

// The bitmap under an image made by imageWithPixelData: the bytes the engine reads and their layout.
struct BitmapLayout {
    QByteArray bytes;
    qsizetype bytesPerRow = 0;
    int width = 0, height = 0;
    CIFormat format = kCIFormatRGBAf;
    ColorSpaceRef space;
    CIAlphaMode alpha = CIAlphaMode::Premultiplied;
    // Compares geometry, format and alpha only: the bytes and the colour space object may differ
    // and still match.
    bool sameAs(const BitmapLayout& o) const {
        return bytesPerRow == o.bytesPerRow && width == o.width && height == o.height && format == o.format &&
               alpha == o.alpha;
    }
};

// Succeeds only for a source node whose data pointer is the start of its own ownedData; any other
// node, or pixels held elsewhere or at an offset, gives nullopt, so no releasable bitmap is made.
std::optional<BitmapLayout> layoutOf(const CIImage& image) {
    const auto& node = image.node();
    if (!node || node->kind != engine::NodeKind::Source) return std::nullopt;
    const auto& s = static_cast<const engine::SourceNode&>(*node);
    if (s.ownedData.isNull() || s.data != reinterpret_cast<const uchar*>(s.ownedData.constData()))
        return std::nullopt;
    return BitmapLayout{s.ownedData, s.bytesPerRow, s.width, s.height, s.format, s.colorSpace, s.alphaMode};
}

} // namespace

CIImage PixelDataImage::releasableImageWithPixelData(const PixelData& pixels,
                                                     std::function<PixelData()> decode,
                                                     std::shared_ptr<ReleasableBitmap>* bitmap) {
    // Cleared first, so every early return below leaves the caller with nothing to release.
    if (bitmap) *bitmap = nullptr;
    const CIImage image = imageWithPixelData(pixels);
    const std::optional<BitmapLayout> layout = layoutOf(image);
    // Without a known owned buffer or a way to decode again, the plain image is returned
    // unchanged.
    if (!layout || !decode) return image;
    // Made again, the pixels must come out in the very layout the image describes.
    auto maker = [decode = std::move(decode), expected = *layout]() -> QByteArray {
        const std::optional<BitmapLayout> again = layoutOf(imageWithPixelData(decode()));
        if (!again || !again->sameAs(expected)) return {};
        return again->bytes;
    };
    // Starts out holding the very bytes under the image built above, so nothing is decoded until
    // those bytes are released and read again.
    auto releasable = std::make_shared<ReleasableBitmap>(layout->bytes, std::move(maker));
    const CIImage result =
        CIImage::imageWithReleasableBitmap(releasable, layout->bytesPerRow, layout->width, layout->height,
                                           layout->format, layout->space, layout->alpha);
    // When the engine cannot build the releasable image, the plain image is returned and *bitmap
    // stays null.
    if (result.isNull()) return image;
    if (bitmap) *bitmap = std::move(releasable);
    return result;
}

// The buffer is passed on as it is: bits per component equal the sample width and bits per pixel
// are that times the channel count, e.g. RGBA Half gives 16 and 64, with alpha last.
BitmapImage PixelDataImage::bitmapImageWithPixelData(const PixelData& pixels) {
    if (pixels.isNull()) return {};
    const int bits = pixels.bitsPerSample();
    const bool alpha = pixels.hasAlpha();
    AlphaInfo alphaInfo = AlphaInfo::None;
    if (alpha) alphaInfo = pixels.alphaPremultiplied ? AlphaInfo::PremultipliedLast : AlphaInfo::Last;
    ByteOrder order = ByteOrder::Default;
    // Byte order is declared in units of the sample size; 8-bit samples keep the default order.
    if (bits == 16) order = ByteOrder::Little16;
    if (bits == 32) order = ByteOrder::Little32;
    const BitmapInfo info(alphaInfo, order, pixels.isFloat());
    return BitmapImage::create(pixels.width, pixels.height, bits, bits * pixels.channels, pixels.bytesPerRow,
                               colorSpaceOf(pixels), info, pixels.data);
}

// Masks are refused, and an alpha-only bitmap keeps no alpha channel; grey stays one channel and
// anything else becomes three colour channels.
PixelData PixelDataImage::pixelDataWithBitmapImage(const BitmapImage& image) {
    if (image.isNull() || image.isMask()) return {};
    const int colour = image.colorComponents() == 1 ? 1 : 3;
    const bool alpha = image.bitmapInfo().hasAlpha() && image.alphaInfo() != AlphaInfo::Only;
    const int channels = colour + (alpha ? 1 : 0);
    // Depths up to 8 bits give UInt8, float bitmaps give Float32 (16-bit half included), and any
    // other integer depth gives UInt16.
    const SampleType type = image.bitsPerComponent() <= 8  ? SampleType::UInt8
                            : image.bitmapInfo().isFloat() ? SampleType::Float32
                                                           : SampleType::UInt16;
    PixelData out = PixelData::allocate(image.width(), image.height(), channels, type);
    if (out.isNull()) return {};
    out.colorSpace = image.colorSpace();
    // Holds four floats per pixel whatever the channel count, as indexed below; only the needed
    // ones are stored.
    std::vector<float> row(size_t(image.width()) * 4);
    for (int y = 0; y < image.height(); ++y) {
        image.readRow(y, row.data());
        uchar* dst = out.mutableRow(y);
        for (int x = 0; x < image.width(); ++x) {
            const float* p = &row[size_t(x) * 4];
            const float a = p[3];
            float v[4] = {p[0], p[1], p[2], a};
            // Colour is divided by alpha only for 0 < a < 1, e.g. (0.25, 0.25, 0.25, a 0.5)
            // becomes 0.5; at a = 0 or 1 the colour is kept as read.
            if (alpha && a > 0.0f && a < 1.0f)
                for (int c = 0; c < 3; ++c)
                    v[c] /= a; // straight colour
            float s[4];
            int n = 0;
            if (colour == 1) {
                s[n++] = v[0];
            } else {
                s[n++] = v[0], s[n++] = v[1], s[n++] = v[2];
            }
            if (alpha) s[n++] = a;
            for (int c = 0; c < n; ++c) {
                const qsizetype i = qsizetype(x) * channels + c;
                switch (type) {
                case SampleType::UInt8:
                    // Clamped, then rounded half up: 0.5 gives 128.
                    dst[i] = uchar(std::clamp(s[c], 0.0f, 1.0f) * 255.0f + 0.5f);
                    break;
                case SampleType::UInt16:
                    reinterpret_cast<quint16*>(dst)[i] =
                        quint16(std::clamp(s[c], 0.0f, 1.0f) * 65535.0f + 0.5f);
                    break;
                default:
                    // Float samples are stored unclamped, so values outside 0..1 survive.
                    reinterpret_cast<float*>(dst)[i] = s[c];
                    break;
                }
            }
        }
    }
    return out;
}

} // namespace vorla::imageio
