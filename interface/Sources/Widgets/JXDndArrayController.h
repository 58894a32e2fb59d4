#pragma once
// An array controller whose table lets the user reorder rows by dragging. It is the table's
// model: one row per arranged object (shown by its text form). A drag carries the dragged row
// indexes under "MOVED_ROWS_TYPE" and the dragged objects, as a property list, under
// "COPIED_ROWS_TYPE"; only drags from its own table are accepted, and they move the rows.

#include <QAbstractListModel>
#include <QMimeData>
#include <QPointer>
#include <QVariantList>

#include <set>

class QAbstractItemView;

inline const QString MOVED_ROWS_TYPE = QStringLiteral("MOVED_ROWS_TYPE");
inline const QString COPIED_ROWS_TYPE = QStringLiteral("COPIED_ROWS_TYPE");

class JXDndArrayController : public QAbstractListModel {
    Q_OBJECT
    // Observable: setContent and row moves announce a change.
    Q_PROPERTY(QVariantList arrangedObjects READ arrangedObjects NOTIFY arrangedObjectsChanged)
public:
    explicit JXDndArrayController(QObject* parent = nullptr);

    QVariantList arrangedObjects() const { return _objects; }
    void setContent(const QVariantList& objects);
    std::set<qint64> selectionIndexes() const { return _selection; }
    void setSelectionIndexes(const std::set<qint64>& indexes);

    // The table whose rows the controller arranges: it becomes the table's model and the table
    // is set up for dragging rows (move and copy inside the application, multiple selection).
    void setTableView(QAbstractItemView* tableView);
    QAbstractItemView* tableView() const { return _tableView; }

    // The pasteboard content for the rows.
    QMimeData* writeRows(const std::set<qint64>& rows) const;
    // Retargets a drop to "above proposedRow" and answers the operation: move for a drag from its
    // own table, copy otherwise.
    Qt::DropAction validateDrop(const QMimeData* data, int proposedRow, int* retargetedRow = nullptr) const;
    // Moves the rows of a drag from its own table to row (negative counts as 0) and selects them;
    // refuses drags from elsewhere and unreadable row lists.
    bool acceptDrop(const QMimeData* data, int row);

    // Moves the objects at indexes to the target index (objects keep their order); answers their
    // new indexes. Indexes outside the arranged objects are left out.
    std::set<qint64> moveObjectsInArrangedObjectsFromIndexes(const std::set<qint64>& indexes,
                                                             quint64 toIndex);
    // The new indexes alone: with k indexes below the target, the range (target - k, count).
    static std::set<qint64> movedIndexes(const std::set<qint64>& indexes, quint64 toIndex);

    // The row index set as carried under "MOVED_ROWS_TYPE", and its strict reader (nullopt for
    // anything but a list of distinct non-negative integers below limit).
    static QByteArray encodeIndexSet(const std::set<qint64>& indexes);
    static std::optional<std::set<qint64>> decodeIndexSet(const QByteArray& data, qint64 limit);

    // The model.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    void arrangedObjectsChanged();

private:
    bool isOwnDrag(const QMimeData* data) const;

    QVariantList _objects;
    std::set<qint64> _selection;
    QPointer<QAbstractItemView> _tableView;
};
