#include "platform/core/ParallelFor.h"

#include "platform/core/ProgramThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vorla {

namespace {

thread_local bool t_insideLoop = false;

struct Job {
    const std::function<void(size_t, size_t)>* f = nullptr;
    size_t n = 0, chunk = 1, parts = 0;
    std::atomic<size_t> next{0};     // the next part to claim
    std::atomic<size_t> finished{0}; // parts done
    std::mutex doneLock;
    std::condition_variable done;
    std::exception_ptr error;

    // Runs parts until none is left; false when there was none to take.
    bool work() {
        bool any = false;
        for (;;) {
            const size_t part = next.fetch_add(1);
            if (part >= parts) return any;
            any = true;
            const size_t begin = part * chunk, end = std::min(n, begin + chunk);
            try {
                (*f)(begin, end);
            } catch (...) {
                std::lock_guard lock(doneLock);
                if (!error) error = std::current_exception();
            }
            if (finished.fetch_add(1) + 1 == parts) {
                std::lock_guard lock(doneLock);
                done.notify_all();
            }
        }
    }
};

class Pool {
public:
    static Pool& shared() {
        // Never destroyed: loops may run while static objects go. Its workers wait for jobs until
        // the program ends, which lets them go and joins them; loops then run on the caller alone.
        static Pool* pool = new Pool;
        return *pool;
    }

    size_t threads() const { return m_workerCount.load() + 1; }

    void run(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard lock(m_lock);
            m_jobs.push_back(job);
        }
        m_wake.notify_all();
        t_insideLoop = true;
        job->work();
        t_insideLoop = false;
        {
            std::unique_lock lock(job->doneLock);
            job->done.wait(lock, [&] { return job->finished.load() == job->parts; });
        }
        std::lock_guard lock(m_lock);
        m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
    }

private:
    Pool() {
        // Made after the program's end began: the callers do the loops alone.
        const size_t cores = isProgramEnding() ? 1 : std::max(1u, std::thread::hardware_concurrency());
        for (size_t i = 0; i + 1 < cores; ++i) {
            try {
                m_workers.emplace_back([this] { loop(); }, ProgramThread::Options{QStringLiteral("parallel loops"), 0, {}});
            } catch (const std::system_error&) {
                break; // fewer workers; the caller still does the work
            }
        }
        m_workerCount.store(m_workers.size());
        addProgramEndHook([this] { end(); });
    }

    // Lets the workers go (each after the part it is doing; the callers finish their loops) and
    // joins them.
    void end() {
        {
            std::lock_guard lock(m_lock);
            m_ending = true;
        }
        m_workerCount.store(0);
        m_wake.notify_all();
        for (ProgramThread& worker : m_workers)
            worker.join();
    }

    void loop() {
        t_insideLoop = true;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [&] {
                    if (m_ending) return true;
                    for (const auto& j : m_jobs)
                        if (j->next.load() < j->parts) return true;
                    return false;
                });
                if (m_ending) return;
                for (const auto& j : m_jobs)
                    if (j->next.load() < j->parts) {
                        job = j;
                        break;
                    }
            }
            if (job) job->work();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::vector<ProgramThread> m_workers;
    std::atomic<size_t> m_workerCount{0};
    bool m_ending = false;
};

} // namespace

size_t parallelForThreads() {
    return Pool::shared().threads();
}

void parallelFor(size_t n, size_t grain, const std::function<void(size_t, size_t)>& f) {
    if (n == 0) return;
    grain = std::max<size_t>(1, grain);
    Pool& pool = Pool::shared();
    const size_t parts = std::min(pool.threads(), (n + grain - 1) / grain);
    if (parts <= 1 || t_insideLoop) {
        f(0, n);
        return;
    }
    auto job = std::make_shared<Job>();
    job->f = &f;
    job->n = n;
    job->chunk = (n + parts - 1) / parts;
    job->parts = (n + job->chunk - 1) / job->chunk;
    pool.run(job);
    if (job->error) std::rethrow_exception(job->error);
}

} // namespace vorla
