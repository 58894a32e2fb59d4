/*
 * Wraps notification-centre registrations with a shared atomic flag that is held by the callback
 * and passed to the returned token, so deliveries stop once the flag reads false.
 */
#include "NSNotificationCenter+QuorBase.h"

#include "platform/core/OperationQueue.h"

std::shared_ptr<FEManagedNotificationObserver>
jx_addManagedObserverForName(vorla::NotificationCenter* self, const QString& name, const void* object,
                             vorla::OperationQueue* queue,
                             std::function<void(const vorla::Notification&)> block) {
    if (!self || !block) return nullptr;
    auto live = std::make_shared<std::atomic<bool>>(true);
    const vorla::ObserverToken token =
        self->addObserver(name, object, [queue, block, live](const vorla::Notification& notification) {
            // The flag is checked at post time and again inside the queued operation, because it
            // may turn false between the two.
            if (!live->load()) return;
            if (!queue || vorla::OperationQueue::currentQueue() == queue) {
                block(notification);
                return;
            }
            queue->addOperation([block, live, notification] {
                if (live->load()) block(notification);
            });
        });
    // A null token means the centre gave no registration, so no managed observer is made.
    if (!token) return nullptr;
    return std::make_shared<FEManagedNotificationObserver>(token, self, name, live);
}

void jx_removeManagedObserver(vorla::NotificationCenter* self, FEManagedNotificationObserver* observer) {
    if (observer) observer->removeObserver();
}
