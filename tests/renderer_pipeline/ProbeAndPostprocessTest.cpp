// Probe selection and weight images, the post-processing steps (frame, glow) and the exposure
// range of the bracket.
#include "PipelineTestSupport.h"

#include "VODevelopProbe.h"

#include "platform/image/CIColor.h"

#include <cmath>
#include <limits>

using namespace pipelinetest;
using vorla::CIImage;
using vorla::Rect;

// Adds a 48×32 bracket to every probe test; IsSkipped is checked because a GTEST_SKIP in the base
// SetUp returns only from that function, and addBracket would then run with no renderer.
class ProbeImageTest : public PipelineFixture {
protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        if (IsSkipped()) return;
        addBracket(48, 32);
    }
};

TEST_F(ProbeImageTest, WithoutProbesTheWeightImageIsOpaqueBlack) {
    // With no probes there is no probe image, yet the weight image is opaque black and not null.
    EXPECT_TRUE(renderer->probeImageInLores(true).isNull());
    const Pixels p = render(renderer->probesWeightImageInLores(false), Rect(0, 0, 8, 8));
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.at(3, 3), (RGBA{0, 0, 0, 1}));
}

TEST_F(ProbeImageTest, EachOfTheFirstThreeProbesFillsItsOwnChannel) {
    renderer->addProbe();
    renderer->addProbe();
    ASSERT_EQ(renderer->probes().size(), 2u);
    // Probe 1 is moved to (5, 5); probe 0 keeps the position addProbe gave it.
    renderer->probes()[1]->setPosition(vorla::Point(5, 5));

    const Rect area(0, 0, 48, 32);
    const Pixels first = render(renderer->probeImageForProbe(renderer->probes()[0], false), area);
    const Pixels second = render(renderer->probeImageForProbe(renderer->probes()[1], false), area);
    const Pixels weights = render(renderer->probesWeightImageInLores(false), area);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    ASSERT_FALSE(weights.isNull());
    // At each sample point the weight image carries probe 0's red in its red channel and probe 1's
    // red in its green channel, with blue 0 and alpha 1.
    for (const auto& [x, y] : {std::pair{24, 16}, std::pair{5, 5}, std::pair{40, 3}}) {
        EXPECT_NEAR(weights.at(x, y)[0], first.at(x, y)[0], 1e-4) << x << "," << y;
        EXPECT_NEAR(weights.at(x, y)[1], second.at(x, y)[0], 1e-4) << x << "," << y;
        EXPECT_NEAR(weights.at(x, y)[2], 0.0f, 1e-6);
        EXPECT_NEAR(weights.at(x, y)[3], 1.0f, 1e-6);
    }

    // A fourth probe contributes nothing: the weights of probes 0 to 2 stay as they were.
    renderer->addProbe();
    // Taken with three probes, then compared with the render after a fourth is added; both sample
    // points must match in all channels within 1e-6.
    const Pixels three = render(renderer->probesWeightImageInLores(false), area);
    renderer->addProbe();
    ASSERT_EQ(renderer->probes().size(), 4u);
    const Pixels four = render(renderer->probesWeightImageInLores(false), area);
    for (const auto& [x, y] : {std::pair{24, 16}, std::pair{5, 5}})
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(four.at(x, y)[size_t(c)], three.at(x, y)[size_t(c)], 1e-6);
}

TEST_F(ProbeImageTest, TheColourIsCapturedOnceFromThePreviewMerge) {
    renderer->addProbe();
    const auto probe = renderer->probes().front();
    // A new probe has no colour until a probe image is requested for it.
    ASSERT_FALSE(probe->color());
    ASSERT_FALSE(renderer->probeImageForProbe(probe, false).isNull());
    ASSERT_TRUE(probe->color());

    // A colour already held is not captured again (the marker survives a second request).
    const vorla::CIColor marker(0.25, 0.5, 0.75);
    probe->setColor(marker);
    renderer->probeImageForProbe(probe, false);
    ASSERT_TRUE(probe->color());
    EXPECT_DOUBLE_EQ(probe->color()->green(), 0.5);

    // Moving the probe clears the colour; the next request captures it from the preview merge.
    probe->setPosition(vorla::Point(10, 10));
    ASSERT_FALSE(probe->color());
    renderer->probeImageForProbe(probe, false);
    ASSERT_TRUE(probe->color());
    // A 1×1 read of the preview merge at (10, 10); the probe's red must match it within 1e-3.
    const Pixels preview = render(renderer->loresMergedImage(), Rect(10, 10, 1, 1));
    ASSERT_FALSE(preview.isNull());
    EXPECT_NEAR(probe->color()->red(), preview.at(0, 0)[0], 1e-3);
}

class PostprocessTest : public PipelineFixture {};

// On a 1000×800 image a 32-pixel band covers columns 0 to 31 and 968 to 999 and rows 0 to 31 and
// 768 to 799; columns 32 and 967 and rows 32 and 767 keep the grey 0.25.
TEST_F(PostprocessTest, TheFrameIsAWhiteBandOf32PixelsAndTheInsideIsUnchanged) {
    const CIImage grey = linearImage(1000, 800, [](int, int) { return RGBA{0.25f, 0.25f, 0.25f, 1}; });
    const CIImage framed = VORenderer::framedImageFromImage(grey);
    EXPECT_EQ(framed.extent(), grey.extent());
    const Pixels p = render(framed);
    ASSERT_FALSE(p.isNull());
    for (const auto& [x, y] : {std::pair{0, 400}, std::pair{31, 400}, std::pair{968, 10}, std::pair{999, 799},
                               std::pair{500, 0}, std::pair{500, 31}, std::pair{500, 768}})
        EXPECT_NEAR(p.at(x, y)[1], 1.0f, 1e-6) << x << "," << y;
    for (const auto& [x, y] :
         {std::pair{32, 400}, std::pair{967, 400}, std::pair{500, 32}, std::pair{500, 767}})
        EXPECT_NEAR(p.at(x, y)[1], 0.25f, 1e-6) << x << "," << y;
}

TEST_F(PostprocessTest, GlowNeverDarkensAPixel) {
    // A checkerboard of 8-pixel cells: bright cells at 0.9, dark cells a small 0 to 0.08 ramp,
    // giving edges for the glow to spread over.
    const CIImage scene = linearImage(96, 64, [](int x, int y) {
        const float v = ((x / 8 + y / 8) % 2) ? 0.9f : 0.02f * float(x % 5);
        return RGBA{v, v * 0.5f, 0.1f, 1};
    });
    const Pixels before = render(scene);
    const Pixels after = render(VORenderer::glowingImageFromImage(scene), scene.extent());
    ASSERT_FALSE(after.isNull());
    bool brighter = false;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            for (int c = 0; c < 3; ++c) {
                // No channel may fall more than 1e-6 below its value before the glow, and at least
                // one must rise by more than 1e-3.
                EXPECT_GE(after.at(x, y)[size_t(c)], before.at(x, y)[size_t(c)] - 1e-6f);
                brighter = brighter || after.at(x, y)[size_t(c)] > before.at(x, y)[size_t(c)] + 1e-3f;
            }
    EXPECT_TRUE(brighter) << "the glow added nothing";
}

TEST_F(PostprocessTest, PostprocessingFollowsTheSwitches) {
    const CIImage grey = linearImage(100, 80, [](int, int) { return RGBA{0.5f, 0.5f, 0.5f, 1}; });
    // With every switch off, the result compares equal to the input image.
    EXPECT_EQ(renderer->postprocessedImageFromImage(grey), grey);
    renderer->setHasFrame(true);
    const Pixels framed = render(renderer->postprocessedImageFromImage(grey));
    EXPECT_NEAR(framed.at(0, 0)[0], 1.0f, 1e-6);
    renderer->setHasFrame(false);
    renderer->setHasVignetting(true);
    const Pixels vignetted = render(renderer->postprocessedImageFromImage(grey), grey.extent());
    // Vignetting darkens corner (0, 0) below the centre (50, 40).
    EXPECT_LT(vignetted.at(0, 0)[0], vignetted.at(50, 40)[0]);
    // The vignetted picture keeps the picture's extent (the editor places it by that extent), and
    // the frame is measured from it.
    EXPECT_EQ(renderer->postprocessedImageFromImage(grey).extent(), grey.extent());
    renderer->setHasFrame(true);
    const CIImage both = renderer->postprocessedImageFromImage(grey);
    EXPECT_EQ(both.extent(), grey.extent());
    const Pixels framedAndVignetted = render(both);
    ASSERT_FALSE(framedAndVignetted.isNull());
    // With both switches on, corner (99, 79) is white from the frame, while (40, 40), inside the
    // band, stays below 0.75.
    EXPECT_NEAR(framedAndVignetted.at(99, 79)[0], 1.0f, 1e-6);
    EXPECT_LT(framedAndVignetted.at(40, 40)[0], 0.75f); // inside the frame: the picture
}

class ExposureRangeTest : public PipelineFixture {};

TEST_F(ExposureRangeTest, RangeOfABracketAndItsMedian) {
    VOMatcher::ImageList images;
    const double evs[3] = {8, 10, 12};
    for (int i = 0; i < 3; ++i) {
        auto image = makeUniformExposure(QString(QChar('A' + i)), 8, 6, 0.5f, evs[i]);
        ASSERT_TRUE(image);
        images.push_back(image);
    }
    matcher->setImages(images);
    // EVs 8, 10 and 12 give a span of 4 and an offset of -2 to the centre of the range.
    EXPECT_DOUBLE_EQ(renderer->evSpanOfDynamicRange(), 4.0);
    EXPECT_DOUBLE_EQ(renderer->evOffsetToCenterOfDynamicRange(), -2.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double median;
        double offset;
    };
    // Only the median statistic is set. -8 would give 5.25, as the one-image case shows, but with
    // the bracket it is held at 4.0, the span; -1 gives 0, and so does a NaN median.
    for (const Case& c : {Case{-5, 2.25}, Case{-8, 4.0}, Case{-1, 0.0}, Case{nan, 0.0}}) {
        renderer->setHdrEVStatistics(nan, c.median, nan);
        EXPECT_DOUBLE_EQ(renderer->evOffsetToZeroExposure(), c.offset) << c.median;
    }

    // One image: no span, and the offset is not capped.
    matcher->setImages({images.front()});
    renderer->setHdrEVStatistics(nan, -8, nan);
    EXPECT_DOUBLE_EQ(renderer->evSpanOfDynamicRange(), 0.0);
    EXPECT_DOUBLE_EQ(renderer->evOffsetToZeroExposure(), 5.25);
}

TEST_F(ExposureRangeTest, PresetThumbnailsNeedTheMiniCaches) {
    // The renderer has no mini caches here, so updatePresetShells must throw a vorla::Exception
    // with this reason; returning normally fails the test.
    try {
        renderer->updatePresetShells();
        FAIL() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.reason(), QStringLiteral("miniBaseImage == nil"));
    }
}
