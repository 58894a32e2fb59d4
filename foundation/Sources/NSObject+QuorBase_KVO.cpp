/*
 * Keeps a registry of managed key-value observer tokens for each observed QObject and guards it
 * with a recursive lock shared by the object's class. Adding a token creates the registry on first
 * use, records the token weakly and starts an observation whose callback reaches the token only
 * while the token lives. Removal takes the observation out and clears the token under the lock,
 * then invalidates the observation after unlocking. When a registered object is destroyed its
 * registry is dropped; if its class or a base class was marked, the still-attached observers are
 * first logged and removed.
 */
#include "NSObject+QuorBase_KVO.h"

#include "JXDebug.h"

#include "platform/core/AssociatedObjects.h"
#include "platform/core/Exception.h"

#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

const QString kObserversKey = QStringLiteral("__FE_KVO_Observers");
const QString kSwizzledKey = QStringLiteral("__FE_KVO_Swizzled");

// The live tokens of one observed object, held weakly. The raw address identifies a token also
// while it is being destroyed (its weak reference has expired by then).
struct ObserverTable {
    const QMetaObject* cls = nullptr; // the observed object's class, read while it was whole
    std::vector<std::pair<const FEManagedKVOObserver*, std::weak_ptr<FEManagedKVOObserver>>> observers;
};

// One recursive lock per class, shared by all its objects; kept for the life of the process.
std::recursive_mutex& classLock(const QMetaObject* cls) {
    static std::mutex mapMutex;
    // The map is never destroyed, so the references it hands out stay valid until the process
    // ends; unique_ptr keeps each mutex at a fixed address when the map rehashes.
    static auto* locks = new std::unordered_map<const QMetaObject*, std::unique_ptr<std::recursive_mutex>>;
    std::lock_guard lock(mapMutex);
    auto& slot = (*locks)[cls];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    return *slot;
}

std::shared_ptr<ObserverTable> tableOf(const QObject* self) {
    return vorla::AssociatedObjects::get<ObserverTable>(self, kObserversKey);
}

// The class whose lock guards self's registry. During destruction metaObject() no longer
// answers the object's own class, so the class recorded in the registry comes first.
const QMetaObject* classOf(const QObject* self) {
    if (const auto table = tableOf(self)) return table->cls;
    return self->metaObject();
}

// Formats the object as "<Class: 0x...>" with the address in hex, e.g. "<Foo: 0x1a2b>"; a null
// class prints as QObject.
QString describeObject(const QMetaObject* cls, const void* object) {
    return QStringLiteral("<%1: 0x%2>")
        .arg(QString::fromUtf8(cls ? cls->className() : "QObject"))
        .arg(quintptr(object), 0, 16);
}

// Runs from the destroyed signal and uses the class captured at registration, because the object
// is only partly alive by then.
void objectDestroyed(QObject* self, const QMetaObject* cls) {
    if (_jx_isDeallocSwizzled(cls)) _jx_kvo_debug_dealloc(self);
    vorla::AssociatedObjects::remove(self, kObserversKey);
}

} // namespace

std::shared_ptr<FEManagedKVOObserver>
jx_addManagedKeyValueObserverForKeyPath(QObject* self, const QString& keyPath,
                                        vorla::KeyValueObservingOptions options, vorla::OperationQueue* queue,
                                        FEManagedKVOObserver::Block block) {
    if (!self) return nullptr;
    // A null object quietly answers null, but an empty key path raises an invalid-argument
    // exception.
    VORLA_REQUIRE_ARGUMENT(!keyPath.isEmpty());
    auto token = std::make_shared<FEManagedKVOObserver>();
    token->setObservedObject(self);
    token->setBlock(std::move(block));
    token->setKeyPath(keyPath);
    token->setQueue(queue);
    std::lock_guard lock(classLock(classOf(self)));
    _jx_prepareObserversHashIfNeeded(self);
    tableOf(self)->observers.emplace_back(token.get(), token);
    const std::weak_ptr<FEManagedKVOObserver> weak = token;
    // The callback captures the token weakly, so a change that arrives after the last owner has
    // let go is dropped instead of reaching a freed token.
    token->setObservation(vorla::KeyValueObserving::observe(
        self, keyPath, options, [weak](QObject* object, const QString& path, const QVariantMap& change) {
            if (const auto observer = weak.lock()) observer->observeValueForKeyPath(path, object, change);
        }));
    return token;
}

void jx_removeManagedKeyValueObserver(QObject* self, FEManagedKVOObserver* observer) {
    if (!self || !observer) return;
    // A null key path marks a token that is already removed, so a second removal returns here; the
    // test is repeated under the lock because another thread may remove the token in between.
    if (observer->keyPath().isNull()) return;
    VORLA_REQUIRE_ARGUMENT(observer->observedIdentity() == self);
    vorla::KeyValueObservationToken observation;
    {
        std::lock_guard lock(classLock(classOf(self)));
        if (observer->keyPath().isNull()) return; // removed meanwhile
        // The observation is moved out here and invalidated only after the lock is released, so
        // invalidation never runs while the class lock is held.
        observation = observer->takeObservation();
        if (const auto table = tableOf(self)) {
            auto& list = table->observers;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [observer](const auto& e) { return e.first == observer; }),
                       list.end());
        }
        // Clearing the key path is what the checks above test to see the token as removed.
        observer->setKeyPath(QString());
        observer->setObservedObject(nullptr);
        observer->setBlock({});
    }
    if (observation) observation->invalidate();
}

void jx_removeManagedKeyValueObserver(QObject* self, const std::shared_ptr<FEManagedKVOObserver>& observer) {
    jx_removeManagedKeyValueObserver(self, observer.get());
}

void jx_removeAllManagedKeyValueObservers(QObject* self) {
    if (!self) return;
    for (const auto& observer : _jx_allManagedObservers(self))
        jx_removeManagedKeyValueObserver(self, observer.get());
}

std::vector<std::shared_ptr<FEManagedKVOObserver>> _jx_allManagedObservers(QObject* self) {
    std::vector<std::shared_ptr<FEManagedKVOObserver>> snapshot;
    if (!self) return snapshot;
    std::lock_guard lock(classLock(classOf(self)));
    if (const auto table = tableOf(self))
        for (const auto& entry : table->observers)
            if (auto observer = entry.second.lock()) snapshot.push_back(std::move(observer));
    return snapshot;
}

void _jx_prepareObserversHashIfNeeded(QObject* self) {
    if (!self) return;
    const QMetaObject* cls = classOf(self);
    std::lock_guard lock(classLock(cls));
    // The registry is made at most once per object, and the destroyed connection is made together
    // with it, so each object is connected once.
    if (tableOf(self)) return;
    auto table = std::make_shared<ObserverTable>();
    table->cls = cls;
    vorla::AssociatedObjects::set(self, kObserversKey, table);
    QObject::connect(self, &QObject::destroyed, [self, cls] { objectDestroyed(self, cls); });
}

void _jx_prepareDeallocSwizzleIfNeeded(QObject* self) {
    if (!self) return;
    const QMetaObject* cls = classOf(self);
    std::lock_guard lock(classLock(cls));
    // Marks the class in the attachment store, keyed by its meta-object; _jx_isDeallocSwizzled
    // walks up the base classes, so a mark on a class also covers its subclasses.
    if (vorla::AssociatedObjects::value(cls, kSwizzledKey).toBool()) return;
    vorla::AssociatedObjects::setValue(cls, kSwizzledKey, true);
}

bool _jx_isDeallocSwizzled(const QMetaObject* metaObject) {
    for (const QMetaObject* m = metaObject; m; m = m->superClass())
        if (vorla::AssociatedObjects::value(m, kSwizzledKey).toBool()) return true;
    return false;
}

void _jx_kvo_debug_dealloc(QObject* self) {
    if (!self) return;
    const QMetaObject* cls = classOf(self);
    // The lock is recursive, so the nested locking of the same class lock by
    // _jx_allManagedObservers and by each removal does not deadlock.
    std::lock_guard lock(classLock(cls));
    const auto snapshot = _jx_allManagedObservers(self);
    if (!snapshot.empty()) {
        QStringList descriptions;
        for (const auto& observer : snapshot)
            descriptions << observer->description();
        JXLogWarning("QuorBase: object is being deallocated while observers are still attached. Break on "
                     "'_jx_kvo_debug_dealloc:' to debug. Observed object: {}, observers: ({})",
                     describeObject(cls, self), descriptions.join(QStringLiteral(", ")));
        JXLogWarning("QuorBase: removing observers");
    }
    for (const auto& observer : snapshot)
        jx_removeManagedKeyValueObserver(self, observer.get());
}
