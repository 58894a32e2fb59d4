// The merge kernel's results: radiance recovered from sRGB-encoded and linear brackets, the scale
// of each pairwise step, ghost masks, automatic ghost repair and bad input.
#include "VOHdrMergeFilter.h"
#include "VOMerger.h"
#include "CIImage+QuorVision.h"
#include "merge_support.h"

#include <gtest/gtest.h>

#include <cmath>

using mergetest::Pixels;
using mergetest::RGBA;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A scene spanning 2^-7 to 2^3 from left to right, coloured along y, with one grey row at y = 0.
RGBA sceneRadiance(int x, int y) {
    const double level = std::exp2(-7.0 + 10.0 * x / (kWidth - 1));
    const double t = double(y) / (kHeight - 1);
    const double g = y == 0 ? 1.0 : 0.45 + 0.55 * t;
    const double b = y == 0 ? 1.0 : 0.25 + 0.75 * (1.0 - t);
    return {float(level), float(level * g), float(level * b), 1.0f};
}

std::vector<VOMerger::StageInput> bracket(const std::vector<double>& exposuresEV, bool raw) {
    std::vector<VOMerger::StageInput> inputs;
    for (size_t i = 0; i < exposuresEV.size(); ++i) {
        const double gain = std::exp2(-exposuresEV[i]);
        const Pixels exposure = mergetest::makePixels(kWidth, kHeight, [&](int x, int y) {
            RGBA c = sceneRadiance(x, y);
            for (int k = 0; k < 3; ++k) {
                double v = std::min(1.0, c[size_t(k)] * gain);
                // RAW data: 16-bit linear quantisation.
                if (raw) v = std::round(v * 65535.0) / 65535.0;
                c[size_t(k)] = float(v);
            }
            return c;
        });
        VOMerger::StageInput input;
        input.image = raw ? mergetest::linearImage(exposure) : mergetest::srgb8Image(exposure);
        input.isRaw = raw;
        input.deltaEV = i == 0 ? 0.0 : exposuresEV[i] - exposuresEV[i - 1];
        input.extent = vorla::Rect(0, 0, kWidth, kHeight);
        input.channelName = QString(QChar('A' + int(i)));
        inputs.push_back(input);
    }
    return inputs;
}

std::vector<vorla::CIImage> blackMasks(size_t n) {
    return std::vector<vorla::CIImage>(n, mergetest::constantImage(0, 0, 0));
}

double maxComponent(const RGBA& c) {
    return std::max({c[0], c[1], c[2]});
}

double luminance(const RGBA& c) {
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// A single merge stage on two images.
vorla::CIImage mergePair(const vorla::CIImage& bright, const vorla::CIImage& dark, double deltaEV,
                         const vorla::CIImage& brightMask = {}, const vorla::CIImage& darkMask = {},
                         bool repair = false) {
    VOHdrMergeFilter filter;
    filter.setInputBrightImage(bright);
    filter.setInputDarkImage(dark);
    filter.setInputBrightMask(brightMask.isNull() ? mergetest::constantImage(0, 0, 0) : brightMask);
    filter.setInputDarkMask(darkMask.isNull() ? mergetest::constantImage(0, 0, 0) : darkMask);
    filter.setInputDeltaEV(deltaEV);
    filter.setInputGhostRepair(repair);
    return filter.outputImage().imageByCroppingToRect(vorla::Rect(0, 0, kWidth, kHeight));
}

} // namespace

// A bracket rendered from a known scene merges back to that scene in the darkest exposure's
// scale, within 2 % wherever at least one exposure is well exposed (largest component between
// 0.05 and 0.6 of its range), for camera JPEGs (sRGB, pushed) and for RAW data (linear).
TEST(MergeKernel, RecoversSceneRadianceInDarkestScale) {
    MERGETEST_REQUIRE_CONTEXT();
    ASSERT_TRUE(VOHdrMergeFilter::kernel()) << "the merge kernel resource is not available";
    struct Case {
        const char* name;
        std::vector<double> exposures; // EV of each image, brightest first
        bool raw;
    };
    const Case cases[] = {
        {"sRGB 0/+2/+4 EV", {0, 2, 4}, false},
        {"sRGB 0/+1/+2/+3 EV", {0, 1, 2, 3}, false},
        {"RAW 0/+2/+4 EV", {0, 2, 4}, true},
        {"sRGB pair 0/+3 EV", {0, 3}, false},
        {"sRGB seven 0/+1/.../+6 EV", {0, 1, 2, 3, 4, 5, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VOMerger merger;
        const auto inputs = bracket(c.exposures, c.raw);
        merger.setStageInputs(inputs, blackMasks(inputs.size()));
        const Pixels merged = mergetest::render(merger.hdrOutput(), vorla::Rect(0, 0, kWidth, kHeight));
        ASSERT_FALSE(merged.isNull());
        const double darkest = std::exp2(-c.exposures.back());
        int checked = 0;
        double worst = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const RGBA scene = sceneRadiance(x, y);
                bool wellExposed = false;
                for (double ev : c.exposures) {
                    const double m = maxComponent(scene) * std::exp2(-ev);
                    wellExposed = wellExposed || (m >= 0.05 && m <= 0.6);
                }
                if (!wellExposed) continue;
                ++checked;
                const RGBA got = merged.at(x, y);
                const double truthMax = maxComponent(scene) * darkest;
                for (int k = 0; k < 3; ++k) {
                    const double error = std::fabs(got[size_t(k)] - scene[size_t(k)] * darkest) / truthMax;
                    worst = std::max(worst, error);
                    ASSERT_LE(error, 0.02) << "pixel " << x << "," << y << " component " << k;
                }
                const double lumaError = std::fabs(luminance(got) / (luminance(scene) * darkest) - 1.0);
                ASSERT_LE(lumaError, 0.02) << "pixel " << x << "," << y;
                ASSERT_NEAR(got[3], 1.0f, 1e-4);
            }
        EXPECT_GT(checked, kWidth * kHeight / 2);
        // No seams where one exposure hands over to the next: the scene brightens from left to
        // right, and so does the merge.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 1; x < kWidth; ++x)
                ASSERT_GE(luminance(merged.at(x, y)), 0.99 * luminance(merged.at(x - 1, y)))
                    << "pixel " << x << "," << y;
        RecordProperty(c.name, std::to_string(worst));
    }
}

// Each step answers in the scale of its darker input: a bright image 2 EV over the dark one
// merges into the dark image's values; two equal images at 0 EV merge into themselves, clipped
// and pushed values included.
TEST(MergeKernel, PairAnswersInTheDarkerScale) {
    MERGETEST_REQUIRE_CONTEXT();
    const Pixels dark = mergetest::makePixels(kWidth, kHeight, [](int x, int y) {
        const float v = float(0.001 + 0.3 * x / (kWidth - 1));
        return RGBA{v, v * (0.5f + 0.5f * float(y) / kHeight), v * 0.8f, 1.0f};
    });
    const Pixels bright = mergetest::makePixels(kWidth, kHeight, [&](int x, int y) {
        RGBA c = dark.at(x, y);
        for (int k = 0; k < 3; ++k)
            c[size_t(k)] = std::min(1.0f, c[size_t(k)] * 4.0f);
        return c;
    });
    const Pixels merged =
        mergetest::render(mergePair(mergetest::linearImage(bright), mergetest::linearImage(dark), 2.0),
                          vorla::Rect(0, 0, kWidth, kHeight));
    ASSERT_FALSE(merged.isNull());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(merged.at(x, y)[size_t(k)], dark.at(x, y)[size_t(k)],
                            1e-4 + 1e-3 * dark.at(x, y)[size_t(k)]);

    // Identity: equal inputs, no exposure difference, over the whole range up to pushed whites.
    const Pixels same = mergetest::makePixels(kWidth, kHeight, [](int x, int) {
        const float v = float(1.37 * x / (kWidth - 1));
        return RGBA{v, v * 0.5f, v * 0.25f, 1.0f};
    });
    const vorla::CIImage sameImage = mergetest::linearImage(same);
    const Pixels identity =
        mergetest::render(mergePair(sameImage, sameImage, 0.0), vorla::Rect(0, 0, kWidth, kHeight));
    ASSERT_FALSE(identity.isNull());
    for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(identity.at(x, 5)[size_t(k)], same.at(x, 5)[size_t(k)], 1e-5);
}

// Where the bright side is clipped (at or above the push threshold 0.65 in its own scale) only the
// dark side counts, whatever the bright side claims.
TEST(MergeKernel, ClippedBrightSideHasNoWeight) {
    MERGETEST_REQUIRE_CONTEXT();
    for (const double brightValue : {0.65, 0.8, 1.0, 1.366}) {
        SCOPED_TRACE(brightValue);
        const RGBA out = mergetest::renderPixel(
            mergePair(mergetest::constantImage(brightValue, brightValue, brightValue),
                      mergetest::linearImage(mergetest::makePixels(4, 4,
                                                                   [](int, int) {
                                                                       return RGBA{0.4f, 0.3f, 0.2f, 1};
                                                                   })),
                      1.0),
            1, 1);
        EXPECT_NEAR(out[0], 0.4f, 1e-5);
        EXPECT_NEAR(out[1], 0.3f, 1e-5);
        EXPECT_NEAR(out[2], 0.2f, 1e-5);
    }
}

// Ghost masks decide which side contributes: only the dark side excluded gives the bright side
// (in the dark scale), only the bright side excluded gives the dark side, both or neither keep
// the weighted merge.
TEST(MergeKernel, GhostMaskTruthTable) {
    MERGETEST_REQUIRE_CONTEXT();
    // Two disagreeing images (a ghost): bright 0.2 (0.1 in the dark scale), dark 0.3.
    const vorla::CIImage bright = mergetest::constantImage(0.2, 0.2, 0.2);
    const vorla::CIImage dark = mergetest::linearImage(mergetest::makePixels(8, 8, [](int, int) {
        return RGBA{0.3f, 0.3f, 0.3f, 1.0f};
    }));
    const float blended = mergetest::renderPixel(mergePair(bright, dark, 1.0), 2, 2)[0];
    ASSERT_GT(blended, 0.1f + 0.01f);
    ASSERT_LT(blended, 0.3f - 0.01f);
    struct Row {
        double darkMask, brightMask;
        float expected;
    };
    const Row table[] = {
        {0, 0, blended},
        {1, 0, 0.1f},
        {0, 1, 0.3f},
        {1, 1, blended},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(testing::Message()
                     << "dark mask " << row.darkMask << ", bright mask " << row.brightMask);
        const vorla::CIImage out = mergePair(
            bright, dark, 1.0, mergetest::constantImage(row.brightMask, row.brightMask, row.brightMask),
            mergetest::constantImage(row.darkMask, row.darkMask, row.darkMask));
        EXPECT_NEAR(mergetest::renderPixel(out, 2, 2)[0], row.expected, 1e-4);
    }
}

// In a whole bracket, an image masked inside a zone contributes nothing there: changing its
// content changes nothing inside the zone (and does change the outside).
TEST(MergeKernel, MaskedExposureContributesNothing) {
    MERGETEST_REQUIRE_CONTEXT();
    const auto inputs = bracket({0, 2, 4}, false);
    // The zone: the left half.
    const vorla::CIImage zone = mergetest::linearImage(mergetest::makePixels(kWidth, kHeight, [](int x, int) {
        const float v = x < kWidth / 2 ? 1.0f : 0.0f;
        return RGBA{v, v, v, 1.0f};
    }));
    for (size_t masked = 0; masked < inputs.size(); ++masked) {
        SCOPED_TRACE(testing::Message() << "masked image " << masked);
        auto masks = blackMasks(inputs.size());
        masks[masked] = zone;
        auto renderWith = [&](const vorla::CIImage& replacement) {
            auto changed = inputs;
            changed[masked].image = replacement;
            VOMerger merger;
            merger.setStageInputs(changed, masks);
            return mergetest::render(merger.hdrOutput(), vorla::Rect(0, 0, kWidth, kHeight));
        };
        const Pixels a = renderWith(inputs[masked].image);
        const Pixels b =
            renderWith(mergetest::linearImage(mergetest::makePixels(kWidth, kHeight, [](int x, int y) {
                const float v = float((x * 7 + y * 13) % 17) / 16.0f;
                return RGBA{v, 0.3f, 1.0f - v, 1.0f};
            })));
        ASSERT_FALSE(a.isNull());
        ASSERT_FALSE(b.isNull());
        double outsideDifference = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int k = 0; k < 3; ++k) {
                    const double d = std::fabs(a.at(x, y)[size_t(k)] - b.at(x, y)[size_t(k)]);
                    if (x < kWidth / 2)
                        ASSERT_LE(d, 1e-6) << "pixel " << x << "," << y;
                    else
                        outsideDifference = std::max(outsideDifference, d);
                }
        EXPECT_GT(outsideDifference, 1e-3);
    }
}

// With ghost repair on, a patch where the two exposures disagree comes from the darker one alone;
// with it off the patch is a blend of both. Where they agree, repair changes nothing.
TEST(MergeKernel, GhostRepairTakesOneExposure) {
    MERGETEST_REQUIRE_CONTEXT();
    const Pixels darkPixels = mergetest::makePixels(kWidth, kHeight, [](int x, int y) {
        const bool patch = x >= 20 && x < 40 && y >= 10 && y < 30;
        const float v = patch ? 0.08f : 0.1f + 0.002f * float(x);
        return RGBA{v, v, v, 1.0f};
    });
    const Pixels brightPixels = mergetest::makePixels(kWidth, kHeight, [](int x, int y) {
        const bool patch = x >= 20 && x < 40 && y >= 10 && y < 30;
        // In the patch the bright exposure saw something three times brighter (2 EV over the dark
        // value it should have been, 1.58 EV of disagreement).
        const float v = patch ? 0.48f : 2.0f * (0.1f + 0.002f * float(x));
        return RGBA{v, v, v, 1.0f};
    });
    const vorla::CIImage bright = mergetest::linearImage(brightPixels),
                         dark = mergetest::linearImage(darkPixels);
    const Pixels repaired =
        mergetest::render(mergePair(bright, dark, 1.0, {}, {}, true), vorla::Rect(0, 0, kWidth, kHeight));
    const Pixels plain =
        mergetest::render(mergePair(bright, dark, 1.0, {}, {}, false), vorla::Rect(0, 0, kWidth, kHeight));
    ASSERT_FALSE(repaired.isNull());
    ASSERT_FALSE(plain.isNull());
    EXPECT_NEAR(repaired.at(30, 20)[0], 0.08f, 1e-4);
    EXPECT_GT(plain.at(30, 20)[0], 0.08f * 1.5f);
    EXPECT_NEAR(repaired.at(5, 5)[0], plain.at(5, 5)[0], 1e-6);
    EXPECT_NEAR(repaired.at(50, 40)[0], darkPixels.at(50, 40)[0], 1e-4);
}

// NaN, infinite, negative and huge inputs, extreme exposure differences and missing inputs give
// finite output (or a null image), never a crash.
TEST(MergeKernel, BadInputStaysFinite) {
    MERGETEST_REQUIRE_CONTEXT();
    const Pixels nasty = mergetest::makePixels(8, 8, [](int x, int y) {
        const float values[] = {NAN, INFINITY, -INFINITY, -1.0f, 1e30f, 0.0f, 0.5f, 3.0e38f};
        return RGBA{values[x % 8], values[y % 8], values[(x + y) % 8], 1.0f};
    });
    const vorla::CIImage image = mergetest::linearImage(nasty);
    for (const double delta : {0.0, 1.0, -5.0, 1.0e6, -1.0e6}) {
        SCOPED_TRACE(delta);
        const Pixels out =
            mergetest::render(mergePair(image, image, delta, image, image, true), vorla::Rect(0, 0, 8, 8));
        ASSERT_FALSE(out.isNull());
        EXPECT_TRUE(mergetest::allFinite(out));
    }
    // A filter without inputs answers the null image; without a bright side or masks the dark
    // image passes.
    VOHdrMergeFilter empty;
    EXPECT_TRUE(empty.outputImage().isNull());
    VOHdrMergeFilter darkOnly;
    darkOnly.setInputDarkImage(mergetest::linearImage(mergetest::makePixels(4, 4, [](int, int) {
        return RGBA{0.25f, 0.5f, 0.125f, 1.0f};
    })));
    const RGBA pixel = mergetest::renderPixel(darkOnly.outputImage(), 1, 1);
    EXPECT_NEAR(pixel[0], 0.25f, 1e-5);
    EXPECT_NEAR(pixel[1], 0.5f, 1e-5);
    EXPECT_NEAR(pixel[2], 0.125f, 1e-5);
}

// A seven-exposure chain rendered in one go (six stages deep) gives what its stages give one at a
// time, each stage's result read back to memory and handed to the next as a plain bitmap.
TEST(MergeKernel, SevenExposureChainMatchesItsStagesOneByOne) {
    MERGETEST_REQUIRE_CONTEXT();
    ASSERT_TRUE(VOHdrMergeFilter::kernel()) << "the merge kernel resource is not available";
    const std::vector<double> exposures{0, 1, 2, 3, 4, 5, 6};
    const auto inputs = bracket(exposures, false);
    const vorla::Rect extent(0, 0, kWidth, kHeight);
    VOMerger merger;
    merger.setStageInputs(inputs, blackMasks(inputs.size()));
    const Pixels chained = mergetest::render(merger.hdrOutput(), extent);
    ASSERT_FALSE(chained.isNull());

    Pixels bright = mergetest::render(qv_imageByPushingsRGBDynamicRange(inputs[0].image), extent);
    ASSERT_FALSE(bright.isNull());
    const vorla::CIImage black = blackMasks(1).front();
    for (size_t i = 1; i < inputs.size(); ++i) {
        VOHdrMergeFilter stage;
        stage.setInputBrightImage(mergetest::linearImage(bright));
        stage.setInputDarkImage(qv_imageByPushingsRGBDynamicRange(inputs[i].image));
        stage.setInputBrightMask(black);
        stage.setInputDarkMask(black);
        stage.setInputDeltaEV(inputs[i].deltaEV);
        bright = mergetest::render(stage.outputImage(), extent);
        ASSERT_FALSE(bright.isNull()) << "stage " << i;
    }
    double worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 4; ++k) {
                const double a = chained.at(x, y)[size_t(k)], b = bright.at(x, y)[size_t(k)];
                worst = std::max(worst, std::fabs(a - b) / std::max(1e-3, std::fabs(b)));
            }
    EXPECT_LT(worst, 1e-4);
}
