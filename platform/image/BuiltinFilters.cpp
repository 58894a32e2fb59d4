/*
 * Registers the built-in image filters: each registered name gets a factory that builds a
 * BuiltinFilter, declares its inputs with defaults, and keeps a function that turns those inputs
 * into an output CIImage. Most outputs run kernels compiled once from the kernel source above,
 * looked up by function name. Helper routines hold the non-trivial constructions: a multi-pass
 * Gaussian blur with optional coarse reduction, separable Lanczos resampling, a rectangle-to-quad
 * projective matrix and reduction nodes. Missing inputs or a kernel that failed to compile give a
 * null CIImage rather than an error.
 */
#include "platform/image/BuiltinFilters.h"

#include "platform/core/SystemLog.h"
#include "platform/image/CIColorKernel.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"
#include "platform/image/CISampler.h"
#include "platform/image/ImageNode.h"

#include <QHash>

#include <array>
#include <cmath>
#include <mutex>
#include <optional>

namespace vorla::engine {

namespace {

using IT = CIFilter::InputType;

// The kernels of the built-ins, in the kernel language, compiled once per process.
const char* kBuiltinKernels = R"(
kernel vec4 colorMatrix(__sample s, vec4 r, vec4 g, vec4 b, vec4 a, vec4 bias) {
    vec4 c = unpremultiply(s);
    vec4 o = vec4(dot(c, r), dot(c, g), dot(c, b), dot(c, a)) + bias;
    o.a = clamp(o.a, 0.0, 1.0);
    return premultiply(o);
}
kernel vec4 colorControls(__sample s, vec3 p) {
    vec4 c = unpremultiply(s);
    float l = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    vec3 rgb = mix(vec3(l), c.rgb, p.x) + p.y;
    rgb = (rgb - 0.5) * p.z + 0.5;
    return premultiply(vec4(rgb, c.a));
}
kernel vec4 exposureAdjust(__sample s, float m) { return vec4(s.rgb * m, s.a); }
kernel vec4 gammaAdjust(__sample s, float p) {
    vec4 c = unpremultiply(s);
    c.rgb = sign(c.rgb) * pow(abs(c.rgb), vec3(p));
    return premultiply(c);
}
kernel vec4 colorInvert(__sample s) {
    vec4 c = unpremultiply(s);
    return premultiply(vec4(1.0 - c.rgb, c.a));
}
kernel vec4 whitePointAdjust(__sample s, vec3 w) { return vec4(s.rgb * w, s.a); }
kernel vec4 sourceOver(__sample s, __sample d) { return s + d * (1.0 - s.a); }
kernel vec4 maximumCompositing(__sample s, __sample d) { return max(s, d); }
kernel vec4 minimumCompositing(__sample s, __sample d) { return min(s, d); }
kernel vec4 multiplyCompositing(__sample s, __sample d) { return s * d + s * (1.0 - d.a) + d * (1.0 - s.a); }
kernel vec4 additionCompositing(__sample s, __sample d) { return s + d; }
kernel vec4 differenceBlend(__sample s, __sample d) {
    return vec4(s.rgb + d.rgb - 2.0 * min(s.rgb * d.a, d.rgb * s.a), s.a + d.a - s.a * d.a);
}
kernel vec4 dissolve(__sample s, __sample t, float time) { return mix(s, t, time); }
kernel vec4 gaussianGradient(vec2 center, __color c0, __color c1, float radius) {
    float d = distance(destCoord(), center) / max(radius, 1e-6);
    return mix(c1, c0, exp(-4.5 * d * d));
}
uvec4 hash4(uvec4 v) {
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.w; v.y += v.z * v.x; v.z += v.x * v.y; v.w += v.y * v.z;
    v ^= v >> 16u;
    v.x += v.y * v.w; v.y += v.z * v.x; v.z += v.x * v.y; v.w += v.y * v.z;
    return v;
}
kernel vec4 randomGenerator() {
    ivec2 p = ivec2(floor(destCoord()));
    return vec4(hash4(uvec4(uint(p.x), uint(p.y), 0x9e3779b9u, 0x85ebca6bu))) / 4294967295.0;
}
kernel vec4 gaussianBlurX(sampler src, vec2 p) {
    vec2 d = samplerCoord(src);
    vec4 acc = sample(src, d);
    float wsum = 1.0;
    float w = 1.0;
    float c = p.x;
    float g2 = p.x * p.x;
    int n = int(p.y);
    for (int i = 1; i <= n; ++i) {
        w *= c;
        c *= g2;
        vec2 o = vec2(float(i), 0.0);
        acc += w * (sample(src, d + o) + sample(src, d - o));
        wsum += 2.0 * w;
    }
    return acc / wsum;
}
kernel vec4 gaussianBlurY(sampler src, vec2 p) {
    vec2 d = samplerCoord(src);
    vec4 acc = sample(src, d);
    float wsum = 1.0;
    float w = 1.0;
    float c = p.x;
    float g2 = p.x * p.x;
    int n = int(p.y);
    for (int i = 1; i <= n; ++i) {
        w *= c;
        c *= g2;
        vec2 o = vec2(0.0, float(i));
        acc += w * (sample(src, d + o) + sample(src, d - o));
        wsum += 2.0 * w;
    }
    return acc / wsum;
}
kernel vec4 tentDownsample(sampler src, float k) {
    vec2 c = destCoord() * k;
    vec4 acc = vec4(0.0);
    for (float j = -k; j < k; j += 1.0) {
        float wy = 1.0 - abs(j + 0.5) / k;
        for (float i = -k; i < k; i += 1.0)
            acc += (wy * (1.0 - abs(i + 0.5) / k)) * sample(src, c + vec2(i + 0.5, j + 0.5));
    }
    return acc / (k * k);
}
float lanczos3(float x) {
    x = abs(x);
    if (x < 1e-5) return 1.0;
    if (x >= 3.0) return 0.0;
    float px = 3.14159265358979 * x;
    return 3.0 * sin(px) * sin(px / 3.0) / (px * px);
}
kernel vec4 lanczosX(sampler src, vec3 p) {
    vec2 d = destCoord();
    float u = d.x / p.x;
    float j0 = floor(u - p.y);
    float j1 = ceil(u + p.y);
    vec4 acc = vec4(0.0);
    float wsum = 0.0;
    for (float j = j0; j <= j1; j += 1.0) {
        float w = lanczos3((j + 0.5 - u) * p.z);
        acc += w * sample(src, vec2(j + 0.5, d.y));
        wsum += w;
    }
    return wsum != 0.0 ? acc / wsum : vec4(0.0);
}
kernel vec4 lanczosY(sampler src, vec3 p) {
    vec2 d = destCoord();
    float u = d.y / p.x;
    float j0 = floor(u - p.y);
    float j1 = ceil(u + p.y);
    vec4 acc = vec4(0.0);
    float wsum = 0.0;
    for (float j = j0; j <= j1; j += 1.0) {
        float w = lanczos3((j + 0.5 - u) * p.z);
        acc += w * sample(src, vec2(d.x, j + 0.5));
        wsum += w;
    }
    return wsum != 0.0 ? acc / wsum : vec4(0.0);
}
kernel vec4 median3x3(sampler src) {
    vec2 d = samplerCoord(src);
    vec4 v0 = sample(src, d + vec2(-1.0, -1.0)), v1 = sample(src, d + vec2(0.0, -1.0)), v2 = sample(src, d + vec2(1.0, -1.0));
    vec4 v3 = sample(src, d + vec2(-1.0, 0.0)),  v4 = sample(src, d),                   v5 = sample(src, d + vec2(1.0, 0.0));
    vec4 v6 = sample(src, d + vec2(-1.0, 1.0)),  v7 = sample(src, d + vec2(0.0, 1.0)),  v8 = sample(src, d + vec2(1.0, 1.0));
    vec4 t;
#define VORLA_SORT(a, b) t = min(a, b); b = max(a, b); a = t;
    VORLA_SORT(v1, v2) VORLA_SORT(v4, v5) VORLA_SORT(v7, v8) VORLA_SORT(v0, v1) VORLA_SORT(v3, v4)
    VORLA_SORT(v6, v7) VORLA_SORT(v1, v2) VORLA_SORT(v4, v5) VORLA_SORT(v7, v8) VORLA_SORT(v0, v3)
    VORLA_SORT(v5, v8) VORLA_SORT(v4, v7) VORLA_SORT(v3, v6) VORLA_SORT(v1, v4) VORLA_SORT(v2, v5)
    VORLA_SORT(v4, v7) VORLA_SORT(v4, v2) VORLA_SORT(v6, v4) VORLA_SORT(v4, v2)
#undef VORLA_SORT
    return v4;
}
kernel vec4 sobelEdges(sampler src, float intensity) {
    vec2 d = samplerCoord(src);
    vec3 a = sample(src, d + vec2(-1.0, -1.0)).rgb, b = sample(src, d + vec2(0.0, -1.0)).rgb, c = sample(src, d + vec2(1.0, -1.0)).rgb;
    vec3 e = sample(src, d + vec2(-1.0, 0.0)).rgb, f = sample(src, d + vec2(1.0, 0.0)).rgb;
    vec3 g = sample(src, d + vec2(-1.0, 1.0)).rgb, h = sample(src, d + vec2(0.0, 1.0)).rgb, i = sample(src, d + vec2(1.0, 1.0)).rgb;
    vec3 gx = (c + 2.0 * f + i) - (a + 2.0 * e + g);
    vec3 gy = (g + 2.0 * h + i) - (a + 2.0 * b + c);
    return vec4(sqrt(gx * gx + gy * gy) * intensity, 1.0);
}
kernel vec4 pixellate(sampler src, vec3 p) {
    vec2 cell = floor((destCoord() - p.xy) / p.z);
    return sample(src, p.xy + (cell + 0.5) * p.z);
}
)";

// Compiled kernels keyed by the function name in the source, so the name passed to kernel() must
// match the kernel text exactly.
struct Kernels {
    QHash<QString, std::shared_ptr<CIKernel>> byName;
};

const Kernels& kernels() {
    // A function-local static, so compilation happens on the first call only and C++ guarantees
    // that concurrent first callers wait for that one initialisation.
    static const Kernels k = [] {
        Kernels out;
        for (const auto& kernel : CIKernel::kernelsWithString(QString::fromLatin1(kBuiltinKernels))) {
            // Scalings of the colour: evaluated after, rather than before, a transform that reads them.
            if (kernel->name() == QLatin1String("exposureAdjust") ||
                kernel->name() == QLatin1String("whitePointAdjust"))
                kernel->setLinear(true);
            // A repeated name would replace the earlier entry, since QHash::insert overwrites.
            out.byName.insert(kernel->name(), kernel);
        }
        // Logged once; afterwards every lookup returns a null pointer and each filter that needs a
        // kernel yields a null image.
        if (out.byName.isEmpty()) systemLog(QStringLiteral("CIFilter: the built-in kernels do not compile"));
        return out;
    }();
    return k;
}

// QHash::value gives a default-constructed, null shared_ptr for an unknown name, which every
// caller checks before use.
std::shared_ptr<CIKernel> kernel(const char* name) {
    return kernels().byName.value(QLatin1String(name));
}

QVariant num(double v) {
    return QVariant(v);
}
QVariant vec(std::initializer_list<double> v) {
    return QVariant::fromValue(CIVector(v));
}
QVariant col(double r, double g, double b, double a) {
    return QVariant::fromValue(CIColor(r, g, b, a));
}
QVariant img(const CIImage& i) {
    return QVariant::fromValue(i);
}

// A CIFilter whose output is an arbitrary function of its own inputs; the accessors below only
// forward to CIFilter's typed getters so that the output functions, which get a const reference,
// can read inputs.
class BuiltinFilter : public CIFilter {
public:
    using Output = std::function<CIImage(const BuiltinFilter&)>;
    BuiltinFilter(const QString& name, Output output) : CIFilter(name), m_output(std::move(output)) {}
    void input(const QString& key, IT type, const QVariant& def = {}) { declareInput(key, type, def); }
    // Recomputed on each call from the current input values; nothing is cached here.
    CIImage outputImage() const override { return m_output(*this); }

    CIImage image(const QString& key = kCIInputImageKey) const { return imageValue(key); }
    double number(const QString& key, double fallback = 0) const { return numberValue(key, fallback); }
    CIVector vector(const QString& key) const { return vectorValue(key); }
    CIColor color(const QString& key) const { return colorValue(key); }
    AffineTransform transform(const QString& key) const { return transformValue(key); }

private:
    Output m_output;
};

// The factory captures name, declare and output by value, so each created filter is independent;
// declare runs on the new instance before it is returned, so its inputs and defaults exist from
// the start.
void add(const QString& name, const std::function<void(BuiltinFilter&)>& declare,
         BuiltinFilter::Output output) {
    CIFilter::registerFilterName(name, [name, declare, output] {
        auto f = std::make_shared<BuiltinFilter>(name, output);
        declare(*f);
        return f;
    });
}

QVariantList args(std::initializer_list<QVariant> l) {
    return QVariantList(l);
}

// A per-pixel kernel over the input image.
CIImage colorFilter(const BuiltinFilter& f, const char* name, QVariantList extra) {
    const CIImage in = f.image();
    auto k = kernel(name);
    if (in.isNull() || !k) return {};
    // The input image becomes the first argument, matching the leading __sample parameter every
    // colour kernel takes; the extent stays that of the input.
    extra.prepend(img(in));
    return k->applyWithExtent(in.extent(), extra);
}

// The input's colour scaled per component. A scaling of a scaling is one scaling: chains of
// exposure and white-point steps stay one kernel over the image they start from.
CIImage colorScale(const BuiltinFilter& f, std::array<double, 3> factor) {
    CIImage in = f.image();
    const std::shared_ptr<CIKernel> k = kernel("whitePointAdjust");
    if (in.isNull() || !k) return {};
    // Folding happens only when the input is itself a whitePointAdjust node with exactly the image
    // and the factor vector as arguments and the same extent, so no crop or other change is lost.
    // Example: exposure EV 1 applied to exposure EV 1 gives factors 2 × 2 = 4 over the original
    // image, one kernel instead of two.
    if (in.node()->kind == engine::NodeKind::Kernel) {
        const auto& inner = static_cast<const engine::KernelNode&>(*in.node());
        if (inner.kernel == k && inner.arguments.size() == 2 && inner.arguments[0].image &&
            inner.extent == inner.arguments[0].image->extent) {
            for (size_t c = 0; c < 3; ++c)
                factor[c] *= double(inner.arguments[1].value[c]);
            in = CIImage(inner.arguments[0].image);
        }
    }
    // The kernel multiplies premultiplied colour directly, which is correct for a per-channel
    // scale because scaling commutes with premultiplication.
    return k->applyWithExtent(in.extent(), {img(in), vec({factor[0], factor[1], factor[2]})});
}

// inputImage is passed as s and the background as d, matching the (s, d) order of the compositing
// kernels; the output covers the union of both extents.
CIImage compositing(const BuiltinFilter& f, const char* name) {
    const CIImage s = f.image(), d = f.image(kCIInputBackgroundImageKey);
    auto k = kernel(name);
    if (s.isNull() || d.isNull() || !k) return {};
    return k->applyWithExtent(s.extent().united(d.extent()), args({img(s), img(d)}));
}

CIImage gaussianBlur(const CIImage& input, double sigma) {
    if (input.isNull()) return {};
    // The negated comparison also sends a NaN sigma to the unchanged input; an extent without area
    // has nothing to blur.
    if (!(sigma > 0.01) || !rectHasArea(input.extent())) return input;
    auto bx = kernel("gaussianBlurX"), by = kernel("gaussianBlurY"), down = kernel("tentDownsample");
    if (!bx || !by || !down) return {};
    CIImage src = input;
    double k = 1;
    // Reduction factor by sigma: up to 6 none, up to 12 by 2, up to 24 by 4, above that by 8,
    // keeping the tap count of the separable passes bounded.
    if (sigma > 6) k = sigma <= 12 ? 2 : sigma <= 24 ? 4 : 8;
    double s = sigma;
    if (k > 1) {
        // A tent-weighted reduction by k (each pixel shared linearly by its two nearest coarse
        // pixels, which keeps positions) and the bilinear magnification back: both are linear
        // interpolation kernels whose variances add to the blur's.
        double down2 = 0, up2 = 0;
        // Variance of the tent reduction in fine pixels. For k = 2 the offsets ±0.5 and ±1.5 have
        // weights 0.75 and 0.25, giving (2 × 0.75 × 0.25 + 2 × 0.25 × 2.25) / 2 = 0.75.
        for (int m = -int(k); m < int(k); ++m)
            down2 += (1 - std::fabs(m + 0.5) / k) * (m + 0.5) * (m + 0.5) / k;
        // Variance of the bilinear magnification by k; for k = 2 this is (0.5 × 1.5 + 1.5 × 0.5) /
        // 2 = 0.75.
        for (int m = 0; m < int(k); ++m)
            up2 += (m + 0.5) * (k - m - 0.5) / k;
        const double residual = sigma * sigma - down2 - up2;
        // The remaining sigma is expressed in coarse pixels and floored at a standard deviation of
        // 0.5 fine pixels. Example: sigma 10 with k = 2 leaves 100 − 1.5 = 98.5, so s = √98.5 / 2
        // ≈ 4.96.
        s = std::sqrt(std::max(residual, 0.25)) / k;
        const Rect e = input.extent();
        // The coarse extent rounds outward so partially covered coarse pixels are kept.
        const Rect small = e.isInfinite() ? Rect::infinite()
                                          : rectFromEdges(std::floor(e.minX() / k), std::floor(e.minY() / k),
                                                          std::ceil(e.maxX() / k), std::ceil(e.maxY() / k));
        src = down->applyWithExtent(
            small,
            [k](int, const Rect& r, const QVariant&) {
                // Each coarse pixel reads k fine samples on each side of k times its position, so
                // the region of interest is the scaled rectangle grown by k.
                return r.isInfinite()
                           ? r
                           : rectOutset(Rect(r.minX() * k, r.minY() * k, r.width() * k, r.height() * k), k,
                                        k);
            },
            args({img(src), num(k)}));
    }
    // Taps out to three standard deviations. The kernel builds weights g, g^4, g^9, … by
    // multiplying w by c and c by g², so tap i weighs g^(i²) = exp(−i²/(2s²)) without an exp per
    // tap; sigma 3 unreduced gives n = 9 and 19 taps per pass.
    const double n = std::ceil(3 * s);
    const double g = std::exp(-1.0 / (2 * s * s));
    // The horizontal pass grows the extent by n only in x, and its region-of-interest callback
    // asks for n more source columns on each side; the vertical pass does the same in y on the
    // horizontal result.
    const Rect ex = rectOutset(src.extent(), n, 0);
    CIImage out = bx->applyWithExtent(
        ex, [n](int, const Rect& r, const QVariant&) { return rectOutset(r, n, 0); },
        args({img(src), vec({g, n})}));
    out = by->applyWithExtent(
        rectOutset(out.extent(), 0, n),
        [n](int, const Rect& r, const QVariant&) { return rectOutset(r, 0, n); },
        args({img(out), vec({g, n})}));
    // Returns to the input's scale; the result then lives in the original coordinate space again.
    if (k > 1) out = out.imageByApplyingTransform(AffineTransform::scale(k, k));
    return out;
}

CIImage lanczos(const CIImage& input, double sx, double sy) {
    auto kx = kernel("lanczosX"), ky = kernel("lanczosY");
    // A non-positive or NaN scale on either axis yields a null image.
    if (input.isNull() || !kx || !ky || !(sx > 0) || !(sy > 0)) return {};
    auto pass = [](const std::shared_ptr<CIKernel>& k, const CIImage& src, double s, bool horizontal) {
        // When shrinking, the Lanczos window is stretched by 1/f so it also low-pass filters; when
        // enlarging, f stays 1. Example: s = 0.5 gives f = 0.5 and a support of 6 source pixels.
        const double f = std::min(s, 1.0);
        const double support = 3.0 / f;
        const Rect e = src.extent();
        // The output extent is the source extent scaled along the pass axis, rounded outward.
        const Rect out =
            e.isInfinite() ? e
            : horizontal
                ? rectFromEdges(std::floor(e.minX() * s), e.minY(), std::ceil(e.maxX() * s), e.maxY())
                : rectFromEdges(e.minX(), std::floor(e.minY() * s), e.maxX(), std::ceil(e.maxY() * s));
        return k->applyWithExtent(
            out,
            [s, support, horizontal](int, const Rect& r, const QVariant&) {
                if (r.isInfinite()) return r;
                return horizontal ? rectFromEdges(r.minX() / s - support - 1, r.minY(),
                                                  r.maxX() / s + support + 1, r.maxY())
                                  : rectFromEdges(r.minX(), r.minY() / s - support - 1, r.maxX(),
                                                  r.maxY() / s + support + 1);
            },
            args({img(src), vec({s, support, f})}));
    };
    CIImage out = input;
    // An axis with scale exactly 1 is skipped; the vertical pass reads the horizontal pass's
    // output.
    if (sx != 1) out = pass(kx, out, sx, true);
    if (sy != 1) out = pass(ky, out, sy, false);
    return out;
}

// The projective matrix mapping the rectangle's corners to the four points (bl, br, tr, tl).
std::optional<Matrix3> rectToQuad(const Rect& r, const Point& bl, const Point& br, const Point& tr,
                                  const Point& tl) {
    // Unit square -> quad (Heckbert), then rect -> unit square.
    const double x0 = bl.x, y0 = bl.y, x1 = br.x, y1 = br.y, x2 = tr.x, y2 = tr.y, x3 = tl.x, y3 = tl.y;
    // Heckbert's terms: sx and sy are zero exactly when the four points form a parallelogram.
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    Matrix3 q;
    if (std::fabs(sx) < 1e-12 && std::fabs(sy) < 1e-12) {
        // Parallelogram case: an affine map with the unit square's (0,0), (1,0) and (0,1) going to
        // bl, br and tl. The matrix is row-major, x' = (m0·u + m1·v + m2) / (m6·u + m7·v + m8).
        q.m = {x1 - x0, x3 - x0, x0, y1 - y0, y3 - y0, y0, 0, 0, 1};
    } else {
        const double den = dx1 * dy2 - dx2 * dy1;
        // Collinear or otherwise degenerate corners leave the perspective terms undefined, so no
        // matrix is returned.
        if (std::fabs(den) < 1e-12) return std::nullopt;
        const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
        // With g and h as the perspective terms, (1,0) maps to x1·(1 + g)/(1 + g) = x1, and
        // likewise for the other corners.
        q.m = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
    }
    // The source rectangle must be finite with area to be normalised; otherwise no matrix.
    if (!rectHasArea(r) || r.isInfinite()) return std::nullopt;
    Matrix3 norm;
    // Maps x from minX..maxX to 0..1 and y likewise, so the rectangle's bottom-left lands on bl.
    norm.m = {1 / r.width(), 0, -r.minX() / r.width(), 0, 1 / r.height(), -r.minY() / r.height(), 0, 0, 1};
    return q.multiplied(norm);
}

// Builds a lazy reduction node over the input; the result is 1×1 for average, maximum and minimum,
// and count×1 for a histogram.
CIImage reduction(const BuiltinFilter& f, ReductionNode::Op op) {
    const CIImage in = f.image();
    if (in.isNull()) return {};
    const CIVector v = f.vector(kCIInputExtentKey);
    int count = 1;
    double scale = 1;
    if (op == ReductionNode::Op::Histogram) {
        // Histogram bins are clamped to 1..4096, e.g. inputCount 10000 gives 4096 bins and 0 gives
        // 1.
        count = int(std::clamp(f.number(QStringLiteral("inputCount"), 64), 1.0, 4096.0));
        scale = f.number(kCIInputScaleKey, 1);
    }
    auto node = std::make_shared<ReductionNode>(Rect(0, 0, count, 1));
    node->child = in.node();
    node->op = op;
    // An extent vector of fewer than four components falls back to the whole input extent.
    node->area = v.count() >= 4 ? v.rectValue() : in.extent();
    node->count = count;
    node->scale = scale;
    return CIImage(node);
}

} // namespace

// Registers a factory under each filter name; the declare lambdas capture the key strings IMG and
// BG by value.
void registerBuiltinFilters() {
    const QString IMG = kCIInputImageKey;
    const QString BG = kCIInputBackgroundImageKey;
    add(
        "CIAffineTransform",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputTransformKey, IT::Transform, QVariant::fromValue(AffineTransform()));
        },
        [](const BuiltinFilter& f) {
            return f.image().imageByApplyingTransform(f.transform(kCIInputTransformKey));
        });
    add(
        "CICrop",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(QStringLiteral("inputRectangle"), IT::Vector,
                    QVariant::fromValue(CIVector::vectorWithRect(Rect::infinite())));
        },
        [](const BuiltinFilter& f) {
            const CIVector v = f.vector(QStringLiteral("inputRectangle"));
            // A rectangle vector with fewer than four components means no cropping at all.
            return f.image().imageByCroppingToRect(v.count() >= 4 ? v.rectValue() : Rect::infinite());
        });
    add(
        "CIAffineClamp",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputTransformKey, IT::Transform, QVariant::fromValue(AffineTransform()));
        },
        [](const BuiltinFilter& f) {
            // The transform is applied first, so the clamp repeats the edge pixels of the
            // transformed extent.
            return f.image()
                .imageByApplyingTransform(f.transform(kCIInputTransformKey))
                .imageByClampingToExtent();
        });
    add(
        "CIPerspectiveTransform",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(QStringLiteral("inputTopLeft"), IT::Vector, vec({118, 484}));
            f.input(QStringLiteral("inputTopRight"), IT::Vector, vec({646, 507}));
            f.input(QStringLiteral("inputBottomRight"), IT::Vector, vec({548, 140}));
            f.input(QStringLiteral("inputBottomLeft"), IT::Vector, vec({155, 153}));
        },
        [](const BuiltinFilter& f) -> CIImage {
            const CIImage in = f.image();
            if (in.isNull()) return {};
            // Corners are passed in the bottom-left, bottom-right, top-right, top-left order that
            // rectToQuad expects; a degenerate quad or an input without finite area gives a null
            // image.
            const auto m = rectToQuad(in.extent(), f.vector(QStringLiteral("inputBottomLeft")).pointValue(),
                                      f.vector(QStringLiteral("inputBottomRight")).pointValue(),
                                      f.vector(QStringLiteral("inputTopRight")).pointValue(),
                                      f.vector(QStringLiteral("inputTopLeft")).pointValue());
            if (!m) return {};
            return in.imageByApplyingProjectiveTransform(m->m);
        });
    add(
        "CILanczosScaleTransform",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputScaleKey, IT::Number, num(1));
            f.input(kCIInputAspectRatioKey, IT::Number, num(1));
        },
        [](const BuiltinFilter& f) {
            const double s = f.number(kCIInputScaleKey, 1), a = f.number(kCIInputAspectRatioKey, 1);
            // Horizontal scale is scale × aspect ratio and vertical is scale, e.g. scale 0.5 with
            // aspect 2 keeps the width and halves the height.
            return lanczos(f.image(), s * a, s);
        });
    add(
        "CIColorMatrix",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(QStringLiteral("inputRVector"), IT::Vector, vec({1, 0, 0, 0}));
            f.input(QStringLiteral("inputGVector"), IT::Vector, vec({0, 1, 0, 0}));
            f.input(QStringLiteral("inputBVector"), IT::Vector, vec({0, 0, 1, 0}));
            f.input(QStringLiteral("inputAVector"), IT::Vector, vec({0, 0, 0, 1}));
            f.input(QStringLiteral("inputBiasVector"), IT::Vector, vec({0, 0, 0, 0}));
        },
        [](const BuiltinFilter& f) {
            auto v4 = [&](const char* key, CIVector fallback) {
                const CIVector v = f.vector(QLatin1String(key));
                // A vector with no components takes the default row; any vector is then rebuilt
                // from its x, y, z and w. The kernel works on unpremultiplied colour and clamps
                // only the resulting alpha to 0..1.
                const CIVector u = v.count() ? v : fallback;
                return QVariant::fromValue(CIVector({u.x(), u.y(), u.z(), u.w()}));
            };
            return colorFilter(f, "colorMatrix",
                               {v4("inputRVector", {1, 0, 0, 0}), v4("inputGVector", {0, 1, 0, 0}),
                                v4("inputBVector", {0, 0, 1, 0}), v4("inputAVector", {0, 0, 0, 1}),
                                v4("inputBiasVector", {0, 0, 0, 0})});
        });
    add(
        "CIColorControls",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputSaturationKey, IT::Number, num(1));
            f.input(kCIInputBrightnessKey, IT::Number, num(0));
            f.input(kCIInputContrastKey, IT::Number, num(1));
        },
        [](const BuiltinFilter& f) {
            // Packed as (saturation, brightness, contrast): the kernel mixes from Rec. 709 luma
            // towards the colour by saturation, adds brightness, then scales around 0.5 by
            // contrast.
            return colorFilter(f, "colorControls",
                               {vec({f.number(kCIInputSaturationKey, 1), f.number(kCIInputBrightnessKey, 0),
                                     f.number(kCIInputContrastKey, 1)})});
        });
    add(
        "CIExposureAdjust",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputEVKey, IT::Number, num(0));
        },
        [](const BuiltinFilter& f) {
            // Exposure is a power of two: EV 1 doubles every colour channel, EV −1 halves it.
            // Going through colorScale lets it merge with neighbouring exposure and white-point
            // steps.
            const double m = std::exp2(f.number(kCIInputEVKey, 0));
            return colorScale(f, {m, m, m});
        });
    add(
        "CIGammaAdjust",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(QStringLiteral("inputPower"), IT::Number, num(1));
        },
        [](const BuiltinFilter& f) {
            return colorFilter(f, "gammaAdjust", {num(f.number(QStringLiteral("inputPower"), 1))});
        });
    add(
        "CIColorInvert", [=](BuiltinFilter& f) { f.input(IMG, IT::Image); },
        [](const BuiltinFilter& f) { return colorFilter(f, "colorInvert", {}); });
    add(
        "CIWhitePointAdjust",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputColorKey, IT::Color, col(1, 1, 1, 1));
        },
        [](const BuiltinFilter& f) {
            // Only the first three working components are used as per-channel factors; the
            // colour's alpha has no effect.
            const auto c = f.color(kCIInputColorKey).workingComponents();
            return colorScale(f, {c[0], c[1], c[2]});
        });
    add(
        "CIConstantColorGenerator",
        [=](BuiltinFilter& f) { f.input(kCIInputColorKey, IT::Color, col(0, 0, 0, 1)); },
        [](const BuiltinFilter& f) { return CIImage::imageWithColor(f.color(kCIInputColorKey)); });
    add(
        "CIGaussianGradient",
        [=](BuiltinFilter& f) {
            f.input(kCIInputCenterKey, IT::Vector, vec({150, 150}));
            f.input(kCIInputRadiusKey, IT::Number, num(300));
            f.input(QStringLiteral("inputColor0"), IT::Color, col(1, 1, 1, 1));
            f.input(QStringLiteral("inputColor1"), IT::Color, col(0, 0, 0, 0));
        },
        [](const BuiltinFilter& f) -> CIImage {
            auto k = kernel("gaussianGradient");
            if (!k) return {};
            const CIVector c = f.vector(kCIInputCenterKey);
            // The gradient has infinite extent. Its weight exp(−4.5·d²) with d = distance / radius
            // gives inputColor0 at the centre and about 1.1% of it at the radius; the kernel
            // floors the radius at 1e-6 to avoid division by zero.
            return k->applyWithExtent(
                Rect::infinite(),
                args({vec({c.x(), c.y()}), QVariant::fromValue(f.color(QStringLiteral("inputColor0"))),
                      QVariant::fromValue(f.color(QStringLiteral("inputColor1"))),
                      num(f.number(kCIInputRadiusKey, 300))}));
        });
    add(
        "CIRandomGenerator", [](BuiltinFilter&) {},
        [](const BuiltinFilter&) -> CIImage {
            auto k = kernel("randomGenerator");
            // Each pixel's value depends only on its integer coordinates, so the same pixel always
            // gets the same random value.
            return k ? k->applyWithExtent(Rect::infinite(), QVariantList()) : CIImage();
        });
    const std::pair<const char*, const char*> compositors[] = {
        {"CISourceOverCompositing", "sourceOver"},        {"CIMaximumCompositing", "maximumCompositing"},
        {"CIMinimumCompositing", "minimumCompositing"},   {"CIMultiplyCompositing", "multiplyCompositing"},
        {"CIAdditionCompositing", "additionCompositing"}, {"CIDifferenceBlendMode", "differenceBlend"},
    };
    for (const auto& [name, kname] : compositors) {
        // Copied into a plain variable because C++17 lambdas cannot capture structured bindings.
        const char* kn = kname;
        add(
            QLatin1String(name),
            [=](BuiltinFilter& f) {
                f.input(IMG, IT::Image);
                f.input(BG, IT::Image);
            },
            [kn](const BuiltinFilter& f) { return compositing(f, kn); });
    }
    add(
        "CIDissolveTransition",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputTargetImageKey, IT::Image);
            f.input(kCIInputTimeKey, IT::Number, num(0));
        },
        [](const BuiltinFilter& f) -> CIImage {
            const CIImage s = f.image(), t = f.image(kCIInputTargetImageKey);
            auto k = kernel("dissolve");
            if (s.isNull() || t.isNull() || !k) return {};
            // The time is passed unclamped: 0 gives the source, 1 the target, values in between
            // mix linearly.
            return k->applyWithExtent(s.extent().united(t.extent()),
                                      args({img(s), img(t), num(f.number(kCIInputTimeKey))}));
        });
    add(
        "CIGaussianBlur",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputRadiusKey, IT::Number, num(10));
        },
        [](const BuiltinFilter& f) { return gaussianBlur(f.image(), f.number(kCIInputRadiusKey, 10)); });
    add(
        "CIMedianFilter", [=](BuiltinFilter& f) { f.input(IMG, IT::Image); },
        [](const BuiltinFilter& f) -> CIImage {
            auto k = kernel("median3x3");
            const CIImage in = f.image();
            if (in.isNull() || !k) return {};
            // The 3×3 neighbourhood needs one extra source pixel on each side. The sorting network
            // uses component-wise min and max, so each channel's median is found separately and
            // the result may mix channels from different pixels.
            return k->applyWithExtent(
                in.extent(), [](int, const Rect& r, const QVariant&) { return rectOutset(r, 1, 1); },
                args({img(in)}));
        });
    add(
        "CIEdges",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputIntensityKey, IT::Number, num(1));
        },
        [](const BuiltinFilter& f) -> CIImage {
            auto k = kernel("sobelEdges");
            const CIImage in = f.image();
            if (in.isNull() || !k) return {};
            // Sobel gradients per colour channel, scaled by the intensity; alpha is always 1, so
            // edges come out opaque.
            return k->applyWithExtent(
                in.extent(), [](int, const Rect& r, const QVariant&) { return rectOutset(r, 1, 1); },
                args({img(in), num(f.number(kCIInputIntensityKey, 1))}));
        });
    add(
        "CIPixellate",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputCenterKey, IT::Vector, vec({150, 150}));
            f.input(kCIInputScaleKey, IT::Number, num(8));
        },
        [](const BuiltinFilter& f) -> CIImage {
            auto k = kernel("pixellate");
            const CIImage in = f.image();
            if (in.isNull() || !k) return {};
            const CIVector c = f.vector(kCIInputCenterKey);
            // Cells are at least one pixel wide. Each output pixel samples the centre of its cell
            // on a grid anchored at the centre point, e.g. centre 150 and scale 8 send x = 155 to
            // cell 0 and sample x = 154.
            const double s = std::max(1.0, f.number(kCIInputScaleKey, 8));
            return k->applyWithExtent(
                in.extent(), [s](int, const Rect& r, const QVariant&) { return rectOutset(r, s, s); },
                args({img(in), vec({c.x(), c.y(), s})}));
        });
    const std::pair<const char*, ReductionNode::Op> reductions[] = {
        {"CIAreaAverage", ReductionNode::Op::Average},
        {"CIAreaMaximum", ReductionNode::Op::Maximum},
        {"CIAreaMinimum", ReductionNode::Op::Minimum},
    };
    for (const auto& [name, op] : reductions) {
        // Copied into a plain variable so the output lambda can capture it, as with the
        // compositors.
        const ReductionNode::Op o = op;
        add(
            QLatin1String(name),
            [=](BuiltinFilter& f) {
                f.input(IMG, IT::Image);
                f.input(kCIInputExtentKey, IT::Vector, vec({0, 0, 640, 80}));
            },
            [o](const BuiltinFilter& f) { return reduction(f, o); });
    }
    add(
        "CIAreaHistogram",
        [=](BuiltinFilter& f) {
            f.input(IMG, IT::Image);
            f.input(kCIInputExtentKey, IT::Vector, vec({0, 0, 640, 80}));
            f.input(QStringLiteral("inputCount"), IT::Number, num(64));
            f.input(kCIInputScaleKey, IT::Number, num(1));
        },
        [](const BuiltinFilter& f) { return reduction(f, ReductionNode::Op::Histogram); });
}

} // namespace vorla::engine
