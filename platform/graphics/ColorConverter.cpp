/*
 * Converts pixels between two colour spaces with lcms2. A ColorConverter builds one transform from
 * a source and a destination space and pixel format (depth, alpha placement, 16-bit endianness).
 * convert feeds interleaved pixels through it; the transform works on straight colour, so
 * premultiplied input is un-premultiplied in a scratch copy and premultiplied output is rescaled
 * afterwards. convertPremultipliedRGBA serves RGBA float buffers through a small cache of
 * float-only converters. convertImage re-encodes a whole BitmapImage row by row through PixelCodec
 * into a new image tagged with the destination space.
 */
#include "platform/graphics/ColorConverter.h"

#include "platform/graphics/PixelCodec.h"

#include <lcms2.h>

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vorla {

namespace {

// Builds the lcms2 layout word from the space's model and the format: channel count, sample size,
// 16-bit endianness, the float flag and one extra channel for alpha.
cmsUInt32Number lcmsFormat(const ColorSpace& cs, const ColorConverter::PixelFormat& f) {
    const bool gray = cs.model() == ColorSpace::Model::Gray;
    cmsUInt32Number fmt = COLORSPACE_SH(gray ? PT_GRAY : PT_RGB) | CHANNELS_SH(gray ? 1 : 3);
    switch (f.depth) {
    case ColorConverter::Depth::UInt8:
        fmt |= BYTES_SH(1);
        break;
    case ColorConverter::Depth::UInt16:
        // ENDIAN16 makes lcms2 swap 16-bit words, so only big-endian formats set it.
        fmt |= BYTES_SH(2) | ENDIAN16_SH(f.bigEndian16 ? 1 : 0);
        break;
    case ColorConverter::Depth::Float32:
        fmt |= BYTES_SH(4) | FLOAT_SH(1);
        break;
    }
    using A = ColorConverter::Alpha;
    switch (f.alpha) {
    case A::None:
        break;
    case A::Last:
        fmt |= EXTRA_SH(1);
        break;
    // Premultiplied alpha has the same lcms2 layout as straight alpha; scaleByAlpha handles the
    // difference around the transform.
    case A::PremultipliedLast:
        fmt |= EXTRA_SH(1);
        break;
    case A::First:
        // SWAPFIRST moves the extra channel to the front, giving A, R, G, B.
        fmt |= EXTRA_SH(1) | SWAPFIRST_SH(1);
        break;
    case A::PremultipliedFirst:
        fmt |= EXTRA_SH(1) | SWAPFIRST_SH(1);
        break;
    }
    return fmt;
}

cmsUInt32Number lcmsIntent(ColorConverter::Intent intent) {
    switch (intent) {
    case ColorConverter::Intent::Perceptual:
        return INTENT_PERCEPTUAL;
    case ColorConverter::Intent::Saturation:
        return INTENT_SATURATION;
    case ColorConverter::Intent::AbsoluteColorimetric:
        return INTENT_ABSOLUTE_COLORIMETRIC;
    case ColorConverter::Intent::RelativeColorimetric:
        // RelativeColorimetric falls through to the default below.
        break;
    }
    return INTENT_RELATIVE_COLORIMETRIC;
}

int bytesPerSample(ColorConverter::Depth d) {
    return d == ColorConverter::Depth::UInt8 ? 1 : d == ColorConverter::Depth::UInt16 ? 2 : 4;
}

// lcms2 reads a profile's tags lazily; building transforms from shared profiles is serialised.
std::mutex& transformMutex() {
    static std::mutex m;
    return m;
}

// Premultiplies or un-premultiplies interleaved pixels in place (the transform itself works on straight
// colour).
void scaleByAlpha(uchar* pixels, qsizetype count, const ColorConverter::PixelFormat& f, int colors,
                  bool divide) {
    // Alpha is read at index 0 for premultiplied-first pixels and after the colour components
    // otherwise.
    const bool first = f.alpha == ColorConverter::Alpha::PremultipliedFirst;
    const int n = colors + 1;
    // Integer path: alpha is scaled to 0..1, then each colour is divided (capped at the maximum, 0
    // when alpha is 0) or multiplied. 8-bit colour 64 with alpha 128: 64 / 0.502 ≈ 127.5, rounded
    // to 128.
    auto apply = [&](auto* p, double maxValue, auto load, auto store) {
        for (qsizetype i = 0; i < count; ++i) {
            auto* px = p + i * n;
            const double a = load(px[first ? 0 : colors]) / maxValue;
            for (int c = 0; c < colors; ++c) {
                auto& v = px[(first ? 1 : 0) + c];
                const double x = load(v);
                store(v, divide ? (a > 0 ? std::min(x / a, maxValue) : 0.0) : x * a);
            }
        }
    };
    switch (f.depth) {
    case ColorConverter::Depth::UInt8:
        apply(
            pixels, 255.0, [](uchar v) { return double(v); },
            [](uchar& v, double x) { v = uchar(std::lround(x)); });
        break;
    case ColorConverter::Depth::UInt16: {
        const bool swap = f.bigEndian16;
        // Big-endian words are swapped to host order for the arithmetic and swapped back on store.
        auto load = [swap](quint16 v) { return double(swap ? qbswap(v) : v); };
        auto store = [swap](quint16& v, double x) {
            const quint16 q = quint16(std::lround(x));
            v = swap ? qbswap(q) : q;
        };
        apply(reinterpret_cast<quint16*>(pixels), 65535.0, load, store);
        break;
    }
    // Floats get no cap, so colour above alpha stays above 1 after dividing.
    case ColorConverter::Depth::Float32: {
        const int m = colors + 1;
        auto* p = reinterpret_cast<float*>(pixels);
        for (qsizetype i = 0; i < count; ++i) {
            float* px = p + i * m;
            const float a = px[first ? 0 : colors];
            for (int c = 0; c < colors; ++c) {
                float& v = px[(first ? 1 : 0) + c];
                v = divide ? (a > 0 ? v / a : 0.0f) : v * a;
            }
        }
        break;
    }
    }
}

bool isPremultiplied(const ColorConverter::PixelFormat& f) {
    return f.alpha == ColorConverter::Alpha::PremultipliedFirst ||
           f.alpha == ColorConverter::Alpha::PremultipliedLast;
}

} // namespace

struct ColorConverter::Private {
    PixelFormat sourceFormat, destinationFormat;
    cmsHTRANSFORM transform = nullptr;
    int sourcePixelBytes = 0;
    int destinationPixelBytes = 0;
    ColorSpaceRef source, destination; // keep the profiles alive
};

ColorConverter::ColorConverter(ColorSpaceRef source, PixelFormat sourceFormat, ColorSpaceRef destination,
                               PixelFormat destinationFormat, Intent intent)
    : d_(std::make_unique<Private>()) {
    // A missing space leaves the transform null, so isValid is false and both convert overloads
    // return without writing.
    if (!source || !destination) return;
    const bool srcAlpha = sourceFormat.alpha != Alpha::None,
               dstAlpha = destinationFormat.alpha != Alpha::None;
    // The transform copies the extra channel as alpha, so alpha must be present on both sides or
    // on neither.
    if (srcAlpha != dstAlpha) return;
    d_->source = source;
    d_->destination = destination;
    d_->sourceFormat = sourceFormat;
    d_->destinationFormat = destinationFormat;
    // Bytes per pixel, used to step through the buffers: 16-bit RGBA gives 2 × 4 = 8.
    d_->sourcePixelBytes =
        bytesPerSample(sourceFormat.depth) * (source->numberOfComponents() + (srcAlpha ? 1 : 0));
    d_->destinationPixelBytes =
        bytesPerSample(destinationFormat.depth) * (destination->numberOfComponents() + (dstAlpha ? 1 : 0));
    std::lock_guard lock(transformMutex());
    // COPY_ALPHA passes alpha through unchanged; NOCACHE turns off lcms2's cache of the last
    // pixel.
    d_->transform =
        cmsCreateTransform(source->profileHandle(), lcmsFormat(*source, sourceFormat),
                           destination->profileHandle(), lcmsFormat(*destination, destinationFormat),
                           lcmsIntent(intent), cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
}

ColorConverter::~ColorConverter() {
    if (d_->transform) cmsDeleteTransform(d_->transform);
}

bool ColorConverter::isValid() const {
    return d_->transform != nullptr;
}

void ColorConverter::convert(const void* source, void* destination, qsizetype pixelCount) const {
    if (!d_->transform || pixelCount <= 0) return;
    // lcms2 counts pixels in 32 bits.
    const auto* in = static_cast<const uchar*>(source);
    auto* out = static_cast<uchar*>(destination);
    const bool srcPremul = isPremultiplied(d_->sourceFormat),
               dstPremul = isPremultiplied(d_->destinationFormat);
    const int srcColors = d_->source->numberOfComponents(), dstColors = d_->destination->numberOfComponents();
    // Premultiplied input goes through a 4096-pixel scratch copy, so the caller's source is never
    // modified; other input runs in chunks of 2^24 pixels.
    const qsizetype chunk = srcPremul ? 4096 : (1 << 24);
    std::vector<uchar> scratch(srcPremul ? size_t(chunk * d_->sourcePixelBytes) : 0);
    for (qsizetype done = 0; done < pixelCount; done += chunk) {
        const qsizetype n = std::min(chunk, pixelCount - done);
        const uchar* src = in + done * d_->sourcePixelBytes;
        uchar* dst = out + done * d_->destinationPixelBytes;
        if (srcPremul) {
            std::memcpy(scratch.data(), src, size_t(n * d_->sourcePixelBytes));
            scaleByAlpha(scratch.data(), n, d_->sourceFormat, srcColors, true);
            src = scratch.data();
        }
        cmsDoTransform(d_->transform, src, dst, cmsUInt32Number(n));
        // The transform writes straight colour with alpha copied, so premultiplied output is
        // rescaled in place.
        if (dstPremul) scaleByAlpha(dst, n, d_->destinationFormat, dstColors, false);
    }
}

void ColorConverter::convert(const void* source, qsizetype sourceBytesPerRow, void* destination,
                             qsizetype destinationBytesPerRow, int width, int height) const {
    // Rows are converted one at a time so each side keeps its own stride; a height of 0 or less
    // converts nothing.
    if (!d_->transform || width <= 0) return;
    for (int y = 0; y < height; ++y)
        convert(static_cast<const uchar*>(source) + y * sourceBytesPerRow,
                static_cast<uchar*>(destination) + y * destinationBytesPerRow, width);
}

namespace {

// A cache of float transforms between pairs of spaces for the drawing code.
struct FloatTransforms {
    std::mutex mutex;
    // Keys are raw space pointers, paired with a converter that holds both spaces.
    std::map<std::pair<const ColorSpace*, const ColorSpace*>, std::shared_ptr<ColorConverter>> cache;
};

std::shared_ptr<ColorConverter> floatConverter(const ColorSpaceRef& source,
                                               const ColorSpaceRef& destination) {
    static FloatTransforms transforms;
    std::lock_guard lock(transforms.mutex);
    auto key = std::make_pair(source.get(), destination.get());
    auto it = transforms.cache.find(key);
    if (it != transforms.cache.end()) return it->second;
    // The cache keeps both spaces alive through the converter, so the keys stay valid.
    auto converter = std::make_shared<ColorConverter>(
        source, ColorConverter::PixelFormat{ColorConverter::Depth::Float32}, destination,
        ColorConverter::PixelFormat{ColorConverter::Depth::Float32});
    // Past 64 entries the whole cache is emptied rather than evicting single entries.
    if (transforms.cache.size() > 64) transforms.cache.clear();
    transforms.cache.emplace(key, converter);
    return converter;
}

} // namespace

void ColorConverter::convertPremultipliedRGBA(float* rgba, qsizetype pixelCount, const ColorSpaceRef& source,
                                              const ColorSpaceRef& destination) {
    // Same-space conversion leaves the buffer untouched.
    if (!source || !destination || source == destination || *source == *destination) return;
    const auto converter = floatConverter(source, destination);
    // If the transform could not be built, the pixels are left as they are.
    if (!converter->isValid()) return;
    const bool srcGray = source->model() == ColorSpace::Model::Gray;
    const bool dstGray = destination->model() == ColorSpace::Model::Gray;
    constexpr qsizetype chunk = 4096;
    std::vector<float> in(chunk * 3), out(chunk * 3);
    for (qsizetype start = 0; start < pixelCount; start += chunk) {
        const qsizetype n = std::min(chunk, pixelCount - start);
        float* p = rgba + 4 * start;
        for (qsizetype i = 0; i < n; ++i) {
            const float a = p[4 * i + 3];
            // Un-premultiplies before the transform; alpha 0 gives colour 0 instead of a division.
            // Premultiplied (0.25, 0.5, 0.1) with alpha 0.5 becomes (0.5, 1, 0.2).
            const float k = a > 0 ? 1.0f / a : 0.0f;
            if (srcGray) {
                // A grey source takes only the first channel, packed one float per pixel.
                in[i] = p[4 * i] * k;
            } else {
                in[3 * i] = p[4 * i] * k;
                in[3 * i + 1] = p[4 * i + 1] * k;
                in[3 * i + 2] = p[4 * i + 2] * k;
            }
        }
        // The float formats have no alpha, so alpha stays only in the caller's buffer and is read
        // again below.
        converter->convert(in.data(), out.data(), n);
        for (qsizetype i = 0; i < n; ++i) {
            const float a = p[4 * i + 3];
            if (dstGray) {
                // A grey result is repeated into R, G and B, then premultiplied again.
                p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = out[i] * a;
            } else {
                p[4 * i] = out[3 * i] * a;
                p[4 * i + 1] = out[3 * i + 1] * a;
                p[4 * i + 2] = out[3 * i + 2] * a;
            }
        }
    }
}

BitmapImage ColorConverter::convertImage(const BitmapImage& image, ColorSpaceRef destination, Intent intent) {
    // Masks and alpha-only images have no colour to convert, so they give a null image.
    if (image.isNull() || image.isMask() || !destination || image.alphaInfo() == AlphaInfo::Only) return {};
    const ColorSpaceRef source = image.colorSpace();
    // Only spaces with the same number of components are accepted, which lets the source layout be
    // reused unchanged.
    if (!source || source->numberOfComponents() != destination->numberOfComponents()) return {};
    const int w = image.width(), h = image.height();
    const qsizetype bpr = image.bytesPerRow();
    // The new buffer has the source's stride, so bytesPerRow and the bitmap information word carry
    // over.
    QByteArray bytes(bpr * h, '\0');
    const PixelCodec codec(
        {image.bitsPerComponent(), image.bitsPerPixel(), image.colorComponents(), image.bitmapInfo(), false});
    // The conversion works in float whatever the stored depth; PixelCodec does the decoding and
    // encoding.
    auto converter = std::make_shared<ColorConverter>(source, PixelFormat{Depth::Float32}, destination,
                                                      PixelFormat{Depth::Float32}, intent);
    if (!converter->isValid()) return {};
    const bool gray = source->model() == ColorSpace::Model::Gray;
    std::vector<float> row(size_t(w) * 4), in(size_t(w) * 3), out(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        codec.readRow(image.constScanLine(y), w, row.data(), PixelCodec::Alpha::Stored);
        // storesPremultiplied decides whether colour read in stored form must be divided by alpha
        // before the transform.
        const bool premultiplied = codec.storesPremultiplied();
        for (int x = 0; x < w; ++x) {
            const float a = row[4 * x + 3];
            // Alpha 0 gives colour 0 rather than a division by zero.
            const float k = premultiplied ? (a > 0 ? 1.0f / a : 0.0f) : 1.0f;
            for (int c = 0; c < (gray ? 1 : 3); ++c)
                in[size_t(x) * (gray ? 1 : 3) + c] = row[4 * x + c] * k;
        }
        converter->convert(in.data(), out.data(), w);
        for (int x = 0; x < w; ++x) {
            const float a = row[4 * x + 3];
            const float k = premultiplied ? a : 1.0f;
            // For grey all three slots get the single grey result; stored-premultiplied colour is
            // multiplied by alpha again.
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = out[size_t(x) * (gray ? 1 : 3) + (gray ? 0 : c)] * k;
        }
        codec.writeRow(row.data(), w, reinterpret_cast<uchar*>(bytes.data()) + y * bpr,
                       PixelCodec::Alpha::Stored);
    }
    // The result keeps the source's layout, bitmap information and interpolation flag; only the
    // colour space changes.
    return BitmapImage::create(w, h, image.bitsPerComponent(), image.bitsPerPixel(), bpr,
                               std::move(destination), image.bitmapInfo(), bytes, image.shouldInterpolate());
}

} // namespace vorla
