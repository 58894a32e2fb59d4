// The duration predictor: estimates from progress reports at injected times, restarts,
// clamping and the trace when no estimate can be made.

#include "JXDurationPredictor.h"
#include "RuntimeLogCapture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One progress report, given at a time measured from kStart.
struct Report {
    double at; // seconds after the start
    float progress;
};

// A fixed start instant; the predictor reads time only through the injected clock, so every
// expected value is exact.
const QDateTime kStart = QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::UTC);

} // namespace

TEST(JXDurationPredictor, EstimatesFromTheObservedRate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Report> reports;
        double askedAt;
        double expected;
    };
    // The estimate is remaining progress divided by the observed rate, minus the time since the
    // last report. 0 to 0.25 over 10 s is 0.025 per second, so the 0.75 left takes 30 s. Asked 10
    // s later the estimate is 20 s, and 40 s later it is -10 s.
    const Case cases[] = {
        {"0 at 0 s and 0.25 at 10 s", {{0, 0.0f}, {10, 0.25f}}, 10, 30},
        {"asked 10 s later", {{0, 0.0f}, {10, 0.25f}}, 20, 20},
        {"faster than before goes negative", {{0, 0.0f}, {10, 0.25f}}, 50, -10},
        {"measurement starting above zero", {{0, 0.5f}, {10, 0.75f}}, 10, 10},
        {"restart at 0.5 after going backwards", {{0, 0.6f}, {5, 0.5f}, {15, 0.75f}}, 15, 10},
        {"lower report: no estimate until a higher one", {{0, 0.0f}, {10, 0.5f}, {12, 0.25f}}, 12, 0},
        {"higher report after the restart", {{0, 0.0f}, {10, 0.5f}, {12, 0.25f}, {20, 0.5f}}, 20, 16},
        {"one report", {{0, 0.3f}}, 5, 0},
        {"no progress", {{0, 0.3f}, {10, 0.3f}}, 10, 0},
        {"above 1 is clamped", {{0, 0.0f}, {10, 1.5f}}, 10, 0},
        {"below 0 is clamped", {{0, -1.0f}, {10, 0.5f}}, 10, 10},
        {"not a number is ignored", {{0, 0.0f}, {5, nan}, {10, 0.25f}}, 10, 30},
        {"not a number first is ignored", {{0, nan}, {4, 0.0f}, {14, 0.25f}}, 14, 30},
        {"no reports", {}, 0, 0},
    };
    // A report below the last one restarts the measurement from it. 0.6, then 0.5 at 5 s, then
    // 0.75 at 15 s gives 0.25 per 10 s and 10 s left. 0.5 then 0.25 at 12 s gives no estimate
    // until 0.5 arrives at 20 s, which gives 0.25 per 8 s and 16 s for the remaining half.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDateTime now = kStart;
        // Each case gets its own predictor whose clock returns the captured now, which is moved
        // before every report and before the question.
        JXDurationPredictor predictor([&now] { return now; });
        for (const Report& r : c.reports) {
            now = kStart.addMSecs(qint64(r.at * 1000));
            predictor.setProgress(r.progress);
        }
        now = kStart.addMSecs(qint64(c.askedAt * 1000));
        // Reports are clamped to the range 0 to 1, so 1.5 leaves nothing to do and -1 counts as 0.
        // NaN reports are skipped entirely. No reports, one report or no progress all give 0.
        EXPECT_NEAR(predictor.timeToCompletion(), c.expected, 1e-6);
    }
}

TEST(JXDurationPredictor, ResetAndTheTraceWithoutAnEstimate) {
    // Captures verbose log lines. Asking with no reports yields 0 and a trace that shows both
    // dates as (null) and both progress values as zero.
    vorla::test::RuntimeLogCapture log(true);
    QDateTime now = kStart;
    JXDurationPredictor predictor([&now] { return now; });
    EXPECT_EQ(predictor.timeToCompletion(), 0.0);
    EXPECT_EQ(log.messages(JXLogFlagVerbose),
              QStringList{QStringLiteral("missing date or bad progress (null) (null) 0.000000 0.000000")});

    predictor.setProgress(0.1f);
    now = now.addSecs(10);
    predictor.setProgress(0.2f);
    EXPECT_GT(predictor.timeToCompletion(), 0.0);
    ASSERT_TRUE(predictor.initialDate().has_value());
    EXPECT_EQ(*predictor.initialDate(), kStart);
    EXPECT_FLOAT_EQ(predictor.lastProgress(), 0.2f);

    // reset clears both dates and both progress values, so the next estimate is 0 again.
    predictor.reset();
    EXPECT_FALSE(predictor.initialDate().has_value());
    EXPECT_FALSE(predictor.lastDate().has_value());
    EXPECT_EQ(predictor.initialProgress(), 0.0f);
    EXPECT_EQ(predictor.lastProgress(), 0.0f);
    EXPECT_EQ(predictor.timeToCompletion(), 0.0);
}
