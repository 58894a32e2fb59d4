#pragma once
// The receiver of coalesced undo registrations for one target, made by
// jx_prepareWithCoalescedInvocationTarget (NSUndoManager+QuorBase.h).
//
// A caller hands it the undo message it would register at once: the setter's name and the call
// that restores the value, its arguments captured by value:
//
//     if (auto proxy = jx_prepareWithCoalescedInvocationTarget(undoManager, this))
//         proxy->forwardInvocation(QStringLiteral("setExposure:"),
//                                  [this, old](vorla::UndoManager&) { setExposure(old); });
//
// While the undo manager is undoing or redoing the call is registered at once. Otherwise it is
// queued as a recording notification "_quorbase_undoRecording_<selector>" (object: the target)
// on the manager's private notification queue, posted when the event loop of the enqueuing
// thread is idle and coalesced by name and target: the first recording of a burst is the one
// registered, so undo restores the value from before the burst.
//
// The target is an identity (its address): the proxy does not keep it alive, so the captured
// call must hold what it needs. The proxy keeps a guarded pointer to its undo manager.

#include "platform/core/NotificationCenter.h" // UndoBlock
#include "platform/core/UndoManager.h"

#include <QPointer>
#include <QString>

#include <mutex>

class FECoalescedUndoProxy {
public:
    FECoalescedUndoProxy(vorla::UndoManager* undoManager, const void* target);

    vorla::UndoManager* undoManager() const;
    void setUndoManager(vorla::UndoManager* undoManager);
    const void* target() const;
    void setTarget(const void* target);

    // Records the message (see above). Raises an internal-inconsistency exception with the
    // reason "queue == nil" (the manager has no private queue), "anInvocation == nil",
    // "self.target == nil" or "self.undoManager == nil", checked in that order.
    void forwardInvocation(const QString& selector, vorla::UndoBlock invocation);

private:
    mutable std::mutex m_mutex;
    QPointer<vorla::UndoManager> m_undoManager;
    const void* m_target = nullptr;
};
