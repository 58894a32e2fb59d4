// Kernel-language texts: the texts the system ships compile and compute what they say; errors,
// argument checks and regions of interest.

#include "EngineTestSupport.h"

#include "platform/core/SystemLog.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIColorKernel.h"
#include "platform/image/CIKernel.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"
#include "platform/image/ProgramCache.h"
#include "platform/image/Renderer.h"

#include <QStringList>

#include <cstring>

namespace vorla::test {
namespace {

// Checks the kernel-language compiler and the images its kernels make, end to end. Kernel texts
// are compiled with the CIKernel or CIColorKernel factories and applied to images built from small
// FloatImages. They are rendered through the fixture's `ctx` with renderFloat, so pixels can be
// compared with values worked out by hand. Besides pixel values, the tests compare passCount and
// programCompileCount before and after a render, to pin down which kernels run inside their
// consumer's pass and which programs are reused. Failure paths are checked by capturing the system
// log with LogCapture and searching it for the kernel's name or line.
const char* kLinToSrgb =
    "kernel vec4 lin_to_srgb(sampler image) { vec4 rgba = sample(image, samplerCoord(image)); rgba.rgb = "
    "mix(rgba.rgb*12.92, pow(rgba.rgb,vec3(0.4167)) * 1.055 - 0.055, step(0.00313,rgba.rgb)); return rgba; }";
// Below the 0.04045 step the mix keeps rgb*0.0774, so 0.04 gives 0.003096; at or above it the
// power branch runs, so 1.0 gives pow(0.9479 + 0.05213, 2.4) = pow(1.00003, 2.4), about 1.00007,
// just over 1.
const char* kSrgbToLin =
    "kernel vec4 srgb_to_lin(sampler image) { vec4 rgba = sample(image, samplerCoord(image)); rgba.rgb = "
    "mix(rgba.rgb*0.0774, pow(rgba.rgb*0.9479 + 0.05213, vec3(2.4)), step(0.04045,rgba.rgb)); return rgba; }";
// Colour kernel with two __sample inputs: rgb is A minus B while alpha is A's alone, so where A
// equals B the colour is zero and B's alpha never shows.
const char* kDifference =
    "kernel vec4 differenceOp(__sample imageA, __sample imageB) { vec4 colorA = imageA; vec4 colorB = "
    "imageB; vec4 "
    "result; result.rgb = colorA.rgb - colorB.rgb; result.a = colorA.a; return result; }";
// Reads its sampler only at the pixel being computed, so its output depends only on how that
// sampler filters; with a Nearest CISampler each output pixel takes one source texel.
const char* kNearest = "kernel vec4 k(sampler image) { return sample(image, samplerCoord(image));}";

// Captures the system log while alive.
struct LogCapture {
    // Messages in arrival order; the tests build one capture per case, so earlier cases' messages
    // are not included.
    QStringList lines;
    LogCapture() {
        // The sink holds `this`, so a LogCapture has to stay the object it was built as for its
        // whole life; a copy would not receive messages.
        setSystemLogSink([this](const QString& s) { lines << s; });
    }
    // Sets an empty sink rather than restoring an earlier one, so only one capture should be alive
    // at a time.
    ~LogCapture() { setSystemLogSink({}); }
    // Joined with newlines so a test can look for a fragment with contains() across all messages
    // at once.
    QString all() const { return lines.join(QLatin1Char('\n')); }
};

// Adds nothing to EngineTest; the tests render through its `ctx` unless they make their own
// context.
class KernelTest : public EngineTest {};

// One pixel in, one pixel out, for the transfer-curve kernels (values from their definitions).
TEST_F(KernelTest, TransferCurveKernelsGiveTheirValues) {
    // ASSERT_TRUE stops the test here if either text fails to compile, before any kernel is
    // dereferenced.
    auto toSrgb = CIKernel::kernelWithString(QString::fromLatin1(kLinToSrgb));
    auto toLin = CIKernel::kernelWithString(QString::fromLatin1(kSrgbToLin));
    ASSERT_TRUE(toSrgb);
    ASSERT_TRUE(toLin);
    // Worked through lin_to_srgb: 0.001 is under the 0.00313 step, so it is scaled by 12.92 to
    // 0.01292; 0.18 takes the power branch, pow(0.18, 0.4167) ≈ 0.4894, times 1.055 minus 0.055 ≈
    // 0.4613, which is why that case allows 2e-4.
    struct Case {
        std::shared_ptr<CIKernel> kernel;
        float in;
        float expected;
        float tolerance;
    } cases[] = {
        {toSrgb, 0.0f, 0.0f, 1e-6f}, {toSrgb, 0.001f, 0.01292f, 1e-6f}, {toSrgb, 0.18f, 0.4613f, 2e-4f},
        {toSrgb, 1.0f, 1.0f, 1e-5f}, {toLin, 0.04f, 0.003096f, 1e-6f},  {toLin, 1.0f, 1.00007f, 2e-5f},
    };
    for (const Case& c : cases) {
        // Alpha 0.5 passes unchanged (the kernels see the stored premultiplied values).
        const FloatImage in = makeFloatImage(1, 1, [&](int, int) { return RGBA{c.in, c.in, c.in, 0.5f}; });
        const CIImage src = toCIImage(in);
        // These kernels take a `sampler`, so the image is wrapped in a CISampler with default
        // filtering; the extent is the source's 1x1 rect.
        const CIImage out = c.kernel->applyWithExtent(src.extent(), {QVariant::fromValue(CISampler(src))});
        const FloatImage r = renderFloat(*ctx, out, Rect(0, 0, 1, 1));
        ASSERT_EQ(r.width, 1);
        // Only red is compared, since all three colour channels carry the same input through the
        // same curve; the message names the kernel and the input on failure.
        EXPECT_NEAR(r.at(0, 0)[0], c.expected, c.tolerance)
            << c.kernel->name().toStdString() << " of " << c.in;
        EXPECT_NEAR(r.at(0, 0)[3], 0.5f, 1e-6);
    }
}

TEST_F(KernelTest, DifferenceColourKernelKeepsTheFirstExtentAndAlpha) {
    auto k = CIColorKernel::kernelWithString(QString::fromLatin1(kDifference));
    ASSERT_TRUE(k);
    // B (8x8) covers all of A (6x4), so each output pixel has both inputs; the result takes the
    // extent passed in, which is A's.
    const FloatImage a = pattern(6, 4), b = pattern(8, 8);
    const CIImage A = toCIImage(a), B = toCIImage(b);
    // Colour kernels take images directly as QVariant<CIImage>, with no CISampler; feeding A twice
    // must give zero red at every pixel.
    const CIImage same = k->applyWithExtent(A.extent(), {QVariant::fromValue(A), QVariant::fromValue(A)});
    EXPECT_EQ(same.extent(), A.extent());
    const FloatImage z = renderFloat(*ctx, same, A.extent());
    for (const RGBA& p : z.pixels)
        EXPECT_EQ(p[0], 0.0f);
    const CIImage diff = k->applyWithExtent(A.extent(), {QVariant::fromValue(A), QVariant::fromValue(B)});
    EXPECT_EQ(diff.extent(), A.extent());
    const FloatImage d = renderFloat(*ctx, diff, A.extent());
    // Only A's 6x4 area is compared: rgb must be pattern A minus pattern B and alpha must be A's,
    // pixel by pixel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(d.at(x, y)[size_t(c)], a.at(x, y)[size_t(c)] - b.at(x, y)[size_t(c)], 1e-6);
            EXPECT_NEAR(d.at(x, y)[3], a.at(x, y)[3], 1e-6);
        }
}

TEST_F(KernelTest, NearestSamplerShowsHardPixelEdgesWhenMagnified) {
    auto k = CIColorKernel::kernelWithString(QString::fromLatin1(kNearest));
    ASSERT_TRUE(k);
    // Two opaque texels, black then white; scaling x by 4 gives an 8-pixel row whose edge falls
    // between pixels 3 and 4.
    const FloatImage in = makeFloatImage(2, 1, [](int x, int) {
        return x == 0 ? RGBA{0, 0, 0, 1} : RGBA{1, 1, 1, 1};
    });
    const CIImage big = toCIImage(in).imageByApplyingTransform(AffineTransform::scale(4, 1));
    // With Nearest, pixel centres 0.5 to 3.5 map to source x 0.125 to 0.875, all inside texel 0,
    // and 4.5 to 7.5 map into texel 1, so the row is four zeros then four ones.
    const CIImage nearest = k->applyWithExtent(
        big.extent(), {QVariant::fromValue(CISampler(big, CISampler::FilterMode::Nearest))});
    const FloatImage n = renderFloat(*ctx, nearest, Rect(0, 0, 8, 1));
    // The scaled image rendered without the kernel is the filtered reference: pixel 3's centre
    // maps to source x 0.875, past texel 0's centre, so some white mixes in, and pixel 4 likewise
    // picks up some black.
    const FloatImage l = renderFloat(*ctx, big, Rect(0, 0, 8, 1));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(n.at(x, 0)[0], x < 4 ? 0.0f : 1.0f) << x;
    EXPECT_GT(l.at(3, 0)[0], 0.0f); // bilinear blends across the edge
    EXPECT_LT(l.at(4, 0)[0], 1.0f);
}

TEST_F(KernelTest, SeveralKernelsInOneTextWithHelpersAndArguments) {
    const QString text = QStringLiteral(R"(
        // a helper and a constant shared by both kernels
        const float kHalf = 0.5;
        vec3 scaled(vec3 c, float s) { return c * s; }
        kernel vec4 scale(sampler image, float s) {
            vec4 p = sample(image, samplerCoord(image));
            return vec4(scaled(p.rgb, s), p.a);
        }
        kernel vec4 shifted(sampler image) { return sample(image, samplerCoord(image) + vec2(1.0, 0.0)); }
        /* a colour kernel */
        kernel vec4 tint(__sample p, __color c, vec2 v) { return vec4(p.rgb * c.rgb * kHalf + vec3(v, 0.0), p.a); }
    )");
    // Kernels come back in text order; the helper function and the const are shared by the kernels
    // rather than being kernels themselves, so there are three.
    const auto kernels = CIKernel::kernelsWithString(text);
    ASSERT_EQ(kernels.size(), 3u);
    EXPECT_EQ(kernels[0]->name(), QStringLiteral("scale"));
    EXPECT_EQ(kernels[1]->name(), QStringLiteral("shifted"));
    EXPECT_EQ(kernels[2]->name(), QStringLiteral("tint"));
    // A sampler read only at the pixel being computed leaves the kernel per-pixel; one read
    // elsewhere does not.
    EXPECT_TRUE(kernels[0]->isPerPixel());
    // shifted samples at samplerCoord + (1, 0), a neighbouring pixel, which is what makes it not
    // per-pixel.
    EXPECT_FALSE(kernels[1]->isPerPixel());
    EXPECT_TRUE(kernels[2]->isPerPixel());
    const CIImage src = toCIImage(makeFloatImage(2, 2, [](int, int) { return RGBA{0.4f, 0.2f, 0.1f, 1}; }));
    // scale's sampler slot takes a plain CIImage and its float a double; with s = 2 every pixel
    // becomes (0.8, 0.4, 0.2, 1).
    const CIImage a = kernels[0]->applyWithExtent(src.extent(), {QVariant::fromValue(src), QVariant(2.0)});
    // tint takes its __color as a CIColor and its vec2 as a two-component CIVector, with scale's
    // output as its __sample.
    const CIImage b = kernels[2]->applyWithExtent(a.extent(), {QVariant::fromValue(a),
                                                               QVariant::fromValue(CIColor(1, 0.5, 0)),
                                                               QVariant::fromValue(CIVector{0.25, 0.125})});
    const FloatImage r = renderFloat(*ctx, b, Rect(0, 0, 2, 2));
    ASSERT_EQ(r.width, 2);
    // tint worked through: red 0.8*1*0.5 + 0.25 = 0.65, green 0.4*0.5*0.5 + 0.125 = 0.225, blue
    // 0.2*0*0.5 + 0 = 0; the image is uniform, so pixel (1, 1) stands for all.
    EXPECT_NEAR(r.at(1, 1)[0], 0.8f * 0.5f + 0.25f, 1e-6);
    EXPECT_NEAR(r.at(1, 1)[1], 0.4f * 0.25f + 0.125f, 1e-6);
    EXPECT_NEAR(r.at(1, 1)[2], 0.0f, 1e-6);
}

TEST_F(KernelTest, SamplersReadOnlyAtThePixelAreEvaluatedInTheConsumersPass) {
    // Kernels that take `sampler` parameters but read them only at the pixel being computed run in
    // one pass together, with the results of separate passes; a sampler read elsewhere, used in
    // any other way, or given a region-of-interest callback keeps its own pass.
    const auto kernels = CIKernel::kernelsWithString(QStringLiteral(R"(
        vec4 twice(vec4 c) { return vec4(c.rgb * 2.0, c.a); }
        kernel vec4 mix2(sampler a, sampler b, float t) {
            vec4 x = sample(a, samplerCoord(a));
            vec4 y = sample( b ,
                samplerCoord( b ) );
            return mix(x, y, t);
        }
        kernel vec4 brighter(sampler s) { return twice(sample(s, samplerCoord(s))); }
        kernel vec4 edge(sampler s) { return sample(s, samplerCoord(s)) - sample(s, samplerCoord(s) - vec2(1.0, 0.0)); }
        kernel vec4 sized(sampler s) { return sample(s, samplerCoord(s)) * samplerSize(s).x * 0.0625; }
    )"));
    ASSERT_EQ(kernels.size(), 4u);
    // References into `kernels`, which lives to the end of the test.
    const auto& mix2 = kernels[0];
    const auto& brighter = kernels[1];
    const auto& edge = kernels[2];
    const auto& sized = kernels[3];
    // mix2's odd spacing in sample( b , samplerCoord( b ) ) still counts as a read at the pixel,
    // and so does brighter's read through the helper twice(); edge reads a neighbour and sized
    // calls samplerSize, so neither is per-pixel.
    EXPECT_TRUE(mix2->isPerPixel());
    EXPECT_TRUE(brighter->isPerPixel());
    EXPECT_FALSE(edge->isPerPixel());
    EXPECT_FALSE(sized->isPerPixel());

    // Both inputs cover the same 16x12 rect r, so every reference pixel can be read straight from
    // pa and pb.
    const FloatImage pa = pattern(16, 12), pb = pattern(16, 12, true);
    const CIImage a = toCIImage(pa), b = toCIImage(pb);
    const Rect r(0, 0, 16, 12);
    // Writes to *passes how many passes this one renderFloat took, as the change in ctx's running
    // passCount.
    auto rendered = [&](const CIImage& image, quint64* passes) {
        const quint64 before = ctx->passCount();
        const FloatImage out = renderFloat(*ctx, image, r);
        *passes = ctx->passCount() - before;
        return out;
    };
    // brighter(mix2(brighter(a), b, 0.25)): three kernels, one pass.
    const CIImage chained = brighter->applyWithExtent(
        r, {QVariant::fromValue(mix2->applyWithExtent(
               r, {QVariant::fromValue(brighter->applyWithExtent(r, {QVariant::fromValue(a)})),
                   QVariant::fromValue(b), QVariant(0.25)}))});
    quint64 passes = 0;
    const FloatImage got = rendered(chained, &passes);
    // Reference for brighter(mix2(brighter(a), b, 0.25)): a's rgb doubled, mixed with b at t =
    // 0.25 (0.75 of x plus 0.25 of y), then doubled again; alpha is only mixed, since brighter
    // keeps p.a.
    const FloatImage want = makeFloatImage(16, 12, [&](int x, int y) {
        RGBA out;
        for (int c = 0; c < 4; ++c) {
            const float twiceA = c < 3 ? 2 * pa.at(x, y)[size_t(c)] : pa.at(x, y)[size_t(c)];
            const float m = twiceA * 0.75f + pb.at(x, y)[size_t(c)] * 0.25f;
            out[size_t(c)] = c < 3 ? 2 * m : m;
        }
        return out;
    });
    EXPECT_LT(maxDifference(got, want), 1e-5);
    // Every sampler in the chain is read only at the pixel, so all three kernels are folded into a
    // single pass.
    EXPECT_EQ(passes, 1u);

    // A sampler read at another pixel keeps its input's own pass.
    const CIImage withEdge = edge->applyWithExtent(
        r, {QVariant::fromValue(brighter->applyWithExtent(r, {QVariant::fromValue(a)}))});
    // edge also reads brighter's output at a neighbouring pixel, so brighter must first exist as
    // pixels: two passes.
    rendered(withEdge, &passes);
    EXPECT_EQ(passes, 2u);

    // With a region-of-interest callback the input is prepared as the callback asks, in a pass of
    // its own; the picture is the same.
    int roiCalls = 0;
    // The overload with a callback passes it the input index, the destination rect and user info,
    // and the callback answers the rect needed from that input; answering dest unchanged asks for
    // the same area.
    const CIImage withRoi = brighter->applyWithExtent(
        r,
        [&](int, const Rect& dest, const QVariant&) {
            ++roiCalls;
            return dest;
        },
        {QVariant::fromValue(brighter->applyWithExtent(r, {QVariant::fromValue(a)}))});
    const FloatImage viaRoi = rendered(withRoi, &passes);
    EXPECT_GT(roiCalls, 0);
    // Although the reads are at the pixel, the callback puts the inner brighter in its own pass,
    // giving two; the picture is still brighter twice, rgb of a times 4 with alpha kept.
    EXPECT_EQ(passes, 2u);
    EXPECT_LT(maxDifference(viaRoi, makeFloatImage(16, 12,
                                                   [&](int x, int y) {
                                                       RGBA p = pa.at(x, y);
                                                       for (int c = 0; c < 3; ++c)
                                                           p[size_t(c)] *= 4;
                                                       return p;
                                                   })),
              1e-5);
}

TEST_F(KernelTest, CropsOfPerPixelKernelsAreEvaluatedInTheirConsumersPass) {
    // A per-pixel kernel seen through crops runs inside its consumer's shader, transparent outside
    // the crops as a rendered crop would be.
    const auto kernels = CIKernel::kernelsWithString(QStringLiteral(R"(
        kernel vec4 doubled(__sample s) { return vec4(s.rgb * 2.0, s.a); }
        kernel vec4 plus(__sample s, __sample t) { return s + t; }
    )"));
    ASSERT_EQ(kernels.size(), 2u);
    const FloatImage pa = pattern(20, 14), pb = pattern(20, 14, true);
    const CIImage a = toCIImage(pa), b = toCIImage(pb);
    const Rect r(0, 0, 20, 14);
    // Rect takes origin then size: inner spans x [3, 14.5) and y [2, 11), innerMost spans x [5,
    // 25) and y [0, 6), and their overlap x [5, 14.5), y [2, 6) is what the reference's inside
    // test uses.
    const Rect inner(3, 2, 11.5, 9), innerMost(5, 0, 20, 6);
    const CIImage cropped = kernels[0]
                                ->applyWithExtent(r, {QVariant::fromValue(a)})
                                .imageByCroppingToRect(inner)
                                .imageByCroppingToRect(innerMost);
    const CIImage sum =
        kernels[1]->applyWithExtent(r, {QVariant::fromValue(cropped), QVariant::fromValue(b)});
    const quint64 before = ctx->passCount();
    const FloatImage got = renderFloat(*ctx, sum, r);
    // Neither crop costs a pass of its own: the sum renders in one.
    EXPECT_EQ(ctx->passCount() - before, 1u);
    const FloatImage want = makeFloatImage(20, 14, [&](int x, int y) {
        // Pixel centres inside both crops: x + 0.5 in [5, 14.5), y + 0.5 in [2, 6).
        const bool inside = x + 0.5 >= 5 && x + 0.5 < 14.5 && y + 0.5 >= 2 && y + 0.5 < 6;
        // Outside the crops the cropped input is transparent zero, so only b remains; inside,
        // doubled a is added (rgb doubled, alpha as is). Column 13's centre 13.5 is inside, column
        // 14's centre 14.5 is not.
        RGBA p = pb.at(x, y);
        if (inside)
            for (int c = 0; c < 4; ++c)
                p[size_t(c)] += c < 3 ? 2 * pa.at(x, y)[size_t(c)] : pa.at(x, y)[size_t(c)];
        return p;
    });
    EXPECT_LT(maxDifference(got, want), 1e-5);

    // Rendered on its own, the cropped kernel is one pass too (written through the engine's copy).
    const quint64 alone = ctx->passCount();
    const FloatImage croppedAlone = renderFloat(*ctx, cropped, r);
    EXPECT_EQ(ctx->passCount() - alone, 1u);
    EXPECT_LT(maxDifference(croppedAlone, makeFloatImage(20, 14,
                                                         [&](int x, int y) {
                                                             // Taking b back out of the sum's reference leaves
                                                             // the cropped kernel alone: doubled a inside the
                                                             // crops and zero outside.
                                                             RGBA p = want.at(x, y);
                                                             for (int c = 0; c < 4; ++c)
                                                                 p[size_t(c)] -= pb.at(x, y)[size_t(c)];
                                                             return p;
                                                         })),
              1e-5);
}

TEST_F(KernelTest, LinearColourKernelsAreEvaluatedAfterTheGeometryThatReadsThem) {
    // A linear kernel (exposure, white point, or one declared so) seen through transforms, crops and
    // clamps is evaluated in its reader's pass, on a filtered read of its own input: the picture is
    // the one made by rendering the kernel first and transforming the result.
    const auto kernels = CIKernel::kernelsWithString(QStringLiteral(R"(
        kernel vec4 plus(__sample s, __sample t) { return s + t; }
        kernel vec4 halved(__sample s) { return s * 0.5; }
    )"));
    ASSERT_EQ(kernels.size(), 2u);
    const auto& plus = kernels[0];
    const std::shared_ptr<CIKernel> halved = kernels[1];
    // Set after compiling and before use; it acts on the kernel object that `wider` and `inner`
    // below apply.
    halved->setLinear(true);
    const FloatImage pa = pattern(24, 16), pb = pattern(24, 16, true);
    const CIImage a = toCIImage(pa), b = toCIImage(pb);
    const Rect r(0, 0, 24, 16);
    // Exposure then white point, both named linear in the test's opening comment, so this chain is
    // expected in the reader's pass.
    const CIImage exposed =
        a.imageByApplyingFilter(QStringLiteral("CIExposureAdjust"), {{QStringLiteral("inputEV"), 1.0}})
            .imageByApplyingFilter(QStringLiteral("CIWhitePointAdjust"),
                                   {{QStringLiteral("inputColor"), QVariant::fromValue(CIColor(0.5, 1, 2))}});
    // A power of 0.5 is not linear, so this input has to be rendered before the geometry reads it.
    const CIImage gamma =
        a.imageByApplyingFilter(QStringLiteral("CIGammaAdjust"), {{QStringLiteral("inputPower"), 0.5}});
    // wider's extent (-2, -3, 30, 22) reaches past a's 24x16 on every side, while inner (4, 3, 12,
    // 9) lies inside a, so inner's edge is a cut that a's own edge does not have.
    const CIImage wider = halved->applyWithExtent(Rect(-2, -3, 30, 22), {QVariant::fromValue(a)});
    const CIImage inner = halved->applyWithExtent(Rect(4, 3, 12, 9), {QVariant::fromValue(a)});
    // A slight turn with some perspective, then a shift by fractions of a pixel.
    const std::array<double, 9> turn{0.98, -0.12, 1.3, 0.1, 1.01, -0.7, 0.002, -0.001, 1.0};
    // Each geometry resamples its input: a projective turn; a crop with a half-pixel edge, then
    // the turn; a clamp to the extent shifted by a quarter and a half pixel, then cropped back to
    // r.
    const std::function<CIImage(const CIImage&)> geometries[] = {
        [&](const CIImage& i) { return i.imageByApplyingProjectiveTransform(turn); },
        [&](const CIImage& i) {
            return i.imageByCroppingToRect(Rect(2.5, 1, 15, 11)).imageByApplyingProjectiveTransform(turn);
        },
        [&](const CIImage& i) {
            return i.imageByClampingToExtent()
                .imageByApplyingTransform(AffineTransform::translation(3.25, -2.5))
                .imageByCroppingToRect(r);
        },
    };
    // `pushed` says whether the input is expected inside plus's pass (one pass in all) or rendered
    // first (two).
    const struct {
        const char* name;
        CIImage image;
        bool pushed;
    } inputs[] = {{"exposure and white point", exposed, true},
                  {"a kernel declared linear, over more than its input", wider, true},
                  // Its edge is not its input's: rendered first, as it must be.
                  {"a kernel declared linear, over part of its input", inner, false},
                  {"a gamma curve (not linear)", gamma, false}};
    for (const auto& input : inputs) {
        for (size_t g = 0; g < std::size(geometries); ++g) {
            SCOPED_TRACE(testing::Message() << input.name << ", geometry " << g);
            const CIImage read =
                plus->applyWithExtent(r, {QVariant::fromValue(geometries[g](input.image)), QVariant::fromValue(b)});
            const quint64 before = ctx->passCount();
            const FloatImage got = renderFloat(*ctx, read, r);
            EXPECT_EQ(ctx->passCount() - before, input.pushed ? 1u : 2u);
            // The kernel's output as pixels over its extent, then the same geometry and reader.
            const Rect e = input.image.extent();
            // The reference bakes the input: rendered over its extent e, made an image at the
            // origin, then moved back to e's corner so its pixels sit where the input's did before
            // the same geometry and reader are applied.
            const CIImage baked = toCIImage(renderFloat(*ctx, input.image, e))
                                      .imageByApplyingTransform(AffineTransform::translation(e.minX(), e.minY()));
            const CIImage reference =
                plus->applyWithExtent(r, {QVariant::fromValue(geometries[g](baked)), QVariant::fromValue(b)});
            EXPECT_LT(maxDifference(got, renderFloat(*ctx, reference, r)), 1e-5);
        }
    }
}

TEST_F(KernelTest, TextsThatDoNotCompileAnswerNullAndLogNameAndLine) {
    // expectInLog is a fragment the log must hold: the line of the undefined name, the kernel's
    // name for type errors, the required result type, or words on a missing kernel, unbalanced
    // braces or an unclosed comment.
    struct Case {
        const char* text;
        const char* expectInLog;
    } cases[] = {
        {"kernel vec4 broken(sampler image) {\n  vec4 p = sample(image, samplerCoord(image));\n  return p + "
         "undefinedThing;\n}",
         "line 3"},
        {"kernel vec4 typo(sampler image) { return vec3(1.0); }", "typo"},
        {"kernel vec4 badParam(sampler2D image) { return vec4(1.0); }", "badParam"},
        {"kernel vec3 wrongResult(sampler image) { return vec3(1.0); }", "vec4"},
        {"vec4 noKernel(vec4 c) { return c; }", "no kernel"},
        {"kernel vec4 open(sampler image) { return vec4(1.0);", "unbalanced"},
        {"/* unterminated", "comment"},
        {"", "no kernel"},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so each search sees only that text's messages.
        LogCapture log;
        // A text that fails gives an empty list, with no kernels kept from the parts before the
        // error.
        EXPECT_TRUE(CIKernel::kernelsWithString(QString::fromLatin1(c.text)).empty()) << c.text;
        EXPECT_TRUE(log.all().contains(QLatin1String(c.expectInLog)))
            << c.text << "\nlog: " << log.all().toStdString();
    }
}

TEST_F(KernelTest, WrongArgumentsAnswerNullAndLog) {
    // Four parameters of four kinds (sampler, float, vec3, __color); each bad case below breaks
    // one position or the count.
    auto k =
        CIKernel::kernelWithString(QStringLiteral("kernel vec4 k3(sampler image, float f, vec3 v, __color c) "
                                                  "{ return sample(image, samplerCoord(image)) * f; }"));
    ASSERT_TRUE(k);
    const CIImage img = toCIImage(pattern(2, 2));
    const QVariant good[] = {QVariant::fromValue(img), QVariant(1.0), QVariant::fromValue(CIVector{1, 2, 3}),
                             QVariant::fromValue(CIColor(1, 1, 1))};
    // The good list must give a non-null image, so each null below comes from that case's single
    // change.
    EXPECT_FALSE(k->applyWithExtent(img.extent(), QVariantList(std::begin(good), std::end(good))).isNull());
    struct Case {
        const char* name;
        QVariantList args;
    } cases[] = {
        {"too few", {good[0], good[1], good[2]}},
        {"too many", {good[0], good[1], good[2], good[3], good[3]}},
        {"number for sampler", {QVariant(1.0), good[1], good[2], good[3]}},
        {"null image", {QVariant::fromValue(CIImage()), good[1], good[2], good[3]}},
        {"vector for float", {good[0], good[2], good[2], good[3]}},
        {"short vector", {good[0], good[1], QVariant::fromValue(CIVector{1, 2}), good[3]}},
        {"string for float", {good[0], QVariant(QStringLiteral("1")), good[2], good[3]}},
        {"number for colour", {good[0], good[1], good[2], QVariant(1.0)}},
        {"NaN", {good[0], QVariant(std::nan("")), good[2], good[3]}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Each bad list answers a null CIImage and logs a message naming k3; a NaN for the float
        // is refused just like a wrong type.
        EXPECT_TRUE(k->applyWithExtent(img.extent(), c.args).isNull()) << c.name;
        EXPECT_TRUE(log.all().contains(QStringLiteral("k3"))) << c.name;
    }
}

TEST_F(KernelTest, RegionOfInterestCallbackSeesDestinationAndUserInfo) {
    // A kernel that reads its input shifted by +10 in x needs the destination rect moved by 10.
    auto k =
        CIKernel::kernelWithString(QStringLiteral("kernel vec4 shifted(sampler image) { return sample(image, "
                                                  "samplerCoord(image) + vec2(10.0, 0.0)); }"));
    ASSERT_TRUE(k);
    // Red rises by 1/40 per column, so the red value shows which column was read.
    const FloatImage in = makeFloatImage(40, 4, [](int x, int) { return RGBA{float(x) / 40.0f, 0, 0, 1}; });
    const CIImage src = toCIImage(in);
    // Records each callback call as (input index, destination rect); seenInfo keeps the user info
    // of the last call.
    std::vector<std::pair<int, Rect>> calls;
    QVariant seenInfo;
    // The destination is 30 wide, so reads shifted by 10 reach column 39 at most, still inside the
    // 40-column input.
    const CIImage out = k->applyWithExtent(
        Rect(0, 0, 30, 4),
        [&](int index, const Rect& r, const QVariant& info) {
            calls.emplace_back(index, r);
            seenInfo = info;
            // Answers the destination moved by +10, the area the shifted read needs from input 0.
            return r.offsetBy(10, 0);
        },
        {QVariant::fromValue(src)}, QVariant(QStringLiteral("info")));
    const FloatImage r = renderFloat(*ctx, out, Rect(0, 0, 30, 4));
    ASSERT_FALSE(calls.empty());
    // The first call is for input 0 with the whole destination rect; the info seen is the QVariant
    // passed as the last argument.
    EXPECT_EQ(calls.front().first, 0);
    EXPECT_EQ(calls.front().second, Rect(0, 0, 30, 4));
    EXPECT_EQ(seenInfo.toString(), QStringLiteral("info"));
    // Column x reads source column x + 10 at its centre, so red is (x + 10)/40; column 29 gives
    // 39/40.
    for (int x = 0; x < 30; ++x)
        EXPECT_NEAR(r.at(x, 1)[0], float(x + 10) / 40.0f, 1e-6) << x;
}

TEST_F(KernelTest, RegionOfInterestUnderATransformIsMappedIntoTheSource) {
    // The source is scaled by 2 and moved; a kernel reading it with an ROI callback of the
    // destination must see the transformed pixels, whatever the tile.
    auto k = CIKernel::kernelWithString(
        QStringLiteral("kernel vec4 pass(sampler image) { return sample(image, samplerCoord(image)); }"));
    ASSERT_TRUE(k);
    const FloatImage in = makeFloatImage(16, 16, [](int x, int y) {
        return RGBA{float(x) / 16.0f, float(y) / 16.0f, 0, 1};
    });
    // concat here applies the scale before the translation: 16x16 scaled to 32x32, then moved to
    // (100, 50).
    const CIImage moved = toCIImage(in).imageByApplyingTransform(
        AffineTransform::scale(2, 2).concat(AffineTransform::translation(100, 50)));
    EXPECT_EQ(moved.extent(), Rect(100, 50, 32, 32));
    int roiCalls = 0;
    // The callback asks for the destination rect as given, in the transformed space; the output
    // must still show the transformed pixels.
    const CIImage out = k->applyWithExtent(moved.extent(),
                                           [&](int, const Rect& r, const QVariant&) {
                                               ++roiCalls;
                                               return r;
                                           },
                                           {QVariant::fromValue(moved)});
    const FloatImage r = renderFloat(*ctx, out, Rect(100, 50, 32, 32));
    ASSERT_EQ(r.width, 32);
    EXPECT_GT(roiCalls, 0);
    // Pixel centre (100 + 2i + 1, ...) maps to the source's pixel boundary between columns: check
    // the pixel centres that land on source centres (odd magnified columns blend two).
    for (int i = 0; i < 16; ++i) {
        // Dest column 2i has centre 100 + 2i + 0.5, which maps back to source x = i + 0.25, that
        // is texel position i - 0.25, so red blends texels i - 1 and i to (i - 0.25)/16, clamped
        // to 0 before texel 0; for i = 3 that is 2.75/16.
        const float xs = (2.0f * float(i) + 0.5f) / 2.0f; // source coordinate of dest column 2i
        const float expect = std::clamp(xs - 0.5f, 0.0f, 15.0f) / 16.0f;
        EXPECT_NEAR(r.at(2 * i, 10)[0], expect, 1e-5) << i;
    }
}

// A kernel reading its image at points it computes: points on texel centres give the texel exactly
// (values a filtered read could round, an infinite neighbour left out), points between centres
// blend the four nearest texels, and texels past the image's edges read as transparent black.
TEST_F(KernelTest, ReadsAtComputedPointsAreExactOnCentresAndBilinearBetween) {
    auto k = CIKernel::kernelWithString(QStringLiteral(
        "kernel vec4 moved(sampler image, vec2 d) { return sample(image, samplerTransform(image, destCoord() + d)); }"));
    ASSERT_TRUE(k);
    // samplerTransform of destCoord() plus an offset reads at computed points, so the kernel
    // cannot be per-pixel.
    ASSERT_FALSE(k->isPerPixel());
    const int w = 9, h = 7;
    const FloatImage in = makeFloatImage(w, h, [&](int x, int y) {
        // Digits a half float or a weight rounded to a few bits would lose.
        const float a = 0.3f + 0.07f * float((x + 2 * y) % 10);
        return RGBA{(0.1234567f + 0.0111113f * float(x)) * a, (0.7654321f - 0.0313131f * float(y)) * a,
                    0.000123457f * float(1 + x * y), a};
    });
    const CIImage src = toCIImage(in);
    // Three pixels beyond each edge, so reads outside the 9x7 image are checked too.
    const Rect area(-3, -3, w + 6, h + 6); // the edges and beyond
    // Whole-pixel offsets keep every read on a texel centre and demand exact equality; 40.5 in x
    // moves every read far past the right edge, where only transparent black is read, so it is
    // exact too; fractional offsets land between centres and allow 1e-6.
    struct Case {
        double dx, dy;
        double tolerance; // 0: exact
    } cases[] = {
        {0, 0, 0},       {2, -1, 0},         {-4, 3, 0},       {0.25, 0, 1e-6},    {0, -0.5, 1e-6},
        {0.3, 0.7, 1e-6}, {-1.75, 2.125, 1e-6}, {40.5, 0, 0},   {-0.999, 0.001, 1e-6},
    };
    for (const Case& c : cases) {
        const CIImage out = k->applyWithExtent(area, {QVariant::fromValue(CISampler(src)),
                                                      QVariant::fromValue(CIVector{c.dx, c.dy})});
        const FloatImage r = renderFloat(*ctx, out, area);
        ASSERT_EQ(r.width, int(area.width())) << c.dx << ", " << c.dy;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                // Read point in pixel coordinates, where texel k's centre is at k + 0.5;
                // bilinear() gives the expected blend of the four nearest texels.
                const double px = area.minX() + x + 0.5 + c.dx, py = area.minY() + y + 0.5 + c.dy;
                const RGBA expect = bilinear(in, px, py);
                for (size_t ch = 0; ch < 4; ++ch) {
                    if (c.tolerance == 0)
                        ASSERT_EQ(r.at(x, y)[ch], expect[ch]) << c.dx << ", " << c.dy << " at " << x << ", " << y;
                    else
                        ASSERT_NEAR(r.at(x, y)[ch], expect[ch], c.tolerance)
                            << c.dx << ", " << c.dy << " at " << x << ", " << y;
                }
            }
    }
    // An infinite texel does not reach its neighbour's centre.
    const FloatImage hot = makeFloatImage(3, 1, [](int x, int) {
        // The middle texel is infinite; with offset zero every read falls on a texel centre.
        return x == 1 ? RGBA{INFINITY, INFINITY, INFINITY, 1} : RGBA{0.25f, 0.5f, 0.75f, 1};
    });
    const CIImage same = k->applyWithExtent(Rect(0, 0, 3, 1), {QVariant::fromValue(CISampler(toCIImage(hot))),
                                                               QVariant::fromValue(CIVector{0, 0})});
    const FloatImage r = renderFloat(*ctx, same, Rect(0, 0, 3, 1));
    ASSERT_EQ(r.width, 3);
    // A weighted blend would multiply INF by a zero weight, which is NaN in IEEE arithmetic, so
    // exact centre reads must leave the infinite texel out of its neighbours; the infinite texel
    // itself reads back as infinity.
    for (int x : {0, 2})
        EXPECT_EQ(r.at(x, 0), (RGBA{0.25f, 0.5f, 0.75f, 1})) << x;
    EXPECT_EQ(r.at(1, 0)[0], INFINITY);
}

TEST_F(KernelTest, RepeatedRendersCompileNothingNew) {
    auto k = CIKernel::kernelWithString(QString::fromLatin1(kLinToSrgb));
    ASSERT_TRUE(k);
    const CIImage src = toCIImage(pattern(8, 8));
    // The kernel followed by an exposure filter; this first render compiles whatever programs that
    // structure needs.
    const CIImage out =
        k->applyWithExtent(src.extent(), {QVariant::fromValue(src)})
            .imageByApplyingFilter(QStringLiteral("CIExposureAdjust"), {{QStringLiteral("inputEV"), 1.0}});
    std::vector<uint8_t> px(8 * 8 * 4);
    // 8-bit ARGB with 32 bytes per row (8 pixels of 4 bytes), into a buffer of 8*8*4 bytes.
    ASSERT_TRUE(ctx->render(out, px.data(), 32, src.extent(), kCIFormatARGB8, ColorSpace::genericRGB()));
    // programCompileCount is read from CIContext itself, not one context, so it can be compared
    // across the fresh contexts below.
    const quint64 before = CIContext::programCompileCount();
    // New images of the same structure and new contexts (one-off bakes) reuse the programs.
    for (int i = 0; i < 3; ++i) {
        auto fresh = CIContext::context();
        ASSERT_TRUE(fresh);
        // Same structure with a new source and a different EV: only argument values change, so no
        // program may be compiled.
        const CIImage again =
            k->applyWithExtent(src.extent(), {QVariant::fromValue(toCIImage(pattern(8, 8)))})
                .imageByApplyingFilter(QStringLiteral("CIExposureAdjust"),
                                       {{QStringLiteral("inputEV"), 0.5 * i}});
        ASSERT_TRUE(
            fresh->render(again, px.data(), 32, src.extent(), kCIFormatARGB8, ColorSpace::genericRGB()));
    }
    EXPECT_EQ(CIContext::programCompileCount(), before);
}

// Large renders write the kernels' argument values into their shaders: every value reads as the
// same float (-0 stays a uniform, as a literal may lose its sign), work on them alone gives the pixels of
// the ordinary program within rounding, and such programs are not kept in the shared cache.
TEST_F(KernelTest, ArgumentValuesWrittenIntoTheShaderGiveTheSamePixels) {
    // `values` writes one component of each argument straight into a channel; p * 0.0 keeps p as
    // an input without changing the result for finite p.
    const auto kernels = CIKernel::kernelsWithString(QStringLiteral(R"(
        kernel vec4 values(__sample p, float a, vec2 b, vec3 c, vec4 d) {
            return vec4(a, b.y, c.z, d.w) + p * 0.0;
        }
        kernel vec4 curve(__sample p, float g, vec3 t) {
            vec3 lin = pow((t + 0.055) / 1.055, vec3(g));
            float y = dot(lin, vec3(0.2126, 0.7152, 0.0722));
            return vec4(p.rgb * (y > 0.0001 ? lin / y : vec3(1.0)) * exp2(g - 2.0), p.a);
        }
    )"));
    ASSERT_EQ(kernels.size(), 2u);
    const CIImage src = toCIImage(pattern(9, 7));
    const Rect r(0, 0, 9, 7);
    struct Values {
        double a, by, cz, dw;
    };
    // Values float conversion must round (1/3, -16777217), values at or past the ends of the
    // normal float range (3e38, 1.17549435e-38, -2e-45), and signed zeros, so written-in values
    // must give the same bits as uniforms.
    const Values cases[] = {
        {1.0 / 3.0, 0.1, -0.0, 1e-30},
        {3.0e38, -16777217.0, 1.17549435e-38, 2.5},
        {-0.0, 7.0, 0.0, -2.0e-45},
    };
    // Only this context has foldsKernelValues set; `ctx` keeps the default.
    CIContext::Options options;
    options.foldsKernelValues = true;
    const std::shared_ptr<CIContext> folding = CIContext::context(options);
    ASSERT_TRUE(folding);
    // The override at 0 makes the folding context write values in even for this small 9x7 render;
    // -1 is set back after each render so the override never carries into later renders.
    const auto render = [&](const CIImage& image, bool fold) {
        engine::Renderer::setFoldValuesAreaOverride(fold ? 0 : -1);
        FloatImage out = renderFloat(*folding, image, r);
        engine::Renderer::setFoldValuesAreaOverride(-1);
        return out;
    };
    for (const Values& v : cases) {
        const CIImage image = kernels[0]->applyWithExtent(
            r, {QVariant::fromValue(src), QVariant(v.a), QVariant::fromValue(CIVector{0, v.by}),
                QVariant::fromValue(CIVector{0, 0, v.cz}), QVariant::fromValue(CIVector{0, 0, 0, v.dw})});
        // The plain render comes first so its program is already compiled and cached; the changes
        // in the counts around the folded render are then its own.
        const FloatImage plain = render(image, false);
        const int cached = engine::ProgramCache::shared().size();
        const quint64 compiles = CIContext::programCompileCount();
        const FloatImage folded = render(image, true);
        EXPECT_GT(CIContext::programCompileCount(), compiles); // a program of the render's own
        // The folded render adds a compile but leaves the shared ProgramCache at the same size.
        EXPECT_EQ(engine::ProgramCache::shared().size(), cached);
        ASSERT_EQ(folded.width, 9);
        ASSERT_EQ(plain.width, 9);
        const RGBA expected{float(v.a), float(v.by), float(v.cz), float(v.dw)};
        for (int c = 0; c < 4; ++c) {
            // memcmp compares bit patterns, so -0 against +0 or any other rounding counts as a
            // difference; pixel (4, 3) lies inside the result, which is the same at every pixel.
            EXPECT_EQ(std::memcmp(&folded.at(4, 3)[size_t(c)], &expected[size_t(c)], sizeof(float)), 0)
                << "component " << c << ": " << folded.at(4, 3)[size_t(c)] << " for " << expected[size_t(c)];
            EXPECT_EQ(std::memcmp(&plain.at(4, 3)[size_t(c)], &expected[size_t(c)], sizeof(float)), 0);
        }
    }
    // A constant colour is written in as well.
    const CIImage tinted = kernels[1]->applyWithExtent(
        r, {QVariant::fromValue(CIImage::imageWithColor(CIColor(0.3, 1.0 / 3.0, 7.25, 0.8))), QVariant(2.2),
            QVariant::fromValue(CIVector{0.5, 0.25, 0.125})});
    // curve runs pow and exp2 on its arguments, so folded and plain may differ by rounding; 2e-5
    // bounds it.
    EXPECT_LT(maxDifference(render(tinted, false), render(tinted, true)), 2e-5);
    // Exponents above, at and below 1, with the same tint vector each time.
    for (const double g : {2.4, 1.0, 0.5}) {
        const CIImage image = kernels[1]->applyWithExtent(
            r, {QVariant::fromValue(src), QVariant(g), QVariant::fromValue(CIVector{0.8, 0.3, 0.05})});
        const FloatImage plain = render(image, false);
        const FloatImage folded = render(image, true);
        EXPECT_LT(maxDifference(plain, folded), 2e-5) << "exponent " << g;
    }
    // A context that draws interactively (the default) keeps its values in uniforms whatever the
    // size: a view at full size does not compile again at every change.
    const CIImage image = kernels[1]->applyWithExtent(
        r, {QVariant::fromValue(src), QVariant(1.7), QVariant::fromValue(CIVector{0.8, 0.3, 0.05})});
    (void)renderFloat(*ctx, image, r);
    // Counted after 1.7 was rendered on ctx, so the render with 1.9 and a changed vector shows
    // whether new values compile anew; even with the override at 0 they must not.
    const quint64 compiles = CIContext::programCompileCount();
    engine::Renderer::setFoldValuesAreaOverride(0);
    const CIImage other = kernels[1]->applyWithExtent(
        r, {QVariant::fromValue(src), QVariant(1.9), QVariant::fromValue(CIVector{0.7, 0.3, 0.05})});
    (void)renderFloat(*ctx, other, r);
    engine::Renderer::setFoldValuesAreaOverride(-1);
    EXPECT_EQ(CIContext::programCompileCount(), compiles);
}

} // namespace
} // namespace vorla::test
