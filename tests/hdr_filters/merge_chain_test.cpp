// The merger's chain: stage reuse, stage inputs (pushed or not), crop, running mask, the ghost
// switches handed to the stages, and the merge filter's inputs by key.
#include "VOHdrMergeFilter.h"
#include "VOImage.h"
#include "VOMerger.h"
#include "merge_support.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using mergetest::Pixels;
using mergetest::RGBA;

namespace {

VOMerger::StageInput stageInput(const vorla::CIImage& image, double deltaEV, bool raw = false,
                                const vorla::Rect& extent = vorla::Rect(0, 0, 16, 16)) {
    VOMerger::StageInput input;
    input.image = image;
    input.deltaEV = deltaEV;
    input.isRaw = raw;
    input.extent = extent;
    return input;
}

std::vector<VOMerger::StageInput> greyBracket(size_t n) {
    std::vector<VOMerger::StageInput> inputs;
    for (size_t i = 0; i < n; ++i) {
        const double v = 0.4 * std::exp2(-double(i));
        inputs.push_back(stageInput(mergetest::constantImage(v, v, v), i == 0 ? 0.0 : 1.0));
    }
    return inputs;
}

std::vector<vorla::CIImage> greyMasks(const std::vector<double>& values) {
    std::vector<vorla::CIImage> masks;
    for (double v : values)
        masks.push_back(mergetest::constantImage(v, v, v));
    return masks;
}

// The sRGB push's curve on the largest component (what non-RAW inputs go through).
double pushed(double m) {
    return m < 0.65 ? m : 0.522 + 2.0 * std::pow(m - 0.25, 3.0);
}

} // namespace

TEST(MergeChain, EmptyListKeepsThePreviousResult) {
    VOMerger merger;
    EXPECT_TRUE(merger.hdrOutput().isNull());
    merger.setStageInputs({}, {});
    EXPECT_TRUE(merger.hdrOutput().isNull());
    merger.setStageInputs(greyBracket(2), greyMasks({0, 0}));
    const vorla::CIImage first = merger.hdrOutput();
    ASSERT_FALSE(first.isNull());
    merger.setStageInputs({}, {});
    merger.setImages({}, true, {});
    EXPECT_EQ(merger.hdrOutput(), first);
}

// One image is its own result, pushed unless RAW, cropped to its full-size extent; no stage is made.
TEST(MergeChain, SingleImageIsItsStageInput) {
    MERGETEST_REQUIRE_CONTEXT();
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "RAW" : "not RAW");
        VOMerger merger;
        merger.setStageInputs(
            {stageInput(mergetest::constantImage(0.8, 0.4, 0.2), 0.0, raw, vorla::Rect(0, 0, 20, 10))},
            greyMasks({0}));
        EXPECT_TRUE(merger.mergeFilters().empty());
        const vorla::CIImage out = merger.hdrOutput();
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.extent(), vorla::Rect(0, 0, 20, 10));
        const RGBA pixel = mergetest::renderPixel(out, 3, 3);
        const double scale = raw ? 1.0 : pushed(0.8) / 0.8;
        EXPECT_NEAR(pixel[0], 0.8 * scale, 1e-4);
        EXPECT_NEAR(pixel[1], 0.4 * scale, 1e-4);
        EXPECT_NEAR(pixel[2], 0.2 * scale, 1e-4);
    }
}

// Stages are replaced when the number of images changes and reused while it stays the same.
TEST(MergeChain, StagesAreReusedWhileTheCountStays) {
    VOMerger merger;
    merger.setStageInputs(greyBracket(3), greyMasks({0, 0, 0}));
    const auto two = merger.mergeFilters();
    ASSERT_EQ(two.size(), 2u);
    merger.setStageInputs(greyBracket(4), greyMasks({0, 0, 0, 0}));
    const auto three = merger.mergeFilters();
    ASSERT_EQ(three.size(), 3u);
    for (const auto& filter : three)
        for (const auto& old : two)
            EXPECT_NE(filter, old);
    merger.setStageInputs(greyBracket(4), greyMasks({0, 0, 0, 0}));
    EXPECT_EQ(merger.mergeFilters(), three);
    // A single image leaves the stages as they are.
    merger.setStageInputs(greyBracket(1), greyMasks({0}));
    EXPECT_EQ(merger.mergeFilters(), three);
}

// Each stage gets the next image as its dark side, the stage before as its bright side, the dark
// image's delta and mask, and the running minimum of the masks so far.
TEST(MergeChain, StagesAreWiredInBracketOrder) {
    MERGETEST_REQUIRE_CONTEXT();
    auto inputs = greyBracket(3);
    inputs[1].deltaEV = 1.5;
    inputs[2].deltaEV = 0.5;
    VOMerger merger;
    merger.setStageInputs(inputs, greyMasks({0.8, 0.5, 0.9}));
    const auto stages = merger.mergeFilters();
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_DOUBLE_EQ(stages[0]->inputDeltaEV(), 1.5);
    EXPECT_DOUBLE_EQ(stages[1]->inputDeltaEV(), 0.5);
    EXPECT_FALSE(stages[1]->inputBrightImage().isNull());
    struct Probe {
        const char* what;
        vorla::CIImage image;
        float expected;
    };
    const Probe probes[] = {
        {"stage 0 bright mask", stages[0]->inputBrightMask(), 0.8f},
        {"stage 0 dark mask", stages[0]->inputDarkMask(), 0.5f},
        {"stage 1 bright mask (running)", stages[1]->inputBrightMask(), 0.5f},
        {"stage 1 dark mask", stages[1]->inputDarkMask(), 0.9f},
        {"final running mask", merger.runningMask(), 0.5f},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_NEAR(mergetest::renderPixel(p.image, 2, 2)[0], p.expected, 1e-5);
    }
    // With ghost zones off the running mask stays black.
    merger.setStageInputs(inputs, greyMasks({0, 0, 0}));
    EXPECT_NEAR(mergetest::renderPixel(merger.runningMask(), 2, 2)[0], 0.0f, 1e-6);
    // The result is in the darkest image's scale: 0.4, 0.2 and 0.1 one EV apart merge into 0.1.
    merger.setStageInputs(greyBracket(3), greyMasks({0, 0, 0}));
    EXPECT_NEAR(mergetest::renderPixel(merger.hdrOutput(), 2, 2)[0], 0.1f, 1e-4);
}

// The ghost switches reach every stage when they change, and leave the stages alone otherwise.
TEST(MergeChain, GhostSwitchesReachEveryStage) {
    VOMerger merger;
    EXPECT_FALSE(merger.ghostRepair());
    EXPECT_DOUBLE_EQ(merger.ghostDetectionSensitivity(), 0.75);
    merger.setStageInputs(greyBracket(3), greyMasks({0, 0, 0}));
    const auto stages = merger.mergeFilters();
    for (const auto& stage : stages) {
        EXPECT_FALSE(stage->inputGhostRepair());
        EXPECT_DOUBLE_EQ(stage->inputGhostDetectionSensitivity(), 0.75);
    }
    // Setting the value already held touches nothing.
    stages[0]->setInputGhostRepair(true);
    merger.setGhostRepair(false);
    EXPECT_TRUE(stages[0]->inputGhostRepair());
    stages[1]->setInputGhostDetectionSensitivity(0.1);
    merger.setGhostDetectionSensitivity(0.75);
    EXPECT_DOUBLE_EQ(stages[1]->inputGhostDetectionSensitivity(), 0.1);
    // A change reaches them all.
    merger.setGhostRepair(true);
    merger.setGhostDetectionSensitivity(0.5);
    for (const auto& stage : stages) {
        EXPECT_TRUE(stage->inputGhostRepair());
        EXPECT_DOUBLE_EQ(stage->inputGhostDetectionSensitivity(), 0.5);
    }
}

// A short mask list or missing images are taken as black masks and absent images, not read past.
TEST(MergeChain, ShortMaskListAndMissingImagesAreSafe) {
    MERGETEST_REQUIRE_CONTEXT();
    VOMerger merger;
    merger.setStageInputs(greyBracket(3), greyMasks({0}));
    ASSERT_FALSE(merger.hdrOutput().isNull());
    EXPECT_NEAR(mergetest::renderPixel(merger.hdrOutput(), 1, 1)[0], 0.1f, 1e-4);
    auto inputs = greyBracket(3);
    inputs[1].image = vorla::CIImage();
    merger.setStageInputs(inputs, {});
    const Pixels out = mergetest::render(merger.hdrOutput(), vorla::Rect(0, 0, 4, 4));
    EXPECT_TRUE(out.isNull() || mergetest::allFinite(out));
    std::vector<std::shared_ptr<VOImage>> withNull{nullptr, nullptr};
    merger.setImages(withNull, false, {});
}

TEST(MergeChain, MergeFilterInputsByKey) {
    VOHdrMergeFilter filter;
    EXPECT_DOUBLE_EQ(filter.inputDeltaEV(), 1.0);
    EXPECT_FALSE(filter.inputGhostRepair());
    EXPECT_DOUBLE_EQ(filter.inputGhostDetectionSensitivity(), 0.75);
    EXPECT_TRUE(filter.setValue(2.5, QStringLiteral("inputDeltaEV")));
    EXPECT_DOUBLE_EQ(filter.valueForKey(QStringLiteral("inputDeltaEV")).toDouble(), 2.5);
    EXPECT_TRUE(filter.setValue(true, QStringLiteral("inputGhostRepair")));
    EXPECT_TRUE(filter.inputGhostRepair());
    // Null by key: 0 for the sensitivity, NO for ghost repair.
    EXPECT_TRUE(filter.setValue(QVariant(), QStringLiteral("inputGhostDetectionSensitivity")));
    EXPECT_DOUBLE_EQ(filter.inputGhostDetectionSensitivity(), 0.0);
    EXPECT_TRUE(filter.setValue(QVariant(), QStringLiteral("inputGhostRepair")));
    EXPECT_FALSE(filter.inputGhostRepair());
    EXPECT_TRUE(filter.valueForKey(QStringLiteral("inputGhostRepair")).isValid());
    // Wrong types and unknown keys are refused.
    EXPECT_FALSE(filter.setValue(QStringLiteral("bright"), QStringLiteral("inputDarkImage")));
    EXPECT_FALSE(filter.setValue(std::nan(""), QStringLiteral("inputDeltaEV")));
    EXPECT_FALSE(filter.setValue(1.0, QStringLiteral("inputSomethingElse")));
    const vorla::CIImage image = mergetest::constantImage(0.1, 0.1, 0.1);
    EXPECT_TRUE(filter.setValue(QVariant::fromValue(image), QStringLiteral("inputBrightImage")));
    EXPECT_EQ(filter.inputBrightImage(), image);
}

// Through real source exposures: each combination of alignment and preview size reads that
// image's input, pushes the non-RAW ones, and crops to the full-size extent of the last image.
TEST(MergeChain, SetImagesReadsTheSourceExposures) {
    MERGETEST_REQUIRE_CONTEXT();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Two 8-bit exposures of a grey ramp 2 EV apart.
    std::vector<std::shared_ptr<VOImage>> images;
    for (int i = 0; i < 2; ++i) {
        QImage picture(32, 24, QImage::Format_RGB32);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const double linear = std::min(1.0, (0.02 + 0.02 * x) * std::exp2(-2.0 * i));
                const int code = int(std::lround(255.0 * mergetest::srgbEncode(linear)));
                picture.setPixel(x, y, qRgb(code, code, code));
            }
        const QString path = folder.filePath(QStringLiteral("exposure%1.png").arg(i));
        ASSERT_TRUE(picture.save(path));
        auto image = VOImage::imageWithChannelName(QString(QChar('A' + i)), path);
        ASSERT_TRUE(image) << "the source exposure did not load";
        image->setDeltaEV(i == 0 ? 0.0 : 2.0);
        images.push_back(image);
    }
    for (const bool align : {false, true})
        for (const bool lores : {false, true}) {
            SCOPED_TRACE(testing::Message() << "align " << align << ", lores " << lores);
            VOMerger merger;
            merger.setUsesLores(lores);
            merger.setImages(images, align, greyMasks({0, 0}));
            const vorla::CIImage out = merger.hdrOutput();
            ASSERT_FALSE(out.isNull());
            EXPECT_EQ(out.extent(), images.back()->hiresExtent());
            // x = 10: 0.22 in the bright image, 0.055 in the dark one.
            EXPECT_NEAR(mergetest::renderPixel(out, 10, 12)[0], 0.22 / 4.0, 0.22 / 4.0 * 0.03);
        }
}

// Masks given as constants (ghost zones off) and the same masks as bitmaps merge alike, and the
// running mask is the minimum so far either way.
TEST(MergeChain, ConstantMasksMergeAsTheirBitmapsDo) {
    MERGETEST_REQUIRE_CONTEXT();
    auto bitmapMask = [](double v) {
        return mergetest::linearImage(mergetest::makePixels(16, 16, [v](int, int) {
            return RGBA{float(v), float(v), float(v), 1.0f};
        }));
    };
    struct Case {
        std::vector<double> masks;
        float running;
    };
    for (const Case& c : {Case{{0, 0, 0, 0, 0, 0, 0}, 0.0f}, Case{{0.3, 0.3, 0.3}, 0.3f},
                          Case{{0.3, 0.3, 0.1, 0.3}, 0.1f}}) {
        SCOPED_TRACE(testing::Message() << c.masks.size() << " masks, running " << c.running);
        const auto inputs = greyBracket(c.masks.size());
        std::vector<vorla::CIImage> bitmaps;
        for (double v : c.masks)
            bitmaps.push_back(bitmapMask(v));
        VOMerger constants, fromBitmaps;
        constants.setStageInputs(inputs, greyMasks(c.masks));
        fromBitmaps.setStageInputs(inputs, bitmaps);
        EXPECT_NEAR(mergetest::renderPixel(constants.runningMask(), 2, 2)[0], c.running, 1e-6);
        EXPECT_NEAR(mergetest::renderPixel(fromBitmaps.runningMask(), 2, 2)[0], c.running, 1e-6);
        const RGBA a = mergetest::renderPixel(constants.hdrOutput(), 2, 2);
        const RGBA b = mergetest::renderPixel(fromBitmaps.hdrOutput(), 2, 2);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(a[size_t(k)], b[size_t(k)], 1e-6) << "component " << k;
    }
}
namespace {

// A clipped exposure handed on past a left-out middle exposure is carried as clipped: the next
// stage takes the darker exposure that holds the highlight, as the merge without the zone does.
TEST(MergeChain, ClippedValuesHandedOnPastALeftOutImageDoNotCount) {
    MERGETEST_REQUIRE_CONTEXT();
    // A clipped highlight: 1.0 in the brightest, 0.51 and 0.128 in the exposures 2 and 4 EV darker.
    const std::vector<VOMerger::StageInput> inputs{stageInput(mergetest::constantImage(1.0, 1.0, 1.0), 0),
                                                   stageInput(mergetest::constantImage(0.51, 0.51, 0.51), 2),
                                                   stageInput(mergetest::constantImage(0.128, 0.128, 0.128), 2)};
    VOMerger merger;
    merger.setStageInputs(inputs, greyMasks({0, 0, 0}));
    const float withoutZone = mergetest::renderPixel(merger.hdrOutput(), 2, 2)[0];
    EXPECT_NEAR(withoutZone, 0.128f, 0.002f);

    // The middle exposure left out: the first stage hands the clipped brightest on, marked as such.
    merger.setStageInputs(inputs, greyMasks({0, 1, 0}));
    const auto stages = merger.mergeFilters();
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_FALSE(stages[0]->carriesClippedShare());
    EXPECT_TRUE(stages[1]->carriesClippedShare());
    const RGBA running = mergetest::renderPixel(stages[0]->runningMaskImage(), 2, 2);
    EXPECT_NEAR(running[0], 0.0f, 1e-6); // not every image so far is left out
    EXPECT_NEAR(running[1], 1.0f, 1e-6); // all of it stands for clipped values
    EXPECT_NEAR(mergetest::renderPixel(merger.hdrOutput(), 2, 2)[0], withoutZone, 0.002f);
    EXPECT_NEAR(mergetest::renderPixel(merger.runningMask(), 2, 2)[0], 0.0f, 1e-6);
}

} // namespace
