#pragma once
// The controller of a tree of items shown by an outline view: it knows the item model and the
// selection, and removes the selected nodes on request (the "remove:" action of controls bound to
// it).

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QObject>
#include <QPointer>


namespace vorla::ui {

class TreeController : public QObject {
    Q_OBJECT
public:
    explicit TreeController(QObject* parent = nullptr);
    TreeController(QAbstractItemModel* model, QItemSelectionModel* selection, QObject* parent = nullptr);

    QAbstractItemModel* model() const { return _model; }
    QItemSelectionModel* selectionModel() const { return _selection; }
    void setModel(QAbstractItemModel* model) { _model = model; }
    void setSelectionModel(QItemSelectionModel* selection) { _selection = selection; }

    // Removes the selected rows (a selected node takes its children with it); answers the number
    // of rows removed. sender is the control that asked.
    Q_INVOKABLE virtual int remove(QObject* sender = nullptr);

signals:
    void removed(QObject* sender, int count);

private:
    QPointer<QAbstractItemModel> _model;
    QPointer<QItemSelectionModel> _selection;
};

} // namespace vorla::ui
