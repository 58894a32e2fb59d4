#pragma once
// A named thread with its own event loop, and calls performed on a thread's loop.

#include <QString>
#include <QThread>

#include <cstddef>
#include <functional>
#include <memory>

namespace vorla {

class RunLoopThread { // a named QThread running its own event loop
public:
    explicit RunLoopThread(const QString& name, size_t stackSize = 0,
                           QThread::Priority priority = QThread::InheritPriority);
    ~RunLoopThread(); // stops and waits
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    void start();
    void stop(); // stop quits the loop and waits for the thread
    bool isRunning() const;
    QThread* thread() const;
    QString name() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Runs f on the thread's event loop. waitUntilDone: blocks until f has returned, and runs f inline
// when the target is the calling thread; an exception thrown by f is rethrown in the caller. Without
// waiting: queued, even for the calling thread. Answers false and runs nothing when the target
// thread is not running (never hangs).
bool performOnThread(QThread* thread, std::function<void()> f, bool waitUntilDone);
bool performOnMainThread(std::function<void()> f, bool waitUntilDone);

// True on the application's main thread (the thread of the QCoreApplication); false everywhere when
// there is no application object.
bool isMainThread();

} // namespace vorla
