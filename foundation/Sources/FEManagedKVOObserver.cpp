/*
 * Holds one managed key-value observation: the weakly held object and its address, the key path,
 * the callback, an optional delivery queue and the platform observation token, all under one
 * mutex. Changes arrive in observeValueForKeyPath, which copies the callback and queue out of the
 * lock before calling. Teardown goes through removeObserver, which asks the object's registry to
 * drop the token, then releases any observation the token still holds.
 */
#include "FEManagedKVOObserver.h"

#include "JXDebug.h"
#include "NSObject+QuorBase_KVO.h"

#include "platform/core/OperationQueue.h"

FEManagedKVOObserver::~FEManagedKVOObserver() {
    removeObserver();
    // Released here unless the registry took it: a removed observation is already invalid.
    takeObservation().reset();
}

QObject* FEManagedKVOObserver::observedObject() const {
    std::lock_guard lock(m_mutex);
    return m_observedObject.data();
}

void FEManagedKVOObserver::setObservedObject(QObject* object) {
    std::lock_guard lock(m_mutex);
    m_observedObject = object;
    // Only a non-null object overwrites the identity, so clearing the observed object keeps the
    // last address for observedIdentity.
    if (object) m_observedIdentity = object;
}

const QObject* FEManagedKVOObserver::observedIdentity() const {
    std::lock_guard lock(m_mutex);
    return m_observedIdentity;
}

QString FEManagedKVOObserver::keyPath() const {
    std::lock_guard lock(m_mutex);
    return m_keyPath;
}

void FEManagedKVOObserver::setKeyPath(const QString& keyPath) {
    std::lock_guard lock(m_mutex);
    m_keyPath = keyPath;
}

FEManagedKVOObserver::Block FEManagedKVOObserver::block() const {
    std::lock_guard lock(m_mutex);
    return m_block;
}

void FEManagedKVOObserver::setBlock(Block block) {
    std::lock_guard lock(m_mutex);
    m_block = std::move(block);
}

vorla::OperationQueue* FEManagedKVOObserver::queue() const {
    std::lock_guard lock(m_mutex);
    return m_queue;
}

void FEManagedKVOObserver::setQueue(vorla::OperationQueue* queue) {
    std::lock_guard lock(m_mutex);
    m_queue = queue;
}

void FEManagedKVOObserver::setObservation(vorla::KeyValueObservationToken observation) {
    // The previous observation is moved into old and destroyed at the end of the function, after
    // the lock is released.
    vorla::KeyValueObservationToken old;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_observation, std::move(observation));
    }
}

vorla::KeyValueObservationToken FEManagedKVOObserver::takeObservation() {
    std::lock_guard lock(m_mutex);
    // Leaves the member null, so a second take returns null and the destructor's reset does
    // nothing.
    return std::exchange(m_observation, nullptr);
}

void FEManagedKVOObserver::observeValueForKeyPath(const QString& keyPath, QObject* object,
                                                  const QVariantMap& change) {
    // Block and queue are copied under the lock and used without it, so the block may call the
    // token's accessors without blocking on the non-recursive mutex.
    const Block b = block();
    if (!b) return;
    vorla::OperationQueue* q = queue();
    // Runs inline when there is no queue or the caller is already on the token's queue, keeping
    // the change synchronous there.
    if (!q || vorla::OperationQueue::currentQueue() == q) {
        b(object, keyPath, change);
        return;
    }
    q->addOperation(
        [b, target = QPointer<QObject>(object), keyPath, change] { b(target.data(), keyPath, change); });
}

void FEManagedKVOObserver::removeObserver() {
    QObject* object = nullptr;
    QString path;
    {
        std::lock_guard lock(m_mutex);
        object = m_observedObject.data();
        path = m_keyPath;
    }
    // Three cases: the object still exists (unregister through it), the key path is null (already
    // removed, nothing to do), or the object has gone while a key path is still set, which only
    // logs.
    if (object || path.isNull()) {
        if (object) jx_removeManagedKeyValueObserver(object, this);
        return;
    }
    JXLogWarning("Observed object has been released before observer (keyPath: {})", path);
}

void FEManagedKVOObserver::_checkWeakKeyPath() const {
    QObject* current = observedObject();
    const QString path = keyPath();
    if (!current || path.isEmpty()) return;
    // Walks the path component by component: for "a.b.c" it checks a on the observed object, then
    // b on the value of a, then c, stopping when a value is not an object.
    for (const QString& component : path.split(QLatin1Char('.'))) {
        if (vorla::KeyValueObserving::isWeakProperty(current->metaObject(), component)) {
            JXLogWarning(
                "KVO Observer {} seems to be observing a weak property of object {} at {}. Should be "
                "removed as it is not safe.",
                description(),
                QStringLiteral("<%1: 0x%2>")
                    .arg(QString::fromUtf8(current->metaObject()->className()))
                    .arg(quintptr(current), 0, 16),
                component);
        }
        current = vorla::KeyValueObserving::objectFromValue(
            vorla::KeyValueObserving::valueForKey(current, component));
        if (!current) break;
    }
}

QString FEManagedKVOObserver::description() const {
    std::lock_guard lock(m_mutex);
    return QStringLiteral("<FEManagedKVOObserver 0x%1 observing: 0x%2 keypath: \"%3\">")
        .arg(quintptr(this), 0, 16)
        .arg(quintptr(m_observedObject.data()), 0, 16)
        .arg(m_keyPath);
}
