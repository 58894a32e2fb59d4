#include "platform/core/RunLoopThread.h"

#include "platform/core/SystemLog.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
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

struct RunLoopThread::Private {
    QString name;
    size_t stackSize = 0;
    QThread::Priority priority = QThread::InheritPriority;
    QThread* thread = nullptr;
};

RunLoopThread::RunLoopThread(const QString& name, size_t stackSize, QThread::Priority priority)
    : d(std::make_unique<Private>()) {
    d->name = name;
    d->stackSize = stackSize;
    d->priority = priority;
    d->thread = new QThread; // QThread::run() runs the event loop
    d->thread->setObjectName(name);
    if (stackSize > 0) d->thread->setStackSize(uint(stackSize));
}

RunLoopThread::~RunLoopThread() {
    if (QThread::currentThread() == d->thread) {
        // Destroyed by a closure on its own thread: it cannot wait for itself, so the QThread
        // object is deleted once its loop has ended.
        d->thread->quit();
        QObject::connect(d->thread, &QThread::finished, d->thread, &QObject::deleteLater);
        d->thread = nullptr;
        return;
    }
    stop();
    delete d->thread;
}

void RunLoopThread::start() {
    if (!d->thread || d->thread->isRunning()) return;
    d->thread->start(d->priority);
}

void RunLoopThread::stop() {
    if (!d->thread || !d->thread->isRunning()) return;
    d->thread->quit();
    QThread* self = QThread::currentThread();
    if (self == d->thread) return; // the loop ends when the running closure returns
    std::multimap<QThread*, QThread*>::iterator entry;
    {
        std::lock_guard lock(stoppersMutex);
        entry = stoppers.emplace(self, d->thread);
    }
    d->thread->wait();
    std::lock_guard lock(stoppersMutex);
    stoppers.erase(entry);
}

bool RunLoopThread::isRunning() const {
    return d->thread && d->thread->isRunning();
}

QThread* RunLoopThread::thread() const {
    return d->thread;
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
    if (!thread->isRunning() || thread->isFinished()) return false;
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
        if (!thread->isRunning() || thread->isFinished() || isWaitingToStop(thread, self)) {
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
