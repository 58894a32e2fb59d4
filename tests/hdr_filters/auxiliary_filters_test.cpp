// The small filters of the pipeline: EV histogram mapping, exposure adjustment, luminance,
// mirror with its region of interest, local re-exposure, perceptive contrast, tone map and
// dynamics blend.
#include "CIVector+Vorla.h"
#include "VOChromaFilter.h"
#include "VODynamicsBlendFilter.h"
#include "VOEVHistoTransform.h"
#include "VOExpoAdjustFilter.h"
#include "VOLocalReexposeFilter.h"
#include "VOLuminanceFilter.h"
#include "VOMirrorFilter.h"
#include "VOPerceptiveFilter.h"
#include "VOToneMapFilter.h"
#include "merge_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using mergetest::Pixels;
using mergetest::RGBA;

namespace {

// Despite its name, this builds a size×size image (4×4 by default) whose every pixel is c. Tests
// read pixel (1, 1), away from the edges.
vorla::CIImage onePixelImage(const RGBA& c, int size = 4) {
    return mergetest::linearImage(mergetest::makePixels(size, size, [&](int, int) { return c; }));
}

// Compares all four components against one tolerance, and the failure message names the component
// index.
void expectPixel(const RGBA& got, const RGBA& expected, double tolerance) {
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], expected[k], tolerance) << "component " << k;
}

} // namespace

// Per-pixel results of the plain kernels.
TEST(AuxiliaryFilters, PixelTable) {
    MERGETEST_REQUIRE_CONTEXT();
    // One case: a label shown through SCOPED_TRACE, the filter wrapped as a function, the input
    // colour and the expected output colour.
    struct Row {
        const char* what;
        std::function<vorla::CIImage(const vorla::CIImage&)> apply;
        RGBA input;
        RGBA expected;
    };
    // Passing NaN as minEV leaves both EV bounds at their defaults. The rows fit (log2 v − minEV)
    // / (maxEV − minEV): with −10..10, 1 gives 0.5 and 2^−10 gives 0; with −12..12, 64 = 2^6 gives
    // 18 / 24 = 0.75; with −1..1, 8 gives (3 + 1) / 2 = 2, beyond 1.
    auto evi = [](double minEV, double maxEV) {
        return [=](const vorla::CIImage& in) {
            VOEVHistoTransform f;
            f.setInputImage(in);
            if (!std::isnan(minEV)) {
                f.setMinEV(minEV);
                f.setMaxEV(maxEV);
            }
            return f.outputImage();
        };
    };
    // At 0 EV the output equals the input, bright values included. At 1 EV the rows fix three
    // points of the curve: black stays 0, luminance 1 stays 1, and mid grey 0.5 becomes 0.9375.
    auto expo = [](double ev) {
        return [=](const vorla::CIImage& in) {
            VOExpoAdjustFilter f;
            f.setInputImage(in);
            f.setInputEV(ev);
            return f.outputImage();
        };
    };
    // Half-transparent red gives 0.3 with alpha 1 out, so the input alpha does not scale the
    // result. The second row's 0.384 equals 0.3·0.2 + 0.59·0.4 + 0.11·0.8.
    auto luminance = [](const vorla::CIImage& in) {
        VOLuminanceFilter f;
        f.setInputImage(in);
        return f.outputImage();
    };
    // 2^−10 and 2^10 are the ends of the default EV range, so they map to 0 and 1.
    const float e10 = std::exp2(-10.0f), p10 = std::exp2(10.0f);
    const Row table[] = {
        {"luminance of half-transparent red", luminance, {1, 0, 0, 0.5f}, {0.3f, 0.3f, 0.3f, 1}},
        {"luminance of a colour", luminance, {0.2f, 0.4f, 0.8f, 1}, {0.3840f, 0.3840f, 0.3840f, 1}},
        {"eviTa defaults: 1, 2^-10, 2^10", evi(NAN, NAN), {1, e10, p10, 1}, {0.5f, 0, 1, 1}},
        {"eviTa -12..12 on 2^6", evi(-12, 12), {64, 1, 1.0f / 4096, 1}, {0.75f, 0.5f, 0, 1}},
        {"eviTa does not clamp", evi(-1, 1), {8, 0.125f, 1, 1}, {2, -1, 0.5f, 1}},
        {"voexpoadjust at 0 EV", expo(0), {0.7f, 0.2f, 0.05f, 1}, {0.7f, 0.2f, 0.05f, 1}},
        {"voexpoadjust at 0 EV, bright", expo(0), {3, 2.5f, 4, 1}, {3, 2.5f, 4, 1}},
        {"voexpoadjust at 1 EV, luminance 1", expo(1), {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"voexpoadjust at 1 EV, black", expo(1), {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"voexpoadjust at 1 EV, mid grey", expo(1), {0.5f, 0.5f, 0.5f, 1}, {0.9375f, 0.9375f, 0.9375f, 1}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        // Each row renders pixel (1, 1) of a uniform 4×4 input and compares all components within
        // 2e−4.
        const vorla::CIImage out = row.apply(onePixelImage(row.input));
        ASSERT_FALSE(out.isNull());
        expectPixel(mergetest::renderPixel(out, 1, 1), row.expected, 2e-4);
    }
}

TEST(AuxiliaryFilters, EVHistoTransformDefaultsAndDomain) {
    VOEVHistoTransform f;
    EXPECT_DOUBLE_EQ(f.minEV(), -10.0);
    EXPECT_DOUBLE_EQ(f.maxEV(), 10.0);
    f.setMinEV(-12);
    f.setMaxEV(12);
    // setDefaults brings back −10 and 10 after −12 and 12 were set; the checks read them back by
    // key name.
    f.setDefaults();
    EXPECT_DOUBLE_EQ(f.valueForKey(QStringLiteral("minEV")).toDouble(), -10.0);
    EXPECT_DOUBLE_EQ(f.valueForKey(QStringLiteral("maxEV")).toDouble(), 10.0);
    // Without an input image the output is null.
    EXPECT_TRUE(f.outputImage().isNull());
    const vorla::CIImage input = onePixelImage({1, 1, 1, 1}, 7);
    f.setInputImage(input.imageByCroppingToRect(vorla::Rect(1, 2, 3, 4)));
    // The output keeps the extent of its input, here a crop of a 7×7 image.
    EXPECT_EQ(f.outputImage().extent(), vorla::Rect(1, 2, 3, 4));
}

// Zero, negative and NaN values (and a range of width 0) map to finite numbers.
TEST(AuxiliaryFilters, EVHistoTransformStaysFinite) {
    MERGETEST_REQUIRE_CONTEXT();
    // x and y pick among zero, −1, NaN and 1e30, and blue uses (x + y) % 4, so each value meets
    // each of the others in some pixel.
    const Pixels nasty = mergetest::makePixels(4, 4, [](int x, int y) {
        const float values[] = {0.0f, -1.0f, NAN, 1e30f};
        return RGBA{values[x], values[y], values[(x + y) % 4], 1.0f};
    });
    // A maxEV of −10 equals the default minEV, which gives the range of width 0.
    for (const double maxEV : {10.0, -10.0}) {
        VOEVHistoTransform f;
        f.setInputImage(mergetest::linearImage(nasty));
        f.setMaxEV(maxEV);
        const Pixels out = mergetest::render(f.outputImage(), vorla::Rect(0, 0, 4, 4));
        ASSERT_FALSE(out.isNull());
        EXPECT_TRUE(mergetest::allFinite(out));
    }
}

TEST(AuxiliaryFilters, MirrorFoldsAndExtends) {
    MERGETEST_REQUIRE_CONTEXT();
    // Pixel i of a 100 x 50 ramp holds (i + 0.5) / 100, so the ramp reads p / 100 at position p.
    const vorla::CIImage ramp = mergetest::linearImage(mergetest::makePixels(100, 50, [](int x, int y) {
        return RGBA{float((x + 0.5) / 100.0), float((y + 0.5) / 100.0), 0, 1};
    }));
    VOMirrorFilter f;
    f.setInputImage(ramp);
    const vorla::CIImage out = f.outputImage();
    ASSERT_FALSE(out.isNull());
    // The extent is the input mirrored once on every side: three times 100 by three times 50,
    // starting one input size before the origin.
    EXPECT_EQ(out.extent(), vorla::Rect(-100, -50, 300, 150));
    // Destination centres 130.5 and -19.5 read the input at 69.5 and 19.5.
    EXPECT_NEAR(mergetest::renderPixel(out, 130, 10)[0], 0.695f, 1e-4);
    EXPECT_NEAR(mergetest::renderPixel(out, -20, 10)[0], 0.195f, 1e-4);
    // y = 70 lies past the height 50: centre 70.5 folds to 100 − 70.5 = 29.5, read as 0.295. Pixel
    // (40, 10) lies inside the input and reads its own 0.405.
    EXPECT_NEAR(mergetest::renderPixel(out, 40, 70)[1], 0.295f, 1e-4);
    EXPECT_NEAR(mergetest::renderPixel(out, 40, 10)[0], 0.405f, 1e-4);

    struct Roi {
        vorla::Rect dest;
        vorla::Rect expected;
    };
    const vorla::Rect extent(0, 0, 100, 50);
    // Each row gives a destination rectangle and the input region it folds onto. For (90, 0, 20,
    // 10), x 100..110 folds onto 90..100, so only 90..100 is needed. For (120, 60, 10, 10), x
    // 120..130 folds to 70..80 and y 60..70 to 30..40.
    const Roi rois[] = {
        {vorla::Rect(90, 0, 20, 10), vorla::Rect(90, 0, 10, 10)},
        {vorla::Rect(-20, 5, 10, 10), vorla::Rect(10, 5, 10, 10)},
        {vorla::Rect(-10, -10, 20, 20), vorla::Rect(0, 0, 10, 10)},
        {vorla::Rect(-100, -50, 300, 150), extent},
        {vorla::Rect(120, 60, 10, 10), vorla::Rect(70, 30, 10, 10)},
    };
    for (const Roi& r : rois)
        EXPECT_EQ(VOMirrorFilter::regionOf(0, r.dest, extent), r.expected)
            << vorla::rectDescription(r.dest).toStdString();
    // With a first argument of 1, the destination rectangle comes back unchanged, extending past
    // the extent.
    EXPECT_EQ(VOMirrorFilter::regionOf(1, vorla::Rect(90, 0, 20, 10), extent), vorla::Rect(90, 0, 20, 10));
}

TEST(AuxiliaryFilters, VectorFromRect) {
    // The vector keeps the four numbers in the order they were given to Rect's constructor.
    EXPECT_EQ(jx_vectorFromRect(vorla::Rect(1, 2, 3, 4)), vorla::CIVector({1, 2, 3, 4}));
}

TEST(AuxiliaryFilters, LocalReexposePushesAndPulls) {
    MERGETEST_REQUIRE_CONTEXT();
    const vorla::CIImage image = onePixelImage({0.2f, 0.1f, 0.05f, 1});
    struct Row {
        double map, push, pull, factor;
    };
    // Each row: the luminance map value, push, pull, and the factor every colour channel is
    // expected to be multiplied by. Map 0 with push 1 doubles the pixel, map 1 with pull 1 halves
    // it, and push 0 with pull 0 leaves it as it was.
    const Row table[] = {{0, 1, 0, 2}, {1, 1, 1, 0.5}, {0.5, 2, 2, 1}, {0.3, 0, 0, 1}};
    for (const Row& r : table) {
        SCOPED_TRACE(testing::Message() << "map " << r.map << " push " << r.push << " pull " << r.pull);
        VOLocalReexposeFilter f;
        f.setInputImage(image);
        f.setInputLuminanceMap(mergetest::constantImage(r.map, r.map, r.map));
        f.setLocalPush(r.push);
        f.setLocalPull(r.pull);
        expectPixel(mergetest::renderPixel(f.outputImage(), 1, 1),
                    {float(0.2 * r.factor), float(0.1 * r.factor), float(0.05 * r.factor), 1}, 1e-4);
    }
    // Without a luminance map the output is null.
    VOLocalReexposeFilter missingMap;
    missingMap.setInputImage(image);
    EXPECT_TRUE(missingMap.outputImage().isNull());
}

TEST(AuxiliaryFilters, PerceptiveNeedsAllImages) {
    MERGETEST_REQUIRE_CONTEXT();
    VOPerceptiveFilter f;
    EXPECT_DOUBLE_EQ(f.inputMix(), 0.5);
    EXPECT_DOUBLE_EQ(f.inputGain(), 0.64);
    EXPECT_DOUBLE_EQ(f.inputOffset(), 1.0);
    const vorla::CIImage lum = onePixelImage({0.4f, 0.4f, 0.4f, 1});
    const vorla::CIImage chroma = onePixelImage({1.5f, 1.0f, 0.5f, 1});
    f.setInputLuminance(lum);
    f.setInputChroma(chroma);
    f.setInputImage(lum);
    f.setInputBlurred(lum);
    f.setInputBlurred2(lum);
    f.setInputBlurred4(lum);
    // The output stays null until the sixth image, Blurred8, is set, even with the other five in
    // place.
    EXPECT_TRUE(f.outputImage().isNull());
    f.setInputBlurred8(lum);
    // No local detail: the luminance times the chroma, scaled by the offset.
    expectPixel(mergetest::renderPixel(f.outputImage(), 1, 1), {0.6f, 0.4f, 0.2f, 1}, 1e-4);
    f.setInputOffset(0.5);
    expectPixel(mergetest::renderPixel(f.outputImage(), 1, 1), {0.3f, 0.2f, 0.1f, 1}, 1e-4);
    // Local detail raises a pixel brighter than its surroundings.
    f.setInputOffset(1.0);
    // Blurred is now 0.2 against a luminance of 0.4, so the pixel is brighter than its
    // surroundings.
    f.setInputBlurred(onePixelImage({0.2f, 0.2f, 0.2f, 1}));
    EXPECT_GT(mergetest::renderPixel(f.outputImage(), 1, 1)[0], 0.6f);
    for (const char* key : {"inputMix", "inputGain", "inputOffset"}) {
        // A null QVariant is accepted for each number and sets it to 0, not back to the defaults
        // checked at the start.
        EXPECT_TRUE(f.setValue(QVariant(), QString::fromLatin1(key)));
        EXPECT_DOUBLE_EQ(f.valueForKey(QString::fromLatin1(key)).toDouble(), 0.0) << key;
    }
}

TEST(AuxiliaryFilters, ToneMapAndDynamicsBlend) {
    MERGETEST_REQUIRE_CONTEXT();
    VOToneMapFilter tone;
    tone.setInputImage(onePixelImage({1, 1, 1, 1}));
    // A white pixel of 1 comes out at 0.5. NaN, 1e30 and −1 must all come out finite.
    expectPixel(mergetest::renderPixel(tone.outputImage(), 1, 1), {0.5f, 0.5f, 0.5f, 1}, 1e-4);
    tone.setInputImage(onePixelImage({NAN, 1e30f, -1, 1}));
    const RGBA mapped = mergetest::renderPixel(tone.outputImage(), 1, 1);
    for (float v : mapped)
        EXPECT_TRUE(std::isfinite(v));

    struct Row {
        const char* what;
        float light, dark, threshold, margin, minThreshold, expected;
    };
    // Light below the threshold keeps the light value and light above it takes the dark one. A
    // dark value under minThreshold keeps the light value even above the threshold. With zero
    // margin, 0.81 (just above 0.8) already takes the dark value in full.
    const Row table[] = {
        {"light below the threshold", 0.3f, 0.2f, 0.8f, 0.05f, 0.01f, 0.3f},
        {"light above the threshold", 0.95f, 0.2f, 0.8f, 0.05f, 0.01f, 0.2f},
        {"dark below its minimum", 0.95f, 0.005f, 0.8f, 0.05f, 0.01f, 0.95f},
        {"zero margin is a step", 0.81f, 0.2f, 0.8f, 0.0f, 0.0f, 0.2f},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        VODynamicsBlendFilter blend;
        blend.setInputLightImage(onePixelImage({r.light, r.light, r.light, 1}));
        blend.setInputDarkImage(onePixelImage({r.dark, r.dark, r.dark, 1}));
        blend.setInputThreshold(r.threshold);
        blend.setInputMargin(r.margin);
        blend.setInputMinThreshold(r.minThreshold);
        EXPECT_NEAR(mergetest::renderPixel(blend.outputImage(), 1, 1)[0], r.expected, 1e-4);
    }
}

// The chroma image: colour over luminance, grey for grey, over the input's extent.
TEST(AuxiliaryFilters, ChromaDividesByLuminance) {
    MERGETEST_REQUIRE_CONTEXT();
    VOChromaFilter f;
    // Without an input image the output is null.
    EXPECT_TRUE(f.outputImage().isNull());
    const RGBA colour{0.4f, 0.2f, 0.1f, 1};
    f.setInputImage(onePixelImage(colour, 5));
    const vorla::CIImage out = f.outputImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.extent(), vorla::Rect(0, 0, 5, 5));
    // The Rec. 709 luminance weights give y ≈ 0.2353, so the expected red is about 0.4 / 0.2353 ≈
    // 1.70. The looser 1e−3 tolerance allows for values above 1.
    const double y = 0.2126 * 0.4 + 0.7152 * 0.2 + 0.0722 * 0.1;
    expectPixel(mergetest::renderPixel(out, 2, 2), {float(0.4 / y), float(0.2 / y), float(0.1 / y), 1}, 1e-3);
    f.setInputImage(onePixelImage({0.3f, 0.3f, 0.3f, 1}));
    // The weights sum to 1, so grey 0.3 has luminance 0.3 and its chroma is 1 in every channel.
    expectPixel(mergetest::renderPixel(f.outputImage(), 1, 1), {1, 1, 1, 1}, 1e-4);
}
