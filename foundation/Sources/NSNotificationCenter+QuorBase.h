#pragma once
// Managed observers on a notification centre: the registration lasts as long as the returned
// token (FEManagedNotificationObserver).

#include "FEManagedNotificationObserver.h"

#include "platform/core/NotificationCenter.h"

#include <functional>
#include <memory>

namespace vorla {
class OperationQueue;
}

// Registers block for notifications named name (empty: any) from object (null: any). Without a
// queue the block runs on the posting thread; with one it runs on that queue: at once when the
// post comes from code running on the queue, else in an operation added to it (dropped when the
// token has been removed meanwhile). Null for a null centre or when the centre gives no token.
std::shared_ptr<FEManagedNotificationObserver>
jx_addManagedObserverForName(vorla::NotificationCenter* self, const QString& name, const void* object,
                             vorla::OperationQueue* queue,
                             std::function<void(const vorla::Notification&)> block);

// Sends the token removeObserver.
void jx_removeManagedObserver(vorla::NotificationCenter* self, FEManagedNotificationObserver* observer);
