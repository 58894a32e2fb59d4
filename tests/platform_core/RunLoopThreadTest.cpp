// Threads with event loops and closures performed on them.
#include "platform/core/RunLoopThread.h"
#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorla;
using vorla::test::spinFor;
using vorla::test::spinUntil;

namespace {
// A latch the test opens from outside a closure.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return open; });
    }
};

} // namespace

TEST(RunLoopThread, NamedThreadWithStackSizeAndPriority) {
    const size_t stack = 64u * 1024u * 1024u;
    RunLoopThread thread("vorla.test.render", stack, QThread::HighestPriority);
    EXPECT_FALSE(thread.isRunning());
    thread.start();
    ASSERT_TRUE(thread.isRunning());
    QString name;
    size_t actualStack = 0;
    QThread* ranOn = nullptr;
    ASSERT_TRUE(performOnThread(
        thread.thread(),
        [&] {
            name = QThread::currentThread()->objectName();
            actualStack = vorla::test::currentThreadStackSize();
            ranOn = QThread::currentThread();
        },
        true));
    EXPECT_EQ(ranOn, thread.thread());
    EXPECT_EQ(name, QStringLiteral("vorla.test.render"));
    EXPECT_GE(actualStack, stack);
    EXPECT_EQ(thread.thread()->priority(), QThread::HighestPriority);
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
}

TEST(RunLoopThread, WaitingCallsBlockUntilDoneAndRunInOrder) {
    RunLoopThread thread("vorla.test.order");
    thread.start();
    std::vector<int> order; // touched only on the worker until the waiting call returns
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(performOnThread(
            thread.thread(), [&order, i] { order.push_back(i); }, false));
    int result = 0;
    ASSERT_TRUE(performOnThread(
        thread.thread(),
        [&] {
            QThread::msleep(20); // the caller must still be blocked when this returns
            result = 42;
            order.push_back(5);
        },
        true));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(RunLoopThread, OnlyTheApplicationThreadIsTheMainThread) {
    EXPECT_TRUE(isMainThread());
    RunLoopThread worker("vorla.test.main");
    worker.start();
    bool onWorker = true;
    ASSERT_TRUE(performOnThread(
        worker.thread(), [&] { onWorker = isMainThread(); }, true));
    EXPECT_FALSE(onWorker);
    bool onPlainThread = true;
    std::thread([&] { onPlainThread = isMainThread(); }).join();
    EXPECT_FALSE(onPlainThread);
}

TEST(RunLoopThread, CallsToTheCallingThreadRunInlineOnlyWhenWaiting) {
    RunLoopThread worker("vorla.test.self");
    worker.start();
    // From the main thread to itself.
    bool ran = false;
    EXPECT_TRUE(performOnMainThread([&] { ran = true; }, true));
    EXPECT_TRUE(ran) << "waiting on the calling thread runs before returning";
    ran = false;
    EXPECT_TRUE(performOnMainThread([&] { ran = true; }, false));
    EXPECT_FALSE(ran) << "without waiting it runs at a later turn";
    ASSERT_TRUE(spinUntil([&] { return ran; }));

    // From a worker closure to the worker itself: nested waiting calls never wait on themselves.
    QStringList steps;
    ASSERT_TRUE(performOnThread(
        worker.thread(),
        [&] {
            steps << "outer";
            performOnThread(
                worker.thread(), [&] { steps << "queued"; }, false);
            performOnThread(
                worker.thread(),
                [&] {
                    steps << "inline";
                    performOnThread(
                        worker.thread(), [&] { steps << "nested inline"; }, true);
                },
                true);
            steps << "outer end";
        },
        true));
    ASSERT_TRUE(performOnThread(
        worker.thread(), [] {}, true)); // the queued one has run by now
    EXPECT_EQ(steps, (QStringList{"outer", "inline", "nested inline", "outer end", "queued"}));
}

TEST(RunLoopThread, CallsToAThreadThatDoesNotRunFailFast) {
    RunLoopThread thread("vorla.test.stopped");
    std::atomic<int> ran{0};
    // Never started, then stopped: each call answers false at once and runs nothing.
    for (bool wait : {true, false})
        EXPECT_FALSE(performOnThread(
            thread.thread(), [&] { ++ran; }, wait));
    thread.start();
    EXPECT_TRUE(performOnThread(
        thread.thread(), [&] { ++ran; }, true));
    thread.stop();
    for (bool wait : {true, false})
        EXPECT_FALSE(performOnThread(
            thread.thread(), [&] { ++ran; }, wait));
    EXPECT_FALSE(performOnThread(
        nullptr, [&] { ++ran; }, true));
    EXPECT_FALSE(performOnThread(thread.thread(), nullptr, true));
    EXPECT_EQ(ran.load(), 1);
    // Restarted: usable again, and nothing refused earlier runs now.
    thread.start();
    EXPECT_TRUE(performOnThread(
        thread.thread(), [&] { ++ran; }, true));
    EXPECT_EQ(ran.load(), 2);
}

TEST(RunLoopThread, ExceptionsReachTheWaitingCaller) {
    RunLoopThread thread("vorla.test.throw");
    thread.start();
    try {
        performOnThread(
            thread.thread(), [] { VORLA_REQUIRE_ARGUMENT(1 == 2); }, true);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("1 == 2"));
    }
    // A non-waiting closure that throws is logged, and the thread goes on.
    QStringList logged;
    setSystemLogSink([&](const QString& m) { logged.push_back(m); });
    EXPECT_TRUE(performOnThread(
        thread.thread(), [] { throw std::runtime_error("lost"); }, false));
    int after = 0;
    EXPECT_TRUE(performOnThread(
        thread.thread(), [&] { after = 1; }, true));
    setSystemLogSink({});
    EXPECT_EQ(after, 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].contains("lost"));
}

TEST(RunLoopThread, StoppingWhileCallsAreUnderWayDoesNotDeadlock) {
    // The worker calls back to the main thread and waits while the main thread is in stop():
    // that call fails instead of waiting for ever.
    {
        RunLoopThread thread("vorla.test.callback");
        thread.start();
        Gate entered;
        std::atomic<int> answer{-1};
        std::atomic<bool> mainRan{false};
        performOnThread(
            thread.thread(),
            [&] {
                entered.release();
                QThread::msleep(30); // let the main thread enter stop()
                answer = performOnMainThread([&] { mainRan = true; }, true) ? 1 : 0;
            },
            false);
        entered.wait();
        thread.stop();
        EXPECT_EQ(answer.load(), 0);
        spinFor(20);
        EXPECT_FALSE(mainRan.load()) << "a call reported as failed must not run later";
    }
    // A waiting call from a third thread that is still queued when the loop quits returns.
    {
        RunLoopThread thread("vorla.test.stopping");
        thread.start();
        Gate busy, release;
        performOnThread(
            thread.thread(),
            [&] {
                busy.release();
                release.wait();
            },
            false);
        busy.wait();
        std::atomic<int> answer{-1};
        std::atomic<bool> ran{false};
        std::thread caller([&] {
            answer = performOnThread(
                         thread.thread(), [&] { ran = true; }, true)
                         ? 1
                         : 0;
        });
        QThread::msleep(20); // the call is queued behind the busy closure
        std::thread stopper([&] { thread.stop(); });
        QThread::msleep(20);
        release.release();
        stopper.join();
        caller.join();
        EXPECT_EQ(answer.load() == 1, ran.load()); // answered true exactly when it ran
        EXPECT_FALSE(thread.isRunning());
    }
}

TEST(RunLoopThread, ManyWaitingCallersAreServedOneAtATime) {
    RunLoopThread thread("vorla.test.many");
    thread.start();
    int inside = 0, maxInside = 0, total = 0; // touched only on the worker
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                ASSERT_TRUE(performOnThread(
                    thread.thread(),
                    [&] {
                        maxInside = std::max(maxInside, ++inside);
                        ++total;
                        --inside;
                    },
                    true));
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(total, 300);
    EXPECT_EQ(maxInside, 1);
}

TEST(RunLoopThread, DestructionStopsTheThread) {
    QThread* raw = nullptr;
    std::atomic<bool> ran{false};
    {
        RunLoopThread thread("vorla.test.dtor");
        thread.start();
        raw = thread.thread();
        performOnThread(
            raw, [&] { ran = true; }, true);
    }
    EXPECT_TRUE(ran.load());
}
