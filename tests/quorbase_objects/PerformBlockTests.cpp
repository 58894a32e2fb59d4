// Running closures on a thread's event loop: inline when waiting on the calling thread, deferred
// otherwise, blocking when waiting on another thread, refused on a thread that is not running.

#include "NSObject+QuorBase.h"
#include "platform/core/Exception.h"
#include "platform/core/RunLoopThread.h"
#include "tests/support/TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Each test gets a freshly started worker loop, stopped again in `TearDown`.
class PerformBlockTest : public ::testing::Test {
protected:
    void SetUp() override { worker.start(); }
    void TearDown() override { worker.stop(); }
    vorla::RunLoopThread worker{QStringLiteral("perform-worker")};
    // Only this field's address is passed, as the receiving object.
    int receiver = 0; // the receiving object's identity
};

// Waiting on the current thread runs the closure inline, so its effects are visible as soon as the
// call returns.
TEST_F(PerformBlockTest, WaitingOnTheCallingThreadRunsInlineBeforeReturning) {
    bool ran = false;
    QThread* ranOn = nullptr;
    EXPECT_TRUE(jx_performBlock(
        &receiver,
        [&] {
            ran = true;
            ranOn = QThread::currentThread();
        },
        QThread::currentThread(), true));
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST_F(PerformBlockTest, NotWaitingOnTheCallingThreadRunsAtALaterTurnOfTheLoop) {
    bool ran = false;
    EXPECT_TRUE(jx_performBlock(
        &receiver, [&] { ran = true; }, QThread::currentThread(), false));
    // Not waiting on the current thread queues the closure, so it has not run when the call
    // returns.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(vorla::test::spinUntil([&] { return ran; }));
}

// The results are read right after the call with no other synchronisation, so the call must block
// until the closure has finished on the worker.
TEST_F(PerformBlockTest, WaitingOnAWorkerBlocksUntilTheClosureHasReturnedThere) {
    int result = 0;
    QThread* ranOn = nullptr;
    EXPECT_TRUE(jx_performBlock(
        &receiver,
        [&] {
            QThread::msleep(20); // the caller must not return before this work is done
            ranOn = QThread::currentThread();
            result = 42;
        },
        worker.thread(), true));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, worker.thread());
}

// The inner call waits on the thread it is already running on. Running inline avoids the worker
// waiting on itself, and the order 1, 2, 3 shows it ran inline.
TEST_F(PerformBlockTest, NestedWaitingCallToTheWorkerItselfRunsInlineWithoutDeadlock) {
    std::vector<int> order;
    EXPECT_TRUE(jx_performBlock(
        &receiver,
        [&] {
            order.push_back(1);
            jx_performBlock(
                &receiver, [&] { order.push_back(2); }, QThread::currentThread(), true);
            order.push_back(3);
        },
        worker.thread(), true));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(PerformBlockTest, NotWaitingOnAWorkerRunsThereLater) {
    // Atomic because the worker writes it while the test thread polls it.
    std::atomic<QThread*> ranOn{nullptr};
    EXPECT_TRUE(jx_performBlock(
        &receiver, [&] { ranOn = QThread::currentThread(); }, worker.thread(), false));
    EXPECT_TRUE(vorla::test::spinUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), worker.thread());
}

// An exception raised inside a waited closure on the worker surfaces in the caller with its name
// intact.
TEST_F(PerformBlockTest, ExceptionOfAWaitedClosureReachesTheCaller) {
    try {
        jx_performBlock(
            &receiver, [] { vorla::Exception::raise(QStringLiteral("boom")); }, worker.thread(), true);
        FAIL() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("boom"));
    }
}

// A stopped thread and a null thread are both refused with false, whether waiting or not.
// `spinFor` gives any wrongly queued closure time to run. An empty closure is refused even on the
// live worker.
TEST_F(PerformBlockTest, StoppedOrMissingThreadIsRefusedWithoutRunningOrHanging) {
    vorla::RunLoopThread stopped(QStringLiteral("perform-stopped"));
    stopped.start();
    QThread* thread = stopped.thread();
    stopped.stop();
    for (bool wait : {true, false}) {
        bool ran = false;
        EXPECT_FALSE(jx_performBlock(
            &receiver, [&] { ran = true; }, thread, wait));
        EXPECT_FALSE(jx_performBlock(
            &receiver, [&] { ran = true; }, nullptr, wait));
        vorla::test::spinFor(20);
        EXPECT_FALSE(ran);
    }
    EXPECT_FALSE(jx_performBlock(&receiver, {}, worker.thread(), true));
}

// With a `shared_ptr` receiver, the pending call holds a reference. The object outlives the
// caller's reset and is freed only after the closure has run.
TEST_F(PerformBlockTest, SharedReceiverStaysAliveUntilTheDeferredClosureHasRun) {
    auto object = std::make_shared<int>(7);
    std::weak_ptr<int> watch = object;
    bool sawAlive = false;
    EXPECT_TRUE(jx_performBlock(
        object, [&] { sawAlive = !watch.expired(); }, QThread::currentThread(), false));
    object.reset();
    EXPECT_FALSE(watch.expired()); // the pending call keeps it
    EXPECT_TRUE(vorla::test::spinUntil([&] { return watch.expired(); }));
    EXPECT_TRUE(sawAlive);
}

} // namespace
