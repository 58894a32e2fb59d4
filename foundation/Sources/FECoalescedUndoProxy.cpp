/*
 * Forwards an undo call either straight to the undo manager while it is undoing or redoing, or as
 * a recording notification on the manager's coalescing queue, so that a burst of one setter on one
 * target yields one registration. The manager and target are each read once per call through their
 * locked accessors, so a concurrent setter cannot change them mid-call.
 */
#include "FECoalescedUndoProxy.h"

#include "NSUndoManager+QuorBase.h"

#include "platform/core/Exception.h"
#include "platform/core/NotificationQueue.h"

FECoalescedUndoProxy::FECoalescedUndoProxy(vorla::UndoManager* undoManager, const void* target)
    : m_undoManager(undoManager), m_target(target) {}

vorla::UndoManager* FECoalescedUndoProxy::undoManager() const {
    std::lock_guard lock(m_mutex);
    return m_undoManager.data();
}

void FECoalescedUndoProxy::setUndoManager(vorla::UndoManager* undoManager) {
    std::lock_guard lock(m_mutex);
    m_undoManager = undoManager;
}

const void* FECoalescedUndoProxy::target() const {
    std::lock_guard lock(m_mutex);
    return m_target;
}

void FECoalescedUndoProxy::setTarget(const void* target) {
    std::lock_guard lock(m_mutex);
    m_target = target;
}

void FECoalescedUndoProxy::forwardInvocation(const QString& selector, vorla::UndoBlock invocation) {
    vorla::UndoManager* manager = undoManager();
    const void* recipient = target();
    // With no manager the queue is null too, so a missing manager is reported as "queue == nil"
    // rather than "self.undoManager == nil".
    const auto queue = manager ? jx_coalescedUndoQueue(manager) : nullptr;
    const auto fail = [](const char* reason) {
        vorla::Exception::raise(vorla::InternalInconsistencyException, QString::fromUtf8(reason));
    };
    if (!queue) fail("queue == nil");
    if (!invocation) fail("anInvocation == nil");
    if (!recipient) fail("self.target == nil");
    if (!manager) fail("self.undoManager == nil");

    if (jx_isUndoingOrRedoing(manager)) {
        manager->registerUndo(recipient, std::move(invocation));
        return;
    }
    vorla::Notification recording;
    // The selector is part of the name, so coalescing on name and sender merges only repeats of
    // the same setter on the same target: two setExposure: calls collapse, a setExposure: and a
    // setGamma: do not.
    recording.name = QStringLiteral("%1_%2").arg(jx_coalescedUndoRecordingPrefix(), selector);
    recording.object = recipient;
    // The block is moved into the user info; invocation is empty after this line.
    recording.userInfo.insert(QStringLiteral("invocation"), QVariant::fromValue(std::move(invocation)));
    queue->enqueueNotification(
        recording, vorla::NotificationQueue::PostingStyle::WhenIdle,
        vorla::NotificationQueue::Coalescing(vorla::NotificationQueue::CoalescingOnName |
                                             vorla::NotificationQueue::CoalescingOnSender));
}
