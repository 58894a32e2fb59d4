/*
 * The session's three steps read and write the object's properties through KeyValueObserving. The
 * snapshot in m_values is what both commit and cancel restore from, and it is not cleared when a
 * session ends.
 */
#include "FEEditingSession.h"

#include "JXValueTransformers.h"

#include "platform/core/KeyValueObserving.h"

using vorla::KeyValueObserving;

// m_started becomes true and the old snapshot is dropped even for a null object, which leaves the
// session with keys but no start values.
void FEEditingSession::startEditingObject(QObject* object, const QStringList& keys) {
    m_keys = keys;
    m_started = true;
    m_object = object;
    m_values.clear();
    if (!object) return;
    for (const QString& key : keys) {
        const QVariant value = KeyValueObserving::valueForKey(object, key);
        if (!JXIsNullValue(value)) m_values.insert(key, value);
    }
}

void FEEditingSession::commitEditing() {
    // Set before any property is touched, so observers that ask shouldNotifyValueChangeForKey
    // during both passes get false for these keys.
    m_commiting = true;
    QVariantMap edited;
    if (QObject* object = m_object.data()) {
        for (const QString& key : std::as_const(m_keys)) {
            const QVariant current = KeyValueObserving::valueForKey(object, key);
            if (!JXIsNullValue(current)) edited.insert(key, current);
            // For a key absent from the snapshot, the start value written back is a default
            // QVariant.
            KeyValueObserving::setValueForKey(object, key, m_values.value(key));
        }
    }
    m_started = false;
    if (QObject* object = m_object.data()) {
        for (const QString& key : std::as_const(m_keys)) {
            const QVariant now = KeyValueObserving::valueForKey(object, key);
            const QVariant final = edited.value(key);
            // Writes only where the restored value differs from the edited one. An edited value
            // that was null comes back as a default QVariant.
            if (now != final) KeyValueObserving::setValueForKey(object, key, final);
        }
    }
    m_keys.clear();
    m_commiting = false;
    m_object.clear();
}

void FEEditingSession::cancelEditing() {
    if (QObject* object = m_object.data()) {
        for (const QString& key : std::as_const(m_keys)) {
            const auto start = m_values.constFind(key);
            // Keys whose start value was null are skipped, so cancel leaves them as edited.
            if (start == m_values.constEnd()) continue;
            if (KeyValueObserving::valueForKey(object, key) != *start)
                KeyValueObserving::setValueForKey(object, key, *start);
        }
    }
    m_started = false;
    m_keys.clear();
    m_object.clear();
}

bool FEEditingSession::shouldNotifyValueChangeForKey(const QString& key) const {
    return !(m_commiting && m_keys.contains(key));
}
