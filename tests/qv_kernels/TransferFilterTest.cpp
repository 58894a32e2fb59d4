// The colour-transfer filters: the sRGB curve both ways (kernel texts compiled as written), the
// highlight push and pull, and the per-pixel difference.

#include "QvKernelsTestSupport.h"

#include "CIImage+QuorVision.h"
#include "QVDifferenceFilter.h"
#include "QVLinearTosRGBFilter.h"
#include "QVsRGBPullFilter.h"
#include "QVsRGBPushFilter.h"
#include "QVsRGBToLinearFilter.h"

#include <algorithm>
#include <cmath>
#include <thread>

using qvk_test::FloatImage;
using qvk_test::KernelTest;
using qvk_test::RGBA;
using qvk_test::row;
using vorla::test::toCIImage;

namespace {

// CPU references of the push and pull curves on the largest component.
float pushCurve(float m) {
    // Above the knee the curve is cubic, and it is continuous at the knee: 0.522 + 2 * 0.4^3 =
    // 0.65. At m = 1 it gives 0.522 + 2 * 0.75^3 = 1.36575.
    return m >= 0.65f ? 0.522f + 2.0f * std::pow(m - 0.25f, 3.0f) : m;
}
float pullCurve(float m) {
    // This inverts pushCurve. (1.36575 - 0.522) / 2 = 0.421875, whose cube root is 0.75, and 0.75
    // + 0.25 = 1. Pushed highlights stay at or above 0.65, so both curves switch at the same
    // value.
    return m >= 0.65f ? 0.25f + std::cbrt((m - 0.522f) / 2.0f) : m;
}
RGBA byLargestComponent(const RGBA& p, float (*curve)(float)) {
    // The 0.0001 floor keeps the division finite for black. There m = 0.0001 is below the knee, so
    // s = 1 and black stays black.
    const float m = std::max({p[0], p[1], p[2], 0.0001f});
    const float s = curve(m) / m;
    // Scaling R, G and B by one factor keeps their ratios, and alpha is never touched.
    return {p[0] * s, p[1] * s, p[2] * s, p[3]};
}

void expectPixels(const FloatImage& got, const std::vector<RGBA>& want, double tolerance) {
    ASSERT_EQ(got.width, int(want.size()));
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(got.pixels[i][c], want[i][c], tolerance) << "pixel " << i << " component " << c;
}

} // namespace

// (0.9479 + 0.05213) is 1.00003, so decoding 1.0 gives about 1.00007. That is the value checked
// after the loop.
TEST_F(KernelTest, LinearAndsRGBCurvesGiveTheKnownValues) {
    struct Case {
        const char* name;
        bool toSRGB;
        float in;
        float out;
    };
    // (0.9479 + 0.05213)^2.4 = 1.00003^2.4.
    const float srgbOne = float(std::pow(0.9479 + 0.05213, 2.4));
    // Worked values: 0.001 * 12.92 = 0.01292 on the encoding side, and 0.04 / 12.92 = 0.003096 on
    // the decoding side.
    const Case cases[] = {
        {"lin 0", true, 0.0f, 0.0f},
        {"lin 0.001 (linear segment)", true, 0.001f, 0.01292f},
        {"lin 0.003 (just below the switch)", true, 0.003f, 0.003f * 12.92f},
        {"lin 0.18", true, 0.18f, 0.4613f},
        {"lin 1", true, 1.0f, 1.0f},
        {"srgb 0.04 (linear segment)", false, 0.04f, 0.003096f},
        {"srgb 0.5", false, 0.5f, float(std::pow(0.5 * 0.9479 + 0.05213, 2.4))},
        {"srgb 1", false, 1.0f, srgbOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value in R, G and B of an opaque pixel, and a transparent-black pixel with alpha 0.5.
        const FloatImage input = row({{c.in, c.in, c.in, 1.0f}, {0, 0, 0, 0.5f}});
        vorla::CIImage out;
        if (c.toSRGB) {
            QVLinearTosRGBFilter f;
            f.setInputImage(toCIImage(input));
            out = f.outputImage();
        } else {
            QVsRGBToLinearFilter f;
            f.setInputImage(toCIImage(input));
            out = f.outputImage();
        }
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.extent(), vorla::Rect(0, 0, 2, 1));
        expectPixels(render(out, out.extent()), {{c.out, c.out, c.out, 1.0f}, {0, 0, 0, 0.5f}}, 2e-4);
    }
    EXPECT_NEAR(srgbOne, 1.00007, 1e-5);
}

TEST_F(KernelTest, TransferKernelsAreCompiledOnceFromTheirTexts) {
    // The kernels are prepared before any filter exists, so the names and identities checked here
    // belong to that first compilation.
    QVLinearTosRGBFilter::prepareKernelIfNeeded();
    QVsRGBToLinearFilter::prepareKernelIfNeeded();
    const auto lin = QVLinearTosRGBFilter::kernel();
    const auto srgb = QVsRGBToLinearFilter::kernel();
    ASSERT_NE(lin, nullptr);
    ASSERT_NE(srgb, nullptr);
    EXPECT_EQ(lin->name(), QStringLiteral("lin_to_srgb"));
    EXPECT_EQ(srgb->name(), QStringLiteral("srgb_to_lin"));
    EXPECT_NE(lin, srgb);
    // Every later construction, on any thread, keeps the same kernels.
    std::vector<std::shared_ptr<vorla::CIKernel>> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            QVLinearTosRGBFilter f;
            seen[t] = QVLinearTosRGBFilter::kernel();
        });
    for (auto& t : threads)
        t.join();
    for (const auto& k : seen)
        EXPECT_EQ(k, lin);
    // The two kernels are inverses of one another up to the rounding of their constants.
    const FloatImage input = row({{0.001f, 0.05f, 0.2f, 1}, {0.5f, 0.75f, 1.0f, 1}});
    QVLinearTosRGBFilter there;
    there.setInputImage(toCIImage(input));
    QVsRGBToLinearFilter back;
    back.setInputImage(there.outputImage());
    const FloatImage roundTrip = render(back.outputImage(), vorla::Rect(0, 0, 2, 1));
    // The round trip is allowed 2e-3, since the rounded constants alone move 1.0 to about 1.00007.
    EXPECT_LT(vorla::test::maxDifference(roundTrip, input), 2e-3);
}

TEST_F(KernelTest, PushAndPullMoveOnlyTheHighlights) {
    struct Case {
        const char* name;
        RGBA in;
        RGBA pushed;
    };
    const Case cases[] = {
        {"below 0.65: unchanged", {0.5f, 0.3f, 0.1f, 1}, {0.5f, 0.3f, 0.1f, 1}},
        {"white component 1", {1, 0.5f, 0, 1}, {1.36575f, 0.682875f, 0, 1}},
        {"the knee 0.65", {0.65f, 0.65f, 0.65f, 1}, {0.65f, 0.65f, 0.65f, 1}},
        {"black stays black", {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"alpha passes", {0.2f, 0.8f, 0.4f, 1}, byLargestComponent({0.2f, 0.8f, 0.4f, 1}, pushCurve)},
        {"grey 0.9", {0.9f, 0.9f, 0.9f, 1}, byLargestComponent({0.9f, 0.9f, 0.9f, 1}, pushCurve)},
    };
    std::vector<RGBA> in, pushed;
    for (const Case& c : cases) {
        in.push_back(c.in);
        pushed.push_back(c.pushed);
        // The reference curve agrees with the stated values.
        const RGBA ref = byLargestComponent(c.in, pushCurve);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(ref[k], c.pushed[k], 1e-5) << c.name;
    }
    const vorla::CIImage input = toCIImage(row(in));
    const vorla::CIImage push = qv_imageByPushingsRGBDynamicRange(input);
    ASSERT_FALSE(push.isNull());
    EXPECT_EQ(push.extent(), input.extent());
    expectPixels(render(push, push.extent()), pushed, 2e-5);

    // Pull undoes push.
    const vorla::CIImage pull = qv_imageByPullingsRGBDynamicRange(push);
    ASSERT_FALSE(pull.isNull());
    // Pull applied to push must give back the input within 1e-4.
    expectPixels(render(pull, pull.extent()), in, 1e-4);

    // A sweep over the largest component against the CPU curves, both ways.
    std::vector<RGBA> sweep, sweepPushed, sweepPulled;
    for (int i = 0; i <= 40; ++i) {
        // m runs from 0 to 1.4 in steps of 0.035 and crosses the knee between i = 18 (0.63) and i
        // = 19 (0.665).
        const float m = 1.4f * float(i) / 40.0f;
        const RGBA p{m, 0.5f * m, 0.25f * m, 1};
        sweep.push_back(p);
        sweepPushed.push_back(byLargestComponent(p, pushCurve));
        sweepPulled.push_back(byLargestComponent(p, pullCurve));
    }
    const vorla::CIImage sweepImage = toCIImage(row(sweep));
    expectPixels(render(qv_imageByPushingsRGBDynamicRange(sweepImage), sweepImage.extent()), sweepPushed,
                 1e-4);
    expectPixels(render(qv_imageByPullingsRGBDynamicRange(sweepImage), sweepImage.extent()), sweepPulled,
                 1e-4);
}

TEST_F(KernelTest, PushAndPullRenderAnyPartOfTheirExtent) {
    // A part of the output rendered on its own equals that part of a whole render.
    const FloatImage input = vorla::test::makeFloatImage(40, 30, [](int x, int y) {
        // Stepping by 7 and 13 modulo 37 makes neighbouring pixels differ, so any reading from a
        // neighbour would show.
        const float v = 1.2f * float((x * 7 + y * 13) % 37) / 36.0f;
        return RGBA{v, 0.6f * v, 0.3f, 1};
    });
    const vorla::CIImage image = toCIImage(input);
    for (const bool pushing : {true, false}) {
        SCOPED_TRACE(pushing ? "push" : "pull");
        const vorla::CIImage out =
            pushing ? qv_imageByPushingsRGBDynamicRange(image) : qv_imageByPullingsRGBDynamicRange(image);
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.extent(), vorla::Rect(0, 0, 40, 30));
        const FloatImage whole = render(out, out.extent());
        const vorla::Rect part(13, 7, 11, 9);
        const FloatImage piece = render(out, part);
        ASSERT_EQ(piece.width, 11);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 11; ++x)
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_NEAR(piece.at(x, y)[c], whole.at(x + 13, y + 7)[c], 1e-6) << x << "," << y;
        // The curve is what the pixel says, not what its neighbours do.
        const RGBA ref = byLargestComponent(input.at(20, 10), pushing ? pushCurve : pullCurve);
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(whole.at(20, 10)[c], ref[c], 1e-4);
    }
}

TEST_F(KernelTest, PushAndPullWithoutAnInputAnswerNull) {
    QVsRGBPushFilter push;
    QVsRGBPullFilter pull;
    EXPECT_TRUE(push.outputImage().isNull());
    EXPECT_TRUE(pull.outputImage().isNull());
    EXPECT_TRUE(qv_imageByPushingsRGBDynamicRange(vorla::CIImage()).isNull());
    // One kernel per class for the life of the process.
    ASSERT_NE(push.kernel(), nullptr);
    EXPECT_EQ(push.kernel()->name(), QStringLiteral("srgb_push"));
    EXPECT_EQ(pull.kernel()->name(), QStringLiteral("srgb_pull"));
    // A filter made afterwards holds the same kernel pointer.
    EXPECT_EQ(QVsRGBPushFilter().kernel(), push.kernel());
}

TEST_F(KernelTest, DifferenceSubtractsColourAndKeepsAsAlphaAndExtent) {
    // The output colour is a - b and its alpha is A's. Pixel 0 gives (0.25, -0.25, 1, 1), ignoring
    // B's alpha of 0.25. Pixel 1 gives (0, 0.1, -0.1, 0.5).
    const FloatImage a = row({{0.5f, 0.25f, 1.0f, 1.0f}, {0.2f, 0.2f, 0.2f, 0.5f}, {0.1f, 0.9f, 0.3f, 1.0f}});
    const FloatImage b =
        row({{0.25f, 0.5f, 0.0f, 0.25f}, {0.2f, 0.1f, 0.3f, 1.0f}, {0.1f, 0.9f, 0.3f, 1.0f}});
    QVDifferenceFilter f;
    EXPECT_TRUE(f.outputImage().isNull());
    f.setInputImageA(toCIImage(a));
    // Having only A is not enough for an output.
    EXPECT_TRUE(f.outputImage().isNull()); // B is needed too
    f.setInputImageB(toCIImage(b));
    const vorla::CIImage out = f.outputImage();
    ASSERT_FALSE(out.isNull());
    expectPixels(render(out, vorla::Rect(0, 0, 3, 1)),
                 {{0.25f, -0.25f, 1.0f, 1.0f}, {0.0f, 0.1f, -0.1f, 0.5f}, {0, 0, 0, 1.0f}}, 1e-6);

    // Equal images: zero colour, A's alpha; A's extent even when B is larger.
    const FloatImage big = vorla::test::pattern(8, 4);
    // small is the top-left 3 by 2 of big, so every overlapping pixel subtracts to zero colour.
    const FloatImage small = vorla::test::makeFloatImage(3, 2, [&](int x, int y) { return big.at(x, y); });
    f.setInputImageA(toCIImage(small));
    f.setInputImageB(toCIImage(big));
    const vorla::CIImage same = f.outputImage();
    ASSERT_FALSE(same.isNull());
    // The extent follows A even though B is larger.
    EXPECT_EQ(same.extent(), vorla::Rect(0, 0, 3, 2));
    const FloatImage d = render(same, same.extent());
    ASSERT_EQ(d.width, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_NEAR(d.at(x, y)[0], 0, 1e-6);
            EXPECT_NEAR(d.at(x, y)[1], 0, 1e-6);
            EXPECT_NEAR(d.at(x, y)[2], 0, 1e-6);
            EXPECT_NEAR(d.at(x, y)[3], small.at(x, y)[3], 1e-6);
        }
}
