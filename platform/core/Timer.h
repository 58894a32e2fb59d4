#pragma once
// Closure timers on the creating thread's event loop.
//
// A scheduled timer fires on the event loop of the thread that created it (that thread must
// run one), once or repeatedly, until it is invalidated. Like a run-loop timer it keeps itself
// alive while scheduled: the caller may drop its pointer, or keep it to invalidate the timer.
// A one-shot timer invalidates itself after firing.
//
// Owner guard: a timer given an owner (a QObject, or any object held by std::shared_ptr)
// never calls its closure once the owner is gone; it invalidates itself instead. A null QObject
// owner means none; an expired (or empty) weak owner gives a timer that never fires.
//
// invalidate() may be called from any thread; the closure is then not started again (a firing
// already under way on the timer's thread completes).

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace vorla {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // A started timer on the calling thread's event loop.
    static std::shared_ptr<Timer> scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                                 Block block);
    static std::shared_ptr<Timer> scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                                 Block block, QObject* owner);
    static std::shared_ptr<Timer> scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                                 Block block, std::weak_ptr<const void> owner);

    // A one-shot delay: runs f after the interval unless the owner is gone by then (a null owner
    // means none). Answers the timer so the caller can cancel it.
    static std::shared_ptr<Timer> singleShot(std::chrono::milliseconds interval, QObject* owner,
                                             std::function<void()> f);
    static std::shared_ptr<Timer> singleShot(std::chrono::milliseconds interval,
                                             std::weak_ptr<const void> owner, std::function<void()> f);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs the closure now (when valid); a one-shot timer is invalidated by it, a repeating one
    // keeps its schedule.
    void fire();
    void invalidate();
    bool isValid() const { return m_valid.load(); }
    std::chrono::milliseconds timeInterval() const { return m_interval; }
    bool repeats() const { return m_repeats; }

private:
    struct Guard;
    Timer(std::chrono::milliseconds interval, bool repeats, Block block);
    static std::shared_ptr<Timer> make(std::chrono::milliseconds interval, bool repeats, Block block,
                                       std::shared_ptr<Guard> guard);
    void timeout();
    bool ownerAlive() const;

    std::chrono::milliseconds m_interval;
    bool m_repeats;
    Block m_block;
    std::atomic<bool> m_valid{true};
    std::shared_ptr<Guard> m_guard;
    QTimer* m_timer = nullptr;               // lives on the creating thread
    std::shared_ptr<Timer> m_selfWhileValid; // the schedule keeps the timer alive
};

} // namespace vorla
