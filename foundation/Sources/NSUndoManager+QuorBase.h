#pragma once
// Coalesced undo on an undo manager: a burst of registrations of one setter for one target,
// made between two idle moments of the event loop, becomes one undo action (see
// FECoalescedUndoProxy.h).
//
// Each undo manager gets, on first use, a private notification centre (attachment
// "coalescedCenter") and a notification queue on it (attachment "coalescedQueue"), made on the
// calling thread; the manager observes every notification of its centre with
// jx_processUndoRegistration. Both live as long as the manager. Everything runs on the thread
// that owns the undo manager; nothing is locked.

#include "FECoalescedUndoProxy.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/NotificationQueue.h"
#include "platform/core/UndoManager.h"

#include <memory>

// A proxy for target, or null when undo registration is disabled on self (or self is null).
// Creates the private centre and queue when either is missing.
std::shared_ptr<FECoalescedUndoProxy> jx_prepareWithCoalescedInvocationTarget(vorla::UndoManager* self,
                                                                              const void* target);

// The observer of the private centre: registers the recording's captured call for its target.
// Notifications whose name does not begin with "_quorbase_undoRecording" are ignored; a
// recording without its "invocation" or its object raises an internal-inconsistency exception
// ("invocation == nil", "target == nil").
void jx_processUndoRegistration(vorla::UndoManager* self, const vorla::Notification& notification);

bool jx_isUndoingOrRedoing(const vorla::UndoManager* self);

// "_quorbase_undoRecording"
QString jx_coalescedUndoRecordingPrefix();
// The private centre and queue of self; null before the first proxy.
std::shared_ptr<vorla::NotificationCenter> jx_coalescedUndoCenter(const vorla::UndoManager* self);
std::shared_ptr<vorla::NotificationQueue> jx_coalescedUndoQueue(const vorla::UndoManager* self);
