// Histogram statistics, filling from bitmaps, cumulative search, drawing geometry and description.
#include "JXHistogram.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyValueObserving.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace vorla;

namespace {

using Bins = std::array<uint64_t, 256>;

// Starts from 256 zero counts and sets each listed bin; a bin listed twice keeps its last count.
Bins binsWith(std::initializer_list<std::pair<int, uint64_t>> entries) {
    Bins bins{};
    for (const auto& [index, count] : entries)
        bins[index] = count;
    return bins;
}

// A one-sample, 8-bit, alpha-free CalibratedWhite bitmap with the given row length, so tests can
// pad rows beyond the width.
std::shared_ptr<BitmapImageRep> greyRep(int width, int height, qsizetype rowBytes) {
    return BitmapImageRep::create(width, height, 8, 1, false, false,
                                  BitmapImageRep::ColorSpaceName::CalibratedWhite, 0, rowBytes, 8);
}

} // namespace

TEST(JXHistogram, StatisticsFollowTheCounts) {
    struct Case {
        const char* what;
        Bins bins;
        int mean, maxBin;
        uint64_t maxCount;
    };
    // Worked means: bins 10 and 20 give (10 + 20) / 2 = 15; bins 0 and 1 give 1 / 2 = 0; 2 counts
    // at bin 3 and 5 at bin 250 give (6 + 1250) / 7 = 179; a single count of 2^40 needs 64-bit
    // sums.
    const std::vector<Case> cases = {
        {"two single counts: mean between them, tie keeps the lowest bin", binsWith({{10, 1}, {20, 1}}), 15,
         10, 1},
        {"mean by integer division", binsWith({{0, 1}, {1, 1}}), 0, 0, 1},
        {"largest count wins over a lower bin", binsWith({{3, 2}, {250, 5}}), 179, 250, 5},
        {"counts beyond 32 bits", binsWith({{255, uint64_t(1) << 40}}), 255, 255, uint64_t(1) << 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JXHistogram histogram;
        histogram.setBins(c.bins.data());
        EXPECT_EQ(histogram.meanValue(), c.mean);
        EXPECT_EQ(histogram.maxValue(), c.maxBin);
        EXPECT_EQ(histogram.maxCount(), c.maxCount);
        Bins out{};
        histogram.getBins(out.data());
        EXPECT_EQ(out, c.bins);
        // Reads the last bin directly, so the 2^40 count is checked without truncation.
        EXPECT_EQ(histogram.binAtIndex(255), c.bins[255]);
    }
}

// A fresh histogram has no counts, so its mean and largest count start at zero.
TEST(JXHistogram, AllZeroCountsKeepTheStatisticsAndAnnounceNothing) {
    JXHistogram histogram;
    EXPECT_EQ(histogram.meanValue(), 0);
    EXPECT_EQ(histogram.maxCount(), 0u);

    // Prior and change notifications are counted separately, using the prior flag in the change
    // dictionary.
    int priors = 0, changes = 0;
    auto token =
        KeyValueObserving::observe(&histogram, QStringLiteral("meanValue"),
                                   KeyValueObservingOption::New | KeyValueObservingOption::Prior,
                                   [&](QObject*, const QString&, const QVariantMap& change) {
                                       if (change.value(KeyValueChangeNotificationIsPriorKey).toBool())
                                           ++priors;
                                       else
                                           ++changes;
                                   });
    const Bins real = binsWith({{10, 1}, {20, 1}});
    histogram.setBins(real.data());
    EXPECT_EQ(priors, 1);
    EXPECT_EQ(changes, 1);
    // The same mean again is still announced.
    histogram.setBins(real.data());
    EXPECT_EQ(changes, 2);

    const Bins zero{};
    // All-zero counts still send the prior notification but no change, and the mean, peak bin and
    // peak count keep the values 15, 10 and 1 from the earlier counts.
    histogram.setBins(zero.data());
    EXPECT_EQ(priors, 2);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(histogram.meanValue(), 15);
    EXPECT_EQ(histogram.maxValue(), 10);
    EXPECT_EQ(histogram.maxCount(), 1u);
    EXPECT_EQ(histogram.binAtIndex(10), 0u); // the counts themselves are replaced
}

TEST(JXHistogram, FillsFromAGreyBitmapIgnoringRowPadding) {
    // 3 x 2 pixels in rows of 16 bytes; the padding holds 200 and must not be counted.
    auto rep = greyRep(3, 2, 16);
    ASSERT_TRUE(rep);
    // Fills all 32 bytes, padding included, with 200 before the real pixels are copied into the
    // first 3 bytes of each row.
    std::memset(rep->bitmapData(), 200, 32);
    const uchar pixels[2][3] = {{0, 7, 7}, {7, 255, 0}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(rep->bitmapData() + y * 16, pixels[y], 3);

    JXHistogram histogram(rep.get());
    EXPECT_EQ(histogram.binAtIndex(0), 2u);
    EXPECT_EQ(histogram.binAtIndex(7), 3u);
    EXPECT_EQ(histogram.binAtIndex(255), 1u);
    EXPECT_EQ(histogram.binAtIndex(200), 0u);
    EXPECT_EQ(histogram.maxValue(), 7);
    // Six pixels: 0 twice, 7 three times and 255 once, so the mean is (21 + 255) / 6 = 46 and bin
    // 7 holds the peak.
    EXPECT_EQ(histogram.meanValue(), (7 * 3 + 255) / 6);

    // A later fill replaces the counts rather than adding to them.
    std::memset(rep->bitmapData(), 9, 32);
    // Every byte is now 9, but only the 6 pixels are counted, and bin 7 drops back to zero.
    histogram.updateFromRep(*rep);
    EXPECT_EQ(histogram.binAtIndex(7), 0u);
    EXPECT_EQ(histogram.binAtIndex(9), 6u);

    // A null bitmap still yields a histogram, with no counts.
    auto empty = JXHistogram::initWithImageRep(nullptr);
    EXPECT_EQ(empty->maxCount(), 0u);
}

TEST(JXHistogram, RefusesBitmapsThatAreNotOneByteGrey) {
    // RGBA, 16-bit grey and 32-bit float grey layouts each raise "Unsupported format".
    const std::vector<std::shared_ptr<BitmapImageRep>> reps = {
        BitmapImageRep::create(2, 2, 8, 4, true, false, BitmapImageRep::ColorSpaceName::CalibratedRGB),
        BitmapImageRep::create(2, 2, 16, 1, false, false, BitmapImageRep::ColorSpaceName::CalibratedWhite),
        BitmapImageRep::create(2, 2, 32, 1, false, false, BitmapImageRep::ColorSpaceName::CalibratedWhite,
                               BitmapImageRep::FloatingPoint),
    };
    for (const auto& rep : reps) {
        ASSERT_TRUE(rep);
        JXHistogram histogram;
        try {
            histogram.updateFromRep(*rep);
            ADD_FAILURE() << "accepted " << rep->bitsPerPixel() << " bits per pixel";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("Unsupported format"));
        }
    }
}

TEST(JXHistogram, CumulativeReverseSearch) {
    JXHistogram histogram;
    const Bins bins = binsWith({{200, 5}, {100, 5}});
    histogram.setBins(bins.data());
    // Each bin of the cumulative histogram holds the counts of that bin and all bins above it: 5
    // from bin 200 down to bin 101, then 10 from bin 100 down.
    auto cumulative = histogram.cumulativeHistogram();
    EXPECT_EQ(cumulative->binAtIndex(255), 0u);
    EXPECT_EQ(cumulative->binAtIndex(200), 5u);
    EXPECT_EQ(cumulative->binAtIndex(150), 5u);
    EXPECT_EQ(cumulative->binAtIndex(100), 10u);
    EXPECT_EQ(cumulative->binAtIndex(0), 10u);
    // The cumulative result leaves its mean and peak count at zero.
    EXPECT_EQ(cumulative->meanValue(), 0);
    EXPECT_EQ(cumulative->maxCount(), 0u);

    // The expected values fit a search that walks down from the top and interpolates within the
    // bin where n counts are reached: n = 4 lies 4 of 5 counts into bin 200, giving 201 - 4 / 5 =
    // 200.2, and n at or beyond the total of 10 gives 0.
    const std::vector<std::pair<uint64_t, double>> cases = {{0, 201.0}, {4, 200.2}, {5, 101.0},
                                                            {9, 100.2}, {10, 0.0},  {1000, 0.0}};
    for (const auto& [n, expected] : cases)
        EXPECT_NEAR(cumulative->monotonicReverseSearch(n), expected, 1e-12) << "n = " << n;
}

TEST(JXHistogram, PathScalesLinearlyOrLogarithmically) {
    JXHistogram histogram;
    const Bins bins = binsWith({{0, 0}, {1, 9000}, {2, 4500}});
    histogram.setBins(bins.data());
    // The fractional origin checks rounding: points land at the floor of the coordinate plus 0.5,
    // so 10.3 and 20.7 become 10.5 and 20.5.
    const Rect rect(10.3, 20.7, 256, 100);

    for (const bool useLog : {false, true}) {
        SCOPED_TRACE(useLog ? "log" : "linear");
        const Path path = histogram.pathInRect(rect, useLog);
        const auto& elements = path.elements();
        // One MoveTo, one point per bin, then two points that close the outline back along the
        // baseline.
        ASSERT_EQ(elements.size(), size_t(1 + 256 + 2));
        EXPECT_EQ(elements[0].type, Path::ElementType::MoveTo);
        EXPECT_EQ(elements[0].points[0], Point(10.5, 20.5));
        // Bin 0 (count 0) on the baseline, bin 1 (the maximum) at the top.
        EXPECT_EQ(elements[1].points[0], Point(10.5, 20.5));
        // Bin 1 holds the peak and reaches floor(20.7 + 100) + 0.5 = 120.5.
        EXPECT_EQ(elements[2].points[0], Point(11.5, 120.5));
        // Bin 2 holds half the maximum: half the height linearly, less than that on the log scale.
        const double expected =
            useLog ? std::floor(20.7 + 100 * (std::log10(5500.0) - 3) / (std::log10(10000.0) - 3)) + 0.5
                   : 70.5;
        // Linearly, bin 2 sits at floor(20.7 + 50) + 0.5 = 70.5; on the log scale counts are
        // offset by 1000, so (log10 5500 - 3) / (log10 10000 - 3) is about 0.74 and the point
        // lands at 94.5.
        EXPECT_DOUBLE_EQ(elements[3].points[0].y, expected);
        // After the 256 bins at x 10.5 to 265.5, the outline steps to x 266.5 on the baseline and
        // then returns to the start.
        EXPECT_EQ(elements[257].points[0], Point(266.5, 20.5));
        EXPECT_EQ(elements[258].points[0], Point(10.5, 20.5));
    }
}

// With a peak count of zero, every point on both scales must stay on the baseline at floor(0) +
// 0.5 = 0.5.
TEST(JXHistogram, EmptyHistogramDrawsItsBaselineWithoutNaN) {
    JXHistogram histogram;
    for (const bool useLog : {false, true}) {
        const Path path = histogram.pathInRect(Rect(0, 0, 256, 50), useLog);
        for (const auto& element : path.elements()) {
            EXPECT_TRUE(std::isfinite(element.points[0].y));
            EXPECT_EQ(element.points[0].y, 0.5);
        }
    }
}

TEST(JXHistogram, DrawsFillAndStrokeIntoAContext) {
    auto context = BitmapContext::create(64, 32, 8, 0, ColorSpace::genericRGB(),
                                         BitmapInfo(AlphaInfo::PremultipliedLast));
    ASSERT_TRUE(context);
    JXHistogram histogram;
    Bins bins{};
    bins.fill(1); // a flat histogram fills the whole rectangle
    histogram.setBins(bins.data());
    const Color fill = Color::rgb(0, 0, 1);
    // The flat histogram reaches the top of every bin; only a fill colour, blue, is passed, with
    // null for the colour argument before it.
    histogram.drawInRect(*context, Rect(0, 0, 64, 32), false, nullptr, &fill);
    const BitmapImage image = context->makeImage();
    const auto inside = image.pixel(32, 16);
    EXPECT_NEAR(inside[2], 1.0, 0.01);
    EXPECT_NEAR(inside[3], 1.0, 0.01);

    // Default colours: light grey inside.
    auto second = BitmapContext::create(64, 32, 8, 0, ColorSpace::genericRGB(),
                                        BitmapInfo(AlphaInfo::PremultipliedLast));
    histogram.drawInRect(*second, Rect(0, 0, 64, 32), false);
    const auto grey = second->makeImage().pixel(32, 16);
    // Without colour arguments, the inside is a neutral grey of about 2/3 in each channel.
    EXPECT_NEAR(grey[0], 2.0 / 3.0, 0.01);
    EXPECT_NEAR(grey[0], grey[2], 0.01);
}

TEST(JXHistogram, DescriptionListsEveryBin) {
    JXHistogram histogram;
    const Bins bins = binsWith({{3, 42}, {255, uint64_t(1) << 40}});
    histogram.setBins(bins.data());
    const QString text = histogram.description();
    // The header carries the object's address in hex, followed by one line per bin.
    EXPECT_TRUE(text.startsWith(QStringLiteral("JXHistogram 0x%1\n").arg(quintptr(&histogram), 0, 16)));
    EXPECT_TRUE(text.contains(QStringLiteral("\nbin[3] = 42\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("bin[255] = 1099511627776\n")));
    // 1 header line plus 256 bin lines give 257 newlines; the 2^40 count prints in full as
    // 1099511627776.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 257);
}
