#pragma once
// A process-wide store of objects attached to other objects under string keys.
//
// An owner is identified by its address: pass the same pointer (for example `this` of the same
// class) when attaching, reading and releasing. Keys compare by their text, so two equal key
// strings name the same attachment whatever the string instances are; every key ever used is
// remembered for the life of the process (keys()).
//
// Policies:
//  - Strong: the store keeps the object alive until it is replaced, removed or its owner released.
//  - Copy:   the store keeps its own copy of the object, made when it is attached.
//  - Weak:   the store keeps a std::weak_ptr; once the object is gone the attachment reads null.
//
// An object is read back with the type it was attached with; another type reads null.
//
// Owners must call removeAll(this) when they go away (from their destructor), or hand a QObject
// to removeAllWhenDestroyed() once, so that a later object at the same address does not inherit
// their attachments. Every function may be called from any thread. Objects released by the store
// are destroyed outside its lock, so their destructors may use the store again.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <type_traits>
#include <typeindex>

class QObject;

namespace vorla {

class AssociatedObjects {
public:
    enum class Policy { Strong, Copy, Weak };

    // Attaches object to owner under key; a null object removes the attachment. A null owner is
    // ignored. Copy needs a copy-constructible type (an invalid-argument exception otherwise).
    template <class T>
    static void set(const void* owner, const QString& key, std::shared_ptr<T> object,
                    Policy policy = Policy::Strong) {
        using Stored = std::remove_cv_t<T>;
        std::shared_ptr<void> stored;
        if (object) {
            if (policy == Policy::Copy) {
                if constexpr (std::is_copy_constructible_v<Stored>)
                    stored = std::make_shared<Stored>(*object);
                else
                    raiseNotCopyable();
            } else {
                stored = std::const_pointer_cast<Stored>(std::shared_ptr<const Stored>(std::move(object)));
            }
        }
        setErased(owner, key, std::move(stored), std::type_index(typeid(Stored)),
                  policy == Policy::Weak ? Policy::Weak : Policy::Strong);
    }

    // The object attached under key, or null when there is none, it has gone away (weak) or it
    // was attached with another type.
    template <class T> static std::shared_ptr<T> get(const void* owner, const QString& key) {
        using Stored = std::remove_cv_t<T>;
        return std::static_pointer_cast<Stored>(getErased(owner, key, std::type_index(typeid(Stored))));
    }

    // A plain value kept by copy; an invalid value removes the attachment.
    static void setValue(const void* owner, const QString& key, const QVariant& value);
    // The value attached with setValue, or an invalid QVariant.
    static QVariant value(const void* owner, const QString& key);

    static void remove(const void* owner, const QString& key);
    // The release hook: drops every attachment of the owner.
    static void removeAll(const void* owner);
    // Calls removeAll(owner) when the QObject is destroyed (once per owner, however often called).
    static void removeAllWhenDestroyed(const QObject* owner);

    // Whether the owner has any attachment, also one whose weak object has gone away.
    static bool hasAttachments(const void* owner);
    // Every key string used so far, in no particular order.
    static QStringList keys();

private:
    [[noreturn]] static void raiseNotCopyable();
    static void setErased(const void* owner, const QString& key, std::shared_ptr<void> object,
                          std::type_index type, Policy policy);
    static std::shared_ptr<void> getErased(const void* owner, const QString& key, std::type_index type);
};

} // namespace vorla
