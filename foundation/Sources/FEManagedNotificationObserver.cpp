/*
 * Owns one registration with a notification center and removes it when the token is destroyed or
 * removeObserver is called. The center, token and name are read and written under one mutex, and
 * the shared live flag is set false on removal so other holders of it can tell the registration
 * has ended.
 */
#include "FEManagedNotificationObserver.h"

#include "JXDebug.h"

FEManagedNotificationObserver::FEManagedNotificationObserver(vorla::ObserverToken observer,
                                                             vorla::NotificationCenter* center,
                                                             const QString& name,
                                                             std::shared_ptr<std::atomic<bool>> live)
    : m_observer(observer), m_center(center), m_name(name), m_live(std::move(live)) {}

FEManagedNotificationObserver::~FEManagedNotificationObserver() {
    removeObserver();
}

vorla::ObserverToken FEManagedNotificationObserver::observer() const {
    std::lock_guard lock(m_mutex);
    return m_observer;
}

void FEManagedNotificationObserver::setObserver(vorla::ObserverToken observer) {
    std::lock_guard lock(m_mutex);
    m_observer = observer;
}

vorla::NotificationCenter* FEManagedNotificationObserver::notificationCenter() const {
    std::lock_guard lock(m_mutex);
    return m_center;
}

void FEManagedNotificationObserver::setNotificationCenter(vorla::NotificationCenter* center) {
    std::lock_guard lock(m_mutex);
    m_center = center;
}

QString FEManagedNotificationObserver::name() const {
    std::lock_guard lock(m_mutex);
    return m_name;
}

void FEManagedNotificationObserver::setName(const QString& name) {
    std::lock_guard lock(m_mutex);
    m_name = name;
}

void FEManagedNotificationObserver::removeObserver() {
    vorla::NotificationCenter* center = nullptr;
    vorla::ObserverToken token = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_center || !m_observer) return; // already removed: nothing more, not even the trace
        JXLogVerbose("Removing observer ({}) [DBG]", m_name);
        // Center and token are cleared inside the lock, so only the first of concurrent removals
        // passes the check above and reaches the center.
        center = std::exchange(m_center, nullptr);
        token = std::exchange(m_observer, 0);
        m_name = QString();
        if (m_live) m_live->store(false);
    }
    // The center is called after the lock is released, so a center that calls back into this token
    // does not block on its mutex.
    center->removeObserver(token);
}
