// The distance-map maker: the four methods, units, tiles, 8-bit output, options and refused input.
#include "DistanceTestSupport.h"

#include "QVDistanceMapMaker.h"
#include "QuorVisionFMS.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

using namespace vorla::test;

namespace {

// Exception names as the maker raises them, compared as strings by expectRaises.
const QString kInvalid = QStringLiteral("NSInvalidArgumentException");
const QString kInconsistent = QStringLiteral("NSInternalInconsistencyException");

// Sets up a fresh maker and processes source into a new one-channel float destination of the same
// size, which it returns. pixelLength defaults to 1 and stopLength to 0.
QVImageAdapterRef run(int method, const QVImageAdapter& source, float pixelLength = 1, float stopLength = 0,
                      const QVariantMap& options = {}) {
    QVDistanceMapMaker maker;
    maker.setMethod(method);
    maker.setPixelLength(pixelLength);
    maker.setStopLength(stopLength);
    auto dst = floatImage(int(source.width()), int(source.height()));
    maker.processSourceAdapter(source, *dst, options);
    return dst;
}

// The tile solver run once over the whole image: the reference for method 3.
std::vector<float> wholeTile(const QVImageAdapter& source, float stop, unsigned char threshold = 128) {
    // One float per pixel, laid out row after row with width source.width(). The solver is given
    // pixel length 1.0, the threshold and the stop.
    std::vector<float> out(size_t(source.width() * source.height()));
    QuorVisionFMS::QuorVisionFMSMarchTile(static_cast<const unsigned char*>(source.imageData()),
                                          int(source.width()), int(source.height()), threshold, out.data(),
                                          1.0f, stop);
    return out;
}

// halfImage(100, 24, 50) is dark left of column 50 and bright from it. Every method must give
// bright + k at k pixels into the bright side and dark - k at k pixels into the dark side. Method
// 0 starts at ±1, methods 1 and 2 at ±0.5, and method 3 at 127/255 and -128/255. Method 1 has the
// loosest tolerance, 0.01.
TEST(QVDistanceMapMaker, HalfImageBoundaryValuesOfEveryMethod) {
    struct Case {
        int method;
        float bright, dark, tolerance;
    } cases[] = {
        {0, 1.0f, -1.0f, 0.0f},
        {1, 0.5f, -0.5f, 0.01f},
        {2, 0.5f, -0.5f, 1e-4f},
        {3, 127.0f / 255.0f, -128.0f / 255.0f, 1e-4f},
    };
    const auto source = halfImage(100, 24, 50);
    for (const Case& c : cases) {
        const auto map = run(c.method, *source);
        for (int y = 0; y < 24; ++y)
            for (int k = 0; k < 12; ++k) {
                // ASSERT stops at the first mismatch, so a wrong method reports one pixel instead
                // of hundreds.
                ASSERT_NEAR(valueAt(*map, 50 + k, y), c.bright + float(k), c.tolerance + 1e-4f)
                    << "method " << c.method << " column " << 50 + k;
                ASSERT_NEAR(valueAt(*map, 49 - k, y), c.dark - float(k), c.tolerance + 1e-4f)
                    << "method " << c.method << " column " << 49 - k;
            }
    }
}

TEST(QVDistanceMapMaker, DefaultPixelLengthScalesMethodsOneAndTwoAlike) {
    // 300 x 400: the diagonal measures 500 pixels, so pl = 0.002 and both methods multiply by it.
    const auto source = halfImage(300, 400, 150);
    for (int method : {1, 2}) {
        // A pixel length of 0 selects the default derived from the diagonal.
        const auto map = run(method, *source, 0.0f);
        for (int k : {0, 10, 60})
            EXPECT_NEAR(valueAt(*map, 150 + k, 200), (0.5f + float(k)) * 0.002f, 2e-5f) << method << " " << k;
        // Column 139 is 10 pixels left of the boundary: -(10 + 0.5) * 0.002 = -0.021.
        EXPECT_NEAR(valueAt(*map, 149 - 10, 7), -10.5f * 0.002f, 2e-5f) << method;
    }
    // Method 2's stop is in the same unit: pixels beyond 0.05 keep +-0.05 or a tentative value just beyond.
    const auto stopped = run(2, *source, 0.0f, 0.05f);
    // Column 160 is 10 pixels into the bright side: 10.5 * 0.002 = 0.021, well below the stop of
    // 0.05, so the value is exact.
    EXPECT_NEAR(valueAt(*stopped, 160, 9), 10.5f * 0.002f, 2e-5f);
    // Column 290 is 140 pixels out (about 0.28), far beyond the stop. Its magnitude must lie
    // between 0.05 and 0.05 + 0.003.
    EXPECT_LE(std::fabs(valueAt(*stopped, 290, 9)), 0.05f + 0.002f * 1.5f);
    EXPECT_GE(std::fabs(valueAt(*stopped, 290, 9)), 0.05f);
    // Method 3 works in pixels whatever the pixel length.
    EXPECT_NEAR(valueAt(*run(3, *source, 0.0f), 160, 9), 10.0f + 127.0f / 255.0f, 1e-4f);
}

// Four discs over an image larger than one tile, with stop 20. Only pixels the whole-image run
// places within 19 of a boundary are compared: those within 17 must match to 1e-4, those between
// 17 and 19 to 1e-3.
TEST(QVDistanceMapMaker, TilesMatchASingleWholeImageRun) {
    const auto source =
        discImage(1100, 700,
                  {{300.3, 250.7, 180.2}, {515.0, 505.0, 60.0}, {900.5, 520.0, 140.0}, {1060.0, 40.0, 25.0}});
    const auto map = run(3, *source, 1, 20);
    const std::vector<float> reference = wholeTile(*source, 20.0f);
    int compared = 0;
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 1100; ++x) {
            const float r = reference[size_t(y) * 1100 + size_t(x)];
            if (std::fabs(r) > 19.0f) continue;
            // Fast marching measures some paths a little shorter than they are, so a few pixels near the
            // stop may see a window edge through the margin: they may differ slightly.
            ASSERT_NEAR(valueAt(*map, x, y), r, std::fabs(r) <= 17.0f ? 1e-4f : 1e-3f) << x << "," << y;
            ++compared;
        }
    // The compared count guards against a run in which nearly every pixel is skipped and the test
    // passes with nothing checked.
    EXPECT_GT(compared, 50000);
}

TEST(QVDistanceMapMaker, NoStopMeansNoMarginAndEmptyTilesReadTheLargestFloat) {
    // One disc inside the first tile only; the tile at column 1, row 1 holds no boundary.
    const auto source = discImage(1100, 700, {{200.0, 200.0, 80.0}});
    const auto map = run(3, *source, 1, 0);
    // Samples the block at columns 512 to 1023 and rows 512 to 699. A tile with no boundary reads
    // -kLargestFloat everywhere.
    for (int y = 512; y < 700; y += 17)
        for (int x = 512; x < 1024; x += 23)
            ASSERT_EQ(valueAt(*map, x, y), -kLargestFloat) << x << "," << y;
    // Inside the first tile the distance is finite, and without a margin the disc is not seen beyond it.
    EXPECT_NEAR(valueAt(*map, 200, 200), 80.0f, 3.0f);
    // Pixel (600, 200) is in the tile to the right of the disc. With stop 0 that tile gets no
    // margin, so it never sees the disc.
    EXPECT_EQ(valueAt(*map, 600, 200), -kLargestFloat);
}

// 1600 / 512 rounds up to 4, giving 4 x 4 = 16 tiles. The observer is called with finished false
// when a tile starts and true when it ends. It runs concurrently, so running and peak are atomic
// and the multiset is guarded by the mutex.
TEST(QVDistanceMapMaker, EveryTileRunsOnceAndAtMostEightAtATime) {
    LogCapture log(true);
    const auto source = discImage(1600, 1600, {{800.0, 800.0, 500.0}});
    QVDistanceMapMaker maker;
    maker.setMethod(3);
    maker.setStopLength(40);
    std::mutex mutex;
    std::multiset<std::pair<int, int>> started;
    std::atomic<int> running{0}, peak{0};
    maker.setTileObserver([&](int column, int row, bool finished) {
        if (finished) {
            --running;
            return;
        }
        const int now = ++running;
        int seen = peak.load();
        // compare_exchange_weak reloads seen when it fails, so the loop ends once peak already
        // holds at least now or the store succeeds.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        const std::lock_guard<std::mutex> lock(mutex);
        started.insert({column, row});
    });
    auto dst = floatImage(1600, 1600);
    maker.processSourceAdapter(*source, *dst);
    EXPECT_EQ(started.size(), 16u);
    const std::set<std::pair<int, int>> distinct(started.begin(), started.end());
    EXPECT_EQ(distinct.size(), 16u);
    EXPECT_LE(peak.load(), 8);
    EXPECT_GE(peak.load(), 1);
    EXPECT_EQ(running.load(), 0);
    // One verbose "processing tile: " line per tile must be logged, so 16 in all.
    const QStringList lines = log.messages(JXLogFlagVerbose).filter(QStringLiteral("processing tile: "));
    EXPECT_EQ(lines.size(), 16);
    EXPECT_TRUE(lines.contains(QStringLiteral("processing tile: 3 2")));
}

// With stop 10, a distance d is clamped to [-10, 10] and stored as (d + 10) * 255 / 20. At column
// 50, d = 127/255 gives about 134. negateDistance flips d before the mapping. The destination is
// prefilled with 77 so that a pixel left unwritten would show.
TEST(QVDistanceMapMaker, EightBitOutputMapsTheStopRange) {
    const auto source = halfImage(100, 8, 50);
    for (bool negate : {false, true}) {
        QVDistanceMapMaker maker;
        maker.setMethod(3);
        maker.setStopLength(10);
        auto dst = greyImage(100, 8, [](int, int) { return static_cast<unsigned char>(77); });
        QVariantMap options;
        if (negate) options.insert(QStringLiteral("negateDistance"), true);
        maker.processSourceAdapter(*source, *dst, options);
        for (int x = 0; x < 100; ++x) {
            // Method 3's distance from the boundary at column 50, as in the half-image boundary
            // test above.
            const float d = x >= 50 ? 127.0f / 255.0f + float(x - 50) : -(128.0f / 255.0f + float(49 - x));
            const float clamped = std::clamp(negate ? -d : d, -10.0f, 10.0f);
            EXPECT_NEAR(mapByteAt(*dst, x, 3), (clamped + 10.0f) * 255.0f / 20.0f, 1.0f)
                << x << " negate " << negate;
        }
        EXPECT_EQ(mapByteAt(*dst, 0, 0), negate ? 255 : 0);
        EXPECT_EQ(mapByteAt(*dst, 99, 7), negate ? 0 : 255);
        EXPECT_NEAR(mapByteAt(*dst, 50, 0), 127.5, 7.0);
    }
    // With no stop, finite distances are middle grey and the unreached +-largest float 0 and 255.
    const auto discs = discImage(1100, 700, {{200.0, 200.0, 80.0}});
    QVDistanceMapMaker maker;
    maker.setMethod(3);
    auto dst = greyImage(1100, 700, [](int, int) { return static_cast<unsigned char>(77); });
    maker.processSourceAdapter(*discs, *dst);
    // Without a stop, both the disc centre and pixel (30, 30) in the same tile have finite
    // distances and map to middle grey. Pixel (800, 600) lies in a tile with no boundary, whose
    // -kLargestFloat maps to 0.
    EXPECT_NEAR(mapByteAt(*dst, 200, 200), 127.5, 0.5);
    EXPECT_NEAR(mapByteAt(*dst, 30, 30), 127.5, 0.5);
    EXPECT_EQ(mapByteAt(*dst, 800, 600), 0);
}

TEST(QVDistanceMapMaker, ReferenceThresholdUsesItsLowByte) {
    const auto source = greyImage(80, 20, [](int x, int) { return static_cast<unsigned char>(x * 3); });
    // A threshold of 300 has low byte 44, so the map must be byte-identical to the one made with
    // 44. Grey x * 3 puts column 15 at 45 (bright) and column 14 at 42 (dark).
    const auto with300 = run(3, *source, 1, 0, {{QStringLiteral("referenceThreshold"), 300}});
    const auto with44 = run(3, *source, 1, 0, {{QStringLiteral("referenceThreshold"), 44}});
    EXPECT_EQ(std::memcmp(with300->imageData(), with44->imageData(), size_t(with44->totalBytes())), 0);
    EXPECT_GT(valueAt(*with44, 15, 5), 0.0f); // 45 >= 44
    EXPECT_LT(valueAt(*with44, 14, 5), 0.0f);
    auto dst = floatImage(80, 20);
    QVDistanceMapMaker maker;
    maker.setMethod(3);
    // A threshold of 256 has low byte 0. It is refused, and the destination is left untouched.
    expectRaises(
        [&] {
            maker.processSourceAdapter(*source, *dst, {{QStringLiteral("referenceThreshold"), 256}});
        },
        kInvalid, QStringLiteral("in_threshold < 1"));
    EXPECT_TRUE(untouched(*dst));
}

TEST(QVDistanceMapMaker, ComputationExtentLimitsWhatIsWritten) {
    const auto source = halfImage(100, 60, 50);
    // Outside the image, and of the wrong type: nothing written.
    for (const QVariant& extent :
         {QVariant::fromValue(vorla::Rect(200, 10, 30, 30)),
          QVariant::fromValue(vorla::Rect(-50, -50, 20, 20)), QVariant(QStringLiteral("all"))}) {
        // An extent entirely outside the image, or a value that is not a rectangle, writes nothing
        // at all.
        const auto map = run(3, *source, 1, 0, {{QStringLiteral("computationExtent"), extent}});
        EXPECT_TRUE(untouched(*map));
    }
    // A partial extent (made integral and clipped) writes only inside it.
    const auto map =
        run(3, *source, 1, 0,
            {{QStringLiteral("computationExtent"), QVariant::fromValue(vorla::Rect(40.5, 50.2, 100, 30))}});
    // Rect(40.5, 50.2, 100, 30) becomes integral from (40, 50) and is clipped to the 100 x 60
    // image. Only x >= 40 and y >= 50 may change.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 40 && y >= 50;
            if (!inside) {
                ASSERT_EQ(valueAt(*map, x, y), kSentinel) << x << "," << y;
            } else {
                ASSERT_NE(valueAt(*map, x, y), kSentinel) << x << "," << y;
            }
        }
    EXPECT_NEAR(valueAt(*map, 50, 55), 127.0f / 255.0f, 1e-4f);
    // Column 45 is 4 columns beyond the last dark column, 49: -(128/255 + 4).
    EXPECT_NEAR(valueAt(*map, 45, 55), -(128.0f / 255.0f + 4.0f), 1e-4f);
}

TEST(QVDistanceMapMaker, RefusedInputWritesNothing) {
    const auto source = halfImage(40, 30, 20);
    // Methods outside 0..3 do nothing.
    for (int method : {7, -1, 4})
        EXPECT_TRUE(untouched(*run(method, *source)));

    QVDistanceMapMaker maker;
    auto small = floatImage(40, 29);
    // A destination one row shorter raises before anything is written.
    expectRaises([&] { maker.processSourceAdapter(*source, *small); }, kInvalid,
                 QStringLiteral("srcA.width != dstA.width || srcA.height != dstA.height"));

    // Sources other than one-channel 8-bit, for every method (method 3 before any tile runs).
    const auto rgb =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(40, 30, 0, 8, 3, kQVImageFormat_24RGB);
    const auto sixteen =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(40, 30, 0, 16, 1, kQVImageFormat_Unknown);
    const auto floats = floatImage(40, 30, 0.5f);
    for (const auto& bad : {rgb, sixteen, floats})
        for (int method = 0; method <= 3; ++method) {
            QVDistanceMapMaker m;
            m.setMethod(method);
            bool tileRan = false;
            m.setTileObserver([&](int, int, bool) { tileRan = true; });
            auto dst = floatImage(40, 30);
            expectRaises([&] { m.processSourceAdapter(*bad, *dst); }, kInvalid, QStringLiteral("1"));
            EXPECT_TRUE(untouched(*dst));
            EXPECT_FALSE(tileRan);
        }
    // Destinations other than one-channel float, for methods 0 to 2.
    for (int method = 0; method <= 2; ++method) {
        QVDistanceMapMaker m;
        m.setMethod(method);
        auto bytes = greyImage(40, 30, [](int, int) { return static_cast<unsigned char>(9); });
        expectRaises([&] { m.processSourceAdapter(*source, *bytes); }, kInconsistent, QStringLiteral("1"));
        EXPECT_EQ(mapByteAt(*bytes, 25, 5), 9);
        auto words =
            QVImageAdapter::imageAdapterWithAllocatedDataForWidth(40, 30, 0, 16, 1, kQVImageFormat_Unknown);
        // Fills the 16-bit destination with 0x5A so that any write would show at the byte checked
        // below.
        std::memset(words->imageData(), 0x5A, size_t(words->totalBytes()));
        expectRaises([&] { m.processSourceAdapter(*source, *words); }, kInconsistent, QStringLiteral("1"));
        EXPECT_EQ(static_cast<unsigned char*>(words->imageData())[100], 0x5A);
    }
}

TEST(QVDistanceMapMaker, NonFiniteLengthsAndBadGammaRaise) {
    const auto source = halfImage(60, 20, 30);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and ±infinity are refused for every method. The stop is checked after the pixel length
    // is set back to 1, so each reason is seen on its own.
    for (int method = 0; method <= 3; ++method)
        for (float bad : {nan, inf, -inf}) {
            QVDistanceMapMaker maker;
            maker.setMethod(method);
            maker.setPixelLength(bad);
            auto dst = floatImage(60, 20);
            expectRaises([&] { maker.processSourceAdapter(*source, *dst); }, kInvalid,
                         QStringLiteral("std::isfinite(pixelLength)"));
            maker.setPixelLength(1);
            maker.setStopLength(bad);
            expectRaises([&] { maker.processSourceAdapter(*source, *dst); }, kInvalid,
                         QStringLiteral("std::isfinite(stopLength)"));
            EXPECT_TRUE(untouched(*dst));
        }
    // The gamma must be a finite number of at least 0. A rectangle in its place raises a different
    // reason, and neither case writes anything.
    for (float gamma : {-1.0f, nan, inf, -inf}) {
        QVDistanceMapMaker maker;
        maker.setMethod(3);
        auto dst = floatImage(60, 20);
        expectRaises(
            [&] {
                maker.processSourceAdapter(*source, *dst, {{QStringLiteral("gammaTransform"), gamma}});
            },
            kInvalid, QStringLiteral("std::isfinite(gamma) && gamma >= 0"));
        EXPECT_TRUE(untouched(*dst));
    }
    {
        QVDistanceMapMaker maker;
        maker.setMethod(3);
        auto dst = floatImage(60, 20);
        const QVariant rect = QVariant::fromValue(vorla::Rect(0, 0, 1, 1));
        expectRaises(
            [&] {
                maker.processSourceAdapter(*source, *dst, {{QStringLiteral("gammaTransform"), rect}});
            },
            kInvalid, QStringLiteral("gammaTransform is a number"));
        EXPECT_TRUE(untouched(*dst));
    }
    // Gamma 0 makes every grey 255, at or above the threshold: +stop everywhere.
    const auto map = run(3, *source, 1, 6, {{QStringLiteral("gammaTransform"), 0.0}});
    for (int x = 0; x < 60; ++x)
        EXPECT_EQ(valueAt(*map, x, 10), 6.0f);
}

// Method 1 ignores these options. Its output is byte-identical to a run with none, and it logs
// exactly two "not implemented" warnings, for gamma and threshold; negateDistance gives none.
TEST(QVDistanceMapMaker, OptionsOfTheTiledMethodAreIgnoredWithAWarningElsewhere) {
    LogCapture log;
    const auto source = halfImage(40, 10, 20);
    const QVariantMap options{{QStringLiteral("gammaTransform"), 2.2},
                              {QStringLiteral("referenceThreshold"), 44},
                              {QStringLiteral("negateDistance"), true}};
    const auto with = run(1, *source, 1, 0, options);
    const auto without = run(1, *source);
    EXPECT_EQ(std::memcmp(with->imageData(), without->imageData(), size_t(with->totalBytes())), 0);
    const QStringList warnings = log.messages(JXLogFlagWarning);
    EXPECT_EQ(warnings.filter(QStringLiteral("not implemented")).size(), 2)
        << warnings.join(" | ").toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("gammaTransform not implemented")));
    EXPECT_TRUE(warnings.contains(QStringLiteral("referenceThreshold not implemented")));
}

TEST(QVDistanceMapMaker, PaddedRowsGiveThePackedMap) {
    const std::vector<Disc> discs{{30.3, 20.2, 12.5}, {60.0, 35.0, 7.0}};
    const auto packed = discImage(83, 47, discs);
    // Source rows are 83 + 13 = 96 bytes apart and destination rows 83 * 4 + 20 = 352 bytes. Every
    // method must give bit-equal maps to the packed run, so the row strides are followed rather
    // than the widths.
    const auto padded = greyImage(
        83, 47, [&](int x, int y) { return mapByteAt(*packed, x, y); }, 83 + 13);
    for (int method = 0; method <= 3; ++method) {
        const auto a = run(method, *packed, 1, 0);
        QVDistanceMapMaker maker;
        maker.setMethod(method);
        maker.setPixelLength(1);
        auto b = floatImage(83, 47, kSentinel, 83 * 4 + 20);
        maker.processSourceAdapter(*padded, *b);
        for (int y = 0; y < 47; ++y)
            for (int x = 0; x < 83; ++x)
                ASSERT_EQ(valueAt(*b, x, y), valueAt(*a, x, y))
                    << "method " << method << " at " << x << "," << y;
    }
}

TEST(QVDistanceMapMaker, HugeStopStaysWithinTheExtent) {
    const auto source = discImage(600, 600, {{300.0, 310.0, 150.0}, {520.0, 80.0, 30.0}});
    // A stop of 1e9 is far larger than the image. The tiled run must still equal the whole-image
    // run exactly, pixel for pixel.
    const auto map = run(3, *source, 1, 1e9f);
    const std::vector<float> reference = wholeTile(*source, 1e9f);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            ASSERT_EQ(valueAt(*map, x, y), reference[size_t(y) * 600 + size_t(x)]) << x << "," << y;
}

// An image of 1100 x 1100 makes 3 x 3 tiles. The observer raises when tile (1, 1) starts. The
// exception reaches the caller only after the 8 other tiles have reported finishing. Pixel (700,
// 700) in the failed tile keeps the sentinel, while (100, 100) in the first tile is written.
TEST(QVDistanceMapMaker, AFailingTileReachesTheCallerAfterEveryTile) {
    const auto source = discImage(1100, 1100, {{550.0, 550.0, 300.0}});
    QVDistanceMapMaker maker;
    maker.setMethod(3);
    maker.setStopLength(8);
    std::atomic<int> finished{0};
    maker.setTileObserver([&](int column, int row, bool done) {
        if (done) {
            ++finished;
            return;
        }
        if (column == 1 && row == 1)
            vorla::Exception::raise(vorla::GenericException, QStringLiteral("tile failed"));
    });
    auto dst = floatImage(1100, 1100);
    expectRaises([&] { maker.processSourceAdapter(*source, *dst); }, QStringLiteral("NSGenericException"),
                 QStringLiteral("tile failed"));
    EXPECT_EQ(finished.load(), 8);
    EXPECT_EQ(valueAt(*dst, 700, 700), kSentinel);
    EXPECT_NE(valueAt(*dst, 100, 100), kSentinel);
}

TEST(QVDistanceMapMaker, UniformAndTinyImages) {
    // A uniform image has no boundary. Method 1 gives a magnitude of 100000, and the others give
    // ±kLargestFloat, with the sign set by the grey. No method may give NaN.
    for (unsigned char grey : {0, 255}) {
        const auto uniform = greyImage(30, 20, [grey](int, int) { return grey; });
        for (int method = 0; method <= 3; ++method) {
            const auto map = run(method, *uniform, 1, 0);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 30; ++x) {
                    const float v = valueAt(*map, x, y);
                    ASSERT_FALSE(std::isnan(v));
                    if (method == 1) {
                        ASSERT_NEAR(std::fabs(v), 100000.0f, 1.0f); // nothing in reach
                    } else {
                        ASSERT_EQ(v, grey ? kLargestFloat : -kLargestFloat) << "method " << method;
                    }
                }
        }
    }
    // One pixel and one row.
    for (int method = 0; method <= 3; ++method) {
        const auto one = greyImage(1, 1, [](int, int) { return static_cast<unsigned char>(200); });
        EXPECT_FALSE(std::isnan(valueAt(*run(method, *one), 0, 0)));
        const auto row = halfImage(20, 1, 10);
        const auto map = run(method, *row);
        EXPECT_GT(valueAt(*map, 12, 0), valueAt(*map, 10, 0)) << method;
        EXPECT_LT(valueAt(*map, 9, 0), 0.0f) << method;
    }
}

// The float bitmap has the source's size, 1 sample of 32 bits, 60 * 4 = 240 bytes per row, no
// alpha, and the DeviceWhite colour space. With no method set, row 20 gives +1 and -1 at the first
// pixels on either side of column 30.
TEST(QVDistanceMapMaker, ComputeDistanceMapFromImageMakesAFloatBitmap) {
    auto bitmap = vorla::BitmapImageRep::create(60, 40, 8, 1, false, false,
                                                vorla::BitmapImageRep::ColorSpaceName::DeviceWhite);
    ASSERT_TRUE(bitmap);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            bitmap->bitmapData()[y * bitmap->bytesPerRow() + x] = x < 30 ? 0 : 255;
    QVDistanceMapMaker maker;
    maker.setPixelLength(1);
    const auto map = maker.computeDistanceMapFromImage(*bitmap);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->pixelsWide(), 60);
    EXPECT_EQ(map->pixelsHigh(), 40);
    EXPECT_EQ(map->samplesPerPixel(), 1);
    EXPECT_EQ(map->bitsPerSample(), 32);
    EXPECT_EQ(map->bytesPerRow(), 240);
    EXPECT_FALSE(map->hasAlpha());
    EXPECT_TRUE(map->bitmapFormat() & vorla::BitmapImageRep::FloatingPoint);
    EXPECT_EQ(map->colorSpaceName(), vorla::BitmapImageRep::ColorSpaceName::DeviceWhite);
    const float* row = reinterpret_cast<const float*>(map->bitmapData() + 20 * map->bytesPerRow());
    EXPECT_EQ(row[30], 1.0f);
    EXPECT_EQ(row[29], -1.0f);
    // A 16-bit bitmap is refused.
    auto deep = vorla::BitmapImageRep::create(10, 10, 16, 1, false, false,
                                              vorla::BitmapImageRep::ColorSpaceName::DeviceWhite);
    // A 16-bit source bitmap is refused with reason "1".
    expectRaises([&] { maker.computeDistanceMapFromImage(*deep); }, kInvalid, QStringLiteral("1"));
}

} // namespace
