#pragma once
// A controller between controls and the user defaults: bindings reach a default through the key
// path "values.<key>" of the controller.
//
// values() is a QObject whose dynamic properties are the defaults' current values: reading
// "values.<key>" (KeyValueObserving::valueForKeyPath, BindingRegistry) answers the value the
// defaults hold (argument, persistent or registered domain), else the controller's initial value
// for the key; writing "values.<key>" (setValueForKeyPath, a binding's propagateValue) stores the
// value. Every change of a value, whoever made it (the controller, the defaults themselves, a
// revert), reaches observers of "values.<key>" as one change.
//
// Initial values are the values revert goes back to. They are registered nowhere: a key neither
// the defaults nor the initial values know reads as an invalid QVariant.
//
// Edits apply at once to the defaults when appliesImmediately() (the default). Otherwise they
// wait as pending edits (visible through values()) until save() writes them or revert()
// discards them.
//
// Threads: the controller and its values object live on the thread that made them (the main
// thread for shared()). Changes the defaults report from other threads are brought over to it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace vorla {

class UserDefaults;

class UserDefaultsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* values READ values CONSTANT)
    Q_PROPERTY(bool hasUnappliedChanges READ hasUnappliedChanges NOTIFY hasUnappliedChangesChanged)

public:
    // The controller over UserDefaults::standard(), made on first use; it belongs to the main
    // thread whichever thread asks first.
    static UserDefaultsController& shared();

    // A controller over defaults (not owned; it must outlive the controller).
    explicit UserDefaultsController(UserDefaults& defaults, const QVariantMap& initialValues = {},
                                    QObject* parent = nullptr);
    ~UserDefaultsController() override;

    UserDefaults& defaults() const { return m_defaults; }

    QVariantMap initialValues() const { return m_initialValues; }
    // Replaces the initial values; values that now read differently announce the change.
    void setInitialValues(const QVariantMap& initialValues);

    bool appliesImmediately() const { return m_appliesImmediately; }
    void setAppliesImmediately(bool applies);
    bool hasUnappliedChanges() const { return !m_pending.isEmpty(); }

    // The object behind "values.<key>".
    QObject* values() const;
    // The value of key as values() reads it (a pending edit, else the defaults, else the
    // initial value).
    QVariant value(const QString& key) const;
    // An edit, as if written through "values.<key>". An invalid QVariant removes the key from the
    // persistent domain.
    void setValue(const QString& key, const QVariant& value);

    // Discards the pending edits.
    void discardEdits();
    // Writes the pending edits to the defaults (and synchronises them); true when there were none
    // or all were written.
    bool save();
    // Sets every key of the initial values back to its initial value and discards the pending
    // edits: the key is removed from the persistent domain, and the initial value stored only
    // where another domain would still answer something else.
    void revertToInitialValues();
    // The same for the given keys only (a key with no initial value is removed).
    void revertToInitialValues(const QStringList& keys);

signals:
    // The value of key as values() reads it changed.
    void valueChanged(const QString& key);
    void hasUnappliedChangesChanged();

private:
    class Values;
    void refresh(const QString& key);
    void refreshAll(const QStringList& keys);
    void valuesPropertyWritten(const QString& key, const QVariant& value);
    QVariant storedValue(const QString& key) const;

    UserDefaults& m_defaults;
    QVariantMap m_initialValues;
    QVariantMap m_pending;
    bool m_appliesImmediately = true;
    bool m_applying = false; // our own writes to the defaults are announced by us, not by refresh()
    std::unique_ptr<Values> m_values;
};

} // namespace vorla
