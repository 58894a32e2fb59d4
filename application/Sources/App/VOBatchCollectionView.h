#pragma once
// The batch window's collection: one VOBatchCollectionItem per job of its content, the batch
// manager's list, in the list's order. Items follow the list (an item is kept while its job stays
// in the list). A click selects an item (Ctrl toggles it, Shift extends the selection); Delete and
// Backspace remove the selected jobs from the manager's list, except while the batch runs.
//
// Threads: the main thread.

#include "VOBatchManager.h"

#include <QPointer>
#include <QWidget>

#include <set>

class QVBoxLayout;
class VOBatchCollectionItem;
class VOBatchJob;

class VOBatchCollectionView : public QWidget {
    Q_OBJECT
public:
    explicit VOBatchCollectionView(QWidget* parent = nullptr);

    // The list the collection shows (its "content"); null shows nothing and lets keys pass.
    VOBatchManager* content() const { return m_manager; }
    void setContent(VOBatchManager* manager);

    QList<VOBatchCollectionItem*> items() const { return m_items; }
    VOBatchCollectionItem* itemAt(qsizetype index) const;

    std::set<qint64> selectionIndexes() const { return m_selection; }
    void setSelectionIndexes(const std::set<qint64>& indexes);
    // Removes the selected jobs from the list (refused while the batch runs); answers whether
    // anything was removed.
    bool removeSelectedJobs();

signals:
    void selectionIndexesChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reloadItems();
    void itemClicked(VOBatchCollectionItem* item, Qt::KeyboardModifiers modifiers);
    void updateItemSelection();

    QPointer<VOBatchManager> m_manager;
    QVBoxLayout* m_layout = nullptr;
    QList<VOBatchCollectionItem*> m_items;
    std::set<qint64> m_selection;
    qint64 m_anchor = -1;
};
