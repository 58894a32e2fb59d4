// What a document relies on when workers hand work to the main thread: a worker's waiting call
// runs after the work it queued before, also while the main thread sits in a nested or modal
// event loop; and the global concurrent queue runs its operations side by side.

#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoopThread.h"

#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorla;
using namespace vorla::test;

namespace {

// A worker that queues two pieces of work for the main thread (one through the main operation
// queue), then waits for a third; the main thread records the order.
struct Handover {
    std::vector<int> order; // touched on the main thread only
    std::atomic<bool> workerDone{false};
    std::thread worker;

    void start() {
        worker = std::thread([this] {
            performOnMainThread([this] { order.push_back(1); }, false);
            OperationQueue::mainQueue()->addOperation([this] { order.push_back(2); });
            performOnMainThread([this] { order.push_back(3); }, true);
            workerDone = true;
        });
    }
    ~Handover() {
        if (worker.joinable()) worker.join();
    }
};

} // namespace

TEST(MainThreadWork, AWorkersWaitingCallRunsAfterTheWorkItQueuedBefore) {
    Handover handover;
    handover.start();
    ASSERT_TRUE(spinUntil([&] { return handover.workerDone.load(); }));
    EXPECT_EQ(handover.order, (std::vector<int>{1, 2, 3}));
}

TEST(MainThreadWork, HandoversAreServedInsideNestedAndModalLoops) {
    for (auto flags : {QEventLoop::AllEvents, QEventLoop::DialogExec}) {
        Handover handover;
        std::vector<int> seenInsideLoop;
        // The main thread is busy in a loop of its own (a dialog's, say) when the worker calls.
        performOnMainThread(
            [&] {
                QEventLoop loop;
                handover.start();
                QObject watcher;
                std::function<void()> poll = [&] {
                    if (handover.workerDone) {
                        seenInsideLoop = handover.order;
                        loop.quit();
                    } else {
                        QMetaObject::invokeMethod(&watcher, poll, Qt::QueuedConnection);
                    }
                };
                QMetaObject::invokeMethod(&watcher, poll, Qt::QueuedConnection);
                loop.exec(flags);
            },
            false);
        ASSERT_TRUE(spinUntil([&] { return handover.workerDone.load() && !seenInsideLoop.empty(); }));
        EXPECT_EQ(seenInsideLoop, (std::vector<int>{1, 2, 3})) << int(flags);
    }
}

TEST(MainThreadWork, TheGlobalQueueRunsOperationsSideBySide) {
    OperationQueue* global = OperationQueue::globalQueue();
    ASSERT_TRUE(global);
    EXPECT_EQ(global, OperationQueue::globalQueue());
    if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one processor";

    // Two operations that each wait for the other to have started finish only when run at once.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::atomic<int> metEachOther{0};
    std::atomic<int> onGlobalQueue{0};
    auto meet = [&] {
        if (OperationQueue::currentQueue() == global) ++onGlobalQueue;
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        if (changed.wait_for(lock, std::chrono::seconds(60), [&] { return started >= 2; })) ++metEachOther;
    };
    auto a = global->addOperation(meet);
    auto b = global->addOperation(meet);
    a->waitUntilFinished();
    b->waitUntilFinished();
    EXPECT_EQ(metEachOther.load(), 2);
    EXPECT_EQ(onGlobalQueue.load(), 2);
}
