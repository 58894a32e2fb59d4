#include "JXBlockTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// What the event loop's timers can hold: milliseconds in an int.
constexpr double kMaximumMilliseconds = 2147483647.0;
} // namespace

JXBlockTimer::JXBlockTimer(double interval, bool repeats, Block block, QObject* parent)
    : QTimer(parent), m_interval(interval), m_block(std::move(block)) {
    if (!(interval > 0)) m_interval = 0.0001;
    setSingleShot(!repeats);
    setTimerType(Qt::PreciseTimer);
    const double ms = std::min(std::round(m_interval * 1000.0), kMaximumMilliseconds);
    // A repeating timer of 0 ms would spin the loop; 1 ms is the shortest period it gets.
    setInterval(std::chrono::milliseconds(qint64(repeats ? std::max(ms, 1.0) : ms)));
    connect(this, &QTimer::timeout, this, &JXBlockTimer::executeBlock);
}

JXBlockTimer::~JXBlockTimer() = default;

void JXBlockTimer::invalidate() {
    if (!m_valid) return;
    m_valid = false;
    stop();
    // Released after the call that may be running it has returned.
    Block released = std::move(m_block);
    m_block = nullptr;
    if (m_deletesWhenInvalid) deleteLater();
}

void JXBlockTimer::fire() {
    executeBlock();
}

void JXBlockTimer::executeBlock() {
    if (!m_valid) return;
    // The closure may invalidate (and so release) the timer while it runs, or delete it: call a
    // copy, and look at the timer afterwards only when it still exists.
    QPointer<JXBlockTimer> alive(this);
    if (Block block = m_block) block(this);
    if (alive && isSingleShot()) invalidate();
}
