/*
 * Runs operations on queues. Operation::QueueLink holds a queue's state, shared by the queue
 * object, by the operations that point to it weakly through m_queue, and by closures pending on
 * workers. addOperation appends and calls schedule(), which claims ready operations in insertion
 * order up to effectiveMax() and sends them to the WorkerPool or the main event loop. Each closure
 * runs perform() with t_currentQueue set, then operationFinished() removes the operation, wakes
 * waiters and reschedules the dependents' queues and its own. Cancelling, dependency changes,
 * resuming and a new limit all end in schedule(). An operation's m_mutex and the link's mutex are
 * taken one after the other in these paths, never nested.
 */
#include "platform/core/OperationQueue.h"

#include "platform/core/Exception.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"
#include "platform/core/WorkerPool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace vorla {

namespace {
// Set by the dispatch closure around perform() and restored afterwards, so a nested run, such as
// one inside processEvents() in waitFor, leaves the outer value in place.
thread_local OperationQueue* t_currentQueue = nullptr;

void logFailure(const char* what, const QString& name) {
    systemLog(QStringLiteral("operation %1 %2")
                  .arg(name.isEmpty() ? QStringLiteral("(unnamed)") : name, QString::fromUtf8(what)));
}
} // namespace

// The state a queue shares with its operations and its running workers.
struct Operation::QueueLink : std::enable_shared_from_this<Operation::QueueLink> {
    OperationQueue* queue = nullptr; // for currentQueue(); valid while operations run
    bool isMain = false;
    mutable std::recursive_mutex mutex;
    std::condition_variable_any changed;
    std::vector<std::shared_ptr<Operation>> operations; // pending and executing, insertion order
    int running = 0;
    int maxCount = OperationQueue::DefaultMaxConcurrentOperationCount;
    bool suspended = false;
    bool closing = false;
    QString name;
    WorkerPool* pool = nullptr; // owned by the queue object; null once it is torn down

    // The main queue is always serial. A maxCount of zero or less means the ideal thread count,
    // kept at least 1.
    int effectiveMax() const {
        if (isMain) return 1;
        return maxCount > 0 ? maxCount : std::max(1, QThread::idealThreadCount());
    }

    // Walks in insertion order, so an unready operation is skipped without blocking later ready
    // ones. For example, with a limit of 2 and 2 running, the loop stops at once.
    void schedule() {
        std::lock_guard lock(mutex);
        if (suspended) return;
        for (const auto& op : operations) {
            if (running >= effectiveMax()) break;
            if (op->m_started || !op->isReady()) continue;
            if (!isMain && !pool) break;
            // claim() is the atomic guard that lets only one caller mark an operation started.
            if (!op->claim()) continue;
            ++running;
            dispatch(op);
        }
    }

    void dispatch(const std::shared_ptr<Operation>& op) {
        // The closure holds the link, so it stays alive while work is pending even after the queue
        // object is gone.
        auto self = shared_from_this();
        auto run = [self, op] {
            OperationQueue* previous = t_currentQueue;
            t_currentQueue = self->queue;
            op->perform();
            t_currentQueue = previous;
            self->operationFinished(op);
        };
        if (isMain) {
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
        } else {
            pool->start(run);
        }
    }

    // Removal and the count change happen under the lock. Waiters are woken next, then dependents'
    // queues are rescheduled, and last this queue is rescheduled to fill the freed slot.
    void operationFinished(const std::shared_ptr<Operation>& op) {
        {
            std::lock_guard lock(mutex);
            operations.erase(std::remove(operations.begin(), operations.end(), op), operations.end());
            --running;
        }
        changed.notify_all();
        op->notifyDependents();
        schedule();
    }

    // Waits for the predicate; the main queue waited for on the main thread keeps the main
    // event loop turning, since that is where its operations run.
    template <class Pred> void waitFor(Pred done) {
        // Each queued main-queue run arrives as an event, so processing events lets the operations
        // run and the predicate is checked again after each wake.
        if (isMain && isMainThread()) {
            while (!done())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            return;
        }
        std::unique_lock lock(mutex);
        // condition_variable_any is needed because the link's mutex is recursive.
        changed.wait(lock, done);
    }
};

// --- Operation ---------------------------------------------------------------------------

Operation::Operation() = default;
Operation::~Operation() = default;

bool Operation::claim() {
    bool expected = false;
    return m_started.compare_exchange_strong(expected, true);
}

// A cancelled operation is ready even with unfinished dependencies; schedule then dispatches it
// and perform() skips main().
bool Operation::isReady() const {
    if (m_started) return false;
    if (m_cancelled) return true;
    std::lock_guard lock(m_mutex);
    return std::all_of(m_dependencies.begin(), m_dependencies.end(),
                       [](const auto& dep) { return dep->isFinished(); });
}

void Operation::cancel() {
    // exchange() makes repeated calls a no-op. A running operation is not stopped; its main() has
    // to check isCancelled().
    if (m_cancelled.exchange(true)) return;
    std::shared_ptr<QueueLink> queue;
    {
        std::lock_guard lock(m_mutex);
        queue = m_queue.lock();
    }
    if (queue) queue->schedule(); // a cancelled operation is ready at once
}

// Dependencies are held strongly and dependents weakly, so the pair forms no ownership cycle.
// Adding the same dependency twice does nothing.
void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    VORLA_REQUIRE_ARGUMENT(operation && operation.get() != this);
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_dependencies.begin(), m_dependencies.end(), operation) != m_dependencies.end())
            return;
        m_dependencies.push_back(operation);
    }
    std::lock_guard lock(operation->m_mutex);
    operation->m_dependents.push_back(weak_from_this());
}

// Expired entries are pruned from the dependency's list along the way. The queue is rescheduled
// because removing a dependency may make this operation ready.
void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    if (!operation) return;
    std::shared_ptr<QueueLink> queue;
    {
        std::lock_guard lock(m_mutex);
        m_dependencies.erase(std::remove(m_dependencies.begin(), m_dependencies.end(), operation),
                             m_dependencies.end());
        queue = m_queue.lock();
    }
    {
        std::lock_guard lock(operation->m_mutex);
        auto& list = operation->m_dependents;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const auto& w) {
                                      auto p = w.lock();
                                      return !p || p.get() == this;
                                  }),
                   list.end());
    }
    if (queue) queue->schedule();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

QString Operation::name() const {
    std::lock_guard lock(m_mutex);
    return m_name;
}

void Operation::setName(const QString& name) {
    std::lock_guard lock(m_mutex);
    m_name = name;
}

// Runs on the calling thread without any queue, then reschedules the queues of its dependents, as
// operationFinished does for queued operations.
void Operation::start() {
    {
        std::lock_guard lock(m_mutex);
        VORLA_REQUIRE_ARGUMENT(m_queue.expired());
    }
    VORLA_REQUIRE_CONSISTENT(isReady());
    if (!claim()) return;
    perform();
    notifyDependents();
}

void Operation::waitUntilFinished() const {
    std::unique_lock lock(m_mutex);
    // m_finished is set under m_mutex in perform(), so a waiter cannot miss the notification.
    m_finishedCondition.wait(lock, [this] { return m_finished.load(); });
}

// Exceptions from main() and from the completion closure are logged and not propagated. m_finished
// is set and waiters are woken before the completion runs.
void Operation::perform() {
    if (!m_cancelled) {
        m_executing = true;
        try {
            main();
        } catch (const std::exception& e) {
            logFailure(e.what(), name());
        } catch (...) {
            logFailure("failed", name());
        }
        m_executing = false;
    }
    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        // The closure is moved out under the lock and cleared, so it runs at most once, outside
        // the lock, and may call name() or other locking methods.
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    m_finishedCondition.notify_all();
    if (completion) {
        try {
            completion();
        } catch (const std::exception& e) {
            logFailure(e.what(), name());
        } catch (...) {
            logFailure("completion failed", name());
        }
    }
}

void Operation::notifyDependents() {
    // The list is copied under this lock, and each dependent's lock is then taken separately.
    std::vector<std::weak_ptr<Operation>> dependents;
    {
        std::lock_guard lock(m_mutex);
        dependents = m_dependents;
    }
    for (const auto& weak : dependents) {
        auto dependent = weak.lock();
        if (!dependent) continue;
        std::shared_ptr<QueueLink> queue;
        {
            std::lock_guard lock(dependent->m_mutex);
            queue = dependent->m_queue.lock();
        }
        if (queue) queue->schedule();
    }
}

// --- BlockOperation ----------------------------------------------------------------------

std::shared_ptr<BlockOperation> BlockOperation::create(std::function<void()> block) {
    // The constructor is protected, so make_shared cannot be used. An empty closure is not stored.
    std::shared_ptr<BlockOperation> op(new BlockOperation);
    if (block) op->m_blocks.push_back(std::move(block));
    return op;
}

void BlockOperation::addExecutionBlock(std::function<void()> block) {
    // Closures may be added only before the operation starts executing.
    VORLA_REQUIRE_CONSISTENT(!isExecuting() && !isFinished());
    if (block) m_blocks.push_back(std::move(block));
}

void BlockOperation::main() {
    for (const auto& block : m_blocks)
        block();
}

// --- OperationQueue ----------------------------------------------------------------------

OperationQueue::OperationQueue(const QString& name)
    : d(std::make_shared<Operation::QueueLink>()), m_pool(std::make_unique<WorkerPool>(name.isEmpty() ? QStringLiteral("operation queue") : name)) {
    d->queue = this;
    d->name = name;
    d->pool = m_pool.get();
    // The pool is sized from the same limit schedule() uses; the default -1 gives the ideal thread
    // count.
    m_pool->setMaxThreadCount(d->effectiveMax());
}

// The main queue has no pool; dispatch() posts its runs to the application object.
OperationQueue::OperationQueue(MainTag) : d(std::make_shared<Operation::QueueLink>()) {
    d->queue = this;
    d->isMain = true;
    d->maxCount = 1;
    d->name = QStringLiteral("main");
}

// closing stops setSuspended() from suspending again. Lifting the suspension and cancelling the
// unstarted operations lets schedule() dispatch them so they finish without running.
OperationQueue::~OperationQueue() {
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
        d->suspended = false;
        for (const auto& op : d->operations)
            if (!op->m_started) op->m_cancelled = true;
    }
    d->schedule(); // the cancelled ones finish at once
    if (t_currentQueue == this) {
        // Torn down by one of its own operations: it cannot wait for itself. The pool is left
        // to finish that operation and is not reclaimed.
        std::lock_guard lock(d->mutex);
        d->queue = nullptr;
        d->pool = nullptr;
        (void)m_pool.release();
        return;
    }
    // Once nothing is left, the link's queue and pool pointers are cleared, so pending closures
    // that still hold the link never reach the destroyed queue or pool.
    d->waitFor([this] { return operationCount() == 0; });
    {
        std::lock_guard lock(d->mutex);
        d->queue = nullptr;
        d->pool = nullptr;
    }
    if (m_pool) m_pool->waitForDone();
}

OperationQueue* OperationQueue::mainQueue() {
    static OperationQueue* queue = new OperationQueue(MainTag{});
    return queue;
}

OperationQueue* OperationQueue::globalQueue() {
    // Never destroyed: work may still be queued while the process exits.
    static OperationQueue* queue = new OperationQueue(QStringLiteral("Global Concurrent Queue"));
    return queue;
}

OperationQueue* OperationQueue::currentQueue() {
    // An operation's own queue takes precedence over the main-thread fallback.
    if (t_currentQueue) return t_currentQueue;
    if (isMainThread()) return mainQueue();
    return nullptr;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    VORLA_REQUIRE_ARGUMENT(operation);
    {
        std::lock_guard lock(operation->m_mutex);
        // The link is recorded under the operation's lock before it enters the list, so a second
        // addOperation of the same operation is rejected.
        VORLA_REQUIRE_ARGUMENT(operation->m_queue.expired() && !operation->m_started);
        operation->m_queue = d;
    }
    {
        std::lock_guard lock(d->mutex);
        d->operations.push_back(operation);
    }
    d->schedule();
}

std::shared_ptr<BlockOperation> OperationQueue::addOperation(std::function<void()> block) {
    auto op = BlockOperation::create(std::move(block));
    addOperation(op);
    return op;
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished) {
    // Every entry is checked before any is added, so a null in the list raises without adding the
    // others.
    for (const auto& op : operations)
        VORLA_REQUIRE_ARGUMENT(op);
    // The plain addition: a subclass that reorders work has done so before it calls this.
    for (const auto& op : operations)
        OperationQueue::addOperation(op);
    if (!waitUntilFinished) return;
    d->waitFor([&] {
        return std::all_of(operations.begin(), operations.end(),
                           [](const auto& op) { return op->isFinished(); });
    });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(d->mutex);
    return d->operations;
}

int OperationQueue::operationCount() const {
    std::lock_guard lock(d->mutex);
    return int(d->operations.size());
}

void OperationQueue::cancelAllOperations() {
    // Works on a copy, so the link's lock is not held while cancel() reschedules.
    for (const auto& op : operations())
        op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    // From one of its own operations the wait could never end, because that operation stays
    // counted until it returns.
    VORLA_REQUIRE_CONSISTENT(t_currentQueue != this);
    d->waitFor([this] { return operationCount() == 0; });
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(d->mutex);
    return d->maxCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(d->mutex);
        if (d->isMain) return; // the main queue is serial
        d->maxCount = count;
        // The pool's thread limit follows the new value, so more workers can run the newly allowed
        // operations.
        if (d->pool) d->pool->setMaxThreadCount(d->effectiveMax());
    }
    d->schedule();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(d->mutex);
    return d->suspended;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(d->mutex);
        // After the destructor has begun, the queue cannot be suspended again, since that would
        // keep it from emptying.
        if (d->closing) return;
        d->suspended = suspended;
    }
    if (!suspended) d->schedule();
}

QString OperationQueue::name() const {
    std::lock_guard lock(d->mutex);
    return d->name;
}

void OperationQueue::setName(const QString& name) {
    std::lock_guard lock(d->mutex);
    d->name = name;
}

// Recursive, so a holder can still call queue methods that lock it themselves.
std::recursive_mutex& OperationQueue::mutex() const {
    return d->mutex;
}

} // namespace vorla
