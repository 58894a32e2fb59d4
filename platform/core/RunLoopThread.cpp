#include "platform/core/RunLoopThread.h"

#include "platform/core/ProgramThreads.h"
#include "platform/core/SystemLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace vorla {

namespace {

// Calls reach a thread through one plain QObject living there, made on first use and kept
// until the QThread object goes away (for the main thread: for the life of the process, so the
// table itself is never destroyed).
std::mutex receiversMutex;
std::unordered_map<QThread*, QObject*>& receivers = *new std::unordered_map<QThread*, QObject*>;

QObject* receiverFor(QThread* thread) {
    std::lock_guard lock(receiversMutex);
    auto it = receivers.find(thread);
    if (it != receivers.end()) return it->second;
    auto* receiver = new QObject;
    receiver->setObjectName(QStringLiteral("vorla.performReceiver"));
    receiver->moveToThread(thread);
    receivers.emplace(thread, receiver);
    QObject::connect(thread, &QObject::destroyed, [thread] {
        QObject* gone = nullptr;
        {
            std::lock_guard lock(receiversMutex);
            auto found = receivers.find(thread);
            if (found == receivers.end()) return;
            gone = found->second;
            receivers.erase(found);
        }
        delete gone; // the thread has finished; drops the calls still queued for it
    });
    return receiver;
}

// Which thread is blocked in RunLoopThread::stop() waiting for which: a waiting call from the
// stopping thread to the stopper would never be served, so it gives up instead.
std::mutex stoppersMutex;
std::multimap<QThread*, QThread*> stoppers; // stopper -> thread being stopped

bool isWaitingToStop(QThread* stopper, QThread* stopped) {
    std::lock_guard lock(stoppersMutex);
    auto [first, last] = stoppers.equal_range(stopper);
    for (auto it = first; it != last; ++it)
        if (it->second == stopped) return true;
    return false;
}

// The shared state of one waiting call. The closure runs only after it has been claimed
// (started); a waiter that gives up marks it abandoned first, so a call reported as failed
// never runs later (for instance after the thread is started again).
struct Call {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool abandoned = false;
    bool finished = false;
    std::exception_ptr error;
};

} // namespace

struct RunLoopThread::State {
    enum class Phase { NotStarted, Starting, Running, Stopped, Ended };

    QString name;
    size_t stackSize = 0;
    QThread::Priority priority = QThread::InheritPriority;
    ProgramThread thread;
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::NotStarted;
    QThread* qthread = nullptr; // the thread's Qt object, from its start until it ends
    QEventLoop* loop = nullptr; // while the loop runs
    bool stopRequested = false; // the loop ends (or does not begin) at the next chance
    bool restart = false;       // a stopped loop runs again
    bool release = false;       // the thread ends

    // Under the mutex: ends the running loop after the closure in progress. The queued quit covers
    // a loop that is about to enter exec(), which forgets an exit() asked before it.
    void quitLocked() {
        stopRequested = true;
        if (!loop) return;
        loop->exit(0);
        QEventLoop* ending = loop;
        QMetaObject::invokeMethod(ending, [ending] { ending->exit(0); }, Qt::QueuedConnection);
    }

    void run(const std::shared_ptr<State>& self);
};

namespace {

// The loop threads by their Qt object: whether a call can be served is decided here (an idle loop
// thread is still a running thread to Qt). An entry goes when its RunLoopThread goes, or, for one
// destroyed on its own thread, once its thread has ended.
std::mutex loopThreadsMutex;
std::unordered_map<QThread*, std::weak_ptr<RunLoopThread::State>>& loopThreads =
    *new std::unordered_map<QThread*, std::weak_ptr<RunLoopThread::State>>;

// The thread can take calls now.
bool acceptsCalls(QThread* thread) {
    {
        std::lock_guard lock(loopThreadsMutex);
        auto it = loopThreads.find(thread);
        if (it != loopThreads.end()) {
            const std::shared_ptr<RunLoopThread::State> state = it->second.lock();
            if (!state) return false;
            std::lock_guard stateLock(state->mutex);
            return state->phase == RunLoopThread::State::Phase::Running && !state->stopRequested;
        }
    }
    if (thread->isFinished() || !thread->isRunning()) return false;
    // After the program's end has begun the main loop no longer runs.
    const QCoreApplication* app = QCoreApplication::instance();
    return !(isProgramEnding() && app && thread == app->thread());
}

} // namespace

void RunLoopThread::State::run(const std::shared_ptr<State>& self) {
    QThread* current = QThread::currentThread(); // makes Qt adopt this thread
    current->setObjectName(name);
    if (priority != QThread::InheritPriority) current->setPriority(priority);
    {
        std::lock_guard lock(loopThreadsMutex);
        for (auto it = loopThreads.begin(); it != loopThreads.end();)
            it = it->second.expired() ? loopThreads.erase(it) : std::next(it);
        loopThreads[current] = self;
    }
    std::unique_lock lock(mutex);
    qthread = current;
    for (;;) {
        if (release) break;
        QEventLoop eventLoop;
        const bool runs = !stopRequested;
        if (runs) {
            loop = &eventLoop;
            phase = Phase::Running;
        }
        changed.notify_all();
        if (runs) {
            lock.unlock();
            eventLoop.exec();
            lock.lock();
            loop = nullptr;
        }
        phase = Phase::Stopped;
        stopRequested = false;
        changed.notify_all();
        changed.wait(lock, [&] { return restart || release; });
        restart = false;
        if (!release) phase = Phase::Starting;
    }
    phase = Phase::Ended;
    qthread = nullptr; // Qt deletes its object of this thread as the thread ends
    changed.notify_all();
}

RunLoopThread::RunLoopThread(const QString& name, size_t stackSize, QThread::Priority priority)
    : d(std::make_shared<State>()) {
    d->name = name;
    d->stackSize = stackSize;
    d->priority = priority;
}

RunLoopThread::~RunLoopThread() {
    {
        std::lock_guard lock(d->mutex);
        d->release = true;
        d->quitLocked();
    }
    d->changed.notify_all();
    if (d->thread.isCurrent()) {
        // From the loop's own thread: it ends after the running closure, and the program joins it.
        d->thread.detach();
        return;
    }
    d->thread.join();
    std::lock_guard lock(loopThreadsMutex);
    for (auto it = loopThreads.begin(); it != loopThreads.end();) {
        const std::shared_ptr<State> state = it->second.lock();
        it = !state || state == d ? loopThreads.erase(it) : std::next(it);
    }
}

void RunLoopThread::start() {
    std::unique_lock lock(d->mutex);
    switch (d->phase) {
    case State::Phase::NotStarted: {
        d->phase = State::Phase::Starting;
        std::weak_ptr<State> weak = d;
        ProgramThread::Options options{d->name, d->stackSize, [weak] {
                                           // The program ends: the loop and the thread end.
                                           if (const auto state = weak.lock()) {
                                               std::lock_guard stateLock(state->mutex);
                                               state->release = true;
                                               state->quitLocked();
                                               state->changed.notify_all();
                                           }
                                       }};
        try {
            std::shared_ptr<State> state = d;
            d->thread = ProgramThread([state] { state->run(state); }, std::move(options));
        } catch (const std::system_error& e) {
            d->phase = State::Phase::NotStarted;
            systemLog(QStringLiteral("cannot start thread %1: %2").arg(d->name, QString::fromUtf8(e.what())));
            return;
        }
        break;
    }
    case State::Phase::Stopped:
        d->phase = State::Phase::Starting;
        d->restart = true;
        d->changed.notify_all();
        break;
    default:
        return;
    }
    d->changed.wait(lock, [&] { return d->phase != State::Phase::Starting; });
}

void RunLoopThread::stop() {
    {
        std::lock_guard lock(d->mutex);
        if (d->phase != State::Phase::Running && d->phase != State::Phase::Starting) return;
        d->quitLocked();
    }
    if (d->thread.isCurrent()) return; // the loop ends when the running closure returns
    QThread* self = QThread::currentThread();
    QThread* stopped = thread();
    std::multimap<QThread*, QThread*>::iterator entry;
    {
        std::lock_guard lock(stoppersMutex);
        entry = stoppers.emplace(self, stopped);
    }
    {
        std::unique_lock lock(d->mutex);
        d->changed.wait(lock, [&] {
            return d->phase == State::Phase::Stopped || d->phase == State::Phase::Ended;
        });
    }
    std::lock_guard lock(stoppersMutex);
    stoppers.erase(entry);
}

bool RunLoopThread::isRunning() const {
    std::lock_guard lock(d->mutex);
    return d->phase == State::Phase::Running;
}

QThread* RunLoopThread::thread() const {
    std::lock_guard lock(d->mutex);
    return d->qthread;
}

QString RunLoopThread::name() const {
    return d->name;
}

bool performOnThread(QThread* thread, std::function<void()> f, bool waitUntilDone) {
    if (!thread || !f) return false;
    QThread* self = QThread::currentThread();
    if (waitUntilDone && thread == self) {
        f(); // inline: a nested waiting call never waits on itself
        return true;
    }
    if (!acceptsCalls(thread)) return false;
    QObject* receiver = receiverFor(thread);

    if (!waitUntilDone) {
        QMetaObject::invokeMethod(
            receiver,
            [f = std::move(f)] {
                try {
                    f();
                } catch (const std::exception& e) {
                    systemLog(QStringLiteral("exception in a closure performed on a thread: %1")
                                  .arg(QString::fromUtf8(e.what())));
                } catch (...) {
                    systemLog(QStringLiteral("exception in a closure performed on a thread"));
                }
            },
            Qt::QueuedConnection);
        return true;
    }

    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        receiver,
        [call, f = std::move(f)] {
            {
                std::lock_guard lock(call->mutex);
                if (call->abandoned) return;
                call->started = true;
            }
            std::exception_ptr error;
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(call->mutex);
            call->error = error;
            call->finished = true;
            call->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(call->mutex);
    while (!call->finished) {
        if (call->done.wait_for(lock, std::chrono::milliseconds(20), [&] { return call->finished; })) break;
        if (call->started) continue; // running: it will finish
        if (!acceptsCalls(thread) || isWaitingToStop(thread, self)) {
            call->abandoned = true;
            return false;
        }
    }
    if (call->error) std::rethrow_exception(call->error);
    return true;
}

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool performOnMainThread(std::function<void()> f, bool waitUntilDone) {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    return performOnThread(app->thread(), std::move(f), waitUntilDone);
}

} // namespace vorla
