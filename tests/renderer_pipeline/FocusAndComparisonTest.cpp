// Focus tiles, the EV statistics of the HDR histogram, bakedRect, and the comparison and mean
// images of the alignment views.
#include "PipelineTestSupport.h"

#include "VODevelopFilter.h"
#include "VOMerger.h"
#include "VONotifications.h"

#include "platform/core/NotificationCenter.h"
#include "platform/image/CIColor.h"

#include <QElapsedTimer>

#include <cmath>

using namespace pipelinetest;
using vorla::CIImage;
using vorla::Rect;

class FocusTest : public PipelineFixture {
protected:
    void prepareDevelopMode() {
        addBracket(64, 48);
        renderer->prepareBaseImage();
        ASSERT_FALSE(renderer->baseLayer().isNull());
        token = document->notificationCenter()->addObserver(VORendererFocusedImageAvailableNotification,
                                                            nullptr, [this](const vorla::Notification& n) {
                                                                EXPECT_EQ(n.object, nullptr);
                                                                ++notifications;
                                                            });
    }
    void TearDown() override {
        if (token && document) document->notificationCenter()->removeObserver(token);
        PipelineFixture::TearDown();
    }
    vorla::ObserverToken token = 0;
    int notifications = 0;
};

// Three requests of different frames arrive 100 ms apart; the test expects them to collapse into
// one render of the last frame, with no tile ready while requests are still arriving.
TEST_F(FocusTest, ABurstOfRequestsRendersOnceForTheLastFrame) {
    prepareDevelopMode();
    const Rect frames[3] = {Rect(0, 0, 20, 20), Rect(4, 4, 30, 20), Rect(8, 6, 40, 32)};
    for (const Rect& frame : frames) {
        renderer->requestFocusFrameUpdate(frame, 1.0);
        EXPECT_FALSE(renderer->focusedImageReady());
        vorla::test::spinFor(100);
    }
    // After the first notification (waited for up to 30 s), a further 600 ms passes so that any
    // second render would be counted before the count is checked to be exactly 1.
    ASSERT_TRUE(vorla::test::spinUntil([&] { return notifications > 0; }, 30000));
    vorla::test::spinFor(600);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(renderer->focusedImageReady());
    // Both tiles take the extent of frames[2], (8, 6, 40, 32), and none of the earlier frames.
    EXPECT_EQ(renderer->focusBaseImage().extent(), frames[2]);
    EXPECT_EQ(renderer->focusMergedImage().extent(), frames[2]);

    // The tile holds the base layer's pixels where it lies.
    const Pixels tile = render(renderer->focusBaseImage(), Rect(8, 6, 40, 32));
    // Both renders read the same rectangle, so pixel (10, 10) is image point (18, 16) in each, and
    // their red values must agree within 1e-4.
    const Pixels base = render(renderer->baseLayer(), Rect(8, 6, 40, 32));
    ASSERT_FALSE(tile.isNull());
    EXPECT_NEAR(tile.at(10, 10)[0], base.at(10, 10)[0], 1e-4);

    // Discarding the focus frame takes readiness back to false.
    renderer->discardFocusFrame();
    EXPECT_FALSE(renderer->focusedImageReady());
}

// A request at scale 2 is expected to give full-resolution pixels, so the merged tile agrees with
// the merged cache at the same point.
TEST_F(FocusTest, TilesAreNeverRenderedAboveFullResolution) {
    prepareDevelopMode();
    // Scale 2 renders at full resolution; scale 0.25 at a quarter, shown over the whole frame.
    renderer->requestFocusFrameUpdate(Rect(8, 8, 40, 32), 2.0);
    ASSERT_TRUE(vorla::test::spinUntil([&] { return notifications == 1; }, 30000));
    const Pixels sharp = render(renderer->focusMergedImage(), Rect(8, 8, 40, 32));
    const Pixels merged = render(renderer->mergedCache(), Rect(8, 8, 40, 32));
    ASSERT_FALSE(sharp.isNull());
    EXPECT_NEAR(sharp.at(5, 7)[1], merged.at(5, 7)[1], 1e-4);

    // The second request raises the count to 2; at 0.25 the tile still spans the full frame in
    // image coordinates.
    renderer->requestFocusFrameUpdate(Rect(8, 8, 40, 32), 0.25);
    ASSERT_TRUE(vorla::test::spinUntil([&] { return notifications == 2; }, 30000));
    EXPECT_EQ(renderer->focusMergedImage().extent(), Rect(8, 8, 40, 32));
}

// Compares the develop done at the tile scale against the full-size develop output passed through
// postprocessedImageFromImage, at scales 0.5 and 1, with shadows and highlights set so the develop
// has work to do.
TEST_F(FocusTest, FocusedPreviewIsDevelopedAtTheTileScaleWithTheSameResult) {
    prepareDevelopMode();
    renderer->setShadows(0.7);
    renderer->setHighlights(0.3);
    const Rect frame(8, 8, 48, 32);
    int expected = 0;
    // expected holds the notifications seen so far; each scale waits for exactly one more.
    for (const double scale : {0.5, 1.0}) {
        renderer->requestFocusFrameUpdate(frame, scale);
        ASSERT_TRUE(vorla::test::spinUntil([&] { return notifications == expected + 1; }, 30000)) << scale;
        ++expected;
        ASSERT_TRUE(renderer->focusedImageReady());
        const CIImage developed = renderer->loresDevelopedImage();
        ASSERT_FALSE(developed.isNull());
        EXPECT_EQ(developed.extent(), renderer->loresDevelopFilter()->outputImage().extent()) << scale;
        // The same develop over full-size coordinates, as the focused preview was made before.
        const CIImage fullSizeRoad = renderer->postprocessedImageFromImage(renderer->loresDevelopFilter()->outputImage());
        // Both seen at the tile scale over the focus frame, as the display shows them.
        const auto atScale = [&](const CIImage& image) {
            // The image and the read rectangle are scaled by the same factor, so at 0.5 the 48×32
            // frame at (8, 8) is read as 24×16 pixels at (4, 4).
            return render(image.imageByApplyingTransform(vorla::AffineTransform::scale(scale, scale)),
                          Rect(frame.origin.x * scale, frame.origin.y * scale, frame.size.width * scale,
                               frame.size.height * scale));
        };
        const Pixels now = atScale(developed), before = atScale(fullSizeRoad);
        ASSERT_FALSE(now.isNull());
        ASSERT_EQ(now.width, before.width);
        // The one-pixel border is skipped; over the inner pixels and all four channels the largest
        // difference must stay below 2e-3.
        double worst = 0;
        for (int y = 1; y < now.height - 1; ++y)
            for (int x = 1; x < now.width - 1; ++x)
                for (int c = 0; c < 4; ++c) worst = std::max(worst, double(std::abs(now.at(x, y)[c] - before.at(x, y)[c])));
        EXPECT_LT(worst, 2e-3) << "scale " << scale;
    }
}

// Without prepareBaseImage, a request is still answered with a notification, but no tile becomes
// ready.
TEST_F(FocusTest, BeforeTheBasePreparationTheTilesAreNullButAnnounced) {
    addBracket(32, 24);
    token =
        document->notificationCenter()->addObserver(VORendererFocusedImageAvailableNotification, nullptr,
                                                    [this](const vorla::Notification&) { ++notifications; });
    // This observer, unlike the one in prepareDevelopMode, does not check the notification's
    // object.
    renderer->requestFocusFrameUpdate(Rect(0, 0, 16, 16), 1.0);
    ASSERT_TRUE(vorla::test::spinUntil([&] { return notifications == 1; }, 30000));
    EXPECT_FALSE(renderer->focusedImageReady());
}

// The request is still pending when prepareForDeallocation runs; the fixture's TearDown later
// calls prepareForDeallocation again on the same renderer.
TEST_F(FocusTest, TeardownWithAPendingRequestReturnsPromptlyAndRendersNothing) {
    prepareDevelopMode();
    renderer->requestFocusFrameUpdate(Rect(0, 0, 32, 32), 1.0);
    renderer->prepareForDeallocation();
    // The delayed render must not fire after teardown (nor bring the rendering thread back).
    vorla::test::spinFor(700);
    EXPECT_EQ(notifications, 0);
    // After 700 ms no notification may have been posted and the renderer must report no software
    // context thread.
    EXPECT_FALSE(renderer->hasSoftwareContextThread());
}

class HistogramTest : public PipelineFixture {
protected:
    // Makes the image the preview merge's only (RAW) input and measures the merge's histogram.
    void measureMerge(const CIImage& image) {
        // The single input is flagged as RAW and its extent is the image's own; the second list
        // passed to setStageInputs is empty.
        VOMerger::StageInput input;
        input.image = image;
        input.isRaw = true;
        input.extent = image.extent();
        renderer->loresMerger()->setStageInputs({input}, {});
        // Runs after the inputs are set, so the histogram measures this merge.
        renderer->updateHdrHistogramFromMainThread();
    }
};

TEST_F(HistogramTest, EVStatisticsOfAUniformMergeAreItsEV) {
    // A merge whose luminance is 2^-3 everywhere: all three statistics are -3 within one bin.
    const float v = 0.125f;
    // 0.125 is 2^-3, so a uniform merge puts every pixel at EV -3; statistics 0 to 2 must each lie
    // within 0.1 of it.
    const CIImage uniform = linearImage(48, 32, [v](int, int) { return RGBA{v, v, v, 1}; });
    measureMerge(uniform);
    ASSERT_TRUE(renderer->hdrHistogram());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(renderer->hdrEVStatistic(i), -3.0, 0.1) << i;
}

TEST_F(HistogramTest, EVStatisticsFollowTheBrightnessOfTheMerge) {
    // Half the pixels at 2^-6, half at 2^0: the 5 % point sits on the dark half, the 95 % point on
    // the bright one.
    const CIImage split = linearImage(40, 20, [](int x, int) {
        // The 20 left columns of 40 hold 1/64 (EV -6) and the rest hold 1 (EV 0), an exact half
        // split.
        const float v = x < 20 ? 1.0f / 64 : 1.0f;
        return RGBA{v, v, v, 1};
    });
    measureMerge(split);
    // Statistic 0 lands on the dark half and statistic 2 on the bright half, each within 0.15 EV.
    EXPECT_NEAR(renderer->hdrEVStatistic(0), -6.0, 0.15);
    EXPECT_NEAR(renderer->hdrEVStatistic(2), 0.0, 0.15);
}

class ComparisonTest : public PipelineFixture {};

TEST_F(ComparisonTest, BakedRectMovesTheRectangleToTheOrigin) {
    // Pixel (x, y) holds (x / 256, y / 256, 0.5).
    const CIImage ramp = linearImage(200, 100, [](int x, int y) {
        return RGBA{x / 256.0f, y / 256.0f, 0.5f, 1};
    });
    // The 20×10 rectangle at (100, 50) comes back with its origin at (0, 0).
    const CIImage baked = renderer->bakedRect(Rect(100, 50, 20, 10), ramp);
    ASSERT_FALSE(baked.isNull());
    EXPECT_EQ(baked.extent(), Rect(0, 0, 20, 10));
    const Pixels p = render(baked);
    // Baked pixel (0, 0) is ramp pixel (100, 50), so red is 100/256 and green 50/256; baked (19,
    // 9) is ramp (119, 59).
    EXPECT_NEAR(p.at(0, 0)[0], 100 / 256.0f, 1e-5);
    EXPECT_NEAR(p.at(0, 0)[1], 50 / 256.0f, 1e-5);
    EXPECT_NEAR(p.at(19, 9)[0], 119 / 256.0f, 1e-5);

    // A rectangle reaching beyond the image keeps its size and origin; outside it holds no colour
    // (the float bake reads as opaque).
    const CIImage edge = renderer->bakedRect(Rect(190, 90, 20, 20), ramp);
    // The ramp is 200×100, so of the 20×20 rectangle at (190, 90) only its 10×10 lower-left corner
    // lies on the image; baked (9, 9) is ramp (199, 99).
    ASSERT_FALSE(edge.isNull());
    EXPECT_EQ(edge.extent(), Rect(0, 0, 20, 20));
    const Pixels q = render(edge);
    EXPECT_NEAR(q.at(0, 0)[0], 190 / 256.0f, 1e-5);
    EXPECT_NEAR(q.at(9, 9)[1], 99 / 256.0f, 1e-5);
    // Baked (15, 15) falls outside the ramp, where red and green must read zero.
    EXPECT_NEAR(q.at(15, 15)[0], 0.0f, 1e-6);
    EXPECT_NEAR(q.at(15, 15)[1], 0.0f, 1e-6);

    // A zero-width rectangle, or a null source image, gives a null result.
    EXPECT_TRUE(renderer->bakedRect(Rect(0, 0, 0, 10), ramp).isNull());
    EXPECT_TRUE(renderer->bakedRect(Rect(0, 0, 10, 10), CIImage()).isNull());
}

TEST_F(ComparisonTest, ComparisonImagesNeedAFocusImage) {
    addBracket(32, 24);
    // With focus index -1 both comparison images are null; with index 1 the overlay takes the
    // reference image's hires extent.
    renderer->setFocusImageIndex(-1);
    EXPECT_TRUE(renderer->localComparisonImageForPointIndex(0).isNull());
    EXPECT_TRUE(renderer->activeComparisonImage().isNull());

    renderer->setFocusImageIndex(1);
    const CIImage overlay = renderer->localComparisonImageForPointIndex(0);
    ASSERT_FALSE(overlay.isNull());
    EXPECT_EQ(overlay.extent(), matcher->referenceImage()->hiresExtent());
    EXPECT_FALSE(renderer->activeComparisonImage().isNull());
}

// Three uniform exposures of 0.3, 0.6 and 0.9 at EV 10 have an equal-weight mean of 0.6.
TEST_F(ComparisonTest, TheMeanWeighsEveryImageEqually) {
    VOMatcher::ImageList images;
    const float values[3] = {0.3f, 0.6f, 0.9f};
    for (int i = 0; i < 3; ++i) {
        auto image = makeUniformExposure(QString(QChar('A' + i)), 16, 12, values[i], 10);
        ASSERT_TRUE(image);
        images.push_back(image);
    }
    matcher->setImages(images);

    // Through the provider with constant images, and through the images themselves.
    const CIImage constantMean = renderer->meanImageWithImageProvider([&](qint64 i) {
        return linearImage(16, 12, [&](int, int) { return RGBA{values[i], values[i], values[i], 1}; });
    });
    const Pixels a = render(constantMean);
    ASSERT_FALSE(a.isNull());
    EXPECT_NEAR(a.at(4, 4)[0], 0.6f, 1e-4);

    // The hires and lores means are both read over the 16×12 image and checked within 2e-3, looser
    // than the 1e-4 of the constant provider.
    for (bool hires : {true, false}) {
        const Pixels b = render(renderer->meanImageHires(hires), Rect(0, 0, 16, 12));
        ASSERT_FALSE(b.isNull()) << hires;
        EXPECT_NEAR(b.at(8, 6)[1], 0.6f, 2e-3) << hires;
    }
    // The local mean for point 0 is checked in the blue channel, also at 0.6.
    const Pixels c = render(renderer->localMeanImageForPointIndex(0, true), Rect(0, 0, 16, 12));
    ASSERT_FALSE(c.isNull());
    EXPECT_NEAR(c.at(8, 6)[2], 0.6f, 2e-3);
}

TEST_F(ComparisonTest, MeansAndPreviewOutputsAreNullWithoutImages) {
    // With no images set, the means and the preview outputs are null.
    EXPECT_TRUE(renderer->meanImageHires(true).isNull());
    EXPECT_TRUE(renderer->localMeanImageForPointIndex(0, false).isNull());
    EXPECT_TRUE(renderer->loresHdrOutput().isNull());
    EXPECT_TRUE(renderer->loresMixedWarpedImage().isNull());

    auto image = makeUniformExposure(QStringLiteral("A"), 16, 12, 0.5f, 10);
    ASSERT_TRUE(image);
    matcher->setImages({image});
    // With one image, the lores HDR output is not null and takes that image's lores extent.
    const CIImage single = renderer->loresHdrOutput();
    ASSERT_FALSE(single.isNull());
    EXPECT_EQ(single.extent(), image->loresImage().extent());
}
