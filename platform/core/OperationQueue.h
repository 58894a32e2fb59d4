#pragma once
// Operations and the queues that run them.
//
// Operation is one unit of work, shared as std::shared_ptr. It can be cancelled (a cancelled
// operation that has not started finishes without running its work; its completion closure
// still runs), depend on other operations (it becomes ready when they have all finished, or
// when it is cancelled), and be waited for. BlockOperation runs closures.
//
// OperationQueue starts ready operations in insertion order, at most
// maxConcurrentOperationCount() at a time, on worker threads of its own (a private WorkerPool), or on the main thread's event loop for mainQueue(). Operations stay in operations()
// while pending or executing. A suspended queue starts nothing new. Dependencies may cross
// queues. currentQueue() is the queue running the calling code.
//
// Operation, BlockOperation and OperationQueue are one unit: an operation records its queue and
// the queue schedules through the operation's state, so they share this header.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vorla {

class WorkerPool;

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }
    // Not started, and every dependency finished (or this operation cancelled).
    bool isReady() const;

    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Runs after the operation has finished, on the thread that ran it.
    void setCompletionBlock(std::function<void()> block);
    QString name() const;
    void setName(const QString& name);

    // Runs the operation on the calling thread (outside any queue). It must be ready.
    void start();
    void waitUntilFinished() const;

protected:
    Operation();
    // The work; subclasses check isCancelled() at suitable points.
    virtual void main() = 0;

private:
    friend class OperationQueue;
    struct QueueLink;
    bool claim();   // marks started; false when already started
    void perform(); // runs main() unless cancelled, then finishes
    void notifyDependents();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedCondition;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::vector<std::shared_ptr<Operation>> m_dependencies;
    std::vector<std::weak_ptr<Operation>> m_dependents;
    std::function<void()> m_completion;
    QString m_name;
    std::weak_ptr<QueueLink> m_queue; // the queue holding it, if any
};

class BlockOperation : public Operation {
public:
    static std::shared_ptr<BlockOperation> create(std::function<void()> block = {});
    // Further closures run one after another, in order.
    void addExecutionBlock(std::function<void()> block);

protected:
    BlockOperation() = default;
    void main() override;

private:
    std::vector<std::function<void()>> m_blocks;
};

class OperationQueue {
public:
    static constexpr int DefaultMaxConcurrentOperationCount = -1; // the ideal thread count

    explicit OperationQueue(const QString& name = {});
    // Operations not yet started are cancelled; waits for those running (unless called by one).
    virtual ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // The queue of the main thread; its operations run one at a time on the main event loop.
    static OperationQueue* mainQueue();
    // The process-wide concurrent queue for work that belongs to no object's own queue: its
    // operations run on worker threads of its own, as many at a time as the ideal thread count.
    // Made on first use; it lives until the process ends.
    static OperationQueue* globalQueue();
    // The queue whose operation runs the calling code; mainQueue() on the main thread outside
    // any operation; nullptr elsewhere.
    static OperationQueue* currentQueue();

    // Raises an invalid-argument exception for a null operation, or one already in a queue,
    // executing or finished. The two additions of operations are virtual so that a queue with an
    // order of its own (a stack) keeps it whichever pointer or helper adds the work; a closure
    // goes in through addOperation(operation). A subclass reaches the plain addition with a
    // qualified call (OperationQueue::addOperation).
    virtual void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<BlockOperation> addOperation(std::function<void()> block);
    virtual void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);

    std::vector<std::shared_ptr<Operation>> operations() const; // pending and executing, in order
    int operationCount() const;
    void cancelAllOperations();
    // Waits until the queue is empty. A suspended queue with waiting operations never empties.
    // Called from an operation of this queue it raises an internal-inconsistency exception.
    void waitUntilAllOperationsAreFinished();

    int maxConcurrentOperationCount() const; // as set; <= 0 means the default
    void setMaxConcurrentOperationCount(int count);
    bool isSuspended() const;
    void setSuspended(bool suspended);
    QString name() const;
    void setName(const QString& name);

    // The queue's lock, held across a compound change by extensions that reorder work (for
    // example adding dependencies while suspended). Re-entrant.
    std::recursive_mutex& mutex() const;

private:
    struct MainTag {};
    explicit OperationQueue(MainTag);
    friend class Operation;
    std::shared_ptr<Operation::QueueLink> d;
    std::unique_ptr<WorkerPool> m_pool;
};

} // namespace vorla
