#include "platform/core/UserDefaultsController.h"

#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QScopedValueRollback>
#include <QThread>

namespace vorla {

// The object behind "values.<key>": its dynamic properties mirror the controller's values, and a
// property written from outside (a binding) is handed to the controller as an edit.
class UserDefaultsController::Values : public QObject {
public:
    explicit Values(UserDefaultsController& controller) : m_controller(controller) {}

    // Sets a property without taking it for an edit.
    void mirror(const QString& key, const QVariant& value) {
        const bool was = m_mirroring;
        m_mirroring = true;
        setProperty(key.toUtf8().constData(), value);
        m_mirroring = was;
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = QObject::event(event);
        if (event->type() == QEvent::DynamicPropertyChange && !m_mirroring) {
            const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
            m_controller.valuesPropertyWritten(QString::fromUtf8(name), property(name.constData()));
        }
        return handled;
    }

private:
    UserDefaultsController& m_controller;
    bool m_mirroring = false;
};

UserDefaultsController& UserDefaultsController::shared() {
    // Never destroyed: bindings may read it until the process ends.
    static UserDefaultsController* controller = [] {
        auto* made = new UserDefaultsController(UserDefaults::standard());
        // It belongs to the main thread even when a worker asks first.
        if (auto* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread()) {
            made->m_values->moveToThread(app->thread());
            made->moveToThread(app->thread());
        }
        return made;
    }();
    return *controller;
}

UserDefaultsController::UserDefaultsController(UserDefaults& defaults, const QVariantMap& initialValues,
                                               QObject* parent)
    : QObject(parent), m_defaults(defaults), m_initialValues(initialValues), m_values(std::make_unique<Values>(*this)) {
    QStringList keys = m_defaults.dictionaryRepresentation().keys() + m_initialValues.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) m_values->mirror(key, value(key));
    // Changes reported from another thread arrive queued, on this object's thread.
    connect(&m_defaults, &UserDefaults::valueChanged, this, &UserDefaultsController::refresh);
}

UserDefaultsController::~UserDefaultsController() = default;

void UserDefaultsController::setInitialValues(const QVariantMap& initialValues) {
    QStringList keys = m_initialValues.keys() + initialValues.keys();
    keys.removeDuplicates();
    m_initialValues = initialValues;
    refreshAll(keys);
}

void UserDefaultsController::setAppliesImmediately(bool applies) { m_appliesImmediately = applies; }

QObject* UserDefaultsController::values() const { return m_values.get(); }

QVariant UserDefaultsController::storedValue(const QString& key) const {
    const QVariant stored = m_defaults.objectForKey(key);
    return stored.isValid() ? stored : m_initialValues.value(key);
}

QVariant UserDefaultsController::value(const QString& key) const {
    const auto pending = m_pending.constFind(key);
    return pending != m_pending.cend() ? *pending : storedValue(key);
}

void UserDefaultsController::setValue(const QString& key, const QVariant& value) {
    if (key.isEmpty()) return;
    valuesPropertyWritten(key, value);
}

void UserDefaultsController::valuesPropertyWritten(const QString& key, const QVariant& written) {
    const bool hadPending = hasUnappliedChanges();
    if (m_appliesImmediately) {
        m_pending.remove(key);
        const QScopedValueRollback applying(m_applying, true); // announced once, below
        m_defaults.setObject(written, key);
    } else {
        m_pending.insert(key, written);
    }
    // Mirror what the key now reads (the store may normalise the value) and announce it once.
    const QVariant now = value(key);
    if (m_values->property(key.toUtf8().constData()) != now) m_values->mirror(key, now);
    emit valueChanged(key);
    if (hadPending != hasUnappliedChanges()) emit hasUnappliedChangesChanged();
}

void UserDefaultsController::refresh(const QString& key) {
    if (m_applying) return;
    const QVariant now = value(key);
    const QVariant shown = m_values->property(key.toUtf8().constData());
    if (shown == now && shown.isValid() == now.isValid()) return; // the same value, maybe stored as another type
    m_values->mirror(key, now);
    emit valueChanged(key);
}

void UserDefaultsController::refreshAll(const QStringList& keys) {
    for (const QString& key : keys) refresh(key);
}

void UserDefaultsController::discardEdits() {
    if (m_pending.isEmpty()) return;
    const QStringList keys = m_pending.keys();
    m_pending.clear();
    refreshAll(keys);
    emit hasUnappliedChangesChanged();
}

bool UserDefaultsController::save() {
    if (m_pending.isEmpty()) return true;
    const QVariantMap pending = m_pending;
    m_pending.clear();
    {
        const QScopedValueRollback applying(m_applying, true);
        for (auto it = pending.begin(); it != pending.end(); ++it) m_defaults.setObject(it.value(), it.key());
    }
    const bool synced = m_defaults.synchronize();
    refreshAll(pending.keys());
    emit hasUnappliedChangesChanged();
    return synced;
}

void UserDefaultsController::revertToInitialValues() { revertToInitialValues(m_initialValues.keys()); }

void UserDefaultsController::revertToInitialValues(const QStringList& keys) {
    const bool hadPending = hasUnappliedChanges();
    {
        const QScopedValueRollback applying(m_applying, true);
        for (const QString& key : keys) {
            m_pending.remove(key);
            m_defaults.removeObjectForKey(key);
            // Where another domain still answers a different value (a registered default that is
            // not the initial value), the initial value is stored over it.
            const auto initial = m_initialValues.constFind(key);
            const QVariant remaining = m_defaults.objectForKey(key);
            if (initial != m_initialValues.cend() && remaining.isValid() && remaining != *initial)
                m_defaults.setObject(*initial, key);
        }
    }
    refreshAll(keys);
    if (hadPending != hasUnappliedChanges()) emit hasUnappliedChangesChanged();
}

} // namespace vorla
