// The adapter's pixel-moving operations: copies, conversions, planes, YCbCr and resampling.
#include "QVImageAdapter.h"

#include "QVImageAdapterPrivate.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"

#include <QFloat16>
#include <QRectF>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

using vorla::AffineTransform;
using vorla::Exception;
using vorla::Rect;

namespace {

// Shared by convert's final fallback and by _prepareYCCConversion's default case. It never
// returns.
[[noreturn]] void raiseNotImplemented() {
    Exception::raise(QStringLiteral("Not implemented"), QStringLiteral("1"));
}

// A value stored as a Rect is used directly, and any value convertible to QRectF is converted. A
// missing key, or a value of another type, quietly gives def.
Rect rectOption(const QVariantMap& options, const QString& key, const Rect& def) {
    const auto it = options.constFind(key);
    if (it == options.constEnd()) return def;
    if (it->metaType() == QMetaType::fromType<Rect>()) return it->value<Rect>();
    if (it->canConvert<QRectF>()) {
        const QRectF r = it->toRectF();
        return Rect(r.x(), r.y(), r.width(), r.height());
    }
    return def;
}

// Holds the rounded source and destination rects and the buffer views over them. After
// prepareRects the two rects have equal size.
struct RectPair {
    Rect src, dst;
    QVImageBuffer srcBuf, dstBuf;
};

// Steps shared by copy and convert: rounded rects, checks in order, buffer views.
RectPair prepareRects(const QVImageAdapter& src, const QVImageAdapter& dst, const QVariantMap& options) {
    RectPair p;
    // Rects are rounded before the checks, so a fractional rect is judged by its rounded form. A
    // missing rect defaults to the whole adapter.
    p.src = qvdetail::roundedRect(rectOption(options, kQVImageAdapterSourceRectKey, src.bounds()));
    p.dst = qvdetail::roundedRect(rectOption(options, kQVImageAdapterDestinationRectKey, dst.bounds()));
    // The checks run in a fixed order: destination containment, source containment, width, then
    // height. When several fail, the caller sees the first.
    if (!dst.bounds().contains(p.dst)) vorla::Exception::raiseInvalidArgument("!CGRectContainsRect(dst.bounds, dstRect)");
    if (!src.bounds().contains(p.src)) vorla::Exception::raiseInvalidArgument("!CGRectContainsRect(src.bounds, srcRect)");
    if (p.src.size.width != p.dst.size.width) vorla::Exception::raiseInvalidArgument("srcRect.size.width != dstRect.size.width");
    if (p.src.size.height != p.dst.size.height) vorla::Exception::raiseInvalidArgument("srcRect.size.height != dstRect.size.height");
    // The loops in copy and convert use only srcBuf's width and height. These equal dstBuf's
    // because the sizes were checked above.
    p.srcBuf = src.vImageBufferForRect(p.src);
    p.dstBuf = dst.vImageBufferForRect(p.dst);
    return p;
}

// Rows step by rowBytes, not by width, so padding bytes between rows are skipped.
inline const std::uint8_t* rowOf(const QVImageBuffer& b, std::uint64_t y) {
    return static_cast<const std::uint8_t*>(b.data) + y * b.rowBytes;
}
inline std::uint8_t* mutableRowOf(const QVImageBuffer& b, std::uint64_t y) {
    return static_cast<std::uint8_t*>(b.data) + y * b.rowBytes;
}

// Negatives and zero give 0, values of 255 and above give 255, and everything between is rounded
// half away from zero. For example, 127.5 gives 128 and 300 gives 255.
std::uint8_t clamp8(double v) {
    if (!(v > 0)) return 0; // NaN too
    if (v >= 255) return 255;
    return std::uint8_t(std::lround(v));
}

// YCbCr (already clamped to the pixel range) to A, R, G, B.
struct YccEvaluator {
    // The scales stretch the nominal range to 0..255, and the biases are the black level and the
    // chroma zero point.
    double yScale, yBias, cScale, cBias;
    // These are the matrix coefficients for R from Cr, G from Cb and Cr, and B from Cb.
    double rCr, gCb, gCr, bCb;
    // Inputs are clamped to these bounds before conversion.
    int yMin, yMax, cMin, cMax;

    // pixelRange is read as: Y bias, C bias, Y reference white, C reference maximum, Y max, Y min,
    // C max, C min. Video range gives yScale = 255/219 ≈ 1.164 and cScale = 255/224 ≈ 1.138. Full
    // range gives yScale = 1 and cScale = 255/254.
    explicit YccEvaluator(const QVYCbCrConversion& c) {
        const auto& pr = c.pixelRange;
        yBias = pr[0];
        cBias = pr[1];
        yScale = 255.0 / double(pr[2] - pr[0]);
        cScale = 255.0 / double(2 * (pr[3] - pr[1]));
        yMax = pr[4];
        yMin = pr[5];
        cMax = pr[6];
        cMin = pr[7];
        // With kr = 0.299 and kb = 0.114, kg = 0.587. This gives rCr = 1.402, bCb = 1.772, gCb ≈
        // −0.344 and gCr ≈ −0.714.
        const double kr = c.kr, kb = c.kb, kg = 1.0 - kr - kb;
        rCr = 2.0 * (1.0 - kr);
        bCb = 2.0 * (1.0 - kb);
        gCb = -2.0 * kb * (1.0 - kb) / kg;
        gCr = -2.0 * kr * (1.0 - kr) / kg;
    }

    // The result is indexed alpha (always 255), R, G, B, and callers reorder it with a
    // permutation. For example, in full range Y = Cb = Cr = 128 gives (255, 128, 128, 128).
    std::array<std::uint8_t, 4> argb(int Y, int Cb, int Cr) const {
        Y = std::clamp(Y, yMin, yMax);
        Cb = std::clamp(Cb, cMin, cMax);
        Cr = std::clamp(Cr, cMin, cMax);
        const double y = (Y - yBias) * yScale, cb = (Cb - cBias) * cScale, cr = (Cr - cBias) * cScale;
        return {255, clamp8(y + rCr * cr), clamp8(y + gCb * cb + gCr * cr), clamp8(y + bCb * cb)};
    }
};

// No copy is made; the matrix views the buffer with its rowBytes as step. Callers run requireSize
// first so the int casts are exact.
cv::Mat matOver(const QVImageBuffer& b, int type) {
    return cv::Mat(int(b.height), int(b.width), type, b.data, size_t(b.rowBytes));
}

// Buffers wider or taller than INT32_MAX raise an invalid-argument exception before any matrix is
// built over them.
void requireSize(const QVImageBuffer& b) {
    if (b.width > std::uint64_t(INT32_MAX) || b.height > std::uint64_t(INT32_MAX))
        Exception::raise(vorla::InvalidArgumentException, QStringLiteral("1"));
}

} // namespace

// ---- Copy and convert ------------------------------------------------------------------------------

void QVImageAdapter::copy(const QVImageAdapter& src, QVImageAdapter& dst, const QVariantMap& options) {
    // The rects are validated before the formats are compared, so a bad rect is reported first.
    const RectPair p = prepareRects(src, dst, options);
    if (src.format() != dst.format()) vorla::Exception::raiseInvalidArgument("1");
    if (dst.bitsPerComponent() != src.bitsPerComponent())
        vorla::Exception::raiseInvalidArgument("dst.bitsPerComponent != src.bitsPerComponent");
    if (dst.componentsPerPixel() != src.componentsPerPixel())
        vorla::Exception::raiseInvalidArgument("dst.componentsPerPixel != src.componentsPerPixel");
    const std::uint64_t bytespp = src.bytesPerPixel();
    if (bytespp == 0) vorla::Exception::raiseInvalidArgument("bytespp == 0");
    // Each row copies the rect's width × bytes per pixel. memmove keeps a copy correct when source
    // and destination overlap within a row of the same adapter.
    const std::uint64_t n = p.srcBuf.width * bytespp;
    for (std::uint64_t y = 0; y < p.srcBuf.height; ++y)
        std::memmove(mutableRowOf(p.dstBuf, y), rowOf(p.srcBuf, y), size_t(n));
}

void QVImageAdapter::convert(const QVImageAdapter& src, QVImageAdapter& dst, const QVariantMap& options) {
    const RectPair p = prepareRects(src, dst, options);
    const QVImageFormat sf = src.format(), df = dst.format();
    // Equal formats go to copy with the same options, so the rect keys still apply, and
    // prepareRects runs again there.
    if (sf == df) {
        JXLogWarning("Source and destination have same formats. Use copy: instead.");
        copy(src, dst, options);
        return;
    }
    const std::uint64_t w = p.srcBuf.width, h = p.srcBuf.height;
    // The range [minF, maxF] maps linearly to 0..255, defaulting to [0, 1]. For example, 0.5 gives
    // 127.5, which becomes 128. A range that is not increasing is logged, and the call returns
    // with the destination unchanged.
    if (sf == kQVImageFormat_32FLUM && df == kQVImageFormat_8LUM) {
        const double maxF = qvdetail::optDouble(options, kQVImageAdapterMaxFloatKey, 1.0);
        const double minF = qvdetail::optDouble(options, kQVImageAdapterMinFloatKey, 0.0);
        if (!(maxF > minF)) {
            JXLogError("32F -> 8U Error: {}", -21773);
            return;
        }
        const double scale = 255.0 / (maxF - minF);
        for (std::uint64_t y = 0; y < h; ++y) {
            const float* s = reinterpret_cast<const float*>(rowOf(p.srcBuf, y));
            std::uint8_t* d = mutableRowOf(p.dstBuf, y);
            for (std::uint64_t x = 0; x < w; ++x)
                d[x] = clamp8((double(s[x]) - minF) * scale);
        }
        return;
    }
    // Each half-float component is multiplied by 255 and clamped, for w × components values per
    // row. For example, 0.5 gives 128.
    if (sf == kQVImageFormat_32HBR && df == kQVImageFormat_16BR &&
        src.componentsPerPixel() == dst.componentsPerPixel()) {
        const std::uint64_t n = w * src.componentsPerPixel();
        for (std::uint64_t y = 0; y < h; ++y) {
            const qfloat16* s = reinterpret_cast<const qfloat16*>(rowOf(p.srcBuf, y));
            std::uint8_t* d = mutableRowOf(p.dstBuf, y);
            for (std::uint64_t x = 0; x < n; ++x)
                d[x] = clamp8(double(float(s[x])) * 255.0);
        }
        return;
    }
    // A 24RYB pixel is stored as Cr, Y, Cb, which is why the call below passes s[1], s[2], s[0].
    // permute[i] names the ARGB index written to destination byte i.
    if (sf == kQVImageFormat_24RYB &&
        (df == kQVImageFormat_32RGBA || df == kQVImageFormat_32BGRA || df == kQVImageFormat_32ARGB)) {
        QVYCbCrConversion conversion;
        std::array<std::uint8_t, 4> permute{};
        // The destination format is already limited to the three that _prepareYCCConversion maps,
        // and the out pointers are non-null. In practice the early return does not happen.
        if (!_prepareYCCConversion(&conversion, &permute, QVYCbCrType::CrYpCb444, df, options)) return;
        const YccEvaluator ev(conversion);
        for (std::uint64_t y = 0; y < h; ++y) {
            const std::uint8_t* s = rowOf(p.srcBuf, y);
            std::uint8_t* d = mutableRowOf(p.dstBuf, y);
            for (std::uint64_t x = 0; x < w; ++x, s += 3, d += 4) {
                const auto argb = ev.argb(s[1], s[2], s[0]);
                for (int i = 0; i < 4; ++i)
                    d[i] = argb[permute[i]];
            }
        }
        return;
    }
    // The two chroma bytes go unchanged into R and G, with B set to 0 and alpha to 255. No colour
    // conversion is done.
    if (sf == kQVImageFormat_16BR && df == kQVImageFormat_32RGBA) {
        for (std::uint64_t y = 0; y < h; ++y) {
            const std::uint8_t* s = rowOf(p.srcBuf, y);
            std::uint8_t* d = mutableRowOf(p.dstBuf, y);
            for (std::uint64_t x = 0; x < w; ++x, s += 2, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = 0;
                d[3] = 255;
            }
        }
        return;
    }
    // Any other format pair raises "Not implemented", after the rects have been validated.
    raiseNotImplemented();
}

// Each rect is flipped by the adapter it belongs to: the source's rect by src, the destination's
// by this adapter. This matters because the two may differ in height.
void QVImageAdapter::copyRect(const Rect& srcRect, const QVImageAdapter& src, const Rect& dstRect) {
    QVariantMap options;
    options.insert(kQVImageAdapterSourceRectKey, QVariant::fromValue(src.flippedRect(srcRect)));
    options.insert(kQVImageAdapterDestinationRectKey, QVariant::fromValue(flippedRect(dstRect)));
    copy(src, *this, options);
}

void QVImageAdapter::convertRect(const Rect& srcRect, const QVImageAdapter& src, const Rect& dstRect,
                                 const QVariantMap& options) {
    // The caller's options are copied, and their rect keys are replaced by the flipped rects.
    QVariantMap o = options;
    o.insert(kQVImageAdapterSourceRectKey, QVariant::fromValue(src.flippedRect(srcRect)));
    o.insert(kQVImageAdapterDestinationRectKey, QVariant::fromValue(flippedRect(dstRect)));
    convert(src, *this, o);
}

// ---- Planes --------------------------------------------------------------------------------------

void QVImageAdapter::extractPlanes(const QList<int>& indexes, const QVImageAdapter& src,
                                   const QList<QVImageAdapterRef>& destinations) {
    // Every check runs before the first write, so a call that raises leaves all destinations
    // untouched.
    const qsizetype n = indexes.size();
    if (n <= 0 || std::uint64_t(n) > src.componentsPerPixel())
        vorla::Exception::raiseInvalidArgument("indexes.count <= 0 || indexes.count > src.componentsPerPixel");
    if (n != destinations.size()) vorla::Exception::raiseInvalidArgument("indexes.count != dstAdapters.count");
    if (src.bitsPerComponent() != 8) vorla::Exception::raiseInvalidArgument("src.bitsPerComponent != 8");
    for (const auto& dest : destinations) {
        if (!dest) vorla::Exception::raiseInvalidArgument("dest == nil");
        if (dest->componentsPerPixel() != 1 || dest->bitsPerComponent() != src.bitsPerComponent())
            vorla::Exception::raiseInvalidArgument("dest.componentsPerPixel != 1 || dest.bitsPerComponent != src.bitsPerComponent");
        if (src.width() != dest->width() || src.height() != dest->height())
            vorla::Exception::raiseInvalidArgument("src.width != dest.width || src.height != dest.height");
    }
    // An index may repeat, which copies the same component into several destinations.
    for (int index : indexes)
        if (index < 0 || std::uint64_t(index) >= src.componentsPerPixel())
            vorla::Exception::raiseInvalidArgument("index >= src.componentsPerPixel");
    // The stride is the number of components per pixel, since each component is one byte. For
    // example, with 4 components, index 2 reads bytes 2, 6, 10 and so on of each row.
    const std::uint64_t stride = src.componentsPerPixel();
    for (qsizetype i = 0; i < n; ++i) {
        // Each destination is written through its own row stride.
        const QVImageBuffer db = destinations[i]->vImageBuffer();
        for (std::uint64_t y = 0; y < src.height(); ++y) {
            const std::uint8_t* s =
                static_cast<const std::uint8_t*>(src.imageData()) + y * src.bytesPerRow() + indexes[i];
            std::uint8_t* d = mutableRowOf(db, y);
            for (std::uint64_t x = 0; x < src.width(); ++x)
                d[x] = s[x * stride];
        }
    }
}

// Components that no index names keep their bytes. If an index repeats, the later source wins,
// because sources are written in list order.
void QVImageAdapter::combinePlanes(const QList<int>& indexes, const QList<QVImageAdapterRef>& sources,
                                   QVImageAdapter& dest) {
    const qsizetype n = indexes.size();
    if (n <= 0 || std::uint64_t(n) > dest.componentsPerPixel())
        vorla::Exception::raiseInvalidArgument("indexes.count <= 0 || indexes.count > dest.componentsPerPixel");
    if (n != sources.size()) vorla::Exception::raiseInvalidArgument("indexes.count != srcAdapters.count");
    if (dest.bitsPerComponent() != 8) vorla::Exception::raiseInvalidArgument("dest.bitsPerComponent != 8");
    for (const auto& src : sources) {
        if (!src) vorla::Exception::raiseInvalidArgument("src == nil");
        if (src->componentsPerPixel() != 1 || dest.bitsPerComponent() != src->bitsPerComponent())
            vorla::Exception::raiseInvalidArgument("src.componentsPerPixel != 1 || dest.bitsPerComponent != src.bitsPerComponent");
        if (src->width() != dest.width() || src->height() != dest.height())
            vorla::Exception::raiseInvalidArgument("src.width != dest.width || src.height != dest.height");
    }
    for (int index : indexes)
        if (index < 0 || std::uint64_t(index) >= dest.componentsPerPixel())
            vorla::Exception::raiseInvalidArgument("index >= dest.componentsPerPixel");
    // Writes go to bytes index, index + stride and so on of each destination row. Sources are read
    // through their own row stride.
    const std::uint64_t stride = dest.componentsPerPixel();
    for (qsizetype i = 0; i < n; ++i) {
        const QVImageBuffer sb = sources[i]->vImageBuffer();
        for (std::uint64_t y = 0; y < dest.height(); ++y) {
            const std::uint8_t* s = rowOf(sb, y);
            std::uint8_t* d =
                static_cast<std::uint8_t*>(dest.imageData()) + y * dest.bytesPerRow() + indexes[i];
            for (std::uint64_t x = 0; x < dest.width(); ++x)
                d[x * stride] = s[x];
        }
    }
}

void QVImageAdapter::extractPlane(int index, QVImageAdapter& destination) const {
    // A non-owning handle: the destination lives for the whole call.
    QVImageAdapterRef dest(&destination, [](QVImageAdapter*) {});
    extractPlanes({index}, *this, {dest});
}

// ---- YCbCr -----------------------------------------------------------------------------------------

bool QVImageAdapter::_prepareYCCConversion(QVYCbCrConversion* conversion,
                                           std::array<std::uint8_t, 4>* permute, QVYCbCrType sourceType,
                                           QVImageFormat destinationFormat, const QVariantMap& options,
                                           QString* /*error: not written*/) {
    // map[i] is the ARGB index for destination byte i. RGBA takes R, G, B, A; BGRA takes B, G, R,
    // A; ARGB is the identity.
    std::array<std::uint8_t, 4> map{};
    switch (destinationFormat) {
    case kQVImageFormat_32RGBA:
        map = {1, 2, 3, 0};
        break;
    case kQVImageFormat_32BGRA:
        map = {3, 2, 1, 0};
        break;
    case kQVImageFormat_32ARGB:
        map = {0, 1, 2, 3};
        break;
    default:
        raiseNotImplemented();
    }
    // The destination format is checked first, so an unsupported format raises even when the out
    // pointers are null.
    if (!conversion || !permute) {
        JXLogError("Error preparing YCC -> RGBA: {}", -21772);
        return false;
    }
    QVYCbCrConversion c;
    c.type = sourceType;
    // A range option of 1 selects video range (Y 16..235, C 16..240 around 128). Anything else,
    // including a missing key, selects full range.
    if (qvdetail::optInt(options, kQVImageAdapterYUVRangeKey) == 1)
        c.pixelRange = {16, 128, 235, 240, 235, 16, 240, 16};
    else
        c.pixelRange = {0, 128, 255, 255, 255, 1, 255, 0};
    // A colour space option of 1 selects the BT.709 coefficients, and anything else the BT.601
    // ones.
    if (qvdetail::optInt(options, kQVImageAdapterYUVColorspaceKey) == 1) {
        c.kr = 0.2126;
        c.kb = 0.0722;
    } else {
        c.kr = 0.299;
        c.kb = 0.114;
    }
    *conversion = c;
    *permute = map;
    return true;
}

// Reads 4:2:0 input. Luma pixel (x, y) uses the Cb, Cr byte pair at chroma column x/2 of chroma
// row y/2. For example, pixel (5, 3) reads chroma row 1 at bytes 4 and 5.
void QVImageAdapter::convertLuma(const QVImageAdapter& luma, const QVImageAdapter& chroma,
                                 QVImageAdapter& dst, const QVariantMap& options) {
    if (luma.componentsPerPixel() != 1) vorla::Exception::raiseInvalidArgument("srcLumaA.componentsPerPixel != 1");
    if (luma.bitsPerComponent() != 8) vorla::Exception::raiseInvalidArgument("srcLumaA.bitsPerComponent != 8");
    if (chroma.componentsPerPixel() != 2) vorla::Exception::raiseInvalidArgument("srcChromaA.componentsPerPixel != 2");
    if (chroma.bitsPerComponent() != 8) vorla::Exception::raiseInvalidArgument("srcChromaA.bitsPerComponent != 8");
    if (dst.componentsPerPixel() != 4) vorla::Exception::raiseInvalidArgument("dstA.componentsPerPixel != 4");
    if (dst.bitsPerComponent() != 8) vorla::Exception::raiseInvalidArgument("dstA.bitsPerComponent != 8");
    // Every luma pixel needs its chroma sample and its destination pixel.
    if (chroma.width() < (luma.width() + 1) / 2 || chroma.height() < (luma.height() + 1) / 2)
        vorla::Exception::raiseInvalidArgument(
            "srcChromaA.width < (srcLumaA.width + 1) / 2 || srcChromaA.height < (srcLumaA.height + 1) / 2");
    if (dst.width() != luma.width() || dst.height() != luma.height())
        vorla::Exception::raiseInvalidArgument("dstA.width != srcLumaA.width || dstA.height != srcLumaA.height");
    QVYCbCrConversion conversion;
    std::array<std::uint8_t, 4> permute{};
    // The destination format selects the byte order. A format other than 32RGBA, 32BGRA or 32ARGB
    // raises "Not implemented" here, after the geometry checks have passed.
    if (!_prepareYCCConversion(&conversion, &permute, QVYCbCrType::Yp420CbCr, dst.format(), options)) return;
    const YccEvaluator ev(conversion);
    for (std::uint64_t y = 0; y < luma.height(); ++y) {
        const std::uint8_t* l = static_cast<const std::uint8_t*>(luma.imageData()) + y * luma.bytesPerRow();
        const std::uint8_t* c =
            static_cast<const std::uint8_t*>(chroma.imageData()) + (y / 2) * chroma.bytesPerRow();
        std::uint8_t* d = static_cast<std::uint8_t*>(dst.imageData()) + y * dst.bytesPerRow();
        for (std::uint64_t x = 0; x < luma.width(); ++x, d += 4) {
            const std::uint8_t* cc = c + (x / 2) * 2;
            const auto argb = ev.argb(l[x], cc[0], cc[1]);
            for (int i = 0; i < 4; ++i)
                d[i] = argb[permute[i]];
        }
    }
}

// Interleaves same-size planes without converting values. 24YBR gets Y, first chroma byte, second
// chroma byte. 24RYB gets second chroma byte, Y, first chroma byte, which is the order convert
// reads 24RYB in.
void QVImageAdapter::combineLuma(const QVImageAdapter& luma, const QVImageAdapter& chroma,
                                 QVImageAdapter& dst, const QVariantMap& /*options: not read*/) {
    if (dst.format() != kQVImageFormat_24YBR && dst.format() != kQVImageFormat_24RYB)
        vorla::Exception::raiseInvalidArgument("dst.format != kQVImageFormat_24YBR && dst.format != kQVImageFormat_24RYB");
    if (chroma.format() != kQVImageFormat_16BR) vorla::Exception::raiseInvalidArgument("srcChroma.format != kQVImageFormat_16BR");
    if (luma.format() != kQVImageFormat_8LUM) vorla::Exception::raiseInvalidArgument("srcLuma.format != kQVImageFormat_8LUM");
    if (luma.width() != chroma.width() || luma.height() != chroma.height())
        vorla::Exception::raiseInvalidArgument("srcLuma.width != srcChroma.width || srcLuma.height != srcChroma.height");
    if (luma.width() != dst.width() || luma.height() != dst.height())
        vorla::Exception::raiseInvalidArgument("srcLuma.width != dst.width || srcLuma.height != dst.height");
    // The layout is read from the format codes; the stored bits and components must agree with them.
    if (luma.bytesPerPixel() != 1 || chroma.bytesPerPixel() != 2 || dst.bytesPerPixel() != 3) vorla::Exception::raiseInvalidArgument("1");
    const bool ybr = dst.format() == kQVImageFormat_24YBR;
    for (std::uint64_t y = 0; y < luma.height(); ++y) {
        const std::uint8_t* l = static_cast<const std::uint8_t*>(luma.imageData()) + y * luma.bytesPerRow();
        const std::uint8_t* c =
            static_cast<const std::uint8_t*>(chroma.imageData()) + y * chroma.bytesPerRow();
        std::uint8_t* d = static_cast<std::uint8_t*>(dst.imageData()) + y * dst.bytesPerRow();
        for (std::uint64_t x = 0; x < luma.width(); ++x, c += 2, d += 3) {
            if (ybr) {
                d[0] = l[x];
                d[1] = c[0];
                d[2] = c[1];
            } else {
                d[0] = c[1];
                d[1] = l[x];
                d[2] = c[0];
            }
        }
    }
}

// ---- Resampling --------------------------------------------------------------------------------------

AffineTransform QVImageAdapter::transformForResamplingSourceRect(const Rect& s, const Rect& d) {
    // Scales each axis by the ratio of sizes, then translates the source origin onto the
    // destination origin. For example, source (0, 0, 100, 50) and destination (10, 20, 200, 100)
    // give scale 2 on both axes and translation (10, 20).
    const double a = d.size.width / s.size.width, dd = d.size.height / s.size.height;
    // Maps the source rect's origin onto the destination rect's origin.
    return AffineTransform(a, 0, 0, dd, d.origin.x - a * s.origin.x, d.origin.y - dd * s.origin.y);
}

void QVImageAdapter::resample(const QVImageAdapter& src, QVImageAdapter& dst, const QVariantMap& options) {
    // The bits per pixel must match. The check below then narrows this to 8 bits per component
    // with 1, 2 or 4 components.
    if (src.componentsPerPixel() * src.bitsPerComponent() !=
        dst.componentsPerPixel() * dst.bitsPerComponent())
        vorla::Exception::raiseInvalidArgument(
            "src.componentsPerPixel * src.bitsPerComponent != dst.componentsPerPixel * dst.bitsPerComponent");
    // By default the source extent is mapped onto the destination extent. A Transform option
    // holding an AffineTransform replaces this; a value of any other type is ignored.
    AffineTransform t = transformForResamplingSourceRect(src.extent(), dst.extent());
    const auto it = options.constFind(kQVImageAdapterTransformKey);
    if (it != options.constEnd() && it->metaType() == QMetaType::fromType<AffineTransform>())
        t = it->value<AffineTransform>();
    const bool hq = qvdetail::optBool(options, kQVImageAdapterHighQualityResamplingKey);
    const std::uint64_t cpp = src.componentsPerPixel(), bpc = src.bitsPerComponent();
    if (bpc != 8 || dst.bitsPerComponent() != 8 || !(cpp == 1 || cpp == 2 || cpp == 4))
        Exception::raise(vorla::GenericException, QStringLiteral("1"));
    // Empty images return without writing anything, before any OpenCV call is made.
    if (src.width() == 0 || src.height() == 0 || dst.width() == 0 || dst.height() == 0) return;
    // The OpenCV path handles only one and four channels. Two-component images are therefore split
    // into temporary 8LUM adapters, resampled one component at a time through the recursion, and
    // written back into their component.
    if (cpp == 2) {
        auto s1 =
            imageAdapterWithAllocatedDataForWidth(src.width(), src.height(), 0, 8, 1, kQVImageFormat_8LUM);
        auto d1 =
            imageAdapterWithAllocatedDataForWidth(dst.width(), dst.height(), 0, 8, 1, kQVImageFormat_8LUM);
        for (int component = 0; component < 2; ++component) {
            extractPlanes({component}, src, {s1});
            resample(*s1, *d1, options);
            combinePlanes({component}, {d1}, dst);
        }
        return;
    }
    const QVImageBuffer sb = src.vImageBuffer(), db = dst.vImageBuffer();
    // Size checks come after the two-component branch. The temporary adapters are checked within
    // the recursive calls.
    requireSize(sb);
    requireSize(db);
    // The transform maps source to destination in the bottom-left convention, with pixel corners on
    // integers. In memory rows: y_mem = height - y. OpenCV samples at pixel centres, so shift by half a
    // pixel on both sides.
    const double hs = double(src.height()), hd = double(dst.height());
    // (x, y_mem_s) -> bottom-left (x, hs - y) -> t -> (X, Y) -> memory (X, hd - Y)
    const double a = t.a, b = t.b, c = t.c, d = t.d;
    // The transform maps (x, y) to (a x + c y + tx, b x + d y + ty). Substituting y = hs − y_m
    // folds c·hs and d·hs into the translation, and the destination row is hd − Y.
    const double tx = t.tx + c * hs, ty = t.ty + d * hs;
    // x' = a x - c y_m + tx;  y_m' = hd - (b x - d y_m + ty)
    cv::Matx23d m(a, -c, tx, -b, d, hd - ty);
    // Centre shift: p_corner = p_centre + 0.5
    const double cx = 0.5 * (m(0, 0) + m(0, 1)) + m(0, 2) - 0.5;
    const double cy = 0.5 * (m(1, 0) + m(1, 1)) + m(1, 2) - 0.5;
    m(0, 2) = cx;
    m(1, 2) = cy;
    // The one- and four-component cases reach this point, and each uses its own 8-bit type.
    const int type = cpp == 4 ? CV_8UC4 : CV_8UC1;
    try {
        // Both matrices view the adapters' own buffers. out already has the output size and type,
        // so warpAffine writes straight into the destination's bytes.
        cv::Mat s = matOver(sb, type), out = matOver(db, type);
        // The matrix is passed as a forward map, which OpenCV inverts itself. BORDER_REPLICATE
        // repeats edge pixels for samples outside the source. The HighQuality option switches from
        // bilinear to bicubic sampling.
        cv::warpAffine(s, out, cv::Mat(m), out.size(), hq ? cv::INTER_CUBIC : cv::INTER_LINEAR,
                       cv::BORDER_REPLICATE);
    } catch (const cv::Exception& e) {
        // OpenCV failures are only logged, and the call returns normally.
        JXLogError("resampling failed: {}", QString::fromStdString(e.what()));
    }
}
