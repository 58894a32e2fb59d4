#pragma once
// A named thread with its own event loop, and calls performed on a thread's loop.

#include <QString>
#include <QThread>

#include <cstddef>
#include <functional>
#include <memory>

namespace vorla {

// A named thread of the program's own (a ProgramThread) running an event loop. Qt knows the thread
// as an adopted thread: thread() is its QThread object, for moveToThread() and performOnThread(),
// from start() until the RunLoopThread goes. stop() ends the loop after the closure in progress;
// the thread then waits, idle, to be started again or to end, which it does when the RunLoopThread
// goes (or the program ends), so that a QThread pointer handed out stays valid as long as the
// RunLoopThread lives and calls to a stopped loop are refused rather than lost.
class RunLoopThread {
public:
    // The priority is asked of the system as QThread asks it (Linux's normal scheduling has no
    // priorities: the thread then runs as any other).
    explicit RunLoopThread(const QString& name, size_t stackSize = 0,
                           QThread::Priority priority = QThread::InheritPriority);
    ~RunLoopThread(); // stops the loop and joins the thread (from the thread itself: ends it later)
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    // Starts the loop (again, after a stop); returns once it runs.
    void start();
    // Quits the loop and waits until it has ended (from the loop's own thread: the loop ends when
    // the running closure returns).
    void stop();
    bool isRunning() const;
    // Null before the first start() and once the thread has ended.
    QThread* thread() const;
    QString name() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

// Runs f on the thread's event loop. waitUntilDone: blocks until f has returned, and runs f inline
// when the target is the calling thread; an exception thrown by f is rethrown in the caller. Without
// waiting: queued, even for the calling thread. Answers false and runs nothing when the target
// thread's loop is not running, or when the call would wait for the main thread after the program's
// end has begun (never hangs).
bool performOnThread(QThread* thread, std::function<void()> f, bool waitUntilDone);
bool performOnMainThread(std::function<void()> f, bool waitUntilDone);

// True on the application's main thread (the thread of the QCoreApplication); false everywhere when
// there is no application object.
bool isMainThread();

} // namespace vorla
