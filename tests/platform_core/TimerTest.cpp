// Closure timers on the creating thread's event loop.
#include "platform/core/Timer.h"
#include "platform/core/RunLoopThread.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vorla;
using namespace std::chrono_literals;
using vorla::test::spinFor;
using vorla::test::spinUntil;

TEST(Timer, OneShotFiresOnceAndRepeatingUntilInvalidated) {
    int once = 0, repeated = 0;
    std::weak_ptr<Timer> oneShot = Timer::scheduledTimer(1ms, false, [&](Timer& t) {
        ++once;
        EXPECT_FALSE(t.isValid()); // a one-shot timer is spent when it fires
    });
    // The caller dropped its pointer: the schedule keeps the timer alive until it is spent.
    auto repeating = Timer::scheduledTimer(1ms, true, [&](Timer& t) {
        if (++repeated == 3) t.invalidate();
    });
    ASSERT_TRUE(spinUntil([&] { return once == 1 && repeated == 3; }));
    spinFor(30);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
    EXPECT_FALSE(repeating->isValid());
    EXPECT_TRUE(oneShot.expired());
}

TEST(Timer, InvalidatedOrFiredByHandTimersDoNotFireAgain) {
    int calls = 0;
    auto timer = Timer::scheduledTimer(5ms, false, [&](Timer&) { ++calls; });
    timer->invalidate();
    timer->invalidate();
    spinFor(30);
    EXPECT_EQ(calls, 0);
    timer->fire(); // an invalid timer does nothing
    EXPECT_EQ(calls, 0);

    auto repeating = Timer::scheduledTimer(1h, true, [&](Timer&) { ++calls; });
    repeating->fire(); // runs now, keeps its schedule
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(repeating->isValid());
    repeating->invalidate();

    auto single = Timer::scheduledTimer(20ms, false, [&](Timer&) { ++calls; });
    single->fire();
    EXPECT_FALSE(single->isValid());
    spinFor(40);
    EXPECT_EQ(calls, 2);
}

TEST(Timer, ClosuresNeverRunAfterTheirOwnerIsGone) {
    struct Case {
        const char* label;
        bool qobjectOwner;
        bool ownerDiesFirst;
        int expected;
    };
    const Case cases[] = {
        {"QObject owner alive", true, false, 1},
        {"QObject owner destroyed", true, true, 0},
        {"shared owner alive", false, false, 1},
        {"shared owner released", false, true, 0},
    };
    for (const auto& c : cases) {
        int calls = 0;
        auto qowner = std::make_unique<QObject>();
        auto owner = std::make_shared<int>(7);
        std::shared_ptr<Timer> timer =
            c.qobjectOwner ? Timer::singleShot(2ms, qowner.get(), [&] { ++calls; })
                           : Timer::singleShot(2ms, std::weak_ptr<const void>(owner), [&] { ++calls; });
        if (c.ownerDiesFirst) {
            qowner.reset();
            owner.reset();
        }
        // Spent once it has fired or found its owner gone, however late that is; nothing runs after.
        ASSERT_TRUE(spinUntil([&] { return !timer->isValid(); })) << c.label;
        spinFor(30);
        EXPECT_EQ(calls, c.expected) << c.label;
    }
    // A repeating timer stops for good when its owner goes between two firings.
    int calls = 0;
    auto owner = std::make_shared<int>(1);
    auto timer = Timer::scheduledTimer(
        1ms, true, [&](Timer&) { ++calls; }, std::weak_ptr<const void>(owner));
    ASSERT_TRUE(spinUntil([&] { return calls >= 2; }));
    owner.reset();
    const int seen = calls;
    spinFor(30);
    EXPECT_EQ(calls, seen);
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, FiresOnTheCreatingThreadAndCanBeInvalidatedFromAnother) {
    RunLoopThread worker("vorla.test.timer");
    worker.start();
    std::atomic<QThread*> firedOn{nullptr};
    std::shared_ptr<Timer> repeating;
    std::atomic<int> ticks{0};
    ASSERT_TRUE(performOnThread(
        worker.thread(),
        [&] {
            Timer::singleShot(1ms, nullptr, [&] { firedOn = QThread::currentThread(); });
            repeating = Timer::scheduledTimer(1ms, true, [&](Timer&) { ++ticks; });
        },
        true));
    ASSERT_TRUE(spinUntil([&] { return firedOn.load() != nullptr && ticks.load() > 2; }));
    EXPECT_EQ(firedOn.load(), worker.thread());
    repeating->invalidate(); // from the main thread
    // One firing may already be under way on the worker; after that, none.
    ASSERT_TRUE(performOnThread(
        worker.thread(), [] {}, true));
    const int seen = ticks.load();
    spinFor(30);
    ASSERT_TRUE(performOnThread(
        worker.thread(), [] {}, true));
    EXPECT_EQ(ticks.load(), seen);
    repeating.reset(); // the last reference goes on the main thread; its QTimer dies on the worker
    worker.stop();
}
