// Corner detection over pyramid levels (sizes, spacing, capacity, flip) and point tracking between
// a real photograph and a shifted copy, with the refused inputs of both.

#include "QVFeatureDetector.h"
#include "QVImageTracker.h"

#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// An 8-bit grey adapter owning its pixels, filled by f(x, y).
QVImageAdapterRef greyAdapter(int w, int h, const std::function<int(int, int)>& f) {
    // Packs the pixels with no row padding, so pixel (x, y) sits at byte y * w + x; f's result is
    // clamped to 0..255, so a caller may return out-of-range values without wrapping.
    QByteArray bytes(qsizetype(w) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bytes[qsizetype(y) * w + x] = char(std::clamp(f(x, y), 0, 255));
    // The row stride passed is exactly w bytes, matching the packed buffer above: 8 bits per
    // component, one component per pixel, 8-bit luminance.
    return QVImageAdapter::imageAdapterWithBytes(bytes, std::uint64_t(w), std::uint64_t(h), std::uint64_t(w),
                                                 8, 1, kQVImageFormat_8LUM);
}

// Random rectangles of random grey levels: corners everywhere.
QVImageAdapterRef blocks(int w, int h, int count, unsigned seed) {
    // A fixed seed gives the same rectangles on every run. Each entry holds x, y, width (8..67),
    // height (8..67) and a grey level (0..255); an origin near the right or bottom edge lets a
    // rectangle run past the image, and the per-pixel bounds test clips it.
    std::mt19937 rng(seed);
    std::vector<std::array<int, 5>> rects;
    for (int i = 0; i < count; ++i)
        rects.push_back({int(rng() % unsigned(w)), int(rng() % unsigned(h)), 8 + int(rng() % 60),
                         8 + int(rng() % 60), int(rng() % 256)});
    // Where rectangles overlap, the last one in the list wins because the loop keeps the final
    // match; pixels no rectangle covers stay at 128. The cost is w * h * count tests.
    return greyAdapter(w, h, [&](int x, int y) {
        int v = 128;
        for (const auto& r : rects)
            if (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]) v = r[4];
        return v;
    });
}

// Compares every pair, so the cost grows with the square of the point count. With fewer than two
// points it returns INFINITY, which passes a lower-bound check but fails an upper one.
double minimumSpacing(const QVFeatureDetector& d) {
    double best = INFINITY;
    for (std::uint64_t i = 0; i < d.detectedPointCount(); ++i)
        for (std::uint64_t j = i + 1; j < d.detectedPointCount(); ++j)
            best = std::min(best, std::hypot(d.detectedPoints()[i].x - d.detectedPoints()[j].x,
                                             d.detectedPoints()[i].y - d.detectedPoints()[j].y));
    return best;
}

// Only vorla::Exception is caught; any other exception type escapes and fails the test. Both the
// exception name and the reason text must match exactly.
void expectInvalidArgument(const std::function<void()>& f, const QString& reason) {
    try {
        f();
        // Reached only when f returns without throwing.
        ADD_FAILURE() << "no exception, expected " << reason.toStdString();
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), reason);
    }
}

// A grey picture and its copy shifted by (3, 2) pixels.
struct PhotoPair {
    QImage src, dst;
    // The source is first converted to 8-bit grey. In dst, rows 0..1 and columns 0..2 stay black,
    // and every other pixel (x, y) copies source pixel (x - 3, y - 2). The content therefore moves
    // 3 right and 2 down, and the last three source columns are dropped.
    explicit PhotoPair(const QImage& picture) : src(picture.convertToFormat(QImage::Format_Grayscale8)) {
        dst = QImage(src.size(), QImage::Format_Grayscale8);
        dst.fill(0);
        for (int y = 2; y < src.height(); ++y)
            std::memcpy(dst.scanLine(y) + 3, src.constScanLine(y - 2), size_t(src.width() - 3));
    }
    // The stride comes from bytesPerLine rather than width because QImage may pad each row to a
    // 32-bit boundary. The const_cast exists because the adapter call takes a non-const pointer.
    static QVImageAdapterRef adapter(const QImage& image) {
        return QVImageAdapter::imageAdapterWithData(
            const_cast<uchar*>(image.constBits()), std::uint64_t(image.width()),
            std::uint64_t(image.height()), std::uint64_t(image.bytesPerLine()), 8, 1, kQVImageFormat_8LUM);
    }
};

// A made 752 x 500 grey picture with detail everywhere: overlapping rectangles of random levels over
// fine noise, softened by a 3 x 3 box filter so that its corners are not single-pixel steps.
QImage madePicture() {
    // Seed 21 makes the picture identical on every run. The 400 rectangles measure 6..55 pixels on
    // each side.
    const int w = 752, h = 500;
    std::mt19937 rng(21);
    std::vector<std::array<int, 5>> rects;
    for (int i = 0; i < 400; ++i)
        rects.push_back({int(rng() % unsigned(w)), int(rng() % unsigned(h)), 6 + int(rng() % 50),
                         6 + int(rng() % 50), int(rng() % 256)});
    std::vector<int> sharp(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 128;
            for (const auto& r : rects)
                if (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]) v = r[4];
            // Noise of -8..+8 is added to each pixel. The sum is kept as an int, so values pushed
            // outside 0..255 survive until the clamp after blurring.
            sharp[size_t(y) * size_t(w) + size_t(x)] = v + int(rng() % 17) - 8;
        }
    QImage picture(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Computes a 3 x 3 mean, with coordinates clamped so border pixels are repeated.
            // Integer division truncates: a sum of 1150 gives 127.
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += sharp[size_t(std::clamp(y + dy, 0, h - 1)) * size_t(w) + size_t(std::clamp(x + dx, 0, w - 1))];
            picture.scanLine(y)[x] = uchar(std::clamp(sum / 9, 0, 255));
        }
    return picture;
}

// Detects corners in the picture and tracks them into its shifted copy: nine in ten land within
// 0.2 pixels of the shift; without a status array and flipped on both sides the points are the same.
void expectTracksTheShift(const QImage& picture) {
    const PhotoPair pair(picture);
    const auto src = PhotoPair::adapter(pair.src), dst = PhotoPair::adapter(pair.dst);
    // Flipping mirrors a row as bottom - y; for a 500-high picture, row 10 becomes 489.
    const double bottom = pair.src.height() - 1;
    QVFeatureDetector detector;
    // Caps the result at 300 points with density 8; the assertion below needs at least 100 of them
    // to make the 90 % check meaningful.
    detector.setMaximumPointCount(300);
    detector.setDensity(8);
    detector.detectFeaturesInAdapter(src.get(), false);
    const std::uint64_t n = detector.detectedPointCount();
    ASSERT_GE(n, 100u);
    std::vector<vorla::Point> tracked(n);
    // Each status is prefilled with 7, so any entry the tracker leaves unwritten fails the 0-or-1
    // check below.
    std::vector<std::uint8_t> status(n, 7);
    QVImageTracker tracker;
    tracker.trackSrcPoints(detector.detectedPoints(), tracked.data(), status.data(), n, src.get(), dst.get(),
                           false);
    std::uint64_t good = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        EXPECT_TRUE(status[i] == 0 || status[i] == 1);
        const vorla::Point& p = detector.detectedPoints()[i];
        // A point counts as good only when its status is 1 and it lands within 0.2 pixels of its
        // source position plus (3, 2).
        if (status[i] == 1 && std::hypot(tracked[i].x - (p.x + 3.0), tracked[i].y - (p.y + 2.0)) <= 0.2)
            ++good;
    }
    EXPECT_GE(double(good), 0.9 * double(n));

    // No status array; and flip on both sides gives the same points, mirrored.
    std::vector<vorla::Point> noStatus(n), flipped(n), flippedSources(n);
    // A null status pointer must be accepted and must not change the results, which are compared
    // for exact equality.
    tracker.trackSrcPoints(detector.detectedPoints(), noStatus.data(), nullptr, n, src.get(), dst.get(),
                           false);
    for (std::uint64_t i = 0; i < n; ++i) {
        EXPECT_EQ(noStatus[i], tracked[i]);
        // Sources are mirrored vertically and then tracked with flip set. Mirroring the results
        // back must reproduce the unflipped tracks to within 1e-3.
        flippedSources[i] =
            vorla::Point(detector.detectedPoints()[i].x, bottom - detector.detectedPoints()[i].y);
    }
    tracker.trackSrcPoints(flippedSources.data(), flipped.data(), nullptr, n, src.get(), dst.get(), true);
    for (std::uint64_t i = 0; i < n; ++i) {
        EXPECT_NEAR(flipped[i].x, tracked[i].x, 1e-3);
        EXPECT_NEAR(bottom - flipped[i].y, tracked[i].y, 1e-3);
    }
}

} // namespace

TEST(FeatureDetector, DefaultsAndCapacity) {
    QVFeatureDetector d;
    EXPECT_EQ(d.density(), 1.0f);
    EXPECT_EQ(d.maximumPointCount(), 1024u);
    EXPECT_FALSE(d.usesHarris());
    EXPECT_EQ(d.featurePixelSize(), 3u);
    EXPECT_EQ(d.pyramidLevelCount(), 1u);
    EXPECT_EQ(d.detectedPointCount(), 0u);
    // A zero capacity leaves the previous 1024 in place.
    d.setMaximumPointCount(0); // ignored
    EXPECT_EQ(d.maximumPointCount(), 1024u);

    // A capacity change after a detection forgets the points the old buffer held.
    d.setDensity(4);
    d.detectFeaturesInAdapter(blocks(400, 300, 120, 1).get(), false);
    ASSERT_GT(d.detectedPointCount(), 20u);
    // Changing the capacity, whether smaller or larger, empties the detected points. The next
    // detection then stops at exactly the new cap of 10.
    d.setMaximumPointCount(10);
    EXPECT_EQ(d.maximumPointCount(), 10u);
    EXPECT_EQ(d.detectedPointCount(), 0u);
    d.detectFeaturesInAdapter(blocks(400, 300, 120, 1).get(), false);
    EXPECT_EQ(d.detectedPointCount(), 10u);
    d.setMaximumPointCount(2000);
    EXPECT_EQ(d.detectedPointCount(), 0u);
}

TEST(FeatureDetector, PyramidLevelsAndTheirSizes) {
    const auto image = blocks(1000, 750, 60, 2);
    QVFeatureDetector d;
    d.setPyramidLevelCount(3);
    d.detectFeaturesInAdapter(image.get(), false);
    // Each level measures n / 2 + 1 in integer arithmetic: 1000 x 750 becomes 501 x 376, and that
    // becomes 251 x 189.
    EXPECT_EQ(d.searchedLevelSizes(), (std::vector<vorla::Size>{vorla::Size(1000, 750), vorla::Size(501, 376),
                                                                vorla::Size(251, 189)}));
    EXPECT_LE(d.detectedPointCount(), d.maximumPointCount());

    // 0 levels count as 1.
    QVFeatureDetector zero, one;
    zero.setPyramidLevelCount(0);
    zero.detectFeaturesInAdapter(image.get(), false);
    one.detectFeaturesInAdapter(image.get(), false);
    EXPECT_EQ(zero.searchedLevelSizes().size(), 1u);
    ASSERT_EQ(zero.detectedPointCount(), one.detectedPointCount());
    for (std::uint64_t i = 0; i < one.detectedPointCount(); ++i)
        EXPECT_EQ(zero.detectedPoints()[i], one.detectedPoints()[i]);

    // A capacity filled by level 0 builds no further level.
    QVFeatureDetector full;
    full.setPyramidLevelCount(3);
    full.setMaximumPointCount(5);
    full.detectFeaturesInAdapter(image.get(), false);
    EXPECT_EQ(full.detectedPointCount(), 5u);
    EXPECT_EQ(full.searchedLevelSizes().size(), 1u);

    // Many levels on a small image stop once a level no longer shrinks.
    QVFeatureDetector deep;
    // 2^40 levels could never all be built, so the loop must stop at a fixed point. By n / 2 + 1,
    // 64 x 48 runs 33 x 25, 17 x 13, 9 x 7, 5 x 4, 3 x 3, then 2 x 2, which maps to itself.
    deep.setPyramidLevelCount(std::uint64_t(1) << 40);
    deep.detectFeaturesInAdapter(blocks(64, 48, 10, 3).get(), false);
    EXPECT_LE(deep.searchedLevelSizes().size(), 8u);
}

TEST(FeatureDetector, SpacingFollowsDensityAcrossLevels) {
    const auto image = blocks(1000, 750, 400, 4);
    struct Case {
        float density;
        double spacing;
    } cases[] = {{1.0f, 100.0}, {4.0f, 25.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.density);
        QVFeatureDetector d;
        d.setDensity(c.density);
        d.setPyramidLevelCount(3);
        d.detectFeaturesInAdapter(image.get(), false);
        ASSERT_GT(d.detectedPointCount(), 10u);
        const double spacing = minimumSpacing(d);
        EXPECT_GE(spacing, c.spacing - 1e-3);
        // The upper bound of 1.5 times the spacing checks that spacing, not a lack of corners,
        // limits how close points get. The image uses 400 rectangles to supply enough corners.
        EXPECT_LT(spacing, c.spacing * 1.5); // dense enough that the spacing is what limits it
    }
}

TEST(FeatureDetector, FlipCountsRowsFromTheBottom) {
    // A bright square whose top edge is row 10 of a 100-high image.
    const auto image =
        greyAdapter(100, 100, [](int x, int y) { return x >= 30 && x < 70 && y >= 10 && y < 60 ? 220 : 30; });
    QVFeatureDetector down, up;
    up.setDensity(4);
    down.setDensity(4);
    down.detectFeaturesInAdapter(image.get(), false);
    // With flip set, rows count from the bottom, so y becomes 99 - y in a 100-high image; the
    // square's top edge at row 10 reads as 89.
    up.detectFeaturesInAdapter(image.get(), true);
    ASSERT_EQ(down.detectedPointCount(), up.detectedPointCount());
    bool row10 = false;
    for (std::uint64_t i = 0; i < down.detectedPointCount(); ++i) {
        EXPECT_EQ(up.detectedPoints()[i].x, down.detectedPoints()[i].x);
        EXPECT_EQ(up.detectedPoints()[i].y, 99 - down.detectedPoints()[i].y);
        if (down.detectedPoints()[i].y == 10) {
            row10 = true;
            EXPECT_EQ(up.detectedPoints()[i].y, 89);
        }
    }
    EXPECT_TRUE(row10);
}

TEST(FeatureDetector, HarrisAndEigenvalueFindTheCheckerboardCorners) {
    // 40-pixel squares; the inner corners lie at (60 + 40 i, 60 + 40 j), i, j = 0..4.
    const auto image = greyAdapter(300, 300, [](int x, int y) {
        if (x < 20 || y < 20 || x >= 260 || y >= 260) return 128;
        return (((x - 20) / 40 + (y - 20) / 40) & 1) ? 230 : 25;
    });
    for (const bool harris : {false, true}) {
        SCOPED_TRACE(harris ? "Harris" : "minimum eigenvalue");
        QVFeatureDetector d;
        d.setUsesHarris(harris);
        d.setDensity(4);
        d.detectFeaturesInAdapter(image.get(), false);
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) {
                const double cx = 60 + 40 * i, cy = 60 + 40 * j;
                double nearest = INFINITY;
                for (std::uint64_t k = 0; k < d.detectedPointCount(); ++k)
                    nearest = std::min(
                        nearest, std::hypot(d.detectedPoints()[k].x - cx, d.detectedPoints()[k].y - cy));
                // Each inner corner needs a detected point within 2 pixels, for both the Harris
                // and the minimum-eigenvalue response.
                EXPECT_LE(nearest, 2.0) << "corner " << i << ", " << j;
            }
    }
}

TEST(FeatureDetector, RefusedInputs) {
    QVFeatureDetector d;
    expectInvalidArgument([&] { d.detectFeaturesInAdapter(nullptr, false); }, QStringLiteral("bwad == nil"));
    const auto empty =
        QVImageAdapter::imageAdapterWithBytes(QByteArray(16, '\0'), 0, 4, 4, 8, 1, kQVImageFormat_8LUM);
    expectInvalidArgument([&] { d.detectFeaturesInAdapter(empty.get(), false); },
                          QStringLiteral("w == 0 || h == 0"));
    for (const int channels : {2, 4}) {
        SCOPED_TRACE(channels);
        const auto multi = QVImageAdapter::imageAdapterWithBytes(
            QByteArray(64 * 48 * channels, '\x40'), 64, 48, std::uint64_t(64 * channels), 8,
            std::uint64_t(channels), channels == 4 ? kQVImageFormat_32RGBA : kQVImageFormat_16BR);
        expectInvalidArgument([&] { d.detectFeaturesInAdapter(multi.get(), false); },
                              QStringLiteral("bwad.componentsPerPixel != 1"));
        // Nothing was detected before this refusal, so the count stays 0.
        EXPECT_EQ(d.detectedPointCount(), 0u);
    }
    const auto rgb = QVImageAdapter::imageAdapterWithBytes(QByteArray(64 * 48 * 3, '\0'), 64, 48, 64 * 3, 8,
                                                           3, kQVImageFormat_24RGB);
    // A three-component RGB input is refused with a different reason from the 2- and 4-component
    // inputs; the reason is compared verbatim.
    expectInvalidArgument([&] { d.detectFeaturesInAdapter(rgb.get(), false); }, QStringLiteral("1"));
    // Densities that are not positive numbers, and block sizes the corner finder refuses.
    const auto image = blocks(200, 150, 40, 9);
    // NaN and infinity are refused with the same reason as zero and negative densities.
    for (const float density : {0.0f, -1.0f, NAN, INFINITY}) {
        QVFeatureDetector bad;
        bad.setDensity(density);
        expectInvalidArgument([&] { bad.detectFeaturesInAdapter(image.get(), false); },
                              QStringLiteral("density <= 0"));
    }
    QVFeatureDetector sparse;
    // By 100 / density, the spacing far exceeds a 200 x 150 image, so only one corner survives.
    sparse.setDensity(1e-30f); // spacing wider than the image: one corner
    sparse.detectFeaturesInAdapter(image.get(), false);
    EXPECT_EQ(sparse.detectedPointCount(), 1u);
    QVFeatureDetector noBlock;
    noBlock.setFeaturePixelSize(0);
    // Only the exception type is checked for a block size of 0, not the reason.
    EXPECT_THROW(noBlock.detectFeaturesInAdapter(image.get(), false), vorla::Exception);
    // A one-pixel image has no corner, and no level below it.
    d.setPyramidLevelCount(4);
    d.detectFeaturesInAdapter(greyAdapter(1, 1, [](int, int) { return 9; }).get(), true);
    EXPECT_EQ(d.detectedPointCount(), 0u);
}

TEST(FeatureDetector, FloatImagesAreSearchedOnFloatLevels) {
    const auto grey = blocks(400, 300, 100, 5);
    QByteArray floats(400 * 300 * 4, '\0');
    auto* f = reinterpret_cast<float*>(floats.data());
    // Reading by plain index relies on greyAdapter's packed stride of 400. Each byte becomes a
    // float in 0..1, stored at 4 bytes per pixel, so the stride is 1600.
    const auto* g = static_cast<const uchar*>(grey->imageData());
    for (int i = 0; i < 400 * 300; ++i)
        f[i] = float(g[i]) / 255.0f;
    const auto adapter =
        QVImageAdapter::imageAdapterWithBytes(floats, 400, 300, 1600, 32, 1, kQVImageFormat_32FLUM);
    QVFeatureDetector d, reference;
    d.setPyramidLevelCount(2);
    reference.setPyramidLevelCount(2);
    d.detectFeaturesInAdapter(adapter.get(), false);
    reference.detectFeaturesInAdapter(grey.get(), false);
    EXPECT_EQ(d.searchedLevelSizes(),
              (std::vector<vorla::Size>{vorla::Size(400, 300), vorla::Size(201, 151)}));
    // Float levels must find more than half as many points as the 8-bit reference. The levels
    // shrink as n / 2 + 1, from 400 x 300 to 201 x 151.
    EXPECT_GT(d.detectedPointCount(), reference.detectedPointCount() / 2);
}

TEST(ImageTracker, FollowsAShiftedPicture) {
    expectTracksTheShift(madePicture());
}

TEST(ImageTracker, FollowsAShiftedPhotograph) {
    // The test is skipped when the shared data file is absent. The photograph must be 752 x 500,
    // the same size as madePicture.
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("house_mertens/C.jpg"));
    const QImage photograph(vorla::test::sharedDataPath(QStringLiteral("house_mertens/C.jpg")));
    ASSERT_EQ(photograph.size(), QSize(752, 500));
    expectTracksTheShift(photograph);
}

TEST(ImageTracker, RefusedInputs) {
    // small is only 32 wide. A source of a different size, a float or RGBA input, and a null
    // source all give the same format message.
    const auto a = blocks(64, 48, 10, 6), b = blocks(64, 48, 10, 7), small = blocks(32, 48, 10, 8);
    const auto floats = QVImageAdapter::imageAdapterWithBytes(QByteArray(64 * 48 * 4, '\0'), 64, 48, 256, 32,
                                                              1, kQVImageFormat_32FLUM);
    const auto rgba = QVImageAdapter::imageAdapterWithBytes(QByteArray(64 * 48 * 4, '\0'), 64, 48, 256, 8, 4,
                                                            kQVImageFormat_32RGBA);
    vorla::Point src[2] = {{10, 10}, {20, 20}}, dst[2];
    QVImageTracker t;
    const QString badFormat = QStringLiteral("bad input image format");
    expectInvalidArgument([&] { t.trackSrcPoints(src, dst, nullptr, 2, floats.get(), b.get(), false); },
                          badFormat);
    expectInvalidArgument([&] { t.trackSrcPoints(src, dst, nullptr, 2, a.get(), rgba.get(), false); },
                          badFormat);
    expectInvalidArgument([&] { t.trackSrcPoints(src, dst, nullptr, 2, a.get(), small.get(), false); },
                          badFormat);
    expectInvalidArgument([&] { t.trackSrcPoints(src, dst, nullptr, 2, nullptr, b.get(), false); },
                          badFormat);
    // A count of zero is refused before the point pointers are checked; the message text is
    // compared verbatim.
    expectInvalidArgument([&] { t.trackSrcPoints(src, dst, nullptr, 0, a.get(), b.get(), false); },
                          QStringLiteral("needs at least on point to track"));
    // A null source or a null destination array gives the same message.
    expectInvalidArgument([&] { t.trackSrcPoints(nullptr, dst, nullptr, 2, a.get(), b.get(), false); },
                          QStringLiteral("srcPoints == nil || dstPoints == nil"));
    expectInvalidArgument([&] { t.trackSrcPoints(src, nullptr, nullptr, 2, a.get(), b.get(), false); },
                          QStringLiteral("srcPoints == nil || dstPoints == nil"));
}

TEST(ImageTracker, BitmapVariantsWrapTheirPixels) {
    // Rows are written at bytesPerRow because the rep's rows may be wider than 120 bytes. The
    // bright block covers x 40..79 and y 30..59.
    auto rep = vorla::BitmapImageRep::create(120, 90, 8, 1, false, false,
                                             vorla::BitmapImageRep::ColorSpaceName::DeviceWhite);
    ASSERT_NE(rep, nullptr);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            rep->bitmapData()[y * rep->bytesPerRow() + x] =
                uchar(x >= 40 && x < 80 && y >= 30 && y < 60 ? 220 : 20);
    QVFeatureDetector d;
    d.setDensity(4);
    d.detectFeaturesInImage(*rep, false);
    ASSERT_GE(d.detectedPointCount(), 4u);
    std::vector<vorla::Point> out(d.detectedPointCount());
    std::vector<std::uint8_t> status(d.detectedPointCount());
    // Tracking an image into itself must find every point, each with status 1, within 0.05 pixels
    // of where it started.
    QVImageTracker().trackSrcPoints(d.detectedPoints(), out.data(), status.data(), d.detectedPointCount(),
                                    *rep, *rep, false);
    for (std::uint64_t i = 0; i < d.detectedPointCount(); ++i) {
        EXPECT_EQ(status[i], 1);
        EXPECT_NEAR(out[i].x, d.detectedPoints()[i].x, 0.05);
        EXPECT_NEAR(out[i].y, d.detectedPoints()[i].y, 0.05);
    }
}
