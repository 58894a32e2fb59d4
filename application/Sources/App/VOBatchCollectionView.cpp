/*
 * Keeps one item per job of the manager's list and a selection stored as item indexes. setContent
 * subscribes to jobsChanged, and each such change runs reloadItems: it reuses the item of every
 * job still listed, creates items for new jobs, retires the rest with deleteLater and maps the
 * selection onto the jobs' new positions. Items report clicks through their clicked signal, and
 * itemClicked turns them into a new selection through setSelectionIndexes, which checks the
 * indexes and emits selectionIndexesChanged.
 */
#include "VOBatchCollectionView.h"

#include "VOBatchCollectionItem.h"
#include "VOBatchManager.h"

#include "JXDebug.h"

#include <QHash>
#include <QKeyEvent>
#include <QVBoxLayout>

VOBatchCollectionView::VOBatchCollectionView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_layout->setSpacing(6);
    // The trailing stretch keeps the items packed at the top; reloadItems inserts each item at its
    // list position, ahead of it.
    m_layout->addStretch(1);
}

void VOBatchCollectionView::setContent(VOBatchManager* manager) {
    if (manager == m_manager) return;
    // Every connection from the old manager to this view is dropped before switching.
    if (m_manager) disconnect(m_manager, nullptr, this, nullptr);
    m_manager = manager;
    if (manager) connect(manager, &VOBatchManager::jobsChanged, this, &VOBatchCollectionView::reloadItems);
    reloadItems();
}

VOBatchCollectionItem* VOBatchCollectionView::itemAt(qsizetype index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

void VOBatchCollectionView::reloadItems() {
    // The selected jobs stay selected wherever they move.
    std::set<const VOBatchJob*> selectedJobs;
    for (const qint64 index : m_selection)
        if (VOBatchCollectionItem* item = itemAt(index); item && item->representedObject())
            selectedJobs.insert(item->representedObject());

    // A removed job may be gone already (its item then shows nothing): such items go too.
    QHash<const VOBatchJob*, VOBatchCollectionItem*> kept;
    QList<VOBatchCollectionItem*> gone;
    for (VOBatchCollectionItem* item : std::as_const(m_items)) {
        // An item with a null job, or a second item for the same job, goes.
        if (item->representedObject() && !kept.contains(item->representedObject()))
            kept.insert(item->representedObject(), item);
        else
            gone << item;
    }
    QList<VOBatchCollectionItem*> items;
    std::set<qint64> selection;
    if (m_manager) {
        for (const auto& job : m_manager->jobs()) {
            // take removes each reused item from kept, so what remains in kept afterwards are
            // items whose jobs left the list.
            VOBatchCollectionItem* item = kept.take(job.get());
            if (!item) {
                item = new VOBatchCollectionItem(m_manager, this);
                item->setRepresentedObject(job.get());
                connect(item, &VOBatchCollectionItem::clicked, this, &VOBatchCollectionView::itemClicked);
            }
            // The job's new position becomes the selected index: a selected job moving from 3 to 1
            // stays selected at index 1.
            if (selectedJobs.count(job.get())) selection.insert(items.size());
            items << item;
        }
    }
    // Items of jobs that left the list go once the current event is over (one may be the sender).
    gone += kept.values();
    for (VOBatchCollectionItem* item : std::as_const(gone)) {
        item->hide();
        // Clearing the job cuts the item's job connections, so it no longer reacts while it waits
        // for deletion.
        item->setRepresentedObject(nullptr);
        item->deleteLater();
    }
    // Removing and reinserting every kept item puts the layout in the list's order, all before the
    // stretch.
    for (VOBatchCollectionItem* item : std::as_const(items)) m_layout->removeWidget(item);
    for (qsizetype i = 0; i < items.size(); ++i) {
        m_layout->insertWidget(int(i), items[i]);
        items[i]->show();
    }
    m_items = items;
    // The signal fires only when the index set differs; a selection that moved with its jobs
    // counts as a change.
    const bool changed = selection != m_selection;
    m_selection = selection;
    updateItemSelection();
    if (changed) emit selectionIndexesChanged();
}

void VOBatchCollectionView::setSelectionIndexes(const std::set<qint64>& indexes) {
    std::set<qint64> valid;
    // Out-of-range indexes are dropped; an unchanged set emits nothing.
    for (const qint64 index : indexes)
        if (index >= 0 && index < m_items.size()) valid.insert(index);
    if (valid == m_selection) return;
    m_selection = valid;
    updateItemSelection();
    emit selectionIndexesChanged();
}

void VOBatchCollectionView::updateItemSelection() {
    for (qsizetype i = 0; i < m_items.size(); ++i) m_items[i]->setSelected(m_selection.count(i) > 0);
}

void VOBatchCollectionView::itemClicked(VOBatchCollectionItem* item, Qt::KeyboardModifiers modifiers) {
    const qint64 index = m_items.indexOf(item);
    // A click from an item no longer in the list is ignored.
    if (index < 0) return;
    setFocus(Qt::MouseFocusReason);
    std::set<qint64> selection = m_selection;
    if (modifiers & Qt::ControlModifier) {
        // Ctrl toggles the clicked index and makes it the anchor.
        if (!selection.erase(index)) selection.insert(index);
        m_anchor = index;
    } else if ((modifiers & Qt::ShiftModifier) && m_anchor >= 0 && m_anchor < m_items.size()) {
        selection.clear();
        for (qint64 i = std::min(m_anchor, index); i <= std::max(m_anchor, index); ++i) selection.insert(i);
    } else {
        selection = {index};
        m_anchor = index;
    }
    setSelectionIndexes(selection);
}

bool VOBatchCollectionView::removeSelectedJobs() {
    // No manager or nothing selected removes nothing and answers false.
    if (!m_manager || m_selection.empty()) return false;
    if (m_manager->processing()) {
        JXLogWarning("removing jobs refused: the batch is being processed");
        return false;
    }
    JXLogVerbose("Removing from Collection View");
    // The jobs are collected before any is removed, because the indexes refer to the item list as
    // it is now.
    std::vector<VOBatchJob*> jobs;
    for (const qint64 index : m_selection)
        if (VOBatchCollectionItem* item = itemAt(index)) jobs.push_back(item->representedObject());
    for (VOBatchJob* job : jobs) m_manager->removeJob(job);
    setSelectionIndexes({});
    return !jobs.empty();
}

void VOBatchCollectionView::keyPressEvent(QKeyEvent* event) {
    // With a manager the key is taken even when the removal is refused or nothing is selected.
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (deleteKey && m_manager) {
        removeSelectedJobs();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
