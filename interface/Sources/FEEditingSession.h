#pragma once
// An editing session: snapshots some properties of an object and later commits or cancels the
// edits made since.
//
// Start records the keys, the object (weakly) and the value of each key that is not null.
// Commit returns every edited property to its start value and then sets it once to its edited
// value (properties that were not changed are set back to the same value and left there), so an
// undo manager or observer sees one change per property from the start value to the final one;
// while the commit runs, shouldNotifyValueChangeForKey answers false for the session's keys.
// Cancel sets back the properties whose start value was not null and differs from the current
// one. Values are read and written as Qt properties of the object (KeyValueObserving). A session
// whose object has gone away does nothing. One thread at a time.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class FEEditingSession {
public:
    QObject* object() const { return m_object.data(); }
    QStringList keys() const { return m_keys; }
    // Key -> value at the start of the session (null values absent); kept until the next start.
    QVariantMap values() const { return m_values; }
    bool started() const { return m_started; }
    bool commiting() const { return m_commiting; }

    void startEditingObject(QObject* object, const QStringList& keys);
    void commitEditing();
    void cancelEditing();

    // False while a commit runs and the key is one of the session's keys; true otherwise.
    bool shouldNotifyValueChangeForKey(const QString& key) const;

private:
    QPointer<QObject> m_object;
    QStringList m_keys;
    QVariantMap m_values;
    bool m_started = false;
    bool m_commiting = false;
};
