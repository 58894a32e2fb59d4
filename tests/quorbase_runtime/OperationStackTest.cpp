// Operation stacks and the last-in-first-out scheduling step, synchronous additions and
// several dependencies at once.

#include "NSOperation+QuorBase.h"
#include "NSOperationQueue+FE_LIFO.h"
#include "NSOperationQueue+QuorBase.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorla;

namespace {

// Operations may run on worker threads, so the mutex guards the list. get returns a copy taken
// under the lock.
struct RunLog {
    std::mutex mutex;
    QStringList order;
    void add(const QString& name) {
        std::lock_guard lock(mutex);
        order << name;
    }
    QStringList get() {
        std::lock_guard lock(mutex);
        return order;
    }
};

// The block captures the log by reference, so the log must outlive the operation's run.
std::shared_ptr<Operation> named(RunLog& log, const QString& name) {
    auto op = BlockOperation::create([&log, name] { log.add(name); });
    op->setName(name);
    return op;
}

// Matches by shared-pointer identity in the operation's dependency list.
bool dependsOn(const std::shared_ptr<Operation>& op, const std::shared_ptr<Operation>& on) {
    const auto deps = op->dependencies();
    return std::find(deps.begin(), deps.end(), on) != deps.end();
}

} // namespace

// Each new operation at index i becomes a dependency of the operation `lanes` places older (index
// i - lanes), if that exists. Trace, two lanes: adding C (index 2) makes A wait for C, and D makes
// B wait for D. With no limit (0), nothing gets a dependency.
TEST(OperationStack, NewestFirstPerLane) {
    struct Case {
        const char* name;
        int lanes;
        // for each of A, B, C, D: the index it depends on (-1 none)
        std::vector<int> dependency;
    };
    const Case cases[] = {
        {"one lane", 1, {1, 2, 3, -1}},
        {"two lanes", 2, {2, 3, -1, -1}},
        {"three lanes", 3, {3, -1, -1, -1}},
        {"no limit", 0, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stack = jx_operationStack();
        stack->setMaxConcurrentOperationCount(c.lanes);
        stack->setSuspended(true);
        RunLog log;
        std::vector<std::shared_ptr<Operation>> ops;
        for (const char* name : {"A", "B", "C", "D"}) {
            ops.push_back(named(log, QString::fromUtf8(name)));
            stack->addOperation(ops.back());
        }
        EXPECT_TRUE(stack->isSuspended()); // the step restores the suspended state
        for (size_t i = 0; i < ops.size(); ++i) {
            const auto deps = ops[i]->dependencies();
            if (c.dependency[i] < 0) {
                EXPECT_TRUE(deps.empty()) << ops[i]->name().toStdString();
            } else {
                ASSERT_EQ(deps.size(), 1u) << ops[i]->name().toStdString();
                EXPECT_EQ(deps[0], ops[size_t(c.dependency[i])]);
            }
        }
        stack->setSuspended(false);
        stack->waitUntilAllOperationsAreFinished();
        // Only one lane fixes the full order; with more lanes only the count of runs is certain.
        if (c.lanes == 1) {
            EXPECT_EQ(log.get(), (QStringList{"D", "C", "B", "A"}));
        }
        EXPECT_EQ(log.get().size(), 4);
    }
}

TEST(OperationStack, OneLaneRunsCBA) {
    auto stack = jx_operationStack();
    stack->setMaxConcurrentOperationCount(1);
    stack->setSuspended(true);
    RunLog log;
    stack->addOperation([&log] { log.add("A"); });
    stack->addOperation([&log] { log.add("B"); });
    stack->addOperation([&log] { log.add("C"); });
    stack->setSuspended(false);
    stack->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.get(), (QStringList{"C", "B", "A"}));
}

// Every way of adding work to a stack keeps its order: the queue helper, a plain queue pointer,
// a closure and a batch all run newest first on one lane.
TEST(OperationStack, EveryAdditionOnAStackRunsNewestFirst) {
    struct Case {
        const char* name;
        std::function<void(FEOperationStack&, RunLog&, const QString&)> add;
    };
    const Case cases[] = {
        {"queue helper",
         [](FEOperationStack& stack, RunLog& log, const QString& name) {
             jx_addOperationWithBlock(&stack, [&log, name] { log.add(name); }, false);
         }},
        {"queue pointer",
         [](FEOperationStack& stack, RunLog& log, const QString& name) {
             // Calling through the base-class pointer still goes through the stack's scheduling
             // step.
             OperationQueue* queue = &stack;
             queue->addOperation(named(log, name));
         }},
        {"closure through a queue pointer",
         [](FEOperationStack& stack, RunLog& log, const QString& name) {
             OperationQueue* queue = &stack;
             queue->addOperation([&log, name] { log.add(name); });
         }},
        {"batch of one through a queue pointer",
         [](FEOperationStack& stack, RunLog& log, const QString& name) {
             OperationQueue* queue = &stack;
             queue->addOperations({named(log, name)}, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stack = jx_operationStack();
        stack->setMaxConcurrentOperationCount(1);
        stack->setSuspended(true);
        RunLog log;
        for (const char* name : {"A", "B", "C"})
            c.add(*stack, log, QString::fromUtf8(name));
        // One step per addition: B waits for C and A for B, nothing twice.
        const auto ops = stack->operations();
        ASSERT_EQ(ops.size(), 3u);
        EXPECT_EQ(ops[0]->dependencies().size(), 1u);
        EXPECT_EQ(ops[1]->dependencies().size(), 1u);
        EXPECT_TRUE(ops[2]->dependencies().empty());
        stack->setSuspended(false);
        stack->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(log.get(), (QStringList{"C", "B", "A"}));
    }

    // Waiting through the helper on a stack returns once the block has run.
    auto stack = jx_operationStack();
    std::atomic<bool> done{false};
    // The stack is not suspended, so the synchronous helper can return only after the block has
    // run.
    jx_addSyncOperationWithBlock(stack.get(), [&done] { done = true; });
    EXPECT_TRUE(done.load());
}

TEST(OperationStack, ExecutingOperationNeverGetsADependency) {
    auto stack = jx_operationStack();
    stack->setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false, release = false;
    // The block announces it has started, then blocks until released, so the stack keeps an
    // executing operation while `next` is added.
    auto running = BlockOperation::create([&] {
        std::unique_lock lock(mutex);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    stack->addOperation(running);
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return started; });
    }
    ASSERT_TRUE(running->isExecuting());
    RunLog log;
    auto next = named(log, "next");
    stack->addOperation(next); // c - m = 0 names the executing operation
    EXPECT_TRUE(running->dependencies().empty());
    // No operation was made to wait, and the step does not leave the stack suspended.
    EXPECT_FALSE(stack->isSuspended());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    stack->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.get(), QStringList{"next"});
}

TEST(OperationStack, FrontOfQueueOnAPlainQueueAndBatches) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    queue.setSuspended(true);
    EXPECT_FALSE(jx_isOperationStack(&queue));
    RunLog log;
    auto x = named(log, "X");
    queue.addOperation(x);
    // Each operation of a batch is scheduled against the queue as it was: all go before X and
    // keep their own order.
    auto a = named(log, "A");
    auto b = named(log, "B");
    // Both batch operations become dependencies of X, and neither depends on the other. With one
    // lane, A runs before B in queue order.
    _jx_addOperationsAtFrontOfQueue(&queue, {a, b}, false);
    EXPECT_TRUE(dependsOn(x, a));
    EXPECT_TRUE(dependsOn(x, b));
    // Queue: X, A, B. The next one goes before B (one place back).
    auto y = _jx_addOperationAtFrontOfQueueWithBlock(&queue, [&log] { log.add("Y"); });
    EXPECT_TRUE(dependsOn(b, y));
    EXPECT_FALSE(dependsOn(a, y));
    // The front-of-queue helpers leave the queue's suspended state as it was.
    EXPECT_TRUE(queue.isSuspended());
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.get(), (QStringList{"A", "Y", "B", "X"}));

    auto stack = jx_operationStack();
    EXPECT_TRUE(jx_isOperationStack(stack.get()));
    // A directly constructed stack is recognised as well; a null pointer gives false.
    FEOperationStack direct;
    EXPECT_TRUE(jx_isOperationStack(&direct));
    EXPECT_FALSE(jx_isOperationStack(nullptr));
}

TEST(OperationStack, SyncAdditionReturnsAfterTheBlock) {
    OperationQueue queue;
    std::atomic<bool> done{false};
    jx_addSyncOperationWithBlock(&queue, [&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        done = true;
    });
    EXPECT_TRUE(done.load());

    auto stack = jx_operationStack();
    std::atomic<bool> stackDone{false};
    // The true argument makes addOperations wait, so the flag is set when it returns.
    stack->addOperations({BlockOperation::create([&stackDone] { stackDone = true; })}, true);
    EXPECT_TRUE(stackDone.load());

    // With false the helper does not wait but returns the operation, so the caller waits on it
    // directly.
    auto op = jx_addOperationWithBlock(
        &queue, [] {}, false);
    ASSERT_NE(op, nullptr);
    op->waitUntilFinished();
    EXPECT_TRUE(op->isFinished());
}

TEST(OperationStack, AddDependenciesInOrder) {
    RunLog log;
    auto target = named(log, "T");
    std::vector<std::shared_ptr<Operation>> deps{named(log, "1"), named(log, "2"), named(log, "3")};
    jx_addDependencies(target.get(), deps);
    // Dependencies are appended in the order given. A null target, on the next line, is ignored.
    EXPECT_EQ(target->dependencies(), deps);
    jx_addDependencies(nullptr, deps); // nothing happens
}
