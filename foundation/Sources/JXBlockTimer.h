#pragma once
// A timer that calls a closure, made by jx_scheduledTimerWithTimeInterval and
// jx_timerWithTimeInterval (NSTimer+QuorBase.h).
//
// The closure is called with the timer at each firing, but only while the timer is valid. A
// timer stays valid until invalidate() is called or, when it does not repeat, until it has fired
// once; invalidating stops it and releases the closure. A timer fires on the event loop of the
// thread it lives on. A scheduled timer belongs to that event loop: it deletes itself (later,
// from the loop) once it is invalid, so hold it through a QPointer. Use a timer on its own
// thread only (invalidate() included), as with any QTimer.

#include <QPointer>
#include <QTimer>

#include <functional>

class JXBlockTimer : public QTimer {
public:
    using Block = std::function<void(JXBlockTimer*)>;

    // interval: seconds. A non-positive or not-a-number interval counts as 0.1 ms (fired at the
    // next turn of the loop); intervals beyond what the loop can hold are clamped to about 24 days.
    JXBlockTimer(double interval, bool repeats, Block block, QObject* parent = nullptr);
    ~JXBlockTimer() override;

    double timeInterval() const { return m_interval; }
    bool repeats() const { return !isSingleShot(); }
    bool isValid() const { return m_valid; }
    // Stops the timer for good and releases the closure; a scheduled timer then deletes itself.
    void invalidate();
    // Fires now: calls the closure when the timer is valid; a timer that does not repeat is
    // invalidated afterwards.
    void fire();

    // Whether the timer deletes itself once invalid (set for scheduled timers).
    void setDeletesWhenInvalid(bool deletes) { m_deletesWhenInvalid = deletes; }

private:
    void executeBlock();

    double m_interval = 0;
    bool m_valid = true;
    bool m_deletesWhenInvalid = false;
    Block m_block;
};
