#pragma once
// Timers that call a closure (see JXBlockTimer.h).

#include "JXBlockTimer.h"

#include <memory>

// A timer started on the calling thread's event loop. The loop owns it: it deletes itself once
// invalid (after its one firing when it does not repeat); keep it in a QPointer.
JXBlockTimer* jx_scheduledTimerWithTimeInterval(double interval, bool repeats, JXBlockTimer::Block block);
// A timer that is not started; the caller owns it and starts it with start().
std::unique_ptr<JXBlockTimer> jx_timerWithTimeInterval(double interval, bool repeats,
                                                       JXBlockTimer::Block block);
