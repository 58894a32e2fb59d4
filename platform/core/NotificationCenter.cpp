#include "platform/core/NotificationCenter.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace vorla {

namespace {

// One registration. Shared between the centre's list and the deliveries in flight, so a
// delivery that already took its snapshot can still see that the observer went away.
struct Observer {
    ObserverToken token = 0;
    QString name;
    const void* object = nullptr;
    NotificationCenter::Handler handler;
    bool hasContext = false;
    QPointer<QObject> context;
    QMetaObject::Connection contextDestroyed;
    std::atomic<bool> removed{false};

    bool matches(const Notification& n) const {
        return (name.isEmpty() || name == n.name) && (object == nullptr || object == n.object);
    }
};

std::atomic<ObserverToken> nextToken{1};

} // namespace

struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers; // in registration order

    std::shared_ptr<Observer> take(ObserverToken token) {
        std::lock_guard lock(mutex);
        auto it = std::find_if(observers.begin(), observers.end(),
                               [token](const auto& o) { return o->token == token; });
        if (it == observers.end()) return nullptr;
        auto observer = *it;
        observers.erase(it);
        observer->removed = true;
        return observer;
    }
};

NotificationCenter::NotificationCenter() : d(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(d->mutex);
        observers.swap(d->observers);
    }
    for (const auto& o : observers) {
        o->removed = true;
        QObject::disconnect(o->contextDestroyed);
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers and queued deliveries may outlive static destruction order.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* object, Handler handler,
                                              QObject* context) {
    if (!handler) return 0;
    auto observer = std::make_shared<Observer>();
    observer->token = nextToken.fetch_add(1);
    observer->name = name;
    observer->object = object;
    observer->handler = std::move(handler);
    if (context) {
        observer->hasContext = true;
        observer->context = context;
        // The registration ends with its context, so the list does not keep dead entries.
        std::weak_ptr<State> weakState = d;
        const ObserverToken token = observer->token;
        observer->contextDestroyed = QObject::connect(context, &QObject::destroyed, [weakState, token] {
            if (auto state = weakState.lock()) state->take(token);
        });
    }
    std::lock_guard lock(d->mutex);
    d->observers.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (token == 0) return;
    if (auto observer = d->take(token)) QObject::disconnect(observer->contextDestroyed);
}

void NotificationCenter::removeObservers(const QObject* context) {
    if (!context) return;
    std::vector<std::shared_ptr<Observer>> gone;
    {
        std::lock_guard lock(d->mutex);
        auto it = std::stable_partition(d->observers.begin(), d->observers.end(), [context](const auto& o) {
            return !(o->hasContext && o->context.data() == context);
        });
        gone.assign(it, d->observers.end());
        d->observers.erase(it, d->observers.end());
    }
    for (const auto& o : gone) {
        o->removed = true;
        QObject::disconnect(o->contextDestroyed);
    }
}

int NotificationCenter::observerCount() const {
    std::lock_guard lock(d->mutex);
    return int(d->observers.size());
}

void NotificationCenter::post(const Notification& notification) {
    deliver(d, notification);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
    deliver(d, Notification{name, object, userInfo});
}

void NotificationCenter::deliver(const std::shared_ptr<State>& state, const Notification& notification) {
    // Handlers run without the lock held, so they may post, add and remove observers freely.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(state->mutex);
        for (const auto& o : state->observers)
            if (o->matches(notification)) targets.push_back(o);
    }
    for (const auto& o : targets) {
        if (o->removed) continue;
        if (!o->hasContext) {
            o->handler(notification);
            continue;
        }
        // Posted under the lock: a context being destroyed on another thread removes its
        // registration under the same lock (from its destroyed signal) before Qt discards the
        // events posted to it, so the call is either dropped with the context or never made.
        std::lock_guard lock(state->mutex);
        QObject* context = o->context.data();
        if (o->removed || !context) continue;
        QMetaObject::invokeMethod(
            context,
            [o, notification] {
                if (!o->removed) o->handler(notification);
            },
            Qt::QueuedConnection);
    }
}

} // namespace vorla
