#pragma once
// The clock the document, the editor and the application read: the current time, the times of
// files, and calls delayed on the calling thread's event loop.
//
// Clock::current() is process-wide. It answers the system clock (SystemClock, delayed calls
// over vorla::Timer) until a test installs another one (vorla::test::FakeClock, whose time
// moves only when the test advances it). Code that waits for something ("30 s after the last
// change", "0.2 s later") asks Clock::current() instead of starting a QTimer, so that tests run
// the waits on the fake clock without sleeping.
//
// Delayed calls. callAfter(delay, owner, f) runs f once after the delay unless it is cancelled
// first or the owner is gone by then (a QObject that has been destroyed, or an expired weak
// pointer; a null QObject owner means none). The answer is a handle; dropping it does NOT cancel
// the call (the schedule keeps it alive), cancel() does. The system clock runs f on the event
// loop of the thread that scheduled it; that thread must run one.
//
// Threads: now() and the file times may be called from any thread. callAfter() and cancel()
// belong to the thread that schedules the call. setCurrent() is meant for tests, called while
// no other thread reads the clock (between tests); it does not take ownership.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace vorla {

// A call scheduled by Clock::callAfter.
class DelayedCall {
public:
    virtual ~DelayedCall();
    // The call will not run (a call under way completes). Later calls do nothing.
    virtual void cancel() = 0;
    // Scheduled, not yet run, not cancelled.
    virtual bool isPending() const = 0;
};

class Clock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock();

    // The clock of the process: the system clock unless a test installed another.
    static Clock& current();
    // The real clock.
    static Clock& system();
    // Installs clock as current() (nullptr restores the system clock) and answers the previous
    // one. Not owned.
    static Clock* setCurrent(Clock* clock);

    // Now, in UTC.
    virtual QDateTime now() const = 0;

    // When the file (or folder) at path was created: its birth time where the file system keeps
    // one, else its modification time. Invalid when the path does not exist.
    virtual QDateTime fileCreationDate(const QString& path) const;
    // When the file at path was last modified; invalid when it does not exist.
    virtual QDateTime fileModificationDate(const QString& path) const;

    // Runs f once after delay (negative counts as zero), unless cancelled or the owner is gone.
    std::shared_ptr<DelayedCall> callAfter(Duration delay, QObject* owner, std::function<void()> f);
    std::shared_ptr<DelayedCall> callAfter(Duration delay, std::weak_ptr<const void> owner,
                                           std::function<void()> f);
    // No owner.
    std::shared_ptr<DelayedCall> callAfter(Duration delay, std::function<void()> f);

protected:
    // Who a delayed call belongs to.
    struct Owner {
        enum class Kind { None, Object, Shared };
        Kind kind = Kind::None;
        QPointer<QObject> object;
        std::weak_ptr<const void> shared;
        // Whether the call may still run.
        bool isAlive() const;
    };
    virtual std::shared_ptr<DelayedCall> schedule(Duration delay, Owner owner, std::function<void()> f) = 0;
};

// The real clock: QDateTime::currentDateTimeUtc(), statx birth times, vorla::Timer.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;

protected:
    std::shared_ptr<DelayedCall> schedule(Duration delay, Owner owner, std::function<void()> f) override;
};

// Installs a clock for the lifetime of the guard and restores the previous one after.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : m_previous(Clock::setCurrent(&clock)) {}
    ~ScopedClock() { Clock::setCurrent(m_previous); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_previous;
};

} // namespace vorla
