#include "platform/core/AssociatedObjects.h"

#include "platform/core/Exception.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorla {

namespace {

struct Entry {
    std::shared_ptr<void> strong;
    std::weak_ptr<void> weak;
    std::type_index type = std::type_index(typeid(void));
};

struct Store {
    std::mutex mutex;
    // Every key string used so far; kept for the life of the process.
    QSet<QString> keys;
    std::unordered_map<const void*, QHash<QString, Entry>> owners;
    std::unordered_set<const QObject*> watched;
};

// Created on first use; function-local statics are initialised once, also when two threads
// arrive together, and the store is never destroyed so late users at exit stay safe.
Store& store() {
    static Store* s = new Store;
    return *s;
}

} // namespace

void AssociatedObjects::raiseNotCopyable() {
    Exception::raise(InvalidArgumentException, QStringLiteral("the copy policy needs a copyable object"));
}

void AssociatedObjects::setErased(const void* owner, const QString& key, std::shared_ptr<void> object,
                                  std::type_index type, Policy policy) {
    if (!owner) return;
    Store& s = store();
    // The replaced object is released after the lock is given up.
    std::optional<Entry> replaced;
    {
        std::lock_guard lock(s.mutex);
        s.keys.insert(key);
        if (!object) {
            auto it = s.owners.find(owner);
            if (it == s.owners.end()) return;
            auto found = it->second.find(key);
            if (found == it->second.end()) return;
            replaced = std::move(found.value());
            it->second.erase(found);
            if (it->second.isEmpty()) s.owners.erase(it);
        } else {
            Entry entry;
            entry.type = type;
            if (policy == Policy::Weak)
                entry.weak = object;
            else
                entry.strong = std::move(object);
            Entry& slot = s.owners[owner][key];
            replaced = std::move(slot);
            slot = std::move(entry);
        }
    }
}

std::shared_ptr<void> AssociatedObjects::getErased(const void* owner, const QString& key,
                                                   std::type_index type) {
    if (!owner) return nullptr;
    Store& s = store();
    std::lock_guard lock(s.mutex);
    auto it = s.owners.find(owner);
    if (it == s.owners.end()) return nullptr;
    auto found = it->second.constFind(key);
    if (found == it->second.constEnd() || found->type != type) return nullptr;
    return found->strong ? found->strong : found->weak.lock();
}

void AssociatedObjects::setValue(const void* owner, const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(owner, key);
        return;
    }
    set(owner, key, std::make_shared<QVariant>(value), Policy::Strong);
}

QVariant AssociatedObjects::value(const void* owner, const QString& key) {
    const auto stored = get<QVariant>(owner, key);
    return stored ? *stored : QVariant();
}

void AssociatedObjects::remove(const void* owner, const QString& key) {
    setErased(owner, key, nullptr, std::type_index(typeid(void)), Policy::Strong);
}

void AssociatedObjects::removeAll(const void* owner) {
    if (!owner) return;
    Store& s = store();
    QHash<QString, Entry> released;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.owners.find(owner);
        if (it != s.owners.end()) {
            released = std::move(it->second);
            s.owners.erase(it);
        }
        s.watched.erase(static_cast<const QObject*>(owner));
    }
    // `released` goes out of scope here, outside the lock.
}

void AssociatedObjects::removeAllWhenDestroyed(const QObject* owner) {
    if (!owner) return;
    Store& s = store();
    {
        std::lock_guard lock(s.mutex);
        if (!s.watched.insert(owner).second) return;
    }
    // The connection has no context object: it is made directly and runs in the destroyed
    // signal, on whatever thread destroys the owner.
    QObject::connect(owner, &QObject::destroyed, [owner] { AssociatedObjects::removeAll(owner); });
}

bool AssociatedObjects::hasAttachments(const void* owner) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.owners.find(owner) != s.owners.end();
}

QStringList AssociatedObjects::keys() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return QStringList(s.keys.cbegin(), s.keys.cend());
}

} // namespace vorla
