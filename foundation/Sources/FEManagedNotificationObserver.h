#pragma once
// A token for one closure registered on a notification centre, made by
// jx_addManagedObserverForName (NSNotificationCenter+QuorBase.h). Releasing the last reference
// (or removeObserver) removes the registration. The centre must outlive the token. Its
// properties may be read and written from any thread.

#include "platform/core/NotificationCenter.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class FEManagedNotificationObserver {
public:
    // live: cleared on removal, so closures already queued for an operation queue are dropped.
    FEManagedNotificationObserver(vorla::ObserverToken observer, vorla::NotificationCenter* center,
                                  const QString& name, std::shared_ptr<std::atomic<bool>> live = {});
    ~FEManagedNotificationObserver(); // removeObserver()
    FEManagedNotificationObserver(const FEManagedNotificationObserver&) = delete;
    FEManagedNotificationObserver& operator=(const FEManagedNotificationObserver&) = delete;

    vorla::ObserverToken observer() const;
    void setObserver(vorla::ObserverToken observer);
    vorla::NotificationCenter* notificationCenter() const;
    void setNotificationCenter(vorla::NotificationCenter* center);
    QString name() const;
    void setName(const QString& name);

    // Logs "Removing observer (<name>) [DBG]" at the verbose level, then removes the
    // registration from the centre and clears name, token and centre. Later calls do nothing.
    void removeObserver();

private:
    mutable std::mutex m_mutex;
    vorla::ObserverToken m_observer = 0;
    vorla::NotificationCenter* m_center = nullptr;
    QString m_name;
    std::shared_ptr<std::atomic<bool>> m_live;
};
