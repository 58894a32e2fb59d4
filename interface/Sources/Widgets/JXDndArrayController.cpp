/*
 * Serves a QVariantList as a flat list model and reorders it by dragging rows within its own
 * table. A drag made by mimeData and writeRows carries the row indexes as a binary property list
 * and a property-list copy of the objects, in a mime object that remembers which controller wrote
 * it. On a drop, dropMimeData works out the target row, acceptDrop checks that the drag is this
 * controller's own and strictly decodes the indexes against the current count, and
 * moveObjectsInArrangedObjectsFromIndexes reorders _objects under a model reset. Its new indexes
 * become the selection, which is kept in _selection and pushed to the attached table's selection
 * model.
 */
#include "JXDndArrayController.h"

#include "platform/core/PropertyList.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace {
// The drag content, remembering the controller that wrote it.
class RowsMimeData : public QMimeData {
public:
    // isOwnDrag only compares the owner's address; it tells this controller's drags apart from
    // those of any other controller.
    explicit RowsMimeData(const JXDndArrayController* owner) : owner(owner) {}
    const JXDndArrayController* owner;
};
} // namespace

JXDndArrayController::JXDndArrayController(QObject* parent) : QAbstractListModel(parent) {}

void JXDndArrayController::setContent(const QVariantList& objects) {
    // The reset makes attached views re-read every row.
    beginResetModel();
    _objects = objects;
    // Old indexes may point at other objects after the content is replaced, so the selection is
    // emptied.
    _selection.clear();
    endResetModel();
    emit arrangedObjectsChanged();
}

void JXDndArrayController::setSelectionIndexes(const std::set<qint64>& indexes) {
    // Indexes out of range are dropped: {-1, 2, 9} on 5 objects keeps only {2}.
    _selection.clear();
    for (qint64 i : indexes)
        if (i >= 0 && i < _objects.size()) _selection.insert(i);
    if (_tableView && _tableView->selectionModel()) {
        QItemSelection selection;
        for (qint64 i : _selection)
            selection.select(index(static_cast<int>(i)), index(static_cast<int>(i)));
        // ClearAndSelect replaces the table's selection instead of adding to it; without a table
        // or selection model only the stored set changes.
        _tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
}

void JXDndArrayController::setTableView(QAbstractItemView* tableView) {
    _tableView = tableView;
    // A null table only clears the stored pointer; the previous table is left as it is.
    if (!tableView) return;
    tableView->setModel(this);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setDragEnabled(true);
    tableView->setAcceptDrops(true);
    tableView->setDropIndicatorShown(true);
    tableView->setDragDropMode(QAbstractItemView::DragDrop);
    // With move as the default, a plain drag inside the table reorders rows.
    tableView->setDefaultDropAction(Qt::MoveAction);
}

QByteArray JXDndArrayController::encodeIndexSet(const std::set<qint64>& indexes) {
    QVariantList list;
    for (qint64 i : indexes)
        list.append(i);
    // The indexes are written in ascending order, as std::set iterates them.
    return vorla::plist::write(list, vorla::plist::Format::Binary);
}

std::optional<std::set<qint64>> JXDndArrayController::decodeIndexSet(const QByteArray& data, qint64 limit) {
    QString error;
    const QVariant value = vorla::plist::read(data, &error);
    // Any failure rejects the whole payload instead of skipping one item.
    if (!value.isValid() || value.typeId() != QMetaType::QVariantList) return std::nullopt;
    std::set<qint64> result;
    // For limit 4, [0, 3] decodes to {0, 3}, while [1, 1], [4] or a list holding text all give
    // nullopt.
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::LongLong && item.typeId() != QMetaType::Int &&
            item.typeId() != QMetaType::ULongLong)
            return std::nullopt;
        const qint64 i = item.toLongLong();
        // A false second from insert marks a duplicate index.
        if (i < 0 || i >= limit || !result.insert(i).second) return std::nullopt;
    }
    return result;
}

QMimeData* JXDndArrayController::writeRows(const std::set<qint64>& rows) const {
    // The caller owns the new mime object.
    auto* data = new RowsMimeData(this);
    // The indexes go out as given, without a range check.
    data->setData(MOVED_ROWS_TYPE, encodeIndexSet(rows));
    // Only rows that exist contribute objects, so this list can be shorter than the index list.
    QVariantList objects;
    for (qint64 i : rows)
        if (i >= 0 && i < _objects.size()) objects.append(_objects[static_cast<int>(i)]);
    data->setData(COPIED_ROWS_TYPE, vorla::plist::write(objects));
    return data;
}

bool JXDndArrayController::isOwnDrag(const QMimeData* data) const {
    // Only a RowsMimeData written by this very instance counts; another controller's drag with the
    // same formats does not.
    const auto* rows = dynamic_cast<const RowsMimeData*>(data);
    return rows && rows->owner == this;
}

Qt::DropAction JXDndArrayController::validateDrop(const QMimeData* data, int proposedRow,
                                                  int* retargetedRow) const {
    // The row passes through unchanged; the action depends only on where the drag came from.
    if (retargetedRow) *retargetedRow = proposedRow;
    return isOwnDrag(data) ? Qt::MoveAction : Qt::CopyAction;
}

bool JXDndArrayController::acceptDrop(const QMimeData* data, int row) {
    // Drags from anywhere else, including copies, are refused here.
    if (!data || !isOwnDrag(data)) return false;
    // The current count is the limit, so indexes that no longer fit the objects make the whole
    // drop fail.
    const auto indexes = decodeIndexSet(data->data(MOVED_ROWS_TYPE), _objects.size());
    if (!indexes || indexes->empty()) return false;
    // A negative row becomes 0; a row past the end is clamped by the move itself.
    const auto moved =
        moveObjectsInArrangedObjectsFromIndexes(*indexes, static_cast<quint64>(std::max(row, 0)));
    setSelectionIndexes(moved);
    return true;
}

std::set<qint64> JXDndArrayController::movedIndexes(const std::set<qint64>& indexes, quint64 toIndex) {
    // Counts the moving indexes before toIndex, since removing them shifts the insertion point
    // down by that many; e.g. {1, 3} moved to 4 has two below, so first is 2 and the result is {2,
    // 3}.
    qint64 below = 0;
    for (qint64 i : indexes)
        if (i >= 0 && static_cast<quint64>(i) < toIndex) ++below;
    std::set<qint64> result;
    const qint64 first = static_cast<qint64>(toIndex) - below;
    // The moved objects end up as one contiguous block starting at first.
    for (qint64 i = 0; i < static_cast<qint64>(indexes.size()); ++i)
        result.insert(first + i);
    return result;
}

std::set<qint64>
JXDndArrayController::moveObjectsInArrangedObjectsFromIndexes(const std::set<qint64>& indexes,
                                                              quint64 toIndex) {
    // Invalid indexes are filtered first so the moved objects and the target block have the same
    // count.
    std::set<qint64> valid;
    for (qint64 i : indexes)
        if (i >= 0 && i < _objects.size()) valid.insert(i);
    if (valid.empty()) return {};
    // A target past the end means append: with 5 objects, 99 becomes 5.
    toIndex = std::min<quint64>(toIndex, static_cast<quint64>(_objects.size()));
    const std::set<qint64> target = movedIndexes(valid, toIndex);

    // One reset covers the removals and insertions, which a single row move could not express.
    beginResetModel();
    QVariantList moving;
    for (qint64 i : valid)
        moving.append(_objects[static_cast<int>(i)]);
    // Removing from the highest index down keeps the lower indexes pointing at their objects.
    for (auto it = valid.rbegin(); it != valid.rend(); ++it)
        _objects.removeAt(static_cast<int>(*it));
    // The targets ascend and are contiguous, so inserting in order keeps the moved objects in
    // their original order.
    int k = 0;
    for (qint64 i : target)
        _objects.insert(static_cast<int>(i), moving[k++]);
    endResetModel();
    emit arrangedObjectsChanged();
    return target;
}

int JXDndArrayController::rowCount(const QModelIndex& parent) const {
    // A flat list: no valid parent has children.
    return parent.isValid() ? 0 : static_cast<int>(_objects.size());
}

QVariant JXDndArrayController::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _objects.size()) return {};
    // Display and edit show the object's text form; UserRole returns the object itself.
    if (role == Qt::DisplayRole || role == Qt::EditRole) return _objects[index.row()].toString();
    if (role == Qt::UserRole) return _objects[index.row()];
    return {};
}

Qt::ItemFlags JXDndArrayController::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    // Items can be dragged; drop permission is given only for the invalid root index.
    if (index.isValid()) return f | Qt::ItemIsDragEnabled;
    return f | Qt::ItemIsDropEnabled;
}

QStringList JXDndArrayController::mimeTypes() const {
    // Lists the two formats this model writes plus URI lists, which canDropMimeData also admits.
    return {COPIED_ROWS_TYPE, MOVED_ROWS_TYPE, QStringLiteral("text/uri-list")};
}

QMimeData* JXDndArrayController::mimeData(const QModelIndexList& indexes) const {
    // Several indexes on one row collapse to a single row in the set.
    std::set<qint64> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid()) rows.insert(index.row());
    return writeRows(rows);
}

Qt::DropActions JXDndArrayController::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions JXDndArrayController::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

bool JXDndArrayController::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                           const QModelIndex&) const {
    // Any of the three formats passes the drag-over test, although only this controller's own
    // drags are moved on drop.
    return data && (data->hasFormat(MOVED_ROWS_TYPE) || data->hasFormat(COPIED_ROWS_TYPE) || data->hasUrls());
}

bool JXDndArrayController::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                        const QModelIndex& parent) {
    // An ignore action is reported as handled with nothing done.
    if (action == Qt::IgnoreAction) return true;
    // A drop on a row becomes a drop above it; a drop below the last row lands at the end.
    int target = row;
    // With 5 objects, a drop onto item 2 targets row 2 and a drop in the empty area targets row 5.
    if (target < 0) target = parent.isValid() ? parent.row() : static_cast<int>(_objects.size());
    validateDrop(data, target, &target);
    // The rows move only if acceptDrop recognizes the drag as this controller's own.
    acceptDrop(data, target);
    // Answering true would make the source view delete the dragged rows after a move action; the
    // controller has already moved them itself, so the view is told there is nothing left to do.
    return false;
}
