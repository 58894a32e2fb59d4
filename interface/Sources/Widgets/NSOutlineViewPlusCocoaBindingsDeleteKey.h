#pragma once
// An outline view whose Delete keys (Backspace, Delete) remove the selected node through the tree
// controller its columns are bound to. The columns are objects of their own, each of which may
// have a "value" binding in the binding registry; the first column (in order) with such a binding
// decides: when its observed object is a tree controller, that controller's remove runs with the
// view as sender. In every other case the key goes to the tree view's own handling.

#include <QList>
#include <QPointer>
#include <QTreeView>

class NSOutlineViewPlusCocoaBindingsDeleteKey : public QTreeView {
    Q_OBJECT
public:
    explicit NSOutlineViewPlusCocoaBindingsDeleteKey(QWidget* parent = nullptr);

    // The table columns, in display order (objects carrying the bindings).
    void addTableColumn(QObject* column);
    QList<QObject*> tableColumns() const;

    // Handles a Delete key through the bound tree controller; answers whether it did.
    bool removeSelectionThroughBinding();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<QPointer<QObject>> _columns;
};
