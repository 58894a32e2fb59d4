#include "platform/core/ProgramThreads.h"

#include "platform/core/SystemLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <limits.h>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <time.h>
#include <utility>
#include <vector>

namespace vorla {

struct ProgramThread::Record {
    pthread_t handle{};
    QString name;
    std::function<void()> stop;
    std::mutex mutex;
    std::condition_variable changed;
    enum class State { Running, Joining, Joined } state = State::Running;
    bool detached = false;
    bool stopAsked = false;
    std::atomic<bool> over{false}; // the function has returned
};

namespace {

using Record = ProgramThread::Record;

// Never destroyed: threads may end, and pools may be torn down, while static objects go.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Record>> threads; // started and not yet joined
    std::vector<std::pair<int, std::function<void()>>> hooks;
    int nextToken = 1;
    int runningHook = 0; // the hook being called now
    std::condition_variable hookDone;
    std::atomic<bool> ending{false};
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

void unregister(const std::shared_ptr<Record>& record) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.threads.erase(std::remove(r.threads.begin(), r.threads.end(), record), r.threads.end());
}

QString displayName(const Record& record) {
    return record.name.isEmpty() ? QStringLiteral("(unnamed)") : record.name;
}

// Waits for the thread's end, saying so now and then when it takes long (a thread that does not
// end holds the program's end; the message names it).
void joinHandle(Record& record) {
    for (int slice = 0;; ++slice) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += 10;
        const int result = pthread_clockjoin_np(record.handle, nullptr, CLOCK_MONOTONIC, &deadline);
        if (result != ETIMEDOUT) return;
        systemLog(QStringLiteral("waiting for thread %1 to end").arg(displayName(record)));
    }
}

void joinRecord(const std::shared_ptr<Record>& record) {
    if (pthread_equal(pthread_self(), record->handle)) {
        // A thread cannot wait for its own end: the program joins it once it is over.
        std::lock_guard lock(record->mutex);
        record->detached = true;
        return;
    }
    {
        std::unique_lock lock(record->mutex);
        if (record->state == Record::State::Joined) return;
        if (record->state == Record::State::Joining) {
            record->changed.wait(lock, [&] { return record->state == Record::State::Joined; });
            return;
        }
        record->state = Record::State::Joining;
    }
    joinHandle(*record);
    {
        std::lock_guard lock(record->mutex);
        record->state = Record::State::Joined;
    }
    record->changed.notify_all();
    unregister(record);
}

// Joins the detached threads whose function has returned (what is left of them is their
// destructors, a moment's work).
void reapDetached() {
    std::vector<std::shared_ptr<Record>> over;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& record : r.threads) {
            if (!record->over.load()) continue;
            std::lock_guard recordLock(record->mutex);
            if (record->detached && record->state == Record::State::Running) over.push_back(record);
        }
    }
    for (const auto& record : over)
        joinRecord(record);
}

struct Start {
    std::shared_ptr<Record> record;
    std::function<void()> function;
};

void* runThread(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    if (!start->record->name.isEmpty()) {
        // The system keeps 15 bytes of a thread's name: whole characters only.
        QByteArray name;
        for (const QChar c : start->record->name) {
            const QByteArray bytes = QString(c).toUtf8();
            if (name.size() + bytes.size() > 15) break;
            name += bytes;
        }
        pthread_setname_np(pthread_self(), name.constData());
    }
    try {
        start->function();
    } catch (const std::exception& e) {
        systemLog(QStringLiteral("exception in thread %1: %2")
                      .arg(displayName(*start->record), QString::fromUtf8(e.what())));
    } catch (...) {
        systemLog(QStringLiteral("exception in thread %1").arg(displayName(*start->record)));
    }
    start->function = nullptr; // what it holds goes on this thread
    start->record->over.store(true);
    return nullptr;
}

} // namespace

// ---- ProgramThread --------------------------------------------------------------------------------

ProgramThread::ProgramThread() noexcept = default;

ProgramThread::ProgramThread(std::function<void()> function, Options options) {
    reapDetached();
    auto record = std::make_shared<Record>();
    record->name = std::move(options.name);
    record->stop = std::move(options.stop);
    auto start = std::make_unique<Start>(Start{record, std::move(function)});

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (options.stackSize > 0)
        pthread_attr_setstacksize(&attributes, std::max<size_t>(options.stackSize, PTHREAD_STACK_MIN));
    // Registered before it runs, so that the program's end never misses it.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int result = pthread_create(&record->handle, &attributes, runThread, start.get());
    pthread_attr_destroy(&attributes);
    if (result != 0) throw std::system_error(result, std::generic_category(), "cannot start a thread");
    (void)start.release();
    r.threads.push_back(record);
    m_record = std::move(record);
}

ProgramThread::ProgramThread(ProgramThread&& other) noexcept : m_record(std::move(other.m_record)) {}

ProgramThread& ProgramThread::operator=(ProgramThread&& other) noexcept {
    if (this != &other) {
        if (joinable()) join();
        m_record = std::move(other.m_record);
    }
    return *this;
}

ProgramThread::~ProgramThread() {
    if (joinable()) join();
}

bool ProgramThread::joinable() const {
    if (!m_record) return false;
    std::lock_guard lock(m_record->mutex);
    return m_record->state != Record::State::Joined;
}

void ProgramThread::join() {
    if (!m_record) return;
    if (isCurrent()) {
        detach();
        return;
    }
    joinRecord(m_record);
}

void ProgramThread::detach() {
    if (!m_record) return;
    {
        std::lock_guard lock(m_record->mutex);
        m_record->detached = true;
    }
    m_record.reset();
}

bool ProgramThread::isCurrent() const {
    return m_record && pthread_equal(pthread_self(), m_record->handle);
}

bool runDetached(std::function<void()> function, ProgramThreadOptions options) {
    const QString name = options.name;
    try {
        ProgramThread thread(std::move(function), std::move(options));
        thread.detach();
        return true;
    } catch (const std::system_error& e) {
        systemLog(QStringLiteral("cannot start thread %1: %2").arg(name, QString::fromUtf8(e.what())));
        return false;
    }
}

// ---- The program's end ----------------------------------------------------------------------------

int addProgramEndHook(std::function<void()> hook) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int token = r.nextToken++;
    r.hooks.emplace_back(token, std::move(hook));
    return token;
}

void removeProgramEndHook(int token) {
    Registry& r = registry();
    std::function<void()> removed; // released outside the lock
    std::unique_lock lock(r.mutex);
    // The pool that goes must outlive its hook's call.
    r.hookDone.wait(lock, [&] { return r.runningHook != token; });
    auto it = std::find_if(r.hooks.begin(), r.hooks.end(), [&](const auto& entry) { return entry.first == token; });
    if (it == r.hooks.end()) return;
    removed = std::move(it->second);
    r.hooks.erase(it);
}

bool isProgramEnding() {
    return registry().ending.load();
}

size_t programThreadCount() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.threads.size();
}

void endProgramThreads() {
    Registry& r = registry();
    r.ending.store(true);
    // Pools first (most recent first), so that their idle workers return instead of waiting for work.
    for (;;) {
        std::function<void()> hook;
        {
            std::lock_guard lock(r.mutex);
            if (r.hooks.empty()) break;
            r.runningHook = r.hooks.back().first;
            hook = std::move(r.hooks.back().second);
            r.hooks.pop_back();
        }
        try {
            if (hook) hook();
        } catch (const std::exception& e) {
            systemLog(QStringLiteral("ending a pool of threads failed: %1").arg(QString::fromUtf8(e.what())));
        }
        hook = nullptr;
        {
            std::lock_guard lock(r.mutex);
            r.runningHook = 0;
        }
        r.hookDone.notify_all();
    }
    // Then every thread still running, asked to stop where it can be; again while joining made
    // more (work that ends may hand work on).
    for (;;) {
        std::vector<std::shared_ptr<Record>> running;
        {
            std::lock_guard lock(r.mutex);
            for (const auto& record : r.threads)
                if (!pthread_equal(pthread_self(), record->handle)) running.push_back(record);
        }
        if (running.empty()) break;
        for (const auto& record : running) {
            std::function<void()> stop;
            {
                std::lock_guard lock(record->mutex);
                if (record->stopAsked || record->state != Record::State::Running) continue;
                record->stopAsked = true;
                stop = record->stop;
            }
            if (stop) stop();
        }
        for (const auto& record : running)
            joinRecord(record);
    }
}

ProgramScope::~ProgramScope() {
    endProgramThreads();
}

} // namespace vorla
