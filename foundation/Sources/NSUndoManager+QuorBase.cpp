/*
 * Keeps, for each undo manager, a private notification centre and a queue on it, stored as
 * attachments and created lazily by jx_prepareWithCoalescedInvocationTarget before it hands out a
 * proxy. The observer added to that centre forwards every notification to
 * jx_processUndoRegistration. That function turns a recording notification into one registerUndo
 * call on the manager. The attachments sit in copyable holders and are read back by key.
 */
#include "NSUndoManager+QuorBase.h"

#include "platform/core/AssociatedObjects.h"
#include "platform/core/Exception.h"

#include <QPointer>

namespace {
const QString kCenterKey = QStringLiteral("coalescedCenter");
const QString kQueueKey = QStringLiteral("coalescedQueue");

// The attachment store takes copyable types only; centres and queues are not, so each is
// attached inside a small copyable holder.
template <class T> struct Holder { std::shared_ptr<T> object; };

// Null when nothing is attached under key, which is the case before the first proxy is made.
template <class T> std::shared_ptr<T> attached(const vorla::UndoManager* self, const QString& key) {
    const auto holder = vorla::AssociatedObjects::get<Holder<T>>(self, key);
    return holder ? holder->object : nullptr;
}

// Replaces any earlier attachment under key with a new holder sharing object.
template <class T> void attach(vorla::UndoManager* self, const QString& key, std::shared_ptr<T> object) {
    vorla::AssociatedObjects::set(self, key, std::make_shared<Holder<T>>(Holder<T>{std::move(object)}));
}
} // namespace

QString jx_coalescedUndoRecordingPrefix() {
    return QStringLiteral("_quorbase_undoRecording");
}

std::shared_ptr<vorla::NotificationCenter> jx_coalescedUndoCenter(const vorla::UndoManager* self) {
    return attached<vorla::NotificationCenter>(self, kCenterKey);
}

std::shared_ptr<vorla::NotificationQueue> jx_coalescedUndoQueue(const vorla::UndoManager* self) {
    return attached<vorla::NotificationQueue>(self, kQueueKey);
}

std::shared_ptr<FECoalescedUndoProxy> jx_prepareWithCoalescedInvocationTarget(vorla::UndoManager* self,
                                                                              const void* target) {
    // With registration disabled no proxy is returned, so callers record nothing.
    if (!self || !self->isUndoRegistrationEnabled()) return nullptr;
    // If only one of the pair is attached, both are made again, so the queue always belongs to the
    // attached centre.
    if (!jx_coalescedUndoCenter(self) || !jx_coalescedUndoQueue(self)) {
        auto center = std::make_shared<vorla::NotificationCenter>();
        // The queue is built on the centre it will post to.
        auto queue = std::make_shared<vorla::NotificationQueue>(*center);
        center->addObserver(
            QString(), nullptr,
            [manager = QPointer<vorla::UndoManager>(self)](const vorla::Notification& notification) {
                if (manager) jx_processUndoRegistration(manager, notification);
            });
        // Both go with the manager, in either order: the queue never posts to a centre that has
        // gone.
        attach(self, kCenterKey, center);
        attach(self, kQueueKey, queue);
        // The attachments are removed when the manager is destroyed, which releases the centre and
        // queue with it.
        vorla::AssociatedObjects::removeAllWhenDestroyed(self);
    }
    return std::make_shared<FECoalescedUndoProxy>(self, target);
}

void jx_processUndoRegistration(vorla::UndoManager* self, const vorla::Notification& notification) {
    if (!self || !notification.name.startsWith(jx_coalescedUndoRecordingPrefix())) return;
    const auto invocation =
        notification.userInfo.value(QStringLiteral("invocation")).value<vorla::UndoBlock>();
    // Both checks raise before registerUndo is called, so a recording without its call or target
    // never reaches the manager.
    if (!invocation)
        vorla::Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("invocation == nil"));
    if (!notification.object)
        vorla::Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("target == nil"));
    self->registerUndo(notification.object, invocation);
}

bool jx_isUndoingOrRedoing(const vorla::UndoManager* self) {
    return self && (self->isUndoing() || self->isRedoing());
}
