#pragma once
// Observing the properties of QObjects by name, and reading and writing them by key path.
//
// A key is the name of a Qt property of an object: a declared property (QMetaProperty) or a
// dynamic one (QObject::setProperty). A key path is keys joined by ".": each key but the last
// must name an object-valued property (a QObject pointer); reading also walks through
// QVariantMap values ("values.usesInteractiveAlignment").
//
// Observation. KeyValueObserving::observe(object, keyPath, options, handler) answers a token;
// the handler is called with (observed object, key path, change) until the token is released
// (its last reference dropped) or invalidated. Changes are learnt from:
//  - the property's notify signal (declared properties with NOTIFY);
//  - the dynamic-property change event (dynamic properties);
//  - didChangeValueForKey(object, key), for declared properties without a notify signal
//    (it is ignored for the other two kinds, which report themselves).
// For a dotted key path every link of the chain is watched: when an intermediate object's
// property changes (or that intermediate object is destroyed), the observation re-attaches to
// the new chain and reports a change of the whole path. The destruction of the observed object
// itself ends the observation silently.
//
// The change dictionary holds "kind" (KeyValueChange::Setting, as an int), "new" (with the New
// option) and "old" (with the Old option; the value last seen by the observation). A value the
// path does not reach (a broken chain) is an invalid QVariant. With Initial the handler is
// called once from observe() with "new" only (when New is set). With Prior, a
// willChangeValueForKey(object, key) on any link of the path calls the handler before the
// change with "notificationIsPrior" = true (and "old" with the Old option).
//
// Threads: the handler runs synchronously on the thread that reports the change (the thread
// that emits the notify signal, sets the dynamic property or calls didChangeValueForKey), with
// no lock of this layer held, so it may observe, invalidate and change properties. Tokens may be
// made and released on any thread. After invalidate() (or the release of the token) returns
// on the thread that reports the changes, the handler is never entered again; released from
// another thread, a call already under way may still finish. The objects of a chain should
// live on one thread; reading their properties from elsewhere is the caller's responsibility.
//
// Weak properties: a class marks the object-valued properties that do not keep their value
// alive with Q_CLASSINFO("weakProperties", "delegate owner") (names separated by spaces or
// commas; subclasses inherit it), or at run time with declareWeakProperty. isWeakProperty
// answers from both; observers use it to warn about observing through such links.

#include <QFlags>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;
struct QMetaObject;

namespace vorla {

enum class KeyValueObservingOption : unsigned { New = 0x01, Old = 0x02, Initial = 0x04, Prior = 0x08 };
Q_DECLARE_FLAGS(KeyValueObservingOptions, KeyValueObservingOption)

enum class KeyValueChange : int { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

// Keys of the change dictionary.
inline const QString KeyValueChangeKindKey = QStringLiteral("kind");
inline const QString KeyValueChangeNewKey = QStringLiteral("new");
inline const QString KeyValueChangeOldKey = QStringLiteral("old");
inline const QString KeyValueChangeNotificationIsPriorKey = QStringLiteral("notificationIsPrior");

// A live observation. Releasing the last reference ends it.
class KeyValueObservation {
public:
    struct Core;
    explicit KeyValueObservation(std::shared_ptr<Core> core);
    ~KeyValueObservation();
    KeyValueObservation(const KeyValueObservation&) = delete;
    KeyValueObservation& operator=(const KeyValueObservation&) = delete;

    // Ends the observation; later calls do nothing.
    void invalidate();
    bool isValid() const;
    // The observed object; null once it has been destroyed.
    QObject* object() const;
    QString keyPath() const;
    KeyValueObservingOptions options() const;
    // Whether every link of the key path currently reaches an object (the whole path is watched).
    bool isChainComplete() const;

private:
    std::shared_ptr<Core> d;
};

using KeyValueObservationToken = std::shared_ptr<KeyValueObservation>;

class KeyValueObserving {
public:
    using Handler = std::function<void(QObject* object, const QString& keyPath, const QVariantMap& change)>;

    // Raises an invalid-argument exception for a null object, an empty key path (or an empty
    // component) or an empty handler.
    static KeyValueObservationToken observe(QObject* object, const QString& keyPath,
                                            KeyValueObservingOptions options, Handler handler);

    // Manual change reports (see above).
    static void willChangeValueForKey(QObject* object, const QString& key);
    static void didChangeValueForKey(QObject* object, const QString& key);

    // The getter "key()" installed for the object's class in the method table (MethodTable.h)
    // when there is one, else the declared property, else the dynamic property named key; an
    // invalid QVariant when the object is null or has no such property.
    static QVariant valueForKey(const QObject* object, const QString& key);
    // Walks the path through object-valued properties and QVariantMap values; an invalid
    // QVariant when a link is missing.
    static QVariant valueForKeyPath(const QObject* object, const QString& keyPath);
    // Writes a declared property (false when it is read-only or the value does not convert), or
    // else sets a dynamic property of that name. False for a null object or an empty key.
    static bool setValueForKey(QObject* object, const QString& key, const QVariant& value);
    // Follows the path to its last object and writes the last key there; false when a link is
    // missing or not an object.
    static bool setValueForKeyPath(QObject* object, const QString& keyPath, const QVariant& value);

    // The object a property value refers to (a QObject pointer of any QObject subclass), else null.
    static QObject* objectFromValue(const QVariant& value);

    // Weak-property metadata (see above).
    static void declareWeakProperty(const QMetaObject* metaObject, const QString& name);
    static bool isWeakProperty(const QMetaObject* metaObject, const QString& name);
};

} // namespace vorla

Q_DECLARE_OPERATORS_FOR_FLAGS(vorla::KeyValueObservingOptions)
