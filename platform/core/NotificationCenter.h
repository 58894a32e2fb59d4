#pragma once
// Named notifications posted by any thread to the observers that registered for them.
//
// An observer names what it wants (a notification name, a sender, or both; empty name and null
// sender match anything) and a closure. Without a context the closure runs synchronously on the
// posting thread, in registration order. With a context QObject the notification is delivered
// queued on the context's thread and is dropped once the context has been destroyed.
//
// Observers may be added and removed at any time, also from inside a handler during a delivery:
// an observer removed before its turn in a running delivery is not called. After removeObserver
// returns on the thread that runs the handler, the handler is never entered again.
//
// Closures travel in a notification's userInfo as QVariant values of the types declared here
// (UndoBlock, Closure): `userInfo["block"] = QVariant::fromValue(UndoBlock(...))`, read back with
// `value<vorla::UndoBlock>()`.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vorla {

class UndoManager;

struct Notification {
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
};

using ObserverToken = quint64; // 0 means none

// A closure carried in a userInfo: run with the undo manager that should register/perform it.
using UndoBlock = std::function<void(UndoManager&)>;
// A plain closure carried in a userInfo.
using Closure = std::function<void()>;

class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    using Handler = std::function<void(const Notification&)>;

    // name empty = any name; object null = any object. context null: called synchronously on the
    // posting thread; context set: delivered queued on the context's thread, and dropped once the
    // context is destroyed.
    ObserverToken addObserver(const QString& name, const void* object, Handler handler,
                              QObject* context = nullptr);
    void removeObserver(ObserverToken token);
    // Removes every observer registered with this context (for owners that keep no tokens).
    void removeObservers(const QObject* context);

    void post(const Notification& notification);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    int observerCount() const;

private:
    friend class NotificationQueue;
    struct State;
    static void deliver(const std::shared_ptr<State>& state, const Notification& notification);
    std::shared_ptr<State> d;
};

} // namespace vorla

Q_DECLARE_METATYPE(vorla::UndoBlock)
Q_DECLARE_METATYPE(vorla::Closure)
