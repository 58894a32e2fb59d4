/*
 * Implements closure timers on top of a heap-allocated QTimer, whose timeout handler reaches the
 * Timer only through a weak pointer. make checks the block and the owner guard, wires up the
 * QTimer, and stores a reference to the timer in m_selfWhileValid, so the schedule keeps the timer
 * alive until invalidate drops that reference. timeout and fire follow the same steps: check
 * m_valid, check the owner, hold a strong reference, invalidate a one-shot timer, then run the
 * block. The public factories differ only in the Guard they build.
 */
#include "platform/core/Timer.h"

#include <QThread>
#include <QTimer>

namespace vorla {

// What the owner guard checks before each firing.
struct Timer::Guard {
    // The has-flags record which kind of owner was given, because a null QPointer or an expired
    // weak_ptr on its own cannot tell "no owner" apart from "owner gone".
    bool hasQObject = false;
    QPointer<QObject> object;
    bool hasWeak = false;
    std::weak_ptr<const void> weak;
};

// A negative interval is clamped to zero.
Timer::Timer(std::chrono::milliseconds interval, bool repeats, Block block)
    : m_interval(interval < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : interval),
      m_repeats(repeats), m_block(std::move(block)) {}

std::shared_ptr<Timer> Timer::make(std::chrono::milliseconds interval, bool repeats, Block block,
                                   std::shared_ptr<Guard> guard) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block)));
    timer->m_guard = std::move(guard);
    // With no block, or with an owner already gone, no QTimer is created. The timer is returned
    // invalid and never fires, and the destructor has nothing to delete.
    if (!timer->m_block || !timer->ownerAlive()) {
        timer->m_valid = false;
        return timer;
    }
    timer->m_timer = new QTimer;
    timer->m_timer->setSingleShot(!repeats);
    timer->m_timer->setInterval(timer->m_interval);
    std::weak_ptr<Timer> weak = timer;
    // The QTimer is the connection context, so the handler runs on the QTimer's thread and is
    // disconnected when the QTimer is deleted. A weak capture avoids a reference cycle, since the
    // Timer owns the QTimer.
    QObject::connect(timer->m_timer, &QTimer::timeout, timer->m_timer, [weak] {
        if (auto self = weak.lock()) self->timeout();
    });
    if (timer->m_guard && timer->m_guard->hasQObject) {
        // Stop at once when the owner goes (the check before firing covers other threads).
        QObject::connect(timer->m_guard->object, &QObject::destroyed, timer->m_timer, [weak] {
            if (auto self = weak.lock()) self->invalidate();
        });
    }
    // Set before start(); this reference is the only one left once the caller drops its pointer.
    timer->m_selfWhileValid = timer;
    timer->m_timer->start();
    return timer;
}

std::shared_ptr<Timer> Timer::scheduledTimer(std::chrono::milliseconds interval, bool repeats, Block block) {
    return make(interval, repeats, std::move(block), nullptr);
}

std::shared_ptr<Timer> Timer::scheduledTimer(std::chrono::milliseconds interval, bool repeats, Block block,
                                             QObject* owner) {
    if (!owner) return make(interval, repeats, std::move(block), nullptr);
    auto guard = std::make_shared<Guard>();
    guard->hasQObject = true;
    guard->object = owner;
    return make(interval, repeats, std::move(block), std::move(guard));
}

std::shared_ptr<Timer> Timer::scheduledTimer(std::chrono::milliseconds interval, bool repeats, Block block,
                                             std::weak_ptr<const void> owner) {
    auto guard = std::make_shared<Guard>();
    guard->hasWeak = true;
    guard->weak = std::move(owner);
    return make(interval, repeats, std::move(block), std::move(guard));
}

std::shared_ptr<Timer> Timer::singleShot(std::chrono::milliseconds interval, QObject* owner,
                                         std::function<void()> f) {
    // A null f gives an invalid timer without looking at the owner.
    if (!f) return make(interval, false, nullptr, nullptr);
    return scheduledTimer(
        interval, false, [f = std::move(f)](Timer&) { f(); }, owner);
}

std::shared_ptr<Timer> Timer::singleShot(std::chrono::milliseconds interval, std::weak_ptr<const void> owner,
                                         std::function<void()> f) {
    if (!f) return make(interval, false, nullptr, nullptr);
    return scheduledTimer(
        interval, false, [f = std::move(f)](Timer&) { f(); }, std::move(owner));
}

Timer::~Timer() {
    // Timers created invalid have no QTimer.
    if (!m_timer) return;
    if (m_timer->thread() == QThread::currentThread())
        delete m_timer;
    else
        m_timer->deleteLater(); // a QTimer is stopped and deleted on its own thread
}

bool Timer::ownerAlive() const {
    if (!m_guard) return true;
    // An empty weak_ptr also counts as expired, so a weak-owner timer given an empty pointer is
    // dead from the start.
    if (m_guard->hasQObject && m_guard->object.isNull()) return false;
    if (m_guard->hasWeak && m_guard->weak.expired()) return false;
    return true;
}

void Timer::timeout() {
    if (!m_valid) return;
    if (!ownerAlive()) {
        invalidate();
        return;
    }
    auto keep = shared_from_this(); // the closure may drop the last outside reference
    // Invalidating first means the block sees isValid() as false, and a fire() called from inside
    // the block returns at once instead of running the block again.
    if (!m_repeats) invalidate();
    m_block(*this);
}

void Timer::fire() {
    if (!m_valid) return;
    if (!ownerAlive()) {
        invalidate();
        return;
    }
    auto keep = shared_from_this();
    if (!m_repeats) invalidate();
    m_block(*this);
}

void Timer::invalidate() {
    // exchange lets only the first of several concurrent callers stop the QTimer and release the
    // self-reference.
    if (!m_valid.exchange(false)) return;
    if (m_timer) {
        // A QTimer can only be stopped on its own thread, so from another thread the stop is
        // posted to the QTimer as a queued call.
        if (m_timer->thread() == QThread::currentThread())
            m_timer->stop();
        else
            QMetaObject::invokeMethod(m_timer, &QTimer::stop, Qt::QueuedConnection);
    }
    // Released last: this may drop the final reference. Callers of invalidate() from inside
    // timeout()/fire() hold their own reference.
    auto self = std::move(m_selfWhileValid);
}

} // namespace vorla
