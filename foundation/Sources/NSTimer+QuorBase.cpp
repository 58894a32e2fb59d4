/*
 * Builds closure timers: one started at once that deletes itself when invalid, and one left
 * unstarted and owned by the caller.
 */
#include "NSTimer+QuorBase.h"

JXBlockTimer* jx_scheduledTimerWithTimeInterval(double interval, bool repeats, JXBlockTimer::Block block) {
    auto* timer = new JXBlockTimer(interval, repeats, std::move(block));
    // Set before start so that even the first firing of a non-repeating timer can end in deletion.
    timer->setDeletesWhenInvalid(true);
    timer->start();
    return timer;
}

std::unique_ptr<JXBlockTimer> jx_timerWithTimeInterval(double interval, bool repeats,
                                                       JXBlockTimer::Block block) {
    // Not started and not self-deleting.
    return std::make_unique<JXBlockTimer>(interval, repeats, std::move(block));
}
