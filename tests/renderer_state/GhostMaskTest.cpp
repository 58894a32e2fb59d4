// Ghost masks: channel layout of the half-size bitmaps, the repaint rule, and the mask images.
#include "RendererFixture.h"

#include "VOGhostZone.h"

#include "platform/image/CIContext.h"

#include <thread>

using renderer_test::RendererFixture;

namespace {

// Full-size images are 64 x 48, so the bitmaps are 32 x 24.
class GhostMaskTest : public RendererFixture {
protected:
    // A zone over the full-size rectangle (x, y, w, h), y up, excluding the given images.
    std::shared_ptr<VOGhostZone> addZone(double x, double y, double w, double h, std::set<qint64> excluded) {
        // The rectangle is in full-size units with y up; the tests below expect the renderer to
        // map it onto the half-size bitmap with row 0 at the top.
        QPainterPath path;
        path.addRect(x, y, w, h);
        renderer->addGhostZoneWithBezierPath(path);
        // The new zone is taken from the back of the list, so this relies on
        // addGhostZoneWithBezierPath appending it.
        auto zone = renderer->ghostZones().back();
        zone->setExcludedImageIndexes(excluded);
        return zone;
    }

    // Channel c (0 red, 1 green, 2 blue, 3 alpha) of the bitmap pixel at column x and row y (row 0 on top).
    int channel(qint64 imageIndex, int x, int y, int c) {
        // Converting to RGBA8888 fixes the byte order to red, green, blue, alpha whatever the
        // bitmap's own format, so byte 4 * x + c is channel c. The bitmap is fetched again on each
        // call, so a read after a repaint sees the new pixels.
        const QImage bitmap = renderer->ghostMaskRep(imageIndex).convertToFormat(QImage::Format_RGBA8888);
        return bitmap.constScanLine(y)[4 * x + c];
    }

    // Value of a mask image at a full-size point (y up), red channel.
    float maskValue(const vorla::CIImage& mask, double x, double y) {
        // The context is made on first use and kept; when none can be made the helper returns -1,
        // which the tests take as a reason to skip value checks.
        if (!context) context = vorla::CIContext::context();
        if (!context) return -1;
        // Starting at -1 lets a pixel that was never written stand apart from a real black.
        float pixel[4] = {-1, -1, -1, -1};
        // A 1 x 1 rectangle at the point is rendered as floats in linear RGB, so white and black
        // come back as 1 and 0 with no gamma curve.
        EXPECT_TRUE(context->render(mask, pixel, sizeof pixel, vorla::Rect(x, y, 1, 1), vorla::kCIFormatRGBAf,
                                    vorla::ColorSpace::genericLinearRGB()));
        EXPECT_FLOAT_EQ(pixel[3], 1.0f);
        return pixel[0];
    }

    std::shared_ptr<vorla::CIContext> context;
};

// Ghost zones are off by default, so the excluding zone must have no effect: one infinite black
// mask per image and no bitmap painted.
TEST_F(GhostMaskTest, WithGhostZonesOffEveryMaskIsOpaqueBlackAndNoBitmapExists) {
    addImages(2);
    addZone(0, 0, 32, 48, {1});
    renderer->prepareGhostMasks();
    const QList<vorla::CIImage> masks = renderer->ghostMasks();
    ASSERT_EQ(masks.size(), 2);
    EXPECT_EQ(renderer->ghostMaskBitmapCount(), 0);
    for (const auto& mask : masks) {
        EXPECT_TRUE(mask.extent().isInfinite());
        const float v = maskValue(mask, 10, 10);
        // A negative value means no context was available, so only the extent is checked then.
        if (v >= 0) {
            EXPECT_FLOAT_EQ(v, 0.0f);
        }
    }
}

// Images take the channels of a shared bitmap in turn, so image 0 is red and image 1 green of the
// single bitmap.
TEST_F(GhostMaskTest, AZoneExcludingImageOnePaintsGreenInsideItsHalfSizeOutlineOnly) {
    addImages(2);
    renderer->setUsesGhostZones(true);
    // The left half, lower half of the picture (y up): bitmap columns 0..15, rows 12..23.
    addZone(0, 0, 32, 24, {1});
    renderer->prepareGhostMasks();
    ASSERT_EQ(renderer->ghostMaskBitmapCount(), 1);
    const QImage bitmap = renderer->ghostMaskRep(1);
    EXPECT_EQ(bitmap.size(), QSize(32, 24));
    // (2, 20) and (14, 13) lie inside columns 0..15 and rows 12..23; (2, 3) is above row 12, (20,
    // 20) right of column 15 and (30, 2) in the opposite corner.
    struct Probe {
        int x, y, green;
    } probes[] = {{2, 20, 255}, {14, 13, 255}, {2, 3, 0}, {20, 20, 0}, {30, 2, 0}};
    for (const Probe& p : probes)
        EXPECT_EQ(channel(1, p.x, p.y, 1), p.green) << p.x << "," << p.y;
    // No zone excludes image 0, so red stays 0 everywhere, and blue, unused with two images, stays
    // 0 too.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(channel(0, x, y, 0), 0) << "red (image 0) stays black";
            ASSERT_EQ(channel(0, x, y, 2), 0) << "blue stays black";
            ASSERT_EQ(channel(0, x, y, 3), 255) << "alpha is opaque";
        }

    // A softness of 0 gives hard edges, so points well inside or outside the zone read exactly 1
    // or 0.
    renderer->setGhostMaskSoftness(0);
    // Full-size point (8, 8), y up, is inside the zone; (50, 40) is outside it.
    const float inside = maskValue(renderer->ghostMaskForImageAtIndex(1), 8, 8);
    if (inside < 0) GTEST_SKIP() << "no engine context on this machine";
    EXPECT_NEAR(inside, 1.0f, 1e-3f) << "image 1 is white inside";
    EXPECT_NEAR(maskValue(renderer->ghostMaskForImageAtIndex(1), 50, 40), 0.0f, 1e-3f);
    EXPECT_NEAR(maskValue(renderer->ghostMaskForImageAtIndex(0), 8, 8), 0.0f, 1e-3f) << "image 0 is black";
}

// Image i paints bitmap i / 3, channel i % 3 (red, green, blue): seven images need three bitmaps,
// image 6 is red of the third, image 4 green and image 5 blue of the second, and image 3, excluded
// by no zone, leaves red of the second black.
TEST_F(GhostMaskTest, SevenImagesUseThreeBitmapsAndImageSixPaintsRedOfTheThird) {
    addImages(7);
    renderer->setUsesGhostZones(true);
    addZone(0, 0, 64, 48, {6, 4});
    renderer->prepareGhostMasks();
    ASSERT_EQ(renderer->ghostMaskBitmapCount(), 3);
    QColor color;
    const QImage third = renderer->ghostMaskRep(6, &color);
    EXPECT_EQ(color, QColor(255, 0, 0, 255));
    EXPECT_EQ(channel(6, 5, 5, 0), 255);
    EXPECT_EQ(channel(6, 5, 5, 1), 0);
    EXPECT_EQ(channel(4, 5, 5, 1), 255) << "image 4: green of bitmap 1";
    EXPECT_EQ(channel(3, 5, 5, 0), 0);
    EXPECT_EQ(channel(5, 5, 5, 2), 0);
    renderer->ghostMaskRep(5, &color);
    EXPECT_EQ(color, QColor(0, 0, 255, 255));
}

// Both zones exclude image 2, blue of the first bitmap. The full-size overlap x 20..40 is columns
// 10..19, so column 15 is painted twice and must still read 255; column 5 lies under the first
// zone only.
TEST_F(GhostMaskTest, OverlappingZonesSaturateAndLeaveTheOtherChannelsAlone) {
    addImages(3);
    renderer->setUsesGhostZones(true);
    addZone(0, 0, 40, 48, {2});
    addZone(20, 0, 44, 48, {2});
    renderer->prepareGhostMasks();
    EXPECT_EQ(channel(2, 15, 10, 2), 255) << "overlap";
    EXPECT_EQ(channel(2, 5, 10, 2), 255);
    EXPECT_EQ(channel(2, 15, 10, 0), 0);
    EXPECT_EQ(channel(2, 15, 10, 1), 0);
}

TEST_F(GhostMaskTest, SelfIntersectingPathsFillByTheNonZeroRule) {
    addImages(1);
    renderer->setUsesGhostZones(true);
    // Two overlapping squares drawn in the same direction: their overlap is inside under non-zero
    // (it would be a hole under even-odd).
    QPainterPath path;
    path.addRect(0, 0, 40, 40);
    path.addRect(20, 0, 40, 40);
    // The path asks for odd-even filling; the expectations show the renderer fills by non-zero
    // whatever the path's own rule.
    path.setFillRule(Qt::OddEvenFill);
    renderer->addGhostZoneWithBezierPath(path);
    renderer->ghostZones().back()->setImageIncluded(0, false);
    renderer->prepareGhostMasks();
    // Column 15 is full-size x 30..32, inside both squares.
    EXPECT_EQ(channel(0, 15, 18, 0), 255) << "overlap of the two squares";
    EXPECT_EQ(channel(0, 5, 18, 0), 255);
}

// The repaint counter counts bitmap repaints, so each step shows whether a change repainted the
// bitmaps.
TEST_F(GhostMaskTest, MasksAreRepaintedOnlyWhenSomethingChanged) {
    addImages(2);
    renderer->setUsesGhostZones(true);
    auto zone = addZone(0, 0, 32, 24, {1});
    renderer->prepareGhostMasks();
    const quint64 painted = renderer->ghostMaskRepaintCount();
    renderer->prepareGhostMasks();
    renderer->ghostMasks();
    EXPECT_EQ(renderer->ghostMaskRepaintCount(), painted) << "nothing changed";

    renderer->setGhostMaskSoftness(0.9f);
    renderer->prepareGhostMasks();
    EXPECT_EQ(renderer->ghostMaskRepaintCount(), painted) << "the softness is applied to mask images only";

    // Including image 1 leaves no zone excluding it, so the next preparation repaints once and
    // clears its green channel.
    zone->setImageIncluded(1, true);
    renderer->prepareGhostMasks();
    EXPECT_EQ(renderer->ghostMaskRepaintCount(), painted + 1);
    EXPECT_EQ(channel(1, 2, 20, 1), 0) << "the last zone excluding image 1 no longer does";

    // Another render size (other images) repaints at the new size.
    document.setHiresRenderSize(vorla::Size(128, 96));
    // At 128 x 96 the bitmap is 64 x 48 and the zone, unchanged in full-size units, covers columns
    // 0..15 and rows 36..47, so (10, 40) is inside.
    zone->setImageIncluded(1, false);
    renderer->prepareGhostMasks();
    EXPECT_EQ(renderer->ghostMaskRep(1).size(), QSize(64, 48));
    EXPECT_EQ(channel(1, 10, 40, 1), 255);
}

TEST_F(GhostMaskTest, RemovingTheLastExcludingZoneLeavesTheChannelBlack) {
    addImages(2);
    renderer->setUsesGhostZones(true);
    addZone(0, 0, 64, 48, {0});
    renderer->prepareGhostMasks();
    EXPECT_EQ(channel(0, 10, 10, 0), 255);
    // With no zone left, preparation must still repaint so that red returns to 0.
    renderer->removeGhostZonesAtIndexes({0});
    renderer->prepareGhostMasks();
    EXPECT_EQ(channel(0, 10, 10, 0), 0);
}

// The reader prepares and reads while the main thread keeps marking the masks dirty and preparing;
// each read must see a whole 32 x 24 bitmap.
TEST_F(GhostMaskTest, ConcurrentPreparationsAndReadsAreSerialised) {
    addImages(3);
    renderer->setUsesGhostZones(true);
    auto zone = addZone(0, 0, 32, 48, {0, 1, 2});
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            renderer->prepareGhostMasks();
            const QImage bitmap = renderer->ghostMaskRep(1);
            ASSERT_EQ(bitmap.size(), QSize(32, 24));
        }
    });
    for (int i = 0; i < 200; ++i) {
        renderer->setGhostMasksNeedUpdate(true);
        renderer->prepareGhostMasks();
    }
    stop = true;
    reader.join();
    // The zone covers full-size x 0..32, columns 0..15: column 5 of image 1's green is painted,
    // column 25 is not.
    EXPECT_EQ(channel(1, 5, 5, 1), 255);
    EXPECT_EQ(channel(1, 25, 5, 1), 0);
}

} // namespace

TEST_F(GhostMaskTest, APressFindsTheZoneUnderItAndAStrokeBecomesAZoneOnlyWhenLongEnough) {
    // A stroke of n points after its start, going round (10, 10)-(30, 30) and crossing itself once.
    const auto stroke = [](int points) {
        QPainterPath path;
        path.moveTo(10, 10);
        const QPointF corners[] = {{30, 10}, {30, 30}, {10, 30}, {20, 5}, {25, 35}, {12, 12}, {28, 28}};
        for (int k = 0; k < points; ++k)
            path.lineTo(corners[k % 7]);
        return path;
    };
    // The expected results put the limit between five and six points; the two refused strokes add
    // no zone, so the six-point stroke becomes zone 0.
    const struct {
        const char* name;
        int points;
        bool added;
    } cases[] = {{"no line drawn", 0, false}, {"five points: too short", 5, false}, {"six points", 6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = renderer->ghostZones().size();
        // Zone 0 is selected first so the test sees that a refused stroke clears the selection and
        // an accepted one selects only the new zone.
        renderer->setSelectedGhostZoneIndexes({0});
        EXPECT_EQ(renderer->addGhostZoneFromStroke(stroke(c.points), c.points), c.added);
        EXPECT_EQ(renderer->ghostZones().size(), before + (c.added ? 1 : 0));
        const VOIndexSet selected = renderer->selectedGhostZoneIndexes();
        EXPECT_EQ(selected, c.added ? VOIndexSet{qint64(before)} : VOIndexSet{}) << "the new zone, or none";
    }
    // A count of 10 with an empty path is still refused, so the count alone does not decide.
    EXPECT_EQ(renderer->addGhostZoneFromStroke(QPainterPath(), 10), false) << "an empty stroke";

    addZone(40, 30, 10, 10, {});
    // Zone 0 is the six-point stroke around (10, 10)-(30, 30), zone 1 the square at (40, 30); (60,
    // 5) lies in neither, giving -1.
    EXPECT_EQ(renderer->indexOfGhostZoneAtPoint({20, 20}), 0);
    EXPECT_EQ(renderer->indexOfGhostZoneAtPoint({45, 35}), 1);
    EXPECT_EQ(renderer->indexOfGhostZoneAtPoint({60, 5}), -1);
    EXPECT_TRUE(renderer->ghostZones()[0]->containsPoint({20, 20}));
    EXPECT_FALSE(renderer->ghostZones()[0]->containsPoint({45, 35}));
}
