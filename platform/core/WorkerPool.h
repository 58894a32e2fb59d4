#pragma once
// A pool of worker threads of the program's own (see ProgramThreads.h): tasks run in the order they
// are given, on up to maxThreadCount() threads at once. A thread is started when work comes and no
// worker is free, and lets itself go after waiting expiryTimeout() without work; the pool joins the
// threads that let themselves go when it is next given work, and all of them in waitForDone() and
// when it goes. When the program ends, the pool lets its workers go once the work given has run,
// and from then on runs work given to it on the calling thread.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>

namespace vorla {

class ProgramThread;

class WorkerPool {
public:
    // maxThreadCount <= 0: the machine's cores.
    explicit WorkerPool(const QString& name = {}, int maxThreadCount = 0);
    // Waits for every task given, then joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the task. An exception it throws is logged and dropped.
    void start(std::function<void()> task);
    // Drops the tasks not yet started.
    void clear();
    // Waits until every task given has run, then lets the workers go and joins them; the pool can be
    // given work again afterwards.
    void waitForDone();

    int maxThreadCount() const;
    void setMaxThreadCount(int count); // <= 0: the machine's cores
    std::chrono::milliseconds expiryTimeout() const;
    void setExpiryTimeout(std::chrono::milliseconds timeout);
    // Workers running a task now.
    int activeThreadCount() const;
    // Workers started and not yet gone.
    int threadCount() const;

private:
    struct Worker;
    void work(Worker* worker);
    void startWorkerLocked(std::unique_lock<std::mutex>& lock);
    void reapLocked(std::unique_lock<std::mutex>& lock);
    void releaseWorkers();

    QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // work came, or the workers are let go
    std::condition_variable m_done; // the queue emptied with nobody working
    std::deque<std::function<void()>> m_tasks;
    std::list<Worker> m_workers;
    int m_maxThreads = 1;
    int m_idle = 0;
    int m_active = 0;
    int m_live = 0;         // workers whose function has not returned
    bool m_release = false; // workers return once the queue is empty
    std::chrono::milliseconds m_expiry{30000};
    int m_endHook = 0;
};

} // namespace vorla
