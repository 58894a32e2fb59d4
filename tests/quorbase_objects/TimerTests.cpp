// Closure timers: firing, repeating, invalidation and ownership by the event loop.

#include "NSTimer+QuorBase.h"
#include "tests/support/TestSupport.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <limits>

namespace {

// With repeats set to false and a 1 ms interval, the closure gets the timer itself as its
// argument. Once it has fired, the event loop deletes it, and the QPointer sees that as null
// instead of pointing at freed memory.
TEST(BlockTimer, ScheduledOneShotFiresOnceWithItselfThenInvalidatesAndGoesAway) {
    int calls = 0;
    JXBlockTimer* seen = nullptr;
    JXBlockTimer* made = jx_scheduledTimerWithTimeInterval(0.001, false, [&](JXBlockTimer* t) {
        ++calls;
        seen = t;
    });
    QPointer<JXBlockTimer> timer = made;
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isValid());
    EXPECT_TRUE(vorla::test::spinUntil([&] { return calls > 0; }));
    EXPECT_EQ(seen, made);
    EXPECT_TRUE(vorla::test::spinUntil([&] { return timer.isNull(); })); // the loop deleted it
    EXPECT_EQ(calls, 1);
}

TEST(BlockTimer, InvalidatedTimerNeverCallsItsClosure) {
    int calls = 0;
    QPointer<JXBlockTimer> timer =
        jx_scheduledTimerWithTimeInterval(0.001, true, [&](JXBlockTimer*) { ++calls; });
    // After invalidate, even a direct fire() must skip the closure. The 30 ms spin gives the 1 ms
    // repeating interval many chances to fire if invalidation had not taken hold.
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    timer->fire();
    vorla::test::spinFor(30);
    EXPECT_EQ(calls, 0);
    // Invalidated outside any event handler: deleted with the loop's deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timer.isNull());
}

TEST(BlockTimer, RepeatingTimerFiresUntilItsClosureInvalidatesIt) {
    int calls = 0;
    QPointer<JXBlockTimer> timer = jx_scheduledTimerWithTimeInterval(0.001, true, [&](JXBlockTimer* t) {
        // Invalidating on the third call ends the repeats, and the loop then deletes the timer, so
        // calls can never pass 3.
        if (++calls == 3) t->invalidate();
    });
    EXPECT_TRUE(vorla::test::spinUntil([&] { return timer.isNull(); }));
    EXPECT_EQ(calls, 3);
}

TEST(BlockTimer, UnscheduledTimerWaitsForStartAndMayBeDeletedByItsClosure) {
    int calls = 0;
    // jx_timerWithTimeInterval hands back an unscheduled timer in a unique_ptr, and nothing fires
    // until start().
    auto timer = jx_timerWithTimeInterval(0.001, false, [&](JXBlockTimer*) { ++calls; });
    vorla::test::spinFor(20);
    EXPECT_EQ(calls, 0);
    timer->start();
    EXPECT_TRUE(vorla::test::spinUntil([&] { return calls == 1; }));
    EXPECT_FALSE(timer->isValid());

    // An owner that deletes the timer from inside its closure.
    std::unique_ptr<JXBlockTimer> owned;
    // The closure resets the only owner, so fire() must not touch the timer once the closure has
    // returned.
    owned = jx_timerWithTimeInterval(0, false, [&](JXBlockTimer*) { owned.reset(); });
    owned->fire();
    EXPECT_EQ(owned, nullptr);
}

TEST(BlockTimer, OutOfRangeIntervalsAreClamped) {
    const struct {
        double seconds;
        qint64 ms;
    } cases[] = {{-1, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.25, 250}, {1e12, 2147483647}};
    for (const auto& c : cases) {
        auto timer = jx_timerWithTimeInterval(c.seconds, false, [](JXBlockTimer*) {});
        EXPECT_EQ(timer->interval(), c.ms) << c.seconds;
        EXPECT_GT(timer->timeInterval(), 0);
    }
}

} // namespace
