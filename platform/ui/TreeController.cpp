/*
 * Removes the selected rows of the model. The selection is reduced to one column-0 index per row,
 * rows with a selected ancestor are dropped because removing the ancestor takes them along, and
 * the remaining rows are removed one by one. Persistent indexes keep track of rows whose positions
 * shift as earlier rows are removed.
 */
#include "platform/ui/TreeController.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

#include <algorithm>
#include <vector>

namespace vorla::ui {

TreeController::TreeController(QObject* parent) : QObject(parent) {}

TreeController::TreeController(QAbstractItemModel* model, QItemSelectionModel* selection, QObject* parent)
    : QObject(parent), _model(model), _selection(selection) {}

int TreeController::remove(QObject* sender) {
    // Nothing is removed and no signal is emitted without both a model and a selection.
    if (!_model || !_selection) return 0;
    // One index per selected row; rows whose ancestor is also selected go with that ancestor.
    std::vector<QPersistentModelIndex> rows;
    // A row selected in three columns still yields one entry.
    for (const QModelIndex& index : _selection->selectedIndexes()) {
        const QModelIndex first = index.siblingAtColumn(0);
        if (std::find(rows.begin(), rows.end(), QPersistentModelIndex(first)) == rows.end())
            rows.emplace_back(first);
    }
    auto hasSelectedAncestor = [&rows](const QModelIndex& index) {
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            if (std::find(rows.begin(), rows.end(), QPersistentModelIndex(p)) != rows.end()) return true;
        return false;
    };
    std::vector<QPersistentModelIndex> roots;
    for (const auto& row : rows)
        if (!hasSelectedAncestor(row)) roots.push_back(row);
    int removed = 0;
    for (const auto& row : roots) {
        // A row that is no longer valid is skipped.
        if (!row.isValid()) continue;
        if (_model->removeRow(row.row(), row.parent())) ++removed;
    }
    // Reports only the removals that succeeded, zero included.
    emit this->removed(sender, removed);
    return removed;
}

} // namespace vorla::ui
