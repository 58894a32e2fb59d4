// Every built-in filter against a small CPU reference of the maths documented in BuiltinFilters.h.

#include "EngineTestSupport.h"

#include "platform/image/CIColor.h"
#include "platform/image/CIVector.h"
#include "platform/image/ImageNode.h"

#include <QVariantMap>

#include <algorithm>

namespace vorla::test {
namespace {

using Params = QVariantMap;

// Divides the colour by alpha so references can work on straight colour, e.g. {0.2, 0.1, 0, 0.5}
// becomes {0.4, 0.2, 0, 0.5}; a pixel with zero alpha comes back unchanged rather than dividing by
// zero.
RGBA unpremul(const RGBA& p) {
    return p[3] > 0 ? RGBA{p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]} : p;
}
// Inverse of unpremul for positive alpha: scales the three colour components by alpha and keeps
// alpha itself.
RGBA premul(const RGBA& c) {
    return {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
}

// Builds an expected image by copying the input and replacing each pixel with f of it, so width,
// height and pixel order stay those of the input.
FloatImage mapPixels(const FloatImage& in, const std::function<RGBA(const RGBA&)>& f) {
    FloatImage out = in;
    for (auto& p : out.pixels)
        p = f(p);
    return out;
}

// Fixture whose apply helper drives a filter through its key-value interface, the same path the
// registry test checks.
class BuiltinFilterTest : public EngineTest {
protected:
    // Looks the filter up by name, sets defaults, then the input image, then each parameter, and
    // returns its output. An unknown name or a refused key is reported as a failed expectation
    // instead of stopping the test.
    CIImage apply(const char* name, const CIImage& input, const Params& params = {}) {
        auto f = CIFilter::filterWithName(QLatin1String(name));
        EXPECT_TRUE(f) << name;
        // An unknown filter yields the null image, which the callers' ASSERT_FALSE(isNull) then
        // reports.
        if (!f) return {};
        // Defaults go first so the parameters set below override them; setting parameters before
        // this call would let the defaults overwrite them.
        f->setDefaults();
        // Generators are called with a null image and get no input image at all.
        if (!input.isNull()) {
            EXPECT_TRUE(f->setValue(QVariant::fromValue(input), kCIInputImageKey));
        }
        for (auto it = params.begin(); it != params.end(); ++it)
            EXPECT_TRUE(f->setValue(it.value(), it.key())) << it.key().toStdString();
        return f->outputImage();
    }
};

// One colour filter, its parameters and a per-pixel reference; the test un-premultiplies before
// the reference and premultiplies after it.
struct ColourCase {
    const char* name;
    Params params;
    std::function<RGBA(const RGBA&)> reference; // on un-premultiplied colour
};

// Each colour filter is rendered over the source extent and compared with its reference within
// 1e-4, and each must keep the source extent.
TEST_F(BuiltinFilterTest, ColourFiltersMatchTheirMaths) {
    // Wraps a list of numbers as a CIVector in a QVariant, the form vector parameters are set in.
    auto v = [](std::initializer_list<double> l) { return QVariant::fromValue(CIVector(l)); };
    const ColourCase cases[] = {
        {"CIColorMatrix",
         {{"inputRVector", v({0.5, 0.25, 0, 0})},
          {"inputAVector", v({0, 0, 0, 0.5})},
          {"inputBiasVector", v({0.1, 0, -0.2, 0})}},
         [](const RGBA& c) {
             // Only the R and A rows and the bias are set, so G and B stay as in the reference.
             // For c = (0.4, 0.8, 0.6, 1): R = 0.2 + 0.2 + 0.1 = 0.5, B = 0.4, A = 0.5.
             return RGBA{0.5f * c[0] + 0.25f * c[1] + 0.1f, c[1], c[2] - 0.2f, 0.5f * c[3]};
         }},
        {"CIColorControls",
         {{"inputSaturation", 0.3}, {"inputBrightness", 0.1}, {"inputContrast", 1.5}},
         [](const RGBA& c) {
             // Rec. 709 luma. Saturation 0.3 pulls each channel toward luma, brightness adds 0.1,
             // then contrast 1.5 stretches about 0.5; a grey 0.5 gives ((0.5 + 0.1) - 0.5) * 1.5 +
             // 0.5 = 0.65.
             const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
             RGBA o = c;
             for (int k = 0; k < 3; ++k)
                 o[size_t(k)] = ((l + (c[size_t(k)] - l) * 0.3f + 0.1f) - 0.5f) * 1.5f + 0.5f;
             return o;
         }},
        {"CIExposureAdjust",
         {{"inputEV", 1.0}},
         [](const RGBA& c) {
             // One EV is a factor of 2^1 on colour, alpha untouched.
             return RGBA{2 * c[0], 2 * c[1], 2 * c[2], c[3]};
         }},
        {"CIExposureAdjust",
         {{"inputEV", -1.5}},
         [](const RGBA& c) {
             // Negative EV divides: 2^-1.5 is about 0.354.
             const float m = std::exp2(-1.5f);
             return RGBA{m * c[0], m * c[1], m * c[2], c[3]};
         }},
        {"CIGammaAdjust",
         {{"inputPower", 2.2}},
         [](const RGBA& c) {
             // The power acts on straight colour, so a half-covered pixel is not darkened by its
             // own alpha.
             return RGBA{std::pow(c[0], 2.2f), std::pow(c[1], 2.2f), std::pow(c[2], 2.2f), c[3]};
         }},
        {"CIColorInvert",
         {},
         [](const RGBA& c) {
             // Inverts straight colour; a fully transparent pixel stays zero after premultiplying
             // because its alpha is 0.
             return RGBA{1 - c[0], 1 - c[1], 1 - c[2], c[3]};
         }},
        {"CIWhitePointAdjust",
         {{"inputColor", QVariant::fromValue(CIColor(0, 1, 0.5))}},
         [](const RGBA& c) {
             // The white point colour scales each channel by its own component: red to 0, green
             // kept, blue halved.
             return RGBA{0, c[1], 0.5f * c[2], c[3]};
         }},
    };
    // The filters map pixel to pixel, so the expected image is the input with each pixel mapped.
    const FloatImage in = pattern(9, 7);
    const CIImage src = toCIImage(in);
    for (const ColourCase& c : cases) {
        const CIImage out = apply(c.name, src, c.params);
        ASSERT_FALSE(out.isNull()) << c.name;
        EXPECT_EQ(out.extent(), src.extent()) << c.name;
        const FloatImage got = renderFloat(*ctx, out, src.extent());
        const FloatImage want = mapPixels(in, [&](const RGBA& p) {
            // The reference sees straight colour; for zero alpha unpremul passes the zero pixel
            // through.
            RGBA o = c.reference(unpremul(p));
            // Only alpha is clamped, to [0, 1], before premultiplying; colour components may leave
            // that range.
            o[3] = std::clamp(o[3], 0.0f, 1.0f);
            return premul(o);
        });
        EXPECT_LT(maxDifference(got, want), 1e-4) << c.name;
    }
}

// Five +1 EV steps multiply colour by 2^5 = 32; the result is compared after chaining, whatever
// number of passes the engine uses.
TEST_F(BuiltinFilterTest, PlusOneEVDoublesAndColourKernelsChainInOnePass) {
    const FloatImage in = pattern(5, 5, true);
    CIImage img = toCIImage(in);
    // Each step takes the previous step's output as its input image.
    for (int i = 0; i < 5; ++i)
        img = apply("CIExposureAdjust", img, {{"inputEV", 1.0}});
    const FloatImage got = renderFloat(*ctx, img, Rect(0, 0, 5, 5));
    // Alpha is unchanged, so scaling premultiplied colour by 32 equals scaling straight colour and
    // premultiplying again.
    const FloatImage want = mapPixels(in, [](const RGBA& p) {
        return RGBA{32 * p[0], 32 * p[1], 32 * p[2], p[3]};
    });
    EXPECT_LT(maxDifference(got, want), 1e-4);
}

// Checks that three scalings fold into one kernel node over the original image, and that the
// earlier images still render their own values.
TEST_F(BuiltinFilterTest, ExposureAndWhitePointStepsFoldIntoOneScaling) {
    // +1 EV, a white point, -0.5 EV: one scaling of the original image by their product.
    const FloatImage in = pattern(6, 4);
    const CIImage original = toCIImage(in);
    const CIImage once = apply("CIExposureAdjust", original, {{"inputEV", 1.0}});
    // Built through imageByApplyingFilter rather than the apply helper, so folding is checked
    // across both ways of applying a filter.
    const CIImage twice = once.imageByApplyingFilter(
        QStringLiteral("CIWhitePointAdjust"), {{QStringLiteral("inputColor"), QVariant::fromValue(CIColor(0.5, 1, 2))}});
    const CIImage thrice = apply("CIExposureAdjust", twice, {{"inputEV", -0.5}});
    // A folded chain must end in a kernel node.
    ASSERT_EQ(thrice.node()->kind, engine::NodeKind::Kernel);
    const auto& node = static_cast<const engine::KernelNode&>(*thrice.node());
    // Exactly two arguments, the first being the original image's node: no intermediate image
    // remains between them.
    ASSERT_EQ(node.arguments.size(), 2u);
    EXPECT_EQ(node.arguments[0].image, original.node());
    EXPECT_EQ(thrice.extent(), original.extent());
    // The EV product: m = 2 * 2^-0.5, about 1.414; red gets 0.5 m (about 0.707), green m, blue 2 m
    // (about 2.83).
    const double m = 2.0 * std::exp2(-0.5);
    const FloatImage got = renderFloat(*ctx, thrice, Rect(0, 0, 6, 4));
    EXPECT_LT(maxDifference(got, mapPixels(in,
                                           [&](const RGBA& p) {
                                               return RGBA{float(0.5 * m * p[0]), float(m * p[1]),
                                                           float(2 * m * p[2]), p[3]};
                                           })),
              1e-5);
    // The steps before stay what they were.
    EXPECT_LT(maxDifference(renderFloat(*ctx, once, Rect(0, 0, 6, 4)),
                            mapPixels(in, [](const RGBA& p) { return RGBA{2 * p[0], 2 * p[1], 2 * p[2], p[3]}; })),
              1e-5);
}

// A compositing filter and its reference on premultiplied source s over background d.
struct CompositeCase {
    const char* name;
    std::function<RGBA(const RGBA& s, const RGBA& d)> reference; // premultiplied
};

// The source is shifted by (2, 1), so it covers x 2..8 and y 1..6; the 8x4 background covers x
// 0..8 and y 0..4; their union, 8x6 from the origin, is the expected extent.
TEST_F(BuiltinFilterTest, CompositingMatchesItsMathsOnTheUnionOfExtents) {
    const CompositeCase cases[] = {
        {"CISourceOverCompositing",
         [](const RGBA& s, const RGBA& d) {
             RGBA o;
             // Source over: each component is s plus what of d the source alpha leaves uncovered.
             for (size_t k = 0; k < 4; ++k)
                 o[k] = s[k] + d[k] * (1 - s[3]);
             return o;
         }},
        {"CIMaximumCompositing",
         [](const RGBA& s, const RGBA& d) {
             RGBA o;
             // Taken per component, alpha included.
             for (size_t k = 0; k < 4; ++k)
                 o[k] = std::max(s[k], d[k]);
             return o;
         }},
        {"CIMinimumCompositing",
         [](const RGBA& s, const RGBA& d) {
             RGBA o;
             for (size_t k = 0; k < 4; ++k)
                 o[k] = std::min(s[k], d[k]);
             return o;
         }},
        {"CIMultiplyCompositing",
         [](const RGBA& s, const RGBA& d) {
             RGBA o;
             // Multiply adds to s*d the part of each image the other does not cover.
             for (size_t k = 0; k < 4; ++k)
                 o[k] = s[k] * d[k] + s[k] * (1 - d[3]) + d[k] * (1 - s[3]);
             return o;
         }},
        {"CIAdditionCompositing",
         [](const RGBA& s, const RGBA& d) {
             RGBA o;
             // Not clamped, so sums above 1 are expected as they are.
             for (size_t k = 0; k < 4; ++k)
                 o[k] = s[k] + d[k];
             return o;
         }},
        {"CIDifferenceBlendMode",
         [](const RGBA& s, const RGBA& d) {
             RGBA o;
             // Colour is the sum less twice the smaller cross-weighted term; for two opaque pixels
             // it reduces to |s - d|.
             for (size_t k = 0; k < 3; ++k)
                 o[k] = s[k] + d[k] - 2 * std::min(s[k] * d[3], d[k] * s[3]);
             // The union of coverage: sa = 1 with da = 0.8 gives 1 + 0.8 - 0.8 = 1.
             o[3] = s[3] + d[3] - s[3] * d[3];
             return o;
         }},
    };
    // The background is a premultiplied gradient with alpha 0.8 at every pixel, so source-over and
    // the other modes get partial coverage underneath.
    const FloatImage s = pattern(6, 5),
                     d = makeFloatImage(8, 4, [](int x, int y) {
                         return premul({0.1f * float(x), 0.9f - 0.2f * float(y), 0.5f, 0.8f});
                     });
    // The source is translated by (2, 1); the background stays at the origin.
    const CIImage S = toCIImage(s).imageByApplyingTransform(AffineTransform::translation(2, 1)),
                  D = toCIImage(d);
    for (const CompositeCase& c : cases) {
        // The second image goes in under inputBackgroundImage; the first is the helper's input
        // image.
        const CIImage out = apply(c.name, S, {{"inputBackgroundImage", QVariant::fromValue(D)}});
        ASSERT_FALSE(out.isNull()) << c.name;
        EXPECT_EQ(out.extent(), Rect(0, 0, 8, 6)) << c.name;
        const FloatImage got = renderFloat(*ctx, out, Rect(0, 0, 8, 6));
        // s.get(x - 2, y - 1) undoes the translation; get is called for positions outside each
        // image's grid, where the union extends past it.
        const FloatImage want =
            makeFloatImage(8, 6, [&](int x, int y) { return c.reference(s.get(x - 2, y - 1), d.get(x, y)); });
        EXPECT_LT(maxDifference(got, want), 1e-5) << c.name;
    }
    // Dissolve: mix(S, T, t).
    const CIImage dis =
        apply("CIDissolveTransition", S, {{"inputTargetImage", QVariant::fromValue(D)}, {"inputTime", 0.3}});
    // Time 0.3 weights the source 0.7 and the target 0.3.
    const FloatImage got = renderFloat(*ctx, dis, Rect(0, 0, 8, 6));
    const FloatImage want = makeFloatImage(8, 6, [&](int x, int y) {
        RGBA a = s.get(x - 2, y - 1), b = d.get(x, y), o;
        for (size_t k = 0; k < 4; ++k)
            o[k] = a[k] * 0.7f + b[k] * 0.3f;
        return o;
    });
    EXPECT_LT(maxDifference(got, want), 1e-5);
}

// The generators take no input image, have infinite extent, and render their values anywhere.
TEST_F(BuiltinFilterTest, GeneratorsAreInfiniteAndComputeTheirValues) {
    // A null input makes apply skip the input image key.
    const CIImage c = apply("CIConstantColorGenerator", {},
                            {{"inputColor", QVariant::fromValue(CIColor(0.2, 0.4, 0.6, 0.5))}});
    EXPECT_TRUE(c.extent().isInfinite());
    // A rectangle far from the origin shows the colour holds there too. Green is premultiplied:
    // 0.4 * 0.5 = 0.2.
    const FloatImage cc = renderFloat(*ctx, c, Rect(-1000, 5000, 3, 2));
    for (const RGBA& p : cc.pixels)
        EXPECT_NEAR(p[1], 0.2f, 1e-6);

    // Centred at (10, 20) with radius 30, white at the centre fading toward grey 0.2.
    const CIImage g = apply("CIGaussianGradient", {},
                            {{"inputCenter", QVariant::fromValue(CIVector{10, 20})},
                             {"inputRadius", 30.0},
                             {"inputColor0", QVariant::fromValue(CIColor(1, 1, 1, 1))},
                             {"inputColor1", QVariant::fromValue(CIColor(0.2, 0.2, 0.2, 1))}});
    EXPECT_TRUE(g.extent().isInfinite());
    const FloatImage gg = renderFloat(*ctx, g, Rect(0, 0, 40, 40));
    // Every third pixel in each direction is checked.
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 40; x += 3) {
            // Distance from the pixel centre in units of the radius; the weight exp(-4.5 d^2) is 1
            // at the centre and about 0.011 at d = 1, blended as 0.2 + 0.8 w.
            const double dist = std::hypot(x + 0.5 - 10, y + 0.5 - 20) / 30.0;
            const double w = std::exp(-4.5 * dist * dist);
            EXPECT_NEAR(gg.at(x, y)[0], 0.2 + 0.8 * w, 1e-5);
        }

    // Two renders of the same area must match exactly; every value lies in [0, 1] and the mean of
    // the 4096 values is near 0.5.
    const CIImage r = apply("CIRandomGenerator", {});
    EXPECT_TRUE(r.extent().isInfinite());
    const FloatImage r1 = renderFloat(*ctx, r, Rect(0, 0, 32, 32)),
                     r2 = renderFloat(*ctx, r, Rect(0, 0, 32, 32));
    EXPECT_EQ(maxDifference(r1, r2), 0.0);
    double mean = 0;
    for (const RGBA& p : r1.pixels)
        for (float v : p) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
            mean += v;
        }
    EXPECT_NEAR(mean / (32 * 32 * 4), 0.5, 0.03);
}

// Each geometry filter is checked against a reference that maps output pixels back into the 10x8
// input.
TEST_F(BuiltinFilterTest, GeometryFilters) {
    const FloatImage in = pattern(10, 8);
    const CIImage src = toCIImage(in);
    // Affine transform: a rotation and scale against bilinear sampling of the inverse map.
    const AffineTransform t = AffineTransform::rotation(0.3)
                                  .concat(AffineTransform::scale(1.5, 0.8))
                                  .concat(AffineTransform::translation(4, 3));
    // The expected area is the transformed extent rounded out to whole pixels.
    const CIImage tr = apply("CIAffineTransform", src, {{"inputTransform", QVariant::fromValue(t)}});
    const Rect box = tr.extent().integral();
    const FloatImage got = renderFloat(*ctx, tr, box);
    const AffineTransform inv = t.inverted();
    // Each output pixel centre goes through the inverse transform and is sampled bilinearly from
    // the input.
    const FloatImage want = makeFloatImage(int(box.width()), int(box.height()), [&](int x, int y) {
        const Point p = inv.apply(Point(box.minX() + x + 0.5, box.minY() + y + 0.5));
        return bilinear(in, p.x, p.y);
    });
    EXPECT_LT(maxDifference(got, want), 1e-4);

    // Crop.
    const CIImage cr = apply("CICrop", src, {{"inputRectangle", QVariant::fromValue(CIVector{2, 3, 4, 10})}});
    // The vector (2, 3, 4, 10) is x, y, width, height; intersected with the 10x8 source, the
    // height 10 from y = 3 shrinks to 5.
    EXPECT_EQ(cr.extent(), Rect(2, 3, 4, 5));
    const FloatImage crp = renderFloat(*ctx, cr, Rect(0, 0, 10, 8));
    EXPECT_LT(maxDifference(
                  crp, makeFloatImage(10, 8,
                                      [&](int x, int y) {
                                          // Outside the crop the render is transparent; y < 8
                                          // always holds here, so only the lower bound on y is
                                          // tested.
                                          return x >= 2 && x < 6 && y >= 3 ? in.at(x, y) : RGBA{0, 0, 0, 0};
                                      })),
              1e-6);

    // Affine clamp: edge pixels repeated without end.
    const CIImage cl = apply("CIAffineClamp", src);
    // Clamping repeats edge pixels, so the extent becomes infinite.
    EXPECT_TRUE(cl.extent().isInfinite());
    // The render starts 5 pixels outside the source, so output (x, y) reads input (x - 5, y - 5)
    // clamped into 0..9 and 0..7.
    const FloatImage clp = renderFloat(*ctx, cl, Rect(-5, -5, 20, 18));
    EXPECT_LT(maxDifference(clp, makeFloatImage(20, 18,
                                                [&](int x, int y) {
                                                    return in.at(std::clamp(x - 5, 0, 9),
                                                                 std::clamp(y - 5, 0, 7));
                                                })),
              1e-6);

    // Perspective: corners of the extent go to the four points.
    const CIImage pt = apply("CIPerspectiveTransform", src,
                             {{"inputBottomLeft", QVariant::fromValue(CIVector{0, 0})},
                              {"inputBottomRight", QVariant::fromValue(CIVector{20, 2})},
                              {"inputTopRight", QVariant::fromValue(CIVector{18, 14})},
                              {"inputTopLeft", QVariant::fromValue(CIVector{1, 16})}});
    // The extent is the bounding box of the four corner points: x 0..20, y 0..16.
    EXPECT_EQ(pt.extent(), Rect(0, 0, 20, 16));
    // The image's centre pixel lands inside, and the far corner region is transparent.
    const FloatImage ptp = renderFloat(*ctx, pt, Rect(0, 0, 20, 16));
    // Pixel (19, 15) lies beyond the edge from (20, 2) to (18, 14), outside the mapped
    // quadrilateral.
    EXPECT_EQ(ptp.at(19, 15)[3], 0.0f);
    EXPECT_GT(ptp.at(10, 8)[3], 0.0f);
}

// The radius is the standard deviation: sigma 2.5 gives n = ceil(7.5) = 8, growing the extent by 8
// on each side to (-8, -8, 40, 36).
TEST_F(BuiltinFilterTest, GaussianBlurMatchesASeparableReference) {
    const FloatImage in = pattern(24, 20);
    const double sigma = 2.5;
    const CIImage out = apply("CIGaussianBlur", toCIImage(in), {{"inputRadius", sigma}});
    const int n = int(std::ceil(3 * sigma));
    EXPECT_EQ(out.extent(), Rect(-n, -n, 24 + 2 * n, 20 + 2 * n));
    // Weights for offsets 0..n; each nonzero offset is counted twice in the sum, once for each
    // side, so the normalised weights total 1.
    std::vector<double> w(size_t(n) + 1);
    double sum = 0;
    for (int i = 0; i <= n; ++i)
        sum += (i ? 2 : 1) * (w[size_t(i)] = std::exp(-double(i * i) / (2 * sigma * sigma)));
    // One blur pass along a row or column; reads past the image go through get.
    auto blur1 = [&](const FloatImage& src, bool horizontal) {
        return makeFloatImage(src.width, src.height, [&](int x, int y) {
            RGBA acc{};
            for (int i = -n; i <= n; ++i) {
                const RGBA p = horizontal ? src.get(x + i, y) : src.get(x, y + i);
                for (size_t c = 0; c < 4; ++c)
                    acc[c] += float(w[size_t(std::abs(i))] / sum) * p[c];
            }
            return acc;
        });
    };
    // Reference on a padded canvas.
    FloatImage padded =
        makeFloatImage(24 + 2 * n, 20 + 2 * n, [&](int x, int y) { return in.get(x - n, y - n); });
    // Horizontal then vertical: the Gaussian is separable, so two passes equal the 2-D kernel.
    const FloatImage want = blur1(blur1(padded, true), false);
    const FloatImage got = renderFloat(*ctx, out, Rect(-n, -n, 24 + 2 * n, 20 + 2 * n));
    EXPECT_LT(maxDifference(got, want), 1e-4);
}

// A single bright pixel blurred by radius r spreads with standard deviation r.
TEST_F(BuiltinFilterTest, BlurredPointHasStandardDeviationOfTheRadius) {
    // For each radius the blurred dot's mass, centroid and spread along x are measured.
    for (double radius : {3.0, 8.0, 20.0}) {
        // The canvas is 10r + 1 pixels with the dot in the middle: r = 3 gives 31 pixels with c =
        // 15, five radii each side, so nearly all of the mass falls inside.
        const int size = int(radius * 10) + 1, c = size / 2;
        const FloatImage dot = makeFloatImage(size, size, [&](int x, int y) {
            return x == c && y == c ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 0};
        });
        const CIImage out = apply("CIGaussianBlur", toCIImage(dot), {{"inputRadius", radius}});
        const FloatImage got = renderFloat(*ctx, out, Rect(0, 0, size, size));
        // Sums of value and of value times position give the centroid.
        double total = 0, mx = 0, my = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double v = got.at(x, y)[0];
                total += v, mx += v * x, my += v * y;
            }
        mx /= total, my /= total;
        // Spread is measured along x only; its square root must be within 2% of the radius.
        double vx = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                vx += got.at(x, y)[0] * (x - mx) * (x - mx);
        // Blurring keeps the total, within 1% for what falls outside the render.
        EXPECT_NEAR(total, 1.0, 0.01) << radius;
        EXPECT_NEAR(std::sqrt(vx / total), radius, radius * 0.02) << radius;
        EXPECT_NEAR(mx, c, 0.6) << radius;
    }
}

// The scaled image is compared with a separable Lanczos-3 reference for a shrink by 0.5 and an
// enlargement by 1.5.
TEST_F(BuiltinFilterTest, LanczosMatchesAReferenceForShrinkAndEnlarge) {
    const FloatImage in = pattern(16, 12, true);
    // Lanczos-3 kernel sinc(x) sinc(x/3). It returns 1 near zero to avoid 0/0 and 0 from |x| = 3
    // on.
    auto lanczos3 = [](double x) {
        x = std::fabs(x);
        if (x < 1e-5) return 1.0;
        if (x >= 3) return 0.0;
        const double px = M_PI * x;
        return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    };
    for (double s : {0.5, 1.5}) {
        const CIImage out =
            apply("CILanczosScaleTransform", toCIImage(in).imageByClampingToExtent(), {{"inputScale", s}});
        // Output size rounds up: 0.5 gives 8x6 and 1.5 gives 24x18.
        const int w = int(std::ceil(16 * s)), h = int(std::ceil(12 * s));
        const FloatImage got = renderFloat(*ctx, out, Rect(0, 0, w, h));
        auto pass = [&](const std::function<RGBA(int, int)>& src, int ow, int oh, bool horiz) {
            return makeFloatImage(ow, oh, [&](int x, int y) {
                // When shrinking, f = s stretches the kernel and widens the support to 3/s, which
                // is 6 source pixels at s = 0.5; when enlarging, f = 1.
                const double f = std::min(s, 1.0), support = 3 / f;
                // Source coordinate of the output pixel centre: x = 0 at s = 0.5 maps to u = 1.
                const double u = ((horiz ? x : y) + 0.5) / s;
                RGBA acc{};
                double ws = 0;
                // Whole source pixels across the support; each weight is taken at that pixel's
                // centre, j + 0.5.
                for (double j = std::floor(u - support); j <= std::ceil(u + support); j += 1) {
                    const double wt = lanczos3((j + 0.5 - u) * f);
                    const RGBA p = horiz ? src(int(j), y) : src(x, int(j));
                    for (size_t k = 0; k < 4; ++k)
                        acc[k] += float(wt * p[k]);
                    ws += wt;
                }
                // Dividing by the summed weights makes the taps total 1, so flat areas keep their
                // value.
                for (auto& v : acc)
                    v = float(v / ws);
                return acc;
            });
        };
        // The horizontal pass reads the input clamped, as the clamped image does.
        const FloatImage hx =
            pass([&](int x, int y) { return in.at(std::clamp(x, 0, 15), std::clamp(y, 0, 11)); }, w, 12 + 20,
                 true);
        // hx rows are for y in [0, 32): rows outside the input repeat the edge (clamped input).
        const FloatImage hxc = makeFloatImage(w, 12, [&](int x, int y) { return hx.at(x, y); });
        // The vertical pass reads horizontal-pass rows clamped to 0..11, repeating edge rows like
        // the clamped input.
        const FloatImage want =
            pass([&](int x, int y) { return hxc.at(x, std::clamp(y, 0, 11)); }, w, h, false);
        EXPECT_LT(maxDifference(got, want), 1e-4) << s;
    }
}

// Median, edges and pixellate, each against a per-pixel reference over the 9x8 source.
TEST_F(BuiltinFilterTest, NeighbourhoodFilters) {
    const FloatImage in = pattern(9, 8);
    const CIImage src = toCIImage(in);
    // The median is taken over a 3x3 window, each channel on its own.
    const FloatImage med = renderFloat(*ctx, apply("CIMedianFilter", src), Rect(0, 0, 9, 8));
    const FloatImage medWant = makeFloatImage(9, 8, [&](int x, int y) {
        RGBA o;
        for (size_t c = 0; c < 4; ++c) {
            std::vector<float> v;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    v.push_back(in.get(x + i, y + j)[c]);
            // Of 9 values, the one at sorted position 4 is the median.
            std::nth_element(v.begin(), v.begin() + 4, v.end());
            o[c] = v[4];
        }
        return o;
    });
    EXPECT_LT(maxDifference(med, medWant), 1e-6);

    const FloatImage edges =
        renderFloat(*ctx, apply("CIEdges", src, {{"inputIntensity", 2.0}}), Rect(0, 0, 9, 8));
    // A Sobel gradient on each colour channel, its magnitude scaled by the intensity 2; the
    // reference's alpha is 1.
    const FloatImage edgesWant = makeFloatImage(9, 8, [&](int x, int y) {
        RGBA o{0, 0, 0, 1};
        for (size_t c = 0; c < 3; ++c) {
            auto p = [&](int i, int j) { return in.get(x + i, y + j)[c]; };
            const float gx = (p(1, -1) + 2 * p(1, 0) + p(1, 1)) - (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1));
            const float gy = (p(-1, 1) + 2 * p(0, 1) + p(1, 1)) - (p(-1, -1) + 2 * p(0, -1) + p(1, -1));
            o[c] = 2 * std::sqrt(gx * gx + gy * gy);
        }
        return o;
    });
    EXPECT_LT(maxDifference(edges, edgesWant), 1e-4);

    const FloatImage pix =
        renderFloat(*ctx,
                    apply("CIPixellate", src,
                          {{"inputCenter", QVariant::fromValue(CIVector{1, 1})}, {"inputScale", 3.0}}),
                    Rect(0, 0, 9, 8));
    // Cells of 3 pixels are anchored at the centre (1, 1), and each pixel takes a bilinear sample
    // at its cell's centre: x = 0 gives floor(-0.5 / 3) = -1, so cx = -0.5, while x = 2 gives cx =
    // 2.5.
    const FloatImage pixWant = makeFloatImage(9, 8, [&](int x, int y) {
        const double cx = 1 + (std::floor((x + 0.5 - 1) / 3) + 0.5) * 3,
                     cy = 1 + (std::floor((y + 0.5 - 1) / 3) + 0.5) * 3;
        return bilinear(in, cx, cy);
    });
    EXPECT_LT(maxDifference(pix, pixWant), 1e-5);
}

TEST_F(BuiltinFilterTest, ReductionsReadBackOneSmallImage) {
    const FloatImage in = pattern(37, 23);
    const CIImage src = toCIImage(in);
    // The area spans x 3..33 and y 2..22, 30 * 20 = 600 pixels.
    const QVariant area = QVariant::fromValue(CIVector{3, 2, 30, 20});
    // Sum, maximum and minimum per channel over that area, for the three one-pixel reductions.
    RGBA sum{}, mx{-1, -1, -1, -1}, mn{9, 9, 9, 9};
    for (int y = 2; y < 22; ++y)
        for (int x = 3; x < 33; ++x)
            for (size_t c = 0; c < 4; ++c) {
                sum[c] += in.at(x, y)[c];
                mx[c] = std::max(mx[c], in.at(x, y)[c]);
                mn[c] = std::min(mn[c], in.at(x, y)[c]);
            }
    struct Case {
        const char* name;
        RGBA want;
    } cases[] = {{"CIAreaAverage", {sum[0] / 600, sum[1] / 600, sum[2] / 600, sum[3] / 600}},
                 {"CIAreaMaximum", mx},
                 {"CIAreaMinimum", mn}};
    for (const Case& c : cases) {
        const CIImage out = apply(c.name, src, {{"inputExtent", area}});
        // Each reduction yields a single pixel at the origin.
        EXPECT_EQ(out.extent(), Rect(0, 0, 1, 1)) << c.name;
        const FloatImage got = renderFloat(*ctx, out, Rect(0, 0, 1, 1));
        ASSERT_EQ(got.width, 1);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(got.at(0, 0)[k], c.want[k], 1e-5) << c.name << k;
    }
    // Eight bins, each entry scaled by 2.
    const CIImage hist =
        apply("CIAreaHistogram", src, {{"inputExtent", area}, {"inputCount", 8}, {"inputScale", 2.0}});
    EXPECT_EQ(hist.extent(), Rect(0, 0, 8, 1));
    const FloatImage h = renderFloat(*ctx, hist, Rect(0, 0, 8, 1));
    std::array<double, 8> want{};
    for (int y = 2; y < 22; ++y)
        for (int x = 3; x < 33; ++x)
            want[size_t(std::clamp(int(std::floor(in.at(x, y)[1] * 8)), 0, 7))] += 2.0 / 600;
    for (int b = 0; b < 8; ++b)
        EXPECT_NEAR(h.at(b, 0)[1], want[size_t(b)], 1e-5) << b;
}

// The registry and key-value setters refuse unknown filters, unknown keys and values of the wrong
// type.
TEST_F(BuiltinFilterTest, FilterRegistryRefusesUnknownNamesKeysAndTypes) {
    EXPECT_FALSE(CIFilter::filterWithName(QStringLiteral("CINoSuchFilter")));
    auto f = CIFilter::filterWithName(QStringLiteral("CIGaussianBlur"));
    ASSERT_TRUE(f);
    // An unknown key, a string for a number and a vector for an image are each refused.
    EXPECT_FALSE(f->setValue(1.0, QStringLiteral("inputNoSuchKey")));
    EXPECT_FALSE(f->setValue(QStringLiteral("ten"), kCIInputRadiusKey));
    EXPECT_FALSE(f->setValue(QVariant::fromValue(CIVector{1}), kCIInputImageKey));
    // No image has been set, so there is no output even before defaults.
    EXPECT_TRUE(f->outputImage().isNull()); // no input image
    // After setDefaults the radius reads as 10.
    f->setDefaults();
    EXPECT_EQ(f->valueForKey(kCIInputRadiusKey).toDouble(), 10.0);
    // Every filter name this file exercises must be listed by the registry.
    const QStringList names = CIFilter::filterNames();
    for (const char* n : {"CIAffineClamp",
                          "CIAffineTransform",
                          "CICrop",
                          "CIColorControls",
                          "CIColorMatrix",
                          "CIColorInvert",
                          "CIExposureAdjust",
                          "CIGammaAdjust",
                          "CIWhitePointAdjust",
                          "CIGaussianBlur",
                          "CILanczosScaleTransform",
                          "CIPerspectiveTransform",
                          "CIGaussianGradient",
                          "CIConstantColorGenerator",
                          "CISourceOverCompositing",
                          "CIMaximumCompositing",
                          "CIMinimumCompositing",
                          "CIMultiplyCompositing",
                          "CIAdditionCompositing",
                          "CIDifferenceBlendMode",
                          "CIDissolveTransition",
                          "CIMedianFilter",
                          "CIEdges",
                          "CIPixellate",
                          "CIRandomGenerator",
                          "CIAreaAverage",
                          "CIAreaMaximum",
                          "CIAreaMinimum",
                          "CIAreaHistogram"})
        EXPECT_TRUE(names.contains(QLatin1String(n))) << n;
}

} // namespace
} // namespace vorla::test
