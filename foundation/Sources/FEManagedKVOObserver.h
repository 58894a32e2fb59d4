#pragma once
// A token for one key-value observation of a QObject, made by
// jx_addManagedKeyValueObserverForKeyPath (NSObject+QuorBase_KVO.h). The observation lasts as
// long as the token: releasing the last reference (or removeObserver) ends it.
//
// The token holds its observed object weakly, and the object's registry of tokens holds the
// tokens weakly, so neither keeps the other alive. Its properties may be read and written from
// any thread.

#include "platform/core/KeyValueObserving.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace vorla {
class OperationQueue;
}

class FEManagedKVOObserver : public std::enable_shared_from_this<FEManagedKVOObserver> {
public:
    using Block = std::function<void(QObject* object, const QString& keyPath, const QVariantMap& change)>;

    FEManagedKVOObserver() = default;
    // Ends the observation (removeObserver).
    ~FEManagedKVOObserver();
    FEManagedKVOObserver(const FEManagedKVOObserver&) = delete;
    FEManagedKVOObserver& operator=(const FEManagedKVOObserver&) = delete;

    // The observed object; null once it has been destroyed or the observation removed.
    QObject* observedObject() const;
    void setObservedObject(QObject* object);
    // The address of the object the token was made for (also after it has gone).
    const QObject* observedIdentity() const;
    // The observed key path; a null string once the observation has been removed.
    QString keyPath() const;
    void setKeyPath(const QString& keyPath);
    Block block() const;
    void setBlock(Block block);
    // Where the block runs; null to run it where the change is reported. The queue must outlive
    // the token.
    vorla::OperationQueue* queue() const;
    void setQueue(vorla::OperationQueue* queue);

    // A change reported by the platform observation: calls the block at once when there is no
    // queue or the calling code runs on the token's queue, else adds an operation to the queue
    // that calls it later with the same values.
    void observeValueForKeyPath(const QString& keyPath, QObject* object, const QVariantMap& change);

    // Ends the observation through the observed object; when that object has gone while the
    // observation was still registered, logs a warning instead.
    void removeObserver();

    // Warns about each link of the key path that is a weak property of the object it belongs to.
    void _checkWeakKeyPath() const;

    // <FEManagedKVOObserver 0x... observing: 0x... keypath: "...">
    QString description() const;

    // The platform observation the token owns (set and released by the registry functions).
    void setObservation(vorla::KeyValueObservationToken observation);
    vorla::KeyValueObservationToken takeObservation();

private:
    mutable std::mutex m_mutex;
    QPointer<QObject> m_observedObject;
    const QObject* m_observedIdentity = nullptr;
    QString m_keyPath;
    Block m_block;
    vorla::OperationQueue* m_queue = nullptr;
    vorla::KeyValueObservationToken m_observation;
};
