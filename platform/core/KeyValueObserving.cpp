/*
 * Watches a dotted key path from a root QObject and calls a handler when the value at its end
 * changes. A Core keeps one Link per key whose object is reachable. Each link's LinkReceiver hears
 * that key's notify signal, its dynamic-property event, or will/did reports routed through a
 * process-wide registry keyed by object address, and it also hears its object's destruction. When
 * a link reports, the links after it are rebuilt from the new intermediate object, the path is
 * read again and a change map is built under the core's mutex. deliver then calls the handler
 * outside that locked block. Destroying a KeyValueObservation invalidates its core, after which
 * reports are dropped.
 */
#include "platform/core/KeyValueObserving.h"

#include "platform/core/MethodTable.h"

#include "platform/core/Exception.h"

#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QHash>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace vorla {

namespace kvo_detail {

// Watches one link of an observed key path: the notify signal or the dynamic-property event of
// one key of one object, and that object's destruction. Shared by its link; a running slot
// holds a reference of its own, so a link may be detached from inside its own report.
class LinkReceiver : public QObject {
    Q_OBJECT
public:
    // Holds the core only weakly, so a receiver still connected never keeps an ended observation
    // alive.
    LinkReceiver(std::weak_ptr<KeyValueObservation::Core> core, QByteArray key)
        : m_core(std::move(core)), m_key(std::move(key)) {}

    // Set right after creation; slots lock it so the receiver outlives detachFrom dropping the
    // link mid-slot.
    std::weak_ptr<LinkReceiver> self;

public slots:
    void propertyChanged();
    void objectDestroyed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::weak_ptr<KeyValueObservation::Core> m_core;
    QByteArray m_key;
};

} // namespace kvo_detail

using kvo_detail::LinkReceiver;

struct KeyValueObservation::Core : std::enable_shared_from_this<KeyValueObservation::Core> {
    enum class Source { Signal, Dynamic, Manual };
    struct Link {
        QPointer<QObject> object;
        // The raw address is kept because the QPointer becomes null once the object dies, yet
        // unregisterManual needs the address the entry was registered under.
        const QObject* identity = nullptr;
        QString key;
        // Manual means the link changes only through will/did reports.
        Source source = Source::Manual;
        std::shared_ptr<LinkReceiver> receiver;
        QMetaObject::Connection notifyConnection;
        QMetaObject::Connection destroyedConnection;
    };

    mutable std::recursive_mutex mutex;
    QPointer<QObject> root;
    QString keyPath;
    QStringList keys;
    KeyValueObservingOptions options;
    KeyValueObserving::Handler handler;
    // Cleared once by invalidate. Every report checks it under the mutex, so none reach the
    // handler afterwards.
    bool valid = true;
    // links[i] watches keys[i] on the object reached through the first i keys. The vector is
    // shorter than keys when an intermediate value is not a QObject.
    std::vector<Link> links;
    // The path's value after the last report, used as the old value of the next one.
    QVariant lastValue;

    // -1 means the receiver's link has already been detached and its report is stale.
    int indexOf(const LinkReceiver* receiver) const {
        for (size_t i = 0; i < links.size(); ++i)
            if (links[i].receiver.get() == receiver) return int(i);
        return -1;
    }

    void attachFrom(int index);
    void detachFrom(int index);
    void deliver(const QVariantMap& change);
    void linkChanged(const LinkReceiver* receiver, bool manual);
    void linkWillChange(const LinkReceiver* receiver);
    void linkObjectDestroyed(const LinkReceiver* receiver);
    void invalidate();
};

namespace {

// Links that answer manual change reports, by the address of their object.
struct ManualEntry {
    QString key;
    std::weak_ptr<KeyValueObservation::Core> core;
    const LinkReceiver* receiver;
};

struct ObserverRegistry {
    std::mutex mutex;
    // A multimap, since one object may be watched under several keys and by several observations.
    std::unordered_multimap<const QObject*, ManualEntry> entries;
    QHash<const QMetaObject*, QSet<QString>> weakProperties;
};

ObserverRegistry& observerRegistry() {
    // Never freed, so lookups from static destructors still find a live registry.
    static ObserverRegistry* r = new ObserverRegistry; // outlives every static destructor that may still observe
    return *r;
}

void registerManual(const QObject* object, const QString& key,
                    const std::shared_ptr<KeyValueObservation::Core>& core, const LinkReceiver* receiver) {
    ObserverRegistry& r = observerRegistry();
    std::lock_guard lock(r.mutex);
    // Every link is registered whatever its source; linkChanged ignores manual reports for
    // non-Manual links.
    r.entries.emplace(object, ManualEntry{key, core, receiver});
}

void unregisterManual(const QObject* object, const LinkReceiver* receiver) {
    ObserverRegistry& r = observerRegistry();
    std::lock_guard lock(r.mutex);
    auto [first, last] = r.entries.equal_range(object);
    for (auto it = first; it != last;) {
        // Only this receiver's entries go; other watchers of the same object stay.
        if (it->second.receiver == receiver)
            it = r.entries.erase(it);
        else
            ++it;
    }
}

std::vector<ManualEntry> manualEntries(const QObject* object, const QString& key) {
    ObserverRegistry& r = observerRegistry();
    std::lock_guard lock(r.mutex);
    // Entries are copied out so the registry mutex is released before any core is called.
    std::vector<ManualEntry> out;
    auto [first, last] = r.entries.equal_range(object);
    for (auto it = first; it != last; ++it)
        if (it->second.key == key) out.push_back(it->second);
    return out;
}

QMetaMethod receiverSlot(const char* signature) {
    const QMetaObject& mo = LinkReceiver::staticMetaObject;
    return mo.method(mo.indexOfSlot(signature));
}

QStringList splitKeyPath(const QString& keyPath) {
    // A plain split: "a..b" yields an empty key, which observe rejects.
    return keyPath.split(QLatin1Char('.'));
}

} // namespace

// ---- links ----------------------------------------------------------------------------------

void KeyValueObservation::Core::detachFrom(int index) {
    // Links are removed from the back, so they always stay a prefix of keys.
    while (int(links.size()) > index) {
        // The link is moved out first, so its receiver lives until this iteration ends.
        Link link = std::move(links.back());
        links.pop_back();
        QObject::disconnect(link.notifyConnection);
        QObject::disconnect(link.destroyedConnection);
        if (link.source == Source::Dynamic && link.object)
            link.object->removeEventFilter(link.receiver.get());
        // identity is used because link.object may already be null.
        unregisterManual(link.identity, link.receiver.get());
        // The receiver is destroyed here unless one of its slots is running, which then holds it.
    }
}

void KeyValueObservation::Core::attachFrom(int index) {
    detachFrom(index);
    if (index >= keys.size()) return;
    QObject* object = nullptr;
    // The first link watches the root. A later link starts from the value the previous link's key
    // now yields, and none is added when that value is no QObject.
    if (index == 0)
        object = root.data();
    else if (links[size_t(index - 1)].object)
        object = KeyValueObserving::objectFromValue(
            KeyValueObserving::valueForKey(links[size_t(index - 1)].object, keys[index - 1]));
    const auto self = shared_from_this();
    for (int j = index; j < keys.size() && object; ++j) {
        Link link;
        link.object = object;
        link.identity = object;
        link.key = keys[j];
        const QByteArray name = keys[j].toUtf8();
        link.receiver = std::make_shared<LinkReceiver>(self, name);
        link.receiver->self = link.receiver;
        const QMetaObject* mo = object->metaObject();
        const int propertyIndex = mo->indexOfProperty(name.constData());
        if (propertyIndex >= 0) {
            const QMetaProperty property = mo->property(propertyIndex);
            // A declared property without a notify signal can be reported only through will/did
            // calls.
            if (property.hasNotifySignal()) {
                link.source = Source::Signal;
                link.notifyConnection =
                    QObject::connect(object, property.notifySignal(), link.receiver.get(),
                                     receiverSlot("propertyChanged()"), Qt::DirectConnection);
            } else {
                link.source = Source::Manual;
            }
        } else {
            // A key the class does not declare is treated as a dynamic property and reported
            // through QDynamicPropertyChangeEvent.
            link.source = Source::Dynamic;
            // An event filter works only for an object of the watched object's thread.
            if (object->thread() != link.receiver->thread() && object->thread())
                link.receiver->moveToThread(object->thread());
            object->installEventFilter(link.receiver.get());
        }
        // Direct, so the receiver reacts while the object is still being destroyed.
        link.destroyedConnection = QObject::connect(object, &QObject::destroyed, link.receiver.get(),
                                                    &LinkReceiver::objectDestroyed, Qt::DirectConnection);
        registerManual(object, keys[j], self, link.receiver.get());
        links.push_back(std::move(link));
        // For "document.title", after "document" is linked on the root, the QObject it yields gets
        // the "title" link.
        if (j + 1 < keys.size())
            object = KeyValueObserving::objectFromValue(KeyValueObserving::valueForKey(object, keys[j]));
    }
}

void KeyValueObservation::Core::deliver(const QVariantMap& change) {
    KeyValueObserving::Handler h;
    QObject* object = nullptr;
    {
        std::lock_guard lock(mutex);
        if (!valid) return;
        // The handler is copied under the lock and called without it, so it may invalidate this or
        // other observations.
        h = handler;
        object = root.data();
    }
    if (h) h(object, keyPath, change);
}

void KeyValueObservation::Core::linkChanged(const LinkReceiver* receiver, bool manual) {
    QVariantMap change;
    {
        std::lock_guard lock(mutex);
        if (!valid || !root) return;
        const int index = indexOf(receiver);
        if (index < 0) return; // a report of a link already replaced
        // Manual reports are ignored for signal or event links, so one change is not delivered
        // twice.
        if (manual && links[size_t(index)].source != Source::Manual) return;
        // A change in a middle key may mean a new object further along. For "a.b.c", a report from
        // link 0 re-attaches the "b" and "c" links on the new a.
        if (index + 1 < keys.size()) attachFrom(index + 1);
        const QVariant value = KeyValueObserving::valueForKeyPath(root, keyPath);
        change.insert(KeyValueChangeKindKey, int(KeyValueChange::Setting));
        if (options & KeyValueObservingOption::New) change.insert(KeyValueChangeNewKey, value);
        // The old value is lastValue, because the object already holds the new value.
        if (options & KeyValueObservingOption::Old) change.insert(KeyValueChangeOldKey, lastValue);
        lastValue = value;
    }
    deliver(change);
}

void KeyValueObservation::Core::linkWillChange(const LinkReceiver* receiver) {
    QVariantMap change;
    {
        std::lock_guard lock(mutex);
        // Prior reports are sent only when asked for; the old value is read before the change
        // happens.
        if (!valid || !root || !(options & KeyValueObservingOption::Prior)) return;
        if (indexOf(receiver) < 0) return;
        change.insert(KeyValueChangeKindKey, int(KeyValueChange::Setting));
        change.insert(KeyValueChangeNotificationIsPriorKey, true);
        if (options & KeyValueObservingOption::Old)
            change.insert(KeyValueChangeOldKey, KeyValueObserving::valueForKeyPath(root, keyPath));
    }
    deliver(change);
}

void KeyValueObservation::Core::linkObjectDestroyed(const LinkReceiver* receiver) {
    QVariantMap change;
    {
        std::lock_guard lock(mutex);
        const int index = indexOf(receiver);
        if (index < 0) return;
        // The links from here on watch objects that are going away; the link before may still
        // hold the dying object, so nothing is read through it until it reports a change.
        detachFrom(index);
        if (index == 0 || !valid) return; // the observed object itself: the observation ends
        change.insert(KeyValueChangeKindKey, int(KeyValueChange::Setting));
        // The new value is empty, since the path can no longer be read through the dying object.
        if (options & KeyValueObservingOption::New) change.insert(KeyValueChangeNewKey, QVariant());
        if (options & KeyValueObservingOption::Old) change.insert(KeyValueChangeOldKey, lastValue);
        lastValue = QVariant();
    }
    deliver(change);
}

void KeyValueObservation::Core::invalidate() {
    std::lock_guard lock(mutex);
    // Runs once, whether from an explicit invalidate or from the destructor.
    if (!valid) return;
    valid = false;
    detachFrom(0);
    // Releases whatever the handler captured, even if the core lives on in a running slot.
    handler = {};
}

// ---- receiver -------------------------------------------------------------------------------

namespace kvo_detail {

void LinkReceiver::propertyChanged() {
    // Keeps this receiver alive while linkChanged may detach its own link.
    const auto keep = self.lock();
    if (const auto core = m_core.lock()) core->linkChanged(this, false);
}

void LinkReceiver::objectDestroyed() {
    const auto keep = self.lock();
    if (const auto core = m_core.lock()) core->linkObjectDestroyed(this);
}

bool LinkReceiver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == m_key) {
        const auto keep = self.lock();
        if (const auto core = m_core.lock()) core->linkChanged(this, false);
    }
    // The event is never consumed; the watched object still receives it.
    return QObject::eventFilter(watched, event);
}

} // namespace kvo_detail

// ---- token ----------------------------------------------------------------------------------

KeyValueObservation::KeyValueObservation(std::shared_ptr<Core> core) : d(std::move(core)) {}

KeyValueObservation::~KeyValueObservation() {
    invalidate();
}

void KeyValueObservation::invalidate() {
    if (d) d->invalidate();
}

bool KeyValueObservation::isValid() const {
    std::lock_guard lock(d->mutex);
    return d->valid;
}

QObject* KeyValueObservation::object() const {
    std::lock_guard lock(d->mutex);
    return d->root.data();
}

QString KeyValueObservation::keyPath() const {
    // keyPath and options are set in observe before the core is shared and never change, so they
    // are read without the lock.
    return d->keyPath;
}

KeyValueObservingOptions KeyValueObservation::options() const {
    return d->options;
}

bool KeyValueObservation::isChainComplete() const {
    std::lock_guard lock(d->mutex);
    // Complete only when every key has a link, that is, every intermediate value was a QObject.
    return d->valid && int(d->links.size()) == d->keys.size();
}

// ---- observing ------------------------------------------------------------------------------

KeyValueObservationToken KeyValueObserving::observe(QObject* object, const QString& keyPath,
                                                    KeyValueObservingOptions options, Handler handler) {
    VORLA_REQUIRE_ARGUMENT(object != nullptr);
    VORLA_REQUIRE_ARGUMENT(!keyPath.isEmpty());
    // Rejects empty segments, as in "a..b" or ".a".
    VORLA_REQUIRE_ARGUMENT(!splitKeyPath(keyPath).contains(QString()));
    VORLA_REQUIRE_ARGUMENT(handler != nullptr);
    auto core = std::make_shared<KeyValueObservation::Core>();
    core->root = object;
    core->keyPath = keyPath;
    core->keys = splitKeyPath(keyPath);
    core->options = options;
    core->handler = std::move(handler);
    QVariantMap initial;
    {
        std::lock_guard lock(core->mutex);
        core->attachFrom(0);
        core->lastValue = valueForKeyPath(object, keyPath);
        if (options & KeyValueObservingOption::Initial) {
            initial.insert(KeyValueChangeKindKey, int(KeyValueChange::Setting));
            if (options & KeyValueObservingOption::New) initial.insert(KeyValueChangeNewKey, core->lastValue);
        }
    }
    auto token = std::make_shared<KeyValueObservation>(core);
    // The initial report goes out without the lock, after the token already holds the core.
    if (options & KeyValueObservingOption::Initial) core->deliver(initial);
    return token;
}

void KeyValueObserving::willChangeValueForKey(QObject* object, const QString& key) {
    if (!object) return;
    // Only links registered for this exact object and key hear the report.
    for (const ManualEntry& entry : manualEntries(object, key))
        if (const auto core = entry.core.lock()) core->linkWillChange(entry.receiver);
}

void KeyValueObserving::didChangeValueForKey(QObject* object, const QString& key) {
    if (!object) return;
    for (const ManualEntry& entry : manualEntries(object, key))
        if (const auto core = entry.core.lock()) core->linkChanged(entry.receiver, true);
}

// ---- key-value coding -----------------------------------------------------------------------

QObject* KeyValueObserving::objectFromValue(const QVariant& value) {
    if (!value.isValid()) return nullptr;
    // Only QObject pointer types yield an object. A map value can still be read through by
    // valueForKeyPath but gets no link.
    if (value.metaType().flags() & QMetaType::PointerToQObject)
        return *static_cast<QObject* const*>(value.constData());
    return nullptr;
}

QVariant KeyValueObserving::valueForKey(const QObject* object, const QString& key) {
    if (!object || key.isEmpty()) return {};
    const QByteArray name = key.toUtf8();
    const QMetaObject* mo = object->metaObject();
    // A getter installed in the method table under the key answers for it, as the class's own
    // getter method would.
    if (!MethodTable::isEmpty())
        if (const MethodImplementation getter = MethodTable::installed(mo, name + "()"))
            return getter(const_cast<QObject*>(object), {});
    const int index = mo->indexOfProperty(name.constData());
    if (index >= 0) return mo->property(index).read(object);
    return object->property(name.constData());
}

QVariant KeyValueObserving::valueForKeyPath(const QObject* object, const QString& keyPath) {
    if (!object || keyPath.isEmpty()) return {};
    QVariant current = QVariant::fromValue(const_cast<QObject*>(object));
    for (const QString& key : splitKeyPath(keyPath)) {
        // Intermediate values may be QObjects, QVariantMap or QVariantHash; any other type ends
        // the walk with an invalid value. For "settings.font" with settings a QVariantMap, the
        // map's "font" entry is read.
        if (QObject* o = objectFromValue(current))
            current = valueForKey(o, key);
        else if (current.metaType() == QMetaType::fromType<QVariantMap>())
            current = current.toMap().value(key);
        else if (current.metaType() == QMetaType::fromType<QVariantHash>())
            current = current.toHash().value(key);
        else
            return {};
    }
    return current;
}

bool KeyValueObserving::setValueForKey(QObject* object, const QString& key, const QVariant& value) {
    if (!object || key.isEmpty()) return false;
    const QByteArray name = key.toUtf8();
    const QMetaObject* mo = object->metaObject();
    const int index = mo->indexOfProperty(name.constData());
    if (index >= 0) {
        const QMetaProperty property = mo->property(index);
        if (!property.isWritable()) return false;
        return property.write(object, value);
    }
    object->setProperty(name.constData(), value); // a dynamic property (answers false by design)
    return true;
}

bool KeyValueObserving::setValueForKeyPath(QObject* object, const QString& keyPath, const QVariant& value) {
    if (!object || keyPath.isEmpty()) return false;
    // Only the last key is set, on the object the rest yields: "a.b.c" sets "c" on the object at
    // "a.b".
    const int dot = keyPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return setValueForKey(object, keyPath, value);
    QObject* target = objectFromValue(valueForKeyPath(object, keyPath.left(dot)));
    if (!target) return false;
    return setValueForKey(target, keyPath.mid(dot + 1), value);
}

// ---- weak properties ------------------------------------------------------------------------

void KeyValueObserving::declareWeakProperty(const QMetaObject* metaObject, const QString& name) {
    if (!metaObject || name.isEmpty()) return;
    ObserverRegistry& r = observerRegistry();
    std::lock_guard lock(r.mutex);
    r.weakProperties[metaObject].insert(name);
}

bool KeyValueObserving::isWeakProperty(const QMetaObject* metaObject, const QString& name) {
    if (!metaObject || name.isEmpty()) return false;
    {
        ObserverRegistry& r = observerRegistry();
        std::lock_guard lock(r.mutex);
        // Names declared through declareWeakProperty come first, on base classes too.
        for (const QMetaObject* m = metaObject; m; m = m->superClass())
            if (r.weakProperties.value(m).contains(name)) return true;
    }
    for (const QMetaObject* m = metaObject; m; m = m->superClass()) {
        // Starting at classInfoOffset checks only each class's own entries while walking
        // superclasses.
        for (int i = m->classInfoOffset(); i < m->classInfoCount(); ++i) {
            const QMetaClassInfo info = m->classInfo(i);
            if (qstrcmp(info.name(), "weakProperties") != 0) continue;
            const QStringList names =
                QString::fromUtf8(info.value())
                    .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
            if (names.contains(name)) return true;
        }
    }
    return false;
}

} // namespace vorla

#include "KeyValueObserving.moc"
