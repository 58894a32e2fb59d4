// Operations, their dependencies, and the queues that run them.
#include "platform/core/OperationQueue.h"
#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorla;
using vorla::test::spinUntil;

namespace {
// A record of the order in which closures ran, safe across workers.
struct Log {
    // The mutex guards entries. get returns a copy, so callers read a snapshot without holding the
    // lock.
    std::mutex m;
    std::vector<QString> entries;
    void add(const QString& s) {
        std::lock_guard l(m);
        entries.push_back(s);
    }
    std::vector<QString> get() {
        std::lock_guard l(m);
        return entries;
    }
};

// Gate is a one-shot latch. After release, every current and later wait returns at once. The
// predicate covers spurious wakeups and a release that happens before the wait.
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

// The closure captures log by reference, so the Log must outlive the operation. The operation's
// name equals the entry it logs, which lets names() compare listings with log contents.
std::shared_ptr<Operation> logging(Log& log, const QString& name) {
    auto op = BlockOperation::create([&log, name] { log.add(name); });
    op->setName(name);
    return op;
}

std::vector<QString> names(const std::vector<std::shared_ptr<Operation>>& ops) {
    std::vector<QString> out;
    for (const auto& op : ops)
        out.push_back(op->name());
    return out;
}
} // namespace

TEST(OperationQueue, SerialQueueRunsInInsertionOrderOnItsOwnWorkers) {
    OperationQueue queue("serial");
    queue.setMaxConcurrentOperationCount(1);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
    EXPECT_EQ(queue.name(), QStringLiteral("serial"));
    Log log;
    std::atomic<int> inside{0}, maxInside{0};
    std::atomic<int> wrongQueue{0};
    std::vector<std::shared_ptr<Operation>> ops;
    for (int i = 0; i < 20; ++i) {
        // Each operation counts how many run at once and checks that it runs under this queue and
        // off the main thread.
        auto op = BlockOperation::create([&, i] {
            const int now = ++inside;
            maxInside = std::max(maxInside.load(), now);
            if (OperationQueue::currentQueue() != &queue) ++wrongQueue;
            if (QThread::currentThread() == qApp->thread()) ++wrongQueue;
            log.add(QString::number(i));
            --inside;
        });
        ops.push_back(op);
    }
    // The log is read right after this call, so the test relies on true making the call wait for
    // all twenty operations.
    queue.addOperations(ops, true);
    std::vector<QString> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(QString::number(i));
    EXPECT_EQ(log.get(), expected);
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(wrongQueue.load(), 0);
    // Finished operations leave the queue, so the count drops back to zero.
    EXPECT_EQ(queue.operationCount(), 0);
    for (const auto& op : ops)
        EXPECT_TRUE(op->isFinished());
}

TEST(OperationQueue, CurrentQueueIsTheRunningQueueOrTheMainQueueOnTheMainThread) {
    EXPECT_EQ(OperationQueue::currentQueue(), OperationQueue::mainQueue());
    // The sentinel 1 ensures a value the thread left unchanged cannot pass for the expected
    // nullptr.
    OperationQueue* seenOnPlainThread = reinterpret_cast<OperationQueue*>(1);
    std::thread plain([&] { seenOnPlainThread = OperationQueue::currentQueue(); });
    plain.join();
    EXPECT_EQ(seenOnPlainThread, nullptr);

    // The main queue runs its operations on the main event loop.
    QThread* ranOn = nullptr;
    OperationQueue* seenInMain = nullptr;
    // Adding a bare closure returns the operation created for it, so the test can watch its state.
    auto op = OperationQueue::mainQueue()->addOperation([&] {
        ranOn = QThread::currentThread();
        seenInMain = OperationQueue::currentQueue();
    });
    EXPECT_FALSE(op->isFinished());                                   // not synchronous
    // The main queue's work needs the main loop, which this wait keeps turning, so the wait can
    // return.
    OperationQueue::mainQueue()->waitUntilAllOperationsAreFinished(); // turns the main loop meanwhile
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(ranOn, qApp->thread());
    EXPECT_EQ(seenInMain, OperationQueue::mainQueue());
    EXPECT_EQ(OperationQueue::mainQueue()->maxConcurrentOperationCount(), 1);
}

TEST(OperationQueue, ConcurrencyIsBoundedByTheMaximum) {
    for (int max : {2, 3}) {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(max);
        std::atomic<int> inside{0}, maxInside{0};
        // The first `max` operations wait (bounded) until all of them are inside at once, so a
        // queue that runs fewer at a time fails the overlap check instead of hanging.
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::shared_ptr<Operation>> ops;
        for (int i = 0; i < 12; ++i)
            ops.push_back(BlockOperation::create([&, i] {
                const int now = ++inside;
                int seen = maxInside.load();
                // This compare-exchange loop raises maxInside to now unless another thread already
                // stored a larger value. A failed exchange reloads seen and retries.
                while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
                }
                // The first max operations hold until max of them are inside together. The
                // 60-second bound keeps a queue that runs fewer at once from hanging the test.
                if (i < max) {
                    std::unique_lock l(m);
                    // notify_all wakes the earlier waiters so they recheck maxInside.
                    cv.notify_all();
                    cv.wait_for(l, std::chrono::seconds(60), [&] { return maxInside.load() >= max; });
                }
                --inside;
            }));
        queue.addOperations(ops, true);
        // Exactly max: the overlap was reached and never exceeded.
        EXPECT_EQ(maxInside.load(), max);
    }
    OperationQueue unlimited;
    EXPECT_EQ(unlimited.maxConcurrentOperationCount(), OperationQueue::DefaultMaxConcurrentOperationCount);
}

TEST(OperationQueue, DependenciesOrderWorkAcrossQueues) {
    OperationQueue first, second;
    Log log;
    // first is suspended so a cannot run before b and c are queued on the other queue.
    first.setSuspended(true);
    auto a = logging(log, "a");
    auto b = logging(log, "b");
    auto c = logging(log, "c");
    b->addDependency(a);
    c->addDependency(b);
    c->addDependency(b); // once only
    EXPECT_EQ(c->dependencies().size(), 1u);
    // c and b go onto second in reverse order, so only the dependencies make b run before c.
    second.addOperation(c);
    second.addOperation(b);
    first.addOperation(a);
    // b is not ready while its dependency a is unfinished.
    EXPECT_FALSE(b->isReady());
    first.setSuspended(false);
    // Waiting on second is enough, because c cannot finish before b, and b cannot finish before a.
    second.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.get(), (std::vector<QString>{"a", "b", "c"}));

    // Removing the only unfinished dependency makes an operation ready.
    auto blocked = logging(log, "blocked");
    // blocker is never queued or started. blocked can run only because its dependency is removed
    // below.
    auto blocker = BlockOperation::create([] {});
    blocked->addDependency(blocker);
    first.addOperation(blocked);
    blocked->removeDependency(blocker);
    first.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(blocked->isFinished());
    // An operation depending on itself is rejected with an exception.
    EXPECT_THROW(a->addDependency(a), Exception);
}

TEST(OperationQueue, SuspendedQueuesStartNothingAndListPendingWorkInOrder) {
    OperationQueue queue;
    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    Log log;
    for (const char* n : {"one", "two", "three"})
        queue.addOperation(logging(log, n));
    // The sleep gives workers a chance to start something if suspension did not hold.
    QThread::msleep(20);
    EXPECT_TRUE(log.get().empty());
    EXPECT_EQ(queue.operationCount(), 3);
    EXPECT_EQ(names(queue.operations()), (std::vector<QString>{"one", "two", "three"}));
    // The queue is made serial before resuming, so the log order reflects the listed order.
    queue.setMaxConcurrentOperationCount(1);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.get(), (std::vector<QString>{"one", "two", "three"}));
    EXPECT_TRUE(queue.operations().empty());
}

TEST(OperationQueue, ExecutingOperationsStayListedAndReportTheirState) {
    OperationQueue queue;
    Gate started, release;
    // The operation holds its worker until released, so its state can be checked while it
    // executes.
    auto running = BlockOperation::create([&] {
        started.release();
        release.wait();
    });
    running->setName("running");
    EXPECT_TRUE(running->isReady());
    queue.addOperation(running);
    started.wait();
    EXPECT_TRUE(running->isExecuting());
    EXPECT_FALSE(running->isFinished());
    // An executing operation no longer reports ready.
    EXPECT_FALSE(running->isReady());
    EXPECT_EQ(names(queue.operations()), (std::vector<QString>{"running"}));
    EXPECT_THROW(queue.addOperation(running), Exception); // already in a queue
    release.release();
    running->waitUntilFinished();
    EXPECT_FALSE(running->isExecuting());
    EXPECT_TRUE(running->isFinished());
    queue.waitUntilAllOperationsAreFinished();
    OperationQueue other;
    try {
        // Finished operations are rejected with InvalidArgumentException.
        other.addOperation(running); // finished work cannot be queued again
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
    }
    // A null operation is rejected too.
    EXPECT_THROW(other.addOperation(std::shared_ptr<Operation>()), Exception);
}

TEST(OperationQueue, CancelledOperationsFinishWithoutRunningButCompleteAndReleaseDependents) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    // The queue starts suspended so b can be cancelled before anything runs.
    queue.setSuspended(true);
    Log log;
    std::atomic<int> completions{0};
    auto a = logging(log, "a");
    auto b = logging(log, "b");
    auto c = logging(log, "c");
    a->setCompletionBlock([&] { ++completions; });
    b->setCompletionBlock([&] { ++completions; });
    c->addDependency(b);
    queue.addOperations({a, b, c}, false);
    b->cancel();
    EXPECT_TRUE(b->isCancelled());
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // c still runs even though its dependency b was cancelled, because a cancelled operation
    // finishes and releases its dependents.
    EXPECT_EQ(log.get(), (std::vector<QString>{"a", "c"}));
    EXPECT_TRUE(b->isFinished());
    // Both completion blocks run: a's after it ran, and b's after it finished as cancelled.
    EXPECT_EQ(completions.load(), 2);

    // A cancelled operation waiting on an unfinished dependency is ready at once.
    auto never = BlockOperation::create([] {});
    auto waiting = logging(log, "waiting");
    // never is never queued or started, so only cancellation can make waiting ready.
    waiting->addDependency(never);
    queue.addOperation(waiting);
    // Cancelling makes waiting ready despite its unfinished dependency, so the wait below returns.
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(waiting->isFinished());
    // waiting logged nothing: the log still holds only a and c.
    EXPECT_EQ(log.get().size(), 2u);
}

TEST(OperationQueue, FailuresAreLoggedAndTheQueueGoesOn) {
    std::vector<QString> logged;
    std::mutex m;
    // The sink collects log lines. It is reset with {} afterwards so later logging does not reach
    // this lambda and its local vector.
    setSystemLogSink([&](const QString& s) {
        std::lock_guard l(m);
        logged.push_back(s);
    });
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    auto bad = BlockOperation::create([] { throw std::runtime_error("broken input"); });
    bad->setName("decode");
    std::atomic<bool> next{false};
    queue.addOperation(bad);
    // The operation added after the throwing one must still run.
    queue.addOperation([&] { next = true; });
    queue.waitUntilAllOperationsAreFinished();
    setSystemLogSink({});
    EXPECT_TRUE(bad->isFinished());
    EXPECT_TRUE(next.load());
    // Exactly one line is logged, and it names both the operation and the exception message.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].contains("decode") && logged[0].contains("broken input"))
        << logged[0].toStdString();

    // Waiting for the whole queue from one of its own operations would never return.
    std::atomic<bool> raised{false};
    // Waiting on its own queue from inside one of its operations could never finish, so the test
    // expects an Exception instead.
    queue.addOperation([&] {
        try {
            queue.waitUntilAllOperationsAreFinished();
        } catch (const Exception&) {
            raised = true;
        }
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(raised.load());
}

TEST(OperationQueue, DestroyingAQueueCancelsWaitingWorkAndWaitsForRunningWork) {
    Log log;
    Gate started, release;
    auto running = BlockOperation::create([&] {
        started.release();
        release.wait();
        log.add("running");
    });
    auto pending = logging(log, "pending");
    auto queue = std::make_unique<OperationQueue>();
    // The queue is serial, so pending waits behind running.
    queue->setMaxConcurrentOperationCount(1);
    queue->addOperation(running);
    queue->addOperation(pending);
    started.wait();
    // Suspending after running has started keeps pending waiting.
    queue->setSuspended(true);
    // running is released 20 ms after destruction begins, so reset has to block until it finishes.
    std::thread releaser([&] {
        QThread::msleep(20);
        release.release();
    });
    queue.reset(); // returns once the running operation has finished
    releaser.join();
    // pending never ran, but it ends finished and cancelled.
    EXPECT_EQ(log.get(), (std::vector<QString>{"running"}));
    EXPECT_TRUE(running->isFinished());
    EXPECT_TRUE(pending->isFinished());
    EXPECT_TRUE(pending->isCancelled());
}

TEST(OperationQueue, TheQueueLockLetsAnExtensionReorderWorkNewestFirst) {
    // Adding A, B, C to a one-at-a-time queue, each newly added operation becoming a
    // dependency of the one waiting before it (under the queue's lock, suspended), runs C, B, A.
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Log log;
    auto addAtFront = [&](const std::shared_ptr<Operation>& op) {
        // The whole reorder happens with queue.mutex() held, the queue's lock that the comment
        // above names.
        std::lock_guard lock(queue.mutex());
        const bool wasSuspended = queue.isSuspended();
        queue.setSuspended(true);
        const auto ops = queue.operations();
        // Trace with m=1: adding A finds c=0, so nothing happens. Adding B finds [A], so A depends
        // on B. Adding C finds [A,B], so B depends on C. The run order is C, B, A.
        const int c = int(ops.size()), m = queue.maxConcurrentOperationCount();
        // An operation that is already executing is left alone, since a new dependency cannot hold
        // back work that has started.
        if (c - m >= 0 && !ops[c - m]->isExecuting()) ops[c - m]->addDependency(op);
        queue.setSuspended(wasSuspended);
        queue.addOperation(op);
    };
    // The queue stays suspended while the three are added, so none starts before the dependencies
    // are in place.
    queue.setSuspended(true);
    for (const char* n : {"A", "B", "C"})
        addAtFront(logging(log, n));
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.get(), (std::vector<QString>{"C", "B", "A"}));
}

TEST(Operation, StartRunsOnTheCallingThreadOnlyWhenReady) {
    Log log;
    auto a = logging(log, "a");
    auto b = logging(log, "b");
    b->addDependency(a);
    // b depends on the unfinished a, so starting it directly throws.
    EXPECT_THROW(b->start(), Exception); // not ready
    // start runs the operation on the calling thread and finishes it before returning.
    a->start();
    EXPECT_TRUE(a->isFinished());
    EXPECT_TRUE(b->isReady());
    b->start();
    EXPECT_EQ(log.get(), (std::vector<QString>{"a", "b"}));

    auto multi = BlockOperation::create([&] { log.add("1"); });
    // After start, the last entry is "2", so the execution blocks have all run. Adding another
    // block to the finished operation throws.
    multi->addExecutionBlock([&] { log.add("2"); });
    multi->start();
    EXPECT_EQ(log.get().back(), QStringLiteral("2"));
    EXPECT_THROW(multi->addExecutionBlock([] {}), Exception);
}
