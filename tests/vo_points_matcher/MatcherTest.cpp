// The matcher: order, names and reference image of a bracket, exposure differences and
// estimates, points, landmarks and homographies, deviations, descriptions, and its archive.
#include "../vo_auto_align/MatcherFixture.h"
#include "../vo_auto_align/SyntheticBracket.h"

#include "VOImage.h"
#include "VOMatcher.h"
#include "VONotifications.h"
#include "VOTestDocument.h"
#include "tests/support/ExposureFiles.h"
#include "tests/support/LogCapture.h"

#include "platform/core/Exception.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Size of every synthetic image in pixels. placePoints and worstCornerError divide or multiply by
// these to move between normalized point coordinates and pixels, so the pixel cases below keep
// their meaning if these change, but their normalized positions shift.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Builds flat grey images and reads back the order the matcher keeps them in; matcher and document
// come from vo_test::MatcherFixture.
class MatcherTest : public vo_test::MatcherFixture {
protected:
    // A flat image whose source name is its level.
    std::shared_ptr<VOImage> flat(int level) {
        // RGB888 with the same level in all three channels, so level is meant to lie in 0..255 and
        // the image's brightness is that level everywhere.
        QImage pixels(kWidth, kHeight, QImage::Format_RGB888);
        pixels.fill(QColor(level, level, level));
        // The decimal level becomes the source name, e.g. flat(220) is named "220", so the tests
        // can check the matcher's ordering as a list of strings.
        return imageFromQImage(pixels, QString::number(level));
    }

    // Keeps the order of levels as given; the matcher reorders on adding, which is why the tests
    // compare against the sorted order.
    VOMatcher::ImageList flats(const std::vector<int>& levels) {
        VOMatcher::ImageList images;
        for (int level : levels)
            images.push_back(flat(level));
        return images;
    }

    // Names are read in the matcher's current order, not the order the images were added.
    QStringList sourceNames() const {
        QStringList names;
        for (const auto& image : matcher->images())
            names << image->sourceName();
        return names;
    }

    // Channel names are letters by position, and the reference image's letter carries a trailing
    // U+2022 bullet, as the ordering test checks.
    QStringList channelNames() const {
        QStringList names;
        for (const auto& image : matcher->images())
            names << image->channelName();
        return names;
    }
};

// The copy reaches every image, including one set to a different value beforehand.
TEST_F(MatcherTest, TheColourTemperatureOfOneImageGoesToAllOthers) {
    matcher->addImages(flats({60, 220, 140}));
    // Added as 60, 220, 140 but sorted brightest first, so index 1 is the image named "140", the
    // middle one.
    const std::shared_ptr<VOImage> source = matcher->imageAt(1);
    matcher->imageAt(0)->setColorTemperature(3000);
    source->setColorTemperature(4200);
    matcher->applyColorTemperatureToAll(source);
    for (const auto& image : matcher->images())
        EXPECT_DOUBLE_EQ(image->colorTemperature(), 4200.0) << image->sourceName().toStdString();
    matcher->applyColorTemperatureToAll(nullptr); // no source: nothing changes
    EXPECT_DOUBLE_EQ(matcher->imageAt(2)->colorTemperature(), 4200.0);
}

TEST_F(MatcherTest, APointPlacedByHandIsValidInEveryImageAndSelected) {
    matcher->addImages(flats({60, 220, 140}));
    // Takes normalized coordinates and returns the new point, or null when it is refused.
    const auto point = matcher->addReferencePointValidInAllImages(0.25, 0.75);
    ASSERT_TRUE(point);
    EXPECT_EQ(matcher->pointCount(), 1);
    EXPECT_EQ(matcher->referencePoints().back(), point);
    // The new point becomes the only selection; it is index 0 because it is the first point.
    EXPECT_EQ(matcher->selectedPointIndexes(), (std::set<qint64>{0}));
    for (qint32 k = 0; k < qint32(matcher->imageCount()); ++k) EXPECT_TRUE(point->isStackValid(k)) << k;
    // NaN for x makes the call return null and leaves the list as it was.
    EXPECT_FALSE(matcher->addReferencePointValidInAllImages(std::nan(""), 0.5));
    EXPECT_EQ(matcher->pointCount(), 1) << "a point that is not finite is not added";
}

TEST_F(MatcherTest, BrightestFirstWithTheMiddleImageAsReference) {
    matcher->addImages(flats({60, 220, 140}));
    // Sorting is by brightness, descending, whatever the order of the input list.
    EXPECT_EQ(sourceNames(), QStringList({"220", "140", "60"}));
    // With three images the reference index is (3 - 1) / 2 = 1, so B gets the bullet.
    EXPECT_EQ(channelNames(), QStringList({"A", QStringLiteral("B\u2022"), "C"}));
    EXPECT_EQ(matcher->referenceImageIndex(), 1);
    EXPECT_EQ(matcher->referenceImage(), matcher->images()[1]);
    // With only three images imageD gives null.
    EXPECT_EQ(matcher->imageD(), nullptr);

    // The reference index is (count - 1) / 2 as images come and go; names follow.
    const qint64 expected[] = {0, 0, 1, 1, 2, 2, 3};
    // Clearing the images also clears the document's selection once, which the document counts.
    matcher->removeAllImages(nullptr);
    EXPECT_EQ(document.clearSelectionCount(), 1);
    // Worked values of (count - 1) / 2: count 4 gives 1, count 5 gives 2, count 7 gives 3,
    // matching expected[count - 1].
    for (int count = 1; count <= 7; ++count) {
        // Levels run 220, 190, ... 40, each darker than those already added, so every new image
        // sorts to the end and earlier indexes stay put.
        matcher->addImage(flat(250 - 30 * count));
        EXPECT_EQ(matcher->referenceImageIndex(), expected[count - 1]) << count;
    }
    // Seven images put the reference at index 3, so the bullet is on D.
    EXPECT_EQ(channelNames(), QStringList({"A", "B", "C", QStringLiteral("D\u2022"), "E", "F", "G"}));
    // Six images remain, so the reference drops to (6 - 1) / 2 = 2 and letters are handed out
    // again from A, moving the bullet to C; the removal clears the selection a second time.
    matcher->removeObjectFromImagesAtIndex(0);
    EXPECT_EQ(matcher->referenceImageIndex(), 2);
    EXPECT_EQ(channelNames(), QStringList({"A", "B", QStringLiteral("C\u2022"), "D", "E", "F"}));
    EXPECT_EQ(document.clearSelectionCount(), 2);
}

TEST_F(MatcherTest, EveryChangeOfTheImageListDropsPointsAndUndo) {
    matcher->addImages(flats({200, 100}));
    matcher->addPoint(nullptr);
    // A do-nothing undo action only makes canUndo true, so the test can see that the insertion
    // clears the undo stack.
    document.undo().registerUndo([](vorla::UndoManager&) {});
    ASSERT_TRUE(document.undo().canUndo());
    const int changes = document.changeCount();

    // Level 150 inserted at index 1 lands between 200 and 100, so the requested index agrees with
    // brightness order here.
    matcher->insertObject(flat(150), 1);
    EXPECT_EQ(matcher->pointCount(), 0);
    EXPECT_FALSE(document.undo().canUndo());
    // Only one document change is counted for the insertion, even though points and undo were
    // dropped with it.
    EXPECT_EQ(document.changeCount(), changes + 1);
    EXPECT_EQ(sourceNames(), QStringList({"200", "150", "100"}));
    // Index 5 lies beyond the three images, and index 3 is one past the last image for removal;
    // both throw rather than clamp.
    EXPECT_THROW(matcher->insertObject(flat(10), 5), vorla::Exception);
    EXPECT_THROW(matcher->removeObjectFromImagesAtIndex(3), vorla::Exception);
}

TEST_F(MatcherTest, ExposureDifferencesFollowTheOrder) {
    matcher->addImages(flats({200, 120, 40}));
    // Overrides set on the brightest-first order: 10, 11.5 and 13.
    const double values[] = {10, 11.5, 13};
    for (int i = 0; i < 3; ++i)
        matcher->images()[size_t(i)]->setOverriddenExposure(values[i]);
    // deltaEV is read only after exposuresChanged, which recomputes it from the overridden values.
    matcher->exposuresChanged();
    // Each deltaEV is the difference to the previous image: 0 for the first, 11.5 - 10 = 1.5 and
    // 13 - 11.5 = 1.5.
    EXPECT_DOUBLE_EQ(matcher->images()[0]->deltaEV(), 0);
    EXPECT_DOUBLE_EQ(matcher->images()[1]->deltaEV(), 1.5);
    EXPECT_DOUBLE_EQ(matcher->images()[2]->deltaEV(), 1.5);
}

TEST_F(MatcherTest, EstimateWithoutPositiveSlopeStepsTwoStops) {
    // The darker image: 30% at a low level, the rest bright. The brighter one: 20% black, 10% nearly
    // white, the rest white: every level of the darker image meets black or highlights in the brighter
    // one, so no pair of quantiles gives a ratio. Dark levels up to the low level map onto black, then
    // jump to nearly white: the transfer function is convex near 0 and no colour component has a
    // positive slope there.
    QImage bright(kWidth, kHeight, QImage::Format_RGB888);
    // Bright image: columns 0..12 black (13/64, about 20%), columns 13..18 at 250 (6/64, about
    // 9%), the rest pure white.
    bright.fill(Qt::white);
    {
        QPainter painter(&bright);
        painter.fillRect(0, 0, 13, kHeight, Qt::black);
        painter.fillRect(13, 0, 6, kHeight, QColor(250, 250, 250));
    }
    // Dark image: columns 0..18 at 51 (19/64, about 30%), the rest at 230.
    QImage dark(kWidth, kHeight, QImage::Format_RGB888);
    dark.fill(QColor(230, 230, 230));
    // The temporary QPainter is destroyed at the end of the statement, which ends painting before
    // the image is used.
    QPainter(&dark).fillRect(0, 0, 19, kHeight, QColor(51, 51, 51));
    // Dark is given first; the assertion below shows the matcher put the bright image first.
    matcher->addImages({imageFromQImage(dark, "dark"), imageFromQImage(bright, "bright")});
    ASSERT_EQ(sourceNames(), QStringList({"bright", "dark"}));
    // The capture starts before the estimate so the step line it logs is recorded.
    vorla::test::LogCapture log(true);
    // The call returns false here, yet estimates are still stored: the brighter image keeps its
    // EXIF value as its estimate and the darker one is placed two stops above it.
    EXPECT_FALSE(matcher->estimateAndSetExposuresIfNeeded());
    const double first = matcher->images()[0]->exifExposure();
    EXPECT_DOUBLE_EQ(matcher->images()[0]->estimatedExposure(), first);
    EXPECT_DOUBLE_EQ(matcher->images()[1]->estimatedExposure(), first + 2.0);
    // The line names the image by its index, then gives the step.
    EXPECT_EQ(log.messages().filter(QStringLiteral("Estimated exposure delta for image 1: 2")).size(), 1)
        << log.messages().join('\n').toStdString();
}

// A bracket of ramps two stops apart, brightest first in the list, with EXIF exposure times given per
// image (0: no EXIF exposure).
class ExposureCheckTest : public MatcherTest {
protected:
    // Standard sRGB encoding: clamps linear light to 0..1, uses the linear segment below 0.0031308
    // and the 2.4 power curve above, then rounds to an 8-bit code.
    static int encode(double linear) {
        const double v = std::clamp(linear, 0.0, 1.0);
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        return int(std::lround(e * 255));
    }
    void makeBracket(const std::vector<double>& times) {
        VOMatcher::ImageList images;
        for (size_t i = 0; i < times.size(); ++i) {
            QImage ramp(kWidth, kHeight, QImage::Format_RGB888);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    // Linear value runs from 0.02 at pixel 0 to just under 1.0 at the last pixel
                    // in raster order, then divides by 2^(2i): frame1 is a quarter (two stops
                    // darker) and frame2 a sixteenth (four stops), e.g. pixel 0 is 0.02, 0.005 and
                    // 0.00125.
                    const int v = encode((0.02 + 0.98 * (x + kWidth * y) / double(kWidth * kHeight)) /
                                         std::exp2(2.0 * double(i)));
                    ramp.setPixel(x, y, qRgb(v, v, v));
                }
            auto image = imageFromQImage(ramp, QStringLiteral("frame%1").arg(i));
            // A time of 0 leaves the frame with no EXIF block; a positive time adds one with f/8
            // and ISO 100.
            if (times[i] > 0) {
                image->mergeProperties(
                    {{QStringLiteral("{Exif}"), vorla::test::exposureExif(times[i], 8.0, 100)}});
                // updateExifExposure reports whether the exposure could be read, and a failure is
                // recorded as missing EXIF.
                image->setMissingExif(!image->updateExifExposure());
                // Copying the EXIF exposure into the override makes exposureValue start from the
                // EXIF data, which the checks compare against.
                image->setOverriddenExposure(image->exifExposure());
            }
            images.push_back(image);
        }
        matcher->addImages(images);
        // frame0, the brightest ramp, must sort first so that index i in the list matches i in the
        // ramp formula.
        ASSERT_EQ(sourceNames().first(), QStringLiteral("frame0"));
    }
    // Exposure values in the matcher's order, used as before and after snapshots.
    std::vector<double> values() const {
        std::vector<double> v;
        for (const auto& image : matcher->images())
            v.push_back(image->exposureValue());
        return v;
    }
};

TEST_F(ExposureCheckTest, UnreliableExposureDataIsReplacedByEstimates) {
    // EV = log2(N^2 / t) = log2(64 * 250) = log2(16000), about 13.97, which is why the one-frame
    // case expects about 14.
    const double t = 1.0 / 250; // EV 14 at f/8, ISO 100
    struct Case {
        const char* what;
        std::vector<double> times;
        bool replaced;
        QStringList named;
    };
    // Every case except the first contradicts the pixels: no times at all, a gap in the EXIF, no
    // step between frames, longer times on darker frames, or a million-second frame.
    const Case cases[] = {
        {"sound EXIF", {t, t / 4, t / 16}, false, {}},
        {"no EXIF", {0, 0, 0}, true, {"frame0.png", "frame1.png", "frame2.png"}},
        {"one frame without EXIF", {t, 0, t / 16}, true, {"frame1.png"}},
        {"equal times", {t, t, t}, true, {"frame0.png", "frame1.png", "frame2.png"}},
        {"order reversed", {t / 16, t / 4, t}, true, {"frame0.png", "frame1.png", "frame2.png"}},
        {"absurd gap", {1e6, t / 4, t / 16}, true, {"frame0.png", "frame1.png", "frame2.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty matcher so the brackets don't accumulate.
        matcher->removeAllImages(nullptr);
        makeBracket(c.times);
        const std::vector<double> before = values();
        QString message;
        vorla::test::LogCapture log(true);
        // The return value says whether values were replaced, and message receives the text that
        // is also logged.
        EXPECT_EQ(matcher->estimateExposuresIfUnreliable(&message), c.replaced);
        const std::vector<double> after = values();
        if (!c.replaced) {
            EXPECT_TRUE(message.isEmpty());
            EXPECT_EQ(after, before);
            continue;
        }
        // Frames appear under their .png file names, joined with a comma and a space.
        EXPECT_EQ(message, QStringLiteral("exposure data missing or inconsistent for %1; using estimates")
                               .arg(c.named.join(", ")));
        EXPECT_EQ(log.messages().filter(message).size(), 1);
        // Each darker frame now has a higher value, by the estimated step, and deltaEV follows.
        const auto& images = matcher->images();
        for (size_t i = 1; i < after.size(); ++i) {
            // After replacement each darker frame sits more than half a stop above the previous
            // one, and its deltaEV equals that difference.
            EXPECT_GT(after[i] - after[i - 1], 0.5) << i;
            EXPECT_DOUBLE_EQ(matcher->images()[i]->deltaEV(), after[i] - after[i - 1]);
            // When all three frames are estimated, values differ exactly by the estimated steps,
            // which the two-stop ramps put near 2.
            if (c.named.size() == 3) {
                EXPECT_NEAR(after[i] - after[i - 1],
                            images[i]->estimatedExposure() - images[i - 1]->estimatedExposure(), 1e-9);
                // The pixels are two stops apart whatever the EXIF data says.
                EXPECT_NEAR(after[i] - after[i - 1], 2.0, 0.1) << i;
                // The verbose line of each estimate names the image by its index, then its step.
                const QRegularExpression line(
                    QStringLiteral("Estimated exposure delta for image %1: ([-0-9.e]+) from \\d+ quantiles").arg(i));
                const QStringList lines = log.messages().filter(line);
                ASSERT_EQ(lines.size(), 1) << i << log.messages().join('\n').toStdString();
                EXPECT_NEAR(line.match(lines.front()).captured(1).toDouble(),
                            images[i]->estimatedExposure() - images[i - 1]->estimatedExposure(), 1e-3);
            }
        }
        // A frame estimated among sound ones lands on their scale; sound frames keep their values.
        if (c.named.size() == 1) {
            EXPECT_NEAR(after[0], 14.0, 0.05);
            EXPECT_DOUBLE_EQ(after[0], before[0]);
            EXPECT_DOUBLE_EQ(after[2], before[2]);
            EXPECT_TRUE(images[1]->usesExposureEstimate());
            EXPECT_FALSE(images[0]->usesExposureEstimate());
        }
    }
}

// A photograph whose file could not be read gives no estimate and takes none: the next readable
// frame is estimated from the one before the gap, and the unreadable frame keeps its value.
TEST_F(ExposureCheckTest, AnUnreadableFrameIsLeftOutOfTheEstimates) {
    // No frame has EXIF, so every readable frame needs an estimate.
    makeBracket({0, 0, 0});
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A short header followed by 2000 zero bytes, which loadImageFromFile rejects, as asserted
        // below.
        file.write(QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(2000, '\0'));
    }
    auto unreadable = std::make_shared<VOImage>(QStringLiteral("B"));
    ASSERT_FALSE(unreadable->loadImageFromFile(cut));
    // Borrows frame0's geometry so the unreadable image fits the bracket, and its override of 3.0
    // is the value it should keep.
    unreadable->takeGeometryFrom(*matcher->images()[0]);
    unreadable->setOverriddenExposure(3.0);
    VOMatcher::ImageList images = matcher->images();
    images[1] = unreadable;
    // restoreImages keeps the list order given, so the unreadable image stays at index 1 between
    // the readable frames.
    matcher->restoreImages(images);

    QString message;
    vorla::test::LogCapture log(true);
    EXPECT_TRUE(matcher->estimateExposuresIfUnreliable(&message));
    // Only the two readable frames are named; the unreadable one is neither estimated nor listed.
    EXPECT_EQ(message, QStringLiteral("exposure data missing or inconsistent for frame0.png, frame2.png; using estimates"));
    const std::vector<double> after = values();
    // Frames 0 and 2 are four stops apart.
    EXPECT_NEAR(after[2] - after[0], 4.0, 0.15);
    EXPECT_DOUBLE_EQ(after[1], 3.0);
    EXPECT_FALSE(unreadable->usesExposureEstimate());
}

// The histogram the estimate compares is kept between estimates, and made again once the white
// balance or the input filters change (a stale one would estimate from the old colours).
TEST_F(ExposureCheckTest, TheEstimatesHistogramFollowsTheInputFilters) {
    makeBracket({0, 0});
    const auto image = matcher->images()[1];
    // Cached histograms are compared by pointer: the same pointer means the cache was reused, a
    // new one means it was rebuilt.
    const auto kept = image->tonalCumulatedHistogram();
    ASSERT_TRUE(kept);
    EXPECT_EQ(image->tonalCumulatedHistogram(), kept);
    // A new colour temperature makes the next call build a new histogram, which is then cached in
    // its turn.
    image->setColorTemperature(3500);
    const auto warmer = image->tonalCumulatedHistogram();
    EXPECT_NE(warmer, kept);
    EXPECT_EQ(image->tonalCumulatedHistogram(), warmer);
    // Resetting the input filters also discards the cached histogram.
    image->resetInputFilters();
    EXPECT_NE(image->tonalCumulatedHistogram(), warmer);
}

TEST_F(MatcherTest, AddingSelectingAndRemovingPoints) {
    matcher->addImages(flats({200, 100}));
    // Starts at a non-null address so the test can see the notification set it to null.
    int changed = 0;
    const void* changedObject = &changed;
    document.notificationCenter()->addObserver(VOPointsChangedNotification, nullptr,
                                               [&](const vorla::Notification& n) {
                                                   ++changed;
                                                   changedObject = n.object;
                                               });
    const int changes = document.changeCount();
    // The first added point sits at the centre; each next one is offset by +0.025 in x and -0.025
    // in y, e.g. the second at (0.525, 0.475).
    matcher->addPoint(nullptr);
    matcher->addPoint(nullptr);
    ASSERT_EQ(matcher->pointCount(), 2);
    EXPECT_EQ(matcher->referencePoints()[0]->pointForStack(1), vorla::Point(0.5, 0.5));
    EXPECT_NEAR(matcher->referencePoints()[1]->pointForStack(0).x, 0.525, 1e-12);
    EXPECT_NEAR(matcher->referencePoints()[1]->pointForStack(0).y, 0.475, 1e-12);
    EXPECT_EQ(matcher->selectedPoint(), matcher->referencePoints()[1]);
    EXPECT_EQ(matcher->referencePoints()[1]->changeDelegate(), matcher.get());
    EXPECT_TRUE(matcher->referencePoints()[1]->isStackValid(0) &&
                matcher->referencePoints()[1]->isStackValid(1));
    // Each addPoint counts as one document change, and the newest point becomes the selected one.
    EXPECT_EQ(document.changeCount(), changes + 2);
    // Pick name 28 with index 1 returns the second point; another first value, or index 2 with
    // only two points, gives null.
    EXPECT_EQ(matcher->childObjectWithPickName(28, 1), matcher->referencePoints()[1].get());
    EXPECT_EQ(matcher->childObjectWithPickName(27, 1), nullptr);
    EXPECT_EQ(matcher->childObjectWithPickName(28, 2), nullptr);

    for (int i = 2; i < 21; ++i)
        matcher->addPoint(nullptr);
    // The offsets repeat every 20 points, so point index 20 lands back on the centre.
    EXPECT_EQ(matcher->referencePoints()[20]->pointForStack(0), vorla::Point(0.5, 0.5)); // the 21st wraps

    try {
        // A point the matcher doesn't hold makes selectPoint throw an exception named "Does not
        // contain point".
        matcher->selectPoint(VOSmartPoint::smartPointWithCoords(0.5, 0.5, 2));
        ADD_FAILURE() << "a foreign point was selected";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Does not contain point"));
    }

    matcher->setSelectedPointIndexes({0, 3});
    EXPECT_EQ(matcher->selectedPoint(), nullptr); // more than one selected
    const auto second = matcher->referencePoints()[1];
    // Removing indexes 0 and 3 leaves 19 of the 21 points; the old second point moves to index 0
    // and becomes the selection, and one points-changed notification is posted with a null object.
    matcher->removeSelectedPoints(nullptr);
    EXPECT_EQ(matcher->pointCount(), 19);
    EXPECT_EQ(matcher->selectedPointIndexes(), std::set<qint64>({0}));
    EXPECT_EQ(matcher->referencePoints()[0], second);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(changedObject, nullptr);

    // Clearing the points empties the selection and posts the notification once more.
    matcher->removeAllPoints(nullptr);
    EXPECT_EQ(matcher->pointCount(), 0);
    EXPECT_TRUE(matcher->selectedPointIndexes().empty());
    EXPECT_EQ(changed, 2);
}

TEST_F(MatcherTest, ResetPointCopiesTheReferencePosition) {
    matcher->addImages(flats({200, 150, 100}));
    // The point starts at (0.3, 0.7) in every image; then its position in image 2 is moved.
    matcher->addReferencePoint(0.3, 0.7);
    auto point = matcher->referencePoints()[0];
    point->setPoint({0.35, 0.6}, 2);
    const void* moved = nullptr;
    document.notificationCenter()->addObserver(VOPointMovedNotification, nullptr,
                                               [&](const vorla::Notification& n) { moved = n.object; });
    // With three images the reference is index 1, so its position (0.3, 0.7) is copied into image
    // 2, and a moved notification carries the point.
    matcher->resetPointAtIndex(0, 2);
    EXPECT_EQ(point->pointForStack(2), vorla::Point(0.3, 0.7));
    EXPECT_EQ(moved, point.get());
    // Point index 1 doesn't exist with one point, and image 3 doesn't exist with three images, so
    // both calls throw.
    EXPECT_THROW(matcher->resetPointAtIndex(1, 0), vorla::Exception);
    EXPECT_THROW(matcher->resetPointAtIndex(0, 3), vorla::Exception);
}

// ---- landmarks and homographies

// Places points so that the reference image's positions are the image's positions mapped by the
// transform (full-size pixels, y up), for two images where image 0 is the reference.
void placePoints(VOMatcher& matcher, const std::vector<QPointF>& imagePixels, const QTransform& toReference) {
    // Existing points are cleared first so each case fits only its own set.
    matcher.removeAllPoints(nullptr);
    for (const QPointF& p : imagePixels) {
        matcher.addReferencePoint(0.5, 0.5);
        auto point = matcher.referencePoints().back();
        const QPointF r = toReference.map(p);
        point->setPoint({r.x() / kWidth, r.y() / kHeight}, 0);
        point->setPoint({p.x() / kWidth, p.y() / kHeight}, 1);
    }
    // Landmarks and homographies are recomputed after all positions are set, so the checks below
    // see the new points.
    matcher.updateLandmarksForStack(-1);
}

// Applies the image's row-major 3x3 homography with the projective divide to the four corners and
// one inside point, and returns the largest pixel distance from where the truth maps them.
double worstCornerError(const VOImage& image, const QTransform& truth) {
    const std::array<double, 9> h = image.homography();
    double worst = 0;
    for (const QPointF c : {QPointF(0, 0), QPointF(kWidth, 0), QPointF(kWidth, kHeight), QPointF(0, kHeight),
                            QPointF(20, 30)}) {
        const double X = h[0] * c.x() + h[1] * c.y() + h[2];
        const double Y = h[3] * c.x() + h[4] * c.y() + h[5];
        const double W = h[6] * c.x() + h[7] * c.y() + h[8];
        const QPointF e = truth.map(c);
        worst = std::max(worst, std::hypot(X / W - e.x(), Y / W - e.y()));
    }
    return worst;
}

TEST_F(MatcherTest, HomographyByPointCount) {
    matcher->addImages(flats({200, 100}));
    ASSERT_EQ(matcher->referenceImageIndex(), 0);
    QTransform similarity;
    similarity.translate(3, -2).rotate(4).scale(1.05, 1.05);
    QTransform affine(1.02, 0.03, -0.04, 0.97, 2.5, 1.5);
    // Qt's nine-value form: nonzero m13 and m23 add a perspective term, so only a full homography
    // can reproduce it.
    QTransform projective(1.01, 0.02, 0.0004, -0.01, 0.99, -0.0003, 1.5, -2.0, 1.0);
    struct Case {
        const char* name;
        std::vector<QPointF> points;
        QTransform truth;
    };
    // The number and layout of points decide the model: none gives identity, one a translation,
    // two a similarity, three an affine map and four or more a homography; four collinear points
    // fall back to a similarity and four coincident ones to a translation.
    const std::vector<Case> cases = {
        {"none", {}, QTransform()},
        {"one: translation", {{20, 10}}, QTransform::fromTranslate(3, -2)},
        {"two: similarity", {{10, 10}, {50, 30}}, similarity},
        {"three: affine", {{10, 10}, {50, 12}, {30, 40}}, affine},
        {"four: homography", {{8, 8}, {56, 9}, {55, 40}, {9, 41}}, projective},
        {"five: homography", {{8, 8}, {56, 9}, {55, 40}, {9, 41}, {30, 25}}, projective},
        {"four on a line: similarity", {{8, 8}, {20, 14}, {32, 20}, {56, 32}}, similarity},
        {"four in one place: translation",
         {{20, 10}, {20, 10}, {20, 10}, {20, 10}},
         QTransform::fromTranslate(3, -2)},
    };
    vorla::test::LogCapture log;
    for (const Case& c : cases) {
        placePoints(*matcher, c.points, c.truth);
        EXPECT_LT(worstCornerError(*matcher->images()[1], c.truth), 1e-3) << c.name;
        // The reference image, index 0 here, keeps the identity in every case.
        EXPECT_LT(worstCornerError(*matcher->images()[0], QTransform()), 1e-3) << c.name;
    }
    EXPECT_GE(log.messages().size(), 2); // the degenerate sets are reported
}

TEST_F(MatcherTest, LandmarksOfAPair) {
    matcher->addImages(flats({200, 150, 100}));
    matcher->addReferencePoint(0.25, 0.75);
    matcher->addReferencePoint(0.6, 0.4);
    // The second point is made invalid in image 2, so its pair is kept but disabled.
    matcher->referencePoints()[1]->setStack(2, false);

    // Pairs run from image 2 to image 1 with orientation 1; each pair is tagged with its point
    // index, and invalid points stay in place as disabled entries on both sides.
    VOLandmarkPairs pairs = matcher->getLandmarksFrom(2, 1, 1);
    ASSERT_EQ(pairs.src.size(), 2u);
    EXPECT_EQ(pairs.src[1].tag(), 1);
    EXPECT_TRUE(pairs.src[0].enabled());
    EXPECT_FALSE(pairs.src[1].enabled());
    EXPECT_FALSE(pairs.dst[1].enabled());
    EXPECT_FLOAT_EQ(pairs.dst[0].x(), 0.25f);

    // Orientation 6: the unit square turned by a right angle.
    pairs = matcher->getLandmarksFrom(0, 1, 6);
    // Orientation 6 maps source positions through the inverse of the image orientation transform
    // on the unit square.
    const vorla::Point expected =
        VOImage::transformForImageOrientation(6, 1, 1).inverted().apply(vorla::Point(0.25, 0.75));
    EXPECT_FLOAT_EQ(pairs.src[0].x(), float(expected.x));
    EXPECT_FLOAT_EQ(pairs.src[0].y(), float(expected.y));
    // Orientations outside 1..8 throw an invalid-argument exception that quotes the failing
    // condition.
    try {
        matcher->getLandmarksFrom(0, 1, 9);
        ADD_FAILURE() << "orientation 9 accepted";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("orientation < 1 || orientation > 8"));
    }
}

TEST_F(MatcherTest, DeviationsSumOverImagesInFullSizePixels) {
    matcher->addImages(flats({200, 100}));
    // The full-size render matches the 64 x 48 pixel space the points were placed in, so
    // deviations are measured in those pixels.
    document.setHiresRenderSize(vorla::Size(kWidth, kHeight));
    document.setLoresRenderSize(vorla::Size(kWidth / 2, kHeight / 2)); // scales deviations by 2
    // Four points related by a translation, and a fifth, off by 3 x 4 pixels, not valid in image 1.
    placePoints(*matcher, {{8, 8}, {56, 9}, {55, 40}, {9, 41}, {30, 25}}, QTransform::fromTranslate(2, 1));
    auto odd = matcher->referencePoints()[4];
    // The fifth point is moved 3 pixels in x and 4 in y: a 3-4-5 triangle, 5 pixels, doubled by
    // the lores factor to 10.
    odd->setPoint({(30 + 3.0) / kWidth, (25 + 4.0) / kHeight}, 1);
    odd->setStack(1, false);
    matcher->updateLandmarksForStack(-1);

    // One deviation per point, in the same order as referencePoints.
    const std::vector<float> deviations = matcher->pointDeviations();
    ASSERT_EQ(deviations.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(deviations[size_t(i)], 0.0f, 1e-3f) << i;
    EXPECT_NEAR(deviations[4], 2 * 5.0f, 1e-3f);
    const QList<QVariantMap> descriptions = matcher->pointDescriptions();
    ASSERT_EQ(descriptions.size(), 5);
    // Deviations are formatted with two decimals, and names count from 1.
    EXPECT_EQ(descriptions[4].value("deviation").toString(), QStringLiteral("10.00"));
    EXPECT_EQ(descriptions[4].value("name").toString(), QStringLiteral("Point 5"));
}

TEST_F(MatcherTest, DescriptionsInFullSizeCoordinates) {
    matcher->addImages(flats({200, 100}));
    // Full-size coordinates are normalized times render size: 0.25 * 4000 = 1000 and 0.75 * 3000 =
    // 2250, shown with one decimal.
    document.setHiresRenderSize(vorla::Size(4000, 3000));
    matcher->addReferencePoint(0.25, 0.75);
    QList<QVariantMap> descriptions = matcher->pointDescriptions();
    ASSERT_EQ(descriptions.size(), 1);
    EXPECT_EQ(descriptions[0].value("xcoord").toString(), QStringLiteral("1000.0"));
    EXPECT_EQ(descriptions[0].value("ycoord").toString(), QStringLiteral("2250.0"));
    EXPECT_EQ(descriptions[0].value("name").toString(), QStringLiteral("Point 1"));

    // More than 127 points have no deviations.
    for (int i = 0; i < 127; ++i)
        matcher->addPoint(nullptr);
    EXPECT_TRUE(matcher->pointDeviations().empty());
    descriptions = matcher->pointDescriptions();
    ASSERT_EQ(descriptions.size(), 128);
    // Descriptions are still listed past that limit, each with a deviation shown as 0.00.
    EXPECT_EQ(descriptions[127].value("deviation").toString(), QStringLiteral("0.00"));
    matcher->removeAllPoints(nullptr);
    EXPECT_TRUE(matcher->pointDescriptions().isEmpty());
    EXPECT_TRUE(matcher->pointDeviations().empty());
}

TEST_F(MatcherTest, AlignmentWarningWithFewerThanFourCommonPoints) {
    matcher->addImages(flats({200, 100}));
    // Two images put the reference at index 0, and no warning is shown.
    EXPECT_FALSE(matcher->showsAlignmentWarning()); // the reference index is 0
    // Level 150 sorts between 200 and 100, making three images; a warning follows while fewer than
    // four points are valid in all of them.
    matcher->addImage(flat(150));
    for (int i = 0; i < 3; ++i)
        matcher->addPoint(nullptr);
    EXPECT_TRUE(matcher->showsAlignmentWarning());
    matcher->addPoint(nullptr);
    EXPECT_FALSE(matcher->showsAlignmentWarning());
    int announced = 0;
    // Connected after the points are placed, so only the change below is counted.
    QObject::connect(matcher.get(), &VOMatcher::showsAlignmentWarningChanged, [&] { ++announced; });
    // Invalidating one point in image 2 leaves three common points, which brings the warning back
    // and signals the change once.
    matcher->referencePoints()[0]->setStack(2, false);
    EXPECT_TRUE(matcher->showsAlignmentWarning());
    EXPECT_EQ(announced, 1);
}

// ---- archive

TEST_F(MatcherTest, ArchiveRoundTripRestoresPointsAndDelegates) {
    matcher->addImages(flats({200, 150, 100}));
    matcher->addReferencePoint(0.2, 0.3);
    matcher->addReferencePoint(0.7, 0.6);
    matcher->referencePoints()[1]->setPoint({0.71, 0.62}, 2);
    matcher->referencePoints()[1]->setStack(0, false);

    // Unarchiving is limited to the listed class names, here only VOMatcher.
    const QByteArray data = vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(matcher));
    auto read = std::dynamic_pointer_cast<VOMatcher>(
        vorla::KeyedUnarchiver::unarchivedObject(data, {VOMatcher::className()}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->referenceImageIndex(), 1);
    ASSERT_EQ(read->pointCount(), 2);
    auto point = read->referencePoints()[1];
    EXPECT_EQ(point->changeDelegate(), read.get());
    EXPECT_EQ(point->stackCount(), 3);
    EXPECT_EQ(point->pointForStack(2), vorla::Point(0.71, 0.62));
    EXPECT_FALSE(point->isStackValid(0));
    EXPECT_TRUE(point->isStackValid(1));
    // Images are not part of the archive: points, their stacks and the reference index come back,
    // images do not.
    EXPECT_FALSE(read->hasImages());

    // The document hands the re-loaded images over; the points stay and give landmarks.
    read->setDocument(&document);
    read->setImages(matcher->images());
    read->updateLandmarksForStack(-1);
    EXPECT_EQ(read->pointCount(), 2);
    // Image 2 gets one source landmark for each of the two restored points.
    EXPECT_EQ(read->images()[2]->srcLandmarks().size(), 2u);
    read->setDocument(nullptr);
}

TEST_F(MatcherTest, MismatchedArchivesAreRefusedOrTrimmed) {
    // Registers the class so the unarchiver can build it from its name.
    VOMatcher::registerArchiveClass();
    // Builds an archive from a matcher that holds only points and a reference index, with no
    // images.
    const auto archive = [](const VOMatcher::PointList& points, qint64 referenceIndex) {
        auto source = std::make_shared<VOMatcher>();
        source->setReferencePoints(points);
        source->setReferenceImageIndex(referenceIndex);
        return vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(source));
    };
    const auto read = [](const QByteArray& data) {
        return std::dynamic_pointer_cast<VOMatcher>(
            vorla::KeyedUnarchiver::unarchivedObject(data, {VOMatcher::className()}));
    };
    // Points that disagree on the number of images, and a reference index beyond the images.
    EXPECT_THROW(read(archive({VOSmartPoint::smartPointWithCoords(0.5, 0.5, 2),
                               VOSmartPoint::smartPointWithCoords(0.5, 0.5, 3)},
                              0)),
                 vorla::Exception);
    // Three-image points with reference index 3, one past the last image, are refused, as is index
    // -1 with no points.
    EXPECT_THROW(read(archive({VOSmartPoint::smartPointWithCoords(0.5, 0.5, 3)}, 3)), vorla::Exception);
    EXPECT_THROW(read(archive({}, -1)), vorla::Exception);

    // Points of three images meet a document that could re-load only two of them.
    auto matcherOfThree = read(archive({VOSmartPoint::smartPointWithCoords(0.5, 0.5, 3)}, 1));
    ASSERT_TRUE(matcherOfThree);
    vorla::test::LogCapture log;
    matcherOfThree->setDocument(&document);
    matcherOfThree->setImages(flats({200, 100}));
    // Once only two images arrive, the update drops all points and logs exactly one "do not match"
    // line.
    matcherOfThree->updateLandmarksForStack(-1);
    EXPECT_EQ(matcherOfThree->pointCount(), 0);
    EXPECT_EQ(log.messages().filter(QStringLiteral("do not match")).size(), 1);
    matcherOfThree->setDocument(nullptr);
}

} // namespace
