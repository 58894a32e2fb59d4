#include "platform/core/WorkerPool.h"

#include "platform/core/ProgramThreads.h"
#include "platform/core/SystemLog.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace vorla {

struct WorkerPool::Worker {
    ProgramThread thread;
    bool over = false; // its function has returned (or is about to, under the pool's lock)
};

namespace {

int coreCount() {
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void runTask(const std::function<void()>& task, const QString& pool) {
    try {
        task();
    } catch (const std::exception& e) {
        systemLog(QStringLiteral("exception in a task of %1: %2").arg(pool, QString::fromUtf8(e.what())));
    } catch (...) {
        systemLog(QStringLiteral("exception in a task of %1").arg(pool));
    }
}

} // namespace

WorkerPool::WorkerPool(const QString& name, int maxThreadCount)
    : m_name(name.isEmpty() ? QStringLiteral("worker pool") : name),
      m_maxThreads(maxThreadCount > 0 ? maxThreadCount : coreCount()) {
    m_endHook = addProgramEndHook([this] { releaseWorkers(); });
}

WorkerPool::~WorkerPool() {
    removeProgramEndHook(m_endHook);
    waitForDone();
}

void WorkerPool::releaseWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_release = true;
    }
    m_wake.notify_all();
}

void WorkerPool::start(std::function<void()> task) {
    if (!task) return;
    if (isProgramEnding()) {
        // The program's end joins the workers: none is started any more.
        runTask(task, m_name);
        return;
    }
    std::unique_lock lock(m_mutex);
    reapLocked(lock);
    m_tasks.push_back(std::move(task));
    if (m_idle > 0) {
        lock.unlock();
        m_wake.notify_one();
        return;
    }
    if (m_live < m_maxThreads) startWorkerLocked(lock);
    if (m_live == 0) {
        // No thread could be started: the work runs here rather than never.
        std::function<void()> only = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        runTask(only, m_name);
    }
}

void WorkerPool::startWorkerLocked(std::unique_lock<std::mutex>&) {
    m_workers.emplace_back();
    Worker* worker = &m_workers.back();
    try {
        worker->thread = ProgramThread([this, worker] { work(worker); }, {m_name, 0, {}});
        ++m_live;
    } catch (const std::system_error& e) {
        m_workers.pop_back();
        systemLog(QStringLiteral("%1: cannot start a thread: %2").arg(m_name, QString::fromUtf8(e.what())));
    }
}

// Joins the workers that have let themselves go. Their function has returned, so each join waits
// only for the thread's destructors.
void WorkerPool::reapLocked(std::unique_lock<std::mutex>& lock) {
    std::list<Worker> over;
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        auto next = std::next(it);
        if (it->over) over.splice(over.end(), m_workers, it);
        it = next;
    }
    if (over.empty()) return;
    lock.unlock();
    over.clear(); // joins
    lock.lock();
}

void WorkerPool::work(Worker* worker) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_tasks.empty()) {
            if (m_release) break;
            ++m_idle;
            const bool woken = m_wake.wait_for(lock, m_expiry, [&] { return !m_tasks.empty() || m_release; });
            --m_idle;
            if (!woken) break; // expired
            continue;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_active;
        lock.unlock();
        runTask(task, m_name);
        task = nullptr; // what it holds goes before the pool is told
        lock.lock();
        --m_active;
        if (m_tasks.empty() && m_active == 0) m_done.notify_all();
    }
    --m_live;
    worker->over = true;
    if (m_live == 0) m_done.notify_all();
}

void WorkerPool::clear() {
    std::deque<std::function<void()>> dropped; // released outside the lock
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_tasks);
        if (m_active == 0) m_done.notify_all();
    }
}

void WorkerPool::waitForDone() {
    std::unique_lock lock(m_mutex);
    for (const Worker& worker : m_workers) {
        if (!worker.thread.isCurrent()) continue;
        // A task of the pool cannot wait for the pool's work, its own included.
        systemLog(QStringLiteral("%1: a task cannot wait for its own pool").arg(m_name));
        return;
    }
    m_done.wait(lock, [&] { return m_tasks.empty() && m_active == 0; });
    // Let every worker go, join them, and take work again.
    m_release = true;
    m_wake.notify_all();
    std::list<Worker> all;
    all.splice(all.end(), m_workers);
    lock.unlock();
    for (Worker& worker : all)
        worker.thread.join();
    all.clear();
    lock.lock();
    // Work given meanwhile (by another thread) is run by new workers.
    m_release = isProgramEnding();
    if (!m_tasks.empty() && m_idle == 0 && m_live < m_maxThreads) startWorkerLocked(lock);
}

int WorkerPool::maxThreadCount() const {
    std::lock_guard lock(m_mutex);
    return m_maxThreads;
}

void WorkerPool::setMaxThreadCount(int count) {
    std::unique_lock lock(m_mutex);
    m_maxThreads = count > 0 ? count : coreCount();
    while (!m_tasks.empty() && m_idle == 0 && m_live < m_maxThreads) {
        const int before = m_live;
        startWorkerLocked(lock);
        if (m_live == before) break;
    }
}

std::chrono::milliseconds WorkerPool::expiryTimeout() const {
    std::lock_guard lock(m_mutex);
    return m_expiry;
}

void WorkerPool::setExpiryTimeout(std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(m_mutex);
        m_expiry = timeout;
    }
    m_wake.notify_all();
}

int WorkerPool::activeThreadCount() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

int WorkerPool::threadCount() const {
    std::lock_guard lock(m_mutex);
    return m_live;
}

} // namespace vorla
