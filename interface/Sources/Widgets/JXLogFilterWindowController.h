#pragma once
// The controller of a window for editing log filters. Nothing opens the window yet: its filter
// methods are placeholders that keep the controller's interface for the window's bindings.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <set>

class JXLogFilterWindowController : public QObject {
    Q_OBJECT
public:
    explicit JXLogFilterWindowController(QObject* parent = nullptr);

    // The interface file of the window.
    static QString windowNibName() { return QStringLiteral("JXLogFilterWindow"); }

    // The placeholders: no filters are answered, setting them only logs.
    QVariantList filters() const { return {}; }
    void setFilters(const QVariantList& filters);
    void insertFilters(const QVariantList&, const std::set<qint64>&) {}
    void removeFiltersAtIndexes(const std::set<qint64>&) {}
    void addNewFilter(QObject* /*sender*/) {}
    bool usesFilters() const { return false; }
    void setUsesFilters(bool) {}
    void updateLogFilters() {}
    void updateFilters(QObject* /*sender*/) { updateLogFilters(); }
    // A change of a filter's "name" updates the log filters.
    void observeValueForKeyPath(const QString& keyPath);

    // The array made at initialisation (empty).
    const QVariantList& storedFilters() const { return _filters; }

private:
    QVariantList _filters;
};
