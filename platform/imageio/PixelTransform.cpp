/*
 * Reshapes PixelData: changes sample type and channel count, applies orientation codes 2 to 8,
 * computes fitted sizes and resizes by area averaging. Most paths read each row into floats with
 * loadRow (integers scaled to 0..1), work on the floats, and write back with storeRow, which
 * clamps and rounds integer types. Byte-copying shortcuts skip the float path where its result
 * would be the same. Each operation returns the source itself when nothing changes, a null
 * PixelData on bad arguments or failed allocation, and otherwise a new compact buffer from
 * PixelData::allocate.
 */
#include "platform/imageio/PixelTransform.h"

#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/HalfFloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vorla::imageio {

namespace {

// The caller sizes out to width * channels floats; Half is expanded and Float32 copied as stored,
// so neither is limited to 0..1.
inline void loadRow(const PixelData& p, int y, float* out) {
    const uchar* row = p.row(y);
    const qsizetype n = qsizetype(p.width) * p.channels;
    switch (p.sampleType) {
    case SampleType::UInt8:
        for (qsizetype i = 0; i < n; ++i)
            out[i] = row[i] * (1.0f / 255.0f);
        break;
    case SampleType::UInt16: {
        const auto* s = reinterpret_cast<const uint16_t*>(row);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = s[i] * (1.0f / 65535.0f);
        break;
    }
    case SampleType::Half: {
        const auto* s = reinterpret_cast<const uint16_t*>(row);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = halfToFloat(s[i]);
        break;
    }
    case SampleType::Float32:
        std::memcpy(out, row, size_t(n) * 4);
        break;
    }
}

inline float clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
} // NaN -> 0

// Integer types are clamped and rounded half up (0.5 gives 128 or 32768); Half and Float32 are
// stored unclamped. mutableRow detaches the buffer if it is shared.
inline void storeRow(PixelData& p, int y, const float* in) {
    uchar* row = p.mutableRow(y);
    const qsizetype n = qsizetype(p.width) * p.channels;
    switch (p.sampleType) {
    case SampleType::UInt8:
        for (qsizetype i = 0; i < n; ++i)
            row[i] = uchar(clamp01(in[i]) * 255.0f + 0.5f);
        break;
    case SampleType::UInt16: {
        auto* d = reinterpret_cast<uint16_t*>(row);
        for (qsizetype i = 0; i < n; ++i)
            d[i] = uint16_t(clamp01(in[i]) * 65535.0f + 0.5f);
        break;
    }
    case SampleType::Half: {
        auto* d = reinterpret_cast<uint16_t*>(row);
        for (qsizetype i = 0; i < n; ++i)
            d[i] = floatToHalf(in[i]);
        break;
    }
    case SampleType::Float32:
        std::memcpy(row, in, size_t(n) * 4);
        break;
    }
}

// The premultiplied flag carries over only when the target has alpha. When grey becomes RGB or
// back, the ICC bytes are not copied and a generic space is chosen, linear if the source space is
// linear or, with no space, if the samples are not 8-bit; e.g. 16-bit grey becomes RGB under
// linearColorSpace(3).
void copyColorDescription(const PixelData& from, PixelData& to) {
    to.alphaPremultiplied = from.alphaPremultiplied && to.hasAlpha();
    if (from.colorChannels() == to.colorChannels()) {
        to.iccProfile = from.iccProfile;
        to.colorSpace = from.colorSpace;
        return;
    }
    const bool linear = from.colorSpace ? from.colorSpace->isLinear() : from.sampleType != SampleType::UInt8;
    to.colorSpace = linear ? ColorProfiles::linearColorSpace(to.colorChannels())
                           : ColorProfiles::encodedColorSpace({}, to.colorChannels());
}

} // namespace

PixelData PixelTransform::convert(const PixelData& source, SampleType type, int channels) {
    if (source.isNull() || channels < 1 || channels > 4) return {};
    // Nothing to change: the source is returned and shares its buffer.
    if (source.sampleType == type && source.channels == channels) return source;
    PixelData out = PixelData::allocate(source.width, source.height, channels, type);
    if (out.isNull()) return out;
    copyColorDescription(source, out);

    // Exact integer widening keeps 8-bit values bit-exact (v * 257).
    if (source.sampleType == SampleType::UInt8 && type == SampleType::UInt16 && source.channels == channels) {
        for (int y = 0; y < source.height; ++y) {
            const uchar* s = source.row(y);
            auto* d = reinterpret_cast<uint16_t*>(out.mutableRow(y));
            for (qsizetype i = 0; i < qsizetype(source.width) * channels; ++i)
                d[i] = uint16_t(s[i] * 257);
        }
        return out;
    }

    const int sc = source.channels;
    // Colour kept, alpha dropped or made opaque, in the same sample type: the samples are copied
    // (what the round trip through floats below gives, without it).
    if (source.sampleType == type && sc >= 3 && channels >= 3) {
        const qsizetype sampleBytes = bytesPerSample(type);
        const qsizetype colourBytes = 3 * sampleBytes;
        uchar opaque[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (type == SampleType::Half) {
            const uint16_t one = floatToHalf(1.0f);
            std::memcpy(opaque, &one, 2);
        } else if (type == SampleType::Float32) {
            const float one = 1.0f;
            std::memcpy(opaque, &one, 4);
        }
        for (int y = 0; y < source.height; ++y) {
            const uchar* s = source.row(y);
            uchar* d = out.mutableRow(y);
            for (int x = 0; x < source.width; ++x, s += sc * sampleBytes, d += channels * sampleBytes) {
                std::memcpy(d, s, size_t(colourBytes));
                if (channels == 4) std::memcpy(d + colourBytes, opaque, size_t(sampleBytes));
            }
        }
        return out;
    }

    // General path: grey sources are replicated into R, G and B, alpha comes from channel 1 of
    // grey+alpha or channel 3 of RGBA and is 1 otherwise, and grey targets take Rec. 709 luminance
    // weights of the samples as loaded, encoded or linear.
    std::vector<float> in(size_t(source.width) * sc), res(size_t(source.width) * channels);
    for (int y = 0; y < source.height; ++y) {
        loadRow(source, y, in.data());
        for (int x = 0; x < source.width; ++x) {
            const float* s = &in[size_t(x) * sc];
            float* d = &res[size_t(x) * channels];
            float r, g, b, a;
            if (sc >= 3) {
                r = s[0], g = s[1], b = s[2];
            } else {
                r = g = b = s[0];
            }
            a = (sc == 2) ? s[1] : (sc == 4 ? s[3] : 1.0f);
            if (channels >= 3) {
                d[0] = r, d[1] = g, d[2] = b;
                if (channels == 4) d[3] = a;
            } else {
                d[0] = sc >= 3 ? 0.2126f * r + 0.7152f * g + 0.0722f * b : r;
                if (channels == 2) d[1] = a;
            }
        }
        storeRow(out, y, res.data());
    }
    return out;
}

// Codes 5 to 8 turn the image a quarter, so width and height swap.
QSize PixelTransform::orientedSize(int width, int height, int orientation) {
    return orientation >= 5 && orientation <= 8 ? QSize(height, width) : QSize(width, height);
}

PixelData PixelTransform::applyOrientation(const PixelData& source, int orientation) {
    // Code 1, or any code outside 2..8, returns the source unchanged.
    if (source.isNull() || orientation <= 1 || orientation > 8) return source;
    const QSize size = orientedSize(source.width, source.height, orientation);
    PixelData out = PixelData::allocate(size.width(), size.height(), source.channels, source.sampleType);
    if (out.isNull()) return out;
    out.alphaPremultiplied = source.alphaPremultiplied;
    out.iccProfile = source.iccProfile;
    out.colorSpace = source.colorSpace;
    const int w = source.width, h = source.height;
    const qsizetype bpp = source.bytesPerPixel();
    for (int y = 0; y < out.height; ++y) {
        uchar* d = out.mutableRow(y);
        for (int x = 0; x < out.width; ++x, d += bpp) {
            int sx = x, sy = y;
            // Each output pixel reads back from its source pixel; for 6 on a 4x2 source the output
            // is 2x4 and (x, y) reads (y, 1 - x), so output row 0 is source column 0 read bottom
            // to top, a clockwise quarter turn.
            switch (orientation) {
            case 2:
                sx = w - 1 - x, sy = y;
                break;
            case 3:
                sx = w - 1 - x, sy = h - 1 - y;
                break;
            case 4:
                sx = x, sy = h - 1 - y;
                break;
            case 5:
                sx = y, sy = x;
                break;
            case 6:
                sx = y, sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y, sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y, sy = x;
                break;
            }
            std::memcpy(d, source.row(sy) + sx * bpp, size_t(bpp));
        }
    }
    return out;
}

// Never enlarges: the longer side becomes maxPixelSize and the other is scaled, rounded half up
// and at least 1; 4000x3000 into 1000 gives (3000 * 1000 + 2000) / 4000 = 750, and 4000x1 gives 0,
// raised to 1.
QSize PixelTransform::fitted(int width, int height, int maxPixelSize) {
    if (maxPixelSize <= 0 || (width <= maxPixelSize && height <= maxPixelSize)) return QSize(width, height);
    if (width >= height) {
        const int h = std::max(1, int((qint64(height) * maxPixelSize + width / 2) / width));
        return QSize(maxPixelSize, h);
    }
    const int w = std::max(1, int((qint64(width) * maxPixelSize + height / 2) / height));
    return QSize(w, maxPixelSize);
}

namespace {

// For each output index, the input span [first, last] and the weight of each input pixel in it.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

// Output pixel o covers input [o * scale, (o + 1) * scale]; each input pixel weighs its overlap,
// normalised to sum 1. With 3 in and 2 out (scale 1.5) this gives 2/3, 1/3 over pixels 0 and 1,
// and 1/3, 2/3 over 1 and 2. When enlarging, each span holds a single pixel of weight 1, so pixels
// repeat.
std::vector<Span> areaSpans(int inSize, int outSize) {
    std::vector<Span> spans(static_cast<size_t>(outSize));
    const double scale = double(inSize) / outSize;
    for (int o = 0; o < outSize; ++o) {
        const double a = o * scale, b = (o + 1) * scale;
        Span& s = spans[size_t(o)];
        s.first = int(std::floor(a));
        // The span is clipped to the last input pixel in case b lands a rounding error past
        // inSize.
        const int last = std::min(inSize - 1, int(std::ceil(b)) - 1);
        double total = 0.0;
        for (int i = s.first; i <= last; ++i) {
            const double w = std::min<double>(b, i + 1) - std::max<double>(a, i);
            s.weights.push_back(float(std::max(0.0, w)));
            total += std::max(0.0, w);
        }
        if (total > 0)
            for (float& w : s.weights)
                w = float(w / total);
    }
    return spans;
}

} // namespace

// Separable box filter: for each output row, every contributing input row is loaded, filtered
// horizontally and added with its vertical weight. Samples are averaged as stored, whether encoded
// or linear, straight or premultiplied.
PixelData PixelTransform::resize(const PixelData& source, int width, int height) {
    if (source.isNull() || width <= 0 || height <= 0) return {};
    // Same size: the source is returned with its buffer shared.
    if (width == source.width && height == source.height) return source;
    PixelData out = PixelData::allocate(width, height, source.channels, source.sampleType);
    if (out.isNull()) return out;
    out.alphaPremultiplied = source.alphaPremultiplied;
    out.iccProfile = source.iccProfile;
    out.colorSpace = source.colorSpace;
    const int c = source.channels;
    const auto xs = areaSpans(source.width, width);
    const auto ys = areaSpans(source.height, height);
    std::vector<float> in(size_t(source.width) * c), horiz(size_t(width) * c), acc(size_t(width) * c);
    for (int oy = 0; oy < height; ++oy) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const Span& sy = ys[size_t(oy)];
        for (size_t k = 0; k < sy.weights.size(); ++k) {
            loadRow(source, sy.first + int(k), in.data());
            for (int ox = 0; ox < width; ++ox) {
                const Span& sx = xs[size_t(ox)];
                for (int ch = 0; ch < c; ++ch) {
                    float v = 0.0f;
                    for (size_t j = 0; j < sx.weights.size(); ++j)
                        v += sx.weights[j] * in[size_t(sx.first + int(j)) * c + ch];
                    acc[size_t(ox) * c + ch] += sy.weights[k] * v;
                }
            }
        }
        // The sums go through storeRow, so integer outputs are clamped and rounded.
        storeRow(out, oy, acc.data());
    }
    return out;
}

} // namespace vorla::imageio
