/*
 * Keeps a keyboard cursor over the preset cells found in the widget's layout, shows it as a focus
 * ring on one thumbnail, and scrolls the nearest enclosing QScrollArea to it. The cell list is
 * read again from the layout on every call, so m_current is only an index. It is clamped again
 * through setCurrentIndex wherever the cells may have changed. Clicks reach the grid through each
 * thumbnail's displayStateChanged signal, connected once per thumbnail in itemsChanged, and keys
 * move or pick in keyPressEvent; every route ends in showCurrent.
 */
#include "VOPresetGrid.h"

#include "VOPresetCollectionItem.h"
#include "VOPresetThumbView.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

VOPresetGrid::VOPresetGrid(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

VOPresetGrid::~VOPresetGrid() = default;

// Only layout entries whose widget is a VOPresetCollectionItem count, so indices number the cells
// alone.
QList<VOPresetCollectionItem*> VOPresetGrid::items() const {
    QList<VOPresetCollectionItem*> cells;
    if (QLayout* grid = layout())
        for (int i = 0; i < grid->count(); ++i)
            if (auto* cell = qobject_cast<VOPresetCollectionItem*>(grid->itemAt(i)->widget()))
                cells.append(cell);
    return cells;
}

int VOPresetGrid::columnCount() const {
    const auto* grid = qobject_cast<const QGridLayout*>(layout());
    // At least 1, and 1 without a QGridLayout, so Up and Down never step by zero.
    return grid ? std::max(1, grid->columnCount()) : 1;
}

VOPresetCollectionItem* VOPresetGrid::currentItem() const {
    const QList<VOPresetCollectionItem*> cells = items();
    return m_current >= 0 && m_current < cells.size() ? cells.at(m_current) : nullptr;
}

void VOPresetGrid::setCurrentIndex(int index) {
    const qsizetype count = items().size();
    // With 5 cells, 7 becomes 4 and -1 becomes 0, so Left on the first cell and Right on the last
    // stay put; no cells gives -1.
    m_current = count == 0 ? -1 : std::clamp(index, 0, int(count) - 1);
    showCurrent();
}

void VOPresetGrid::itemsChanged() {
    for (VOPresetCollectionItem* cell : items()) {
        VOPresetThumbView* thumb = cell->thumbView();
        // Connected once per thumbnail (the connection goes with it).
        if (thumb->property("voFollowedByGrid").toBool()) continue;
        thumb->setProperty("voFollowedByGrid", true);
        // The guard turns a signal that arrives after the cell is gone into nothing, and the index
        // is looked up at signal time, not at connect time.
        const QPointer<VOPresetCollectionItem> guard(cell);
        connect(thumb, &VOPresetThumbView::displayStateChanged, this, [this, guard, thumb] {
            // The signal also fires when a mark is cleared or the hover changes; only a thumbnail
            // that is now marked moves the cursor.
            if (guard && thumb->clicked()) setCurrentIndex(int(items().indexOf(guard.data())));
        });
    }
    // The old index is clamped to the new number of cells.
    if (m_current >= 0) setCurrentIndex(m_current);
}

void VOPresetGrid::focusInEvent(QFocusEvent* event) {
    // On the first focus the cursor starts on the marked thumbnail, else on the first cell.
    if (m_current < 0) {
        const QList<VOPresetCollectionItem*> cells = items();
        const auto clicked = std::find_if(cells.begin(), cells.end(), [](VOPresetCollectionItem* cell) {
            return cell->thumbView()->clicked();
        });
        m_current = clicked != cells.end() ? int(clicked - cells.begin()) : 0;
    }
    setCurrentIndex(m_current);
    QWidget::focusInEvent(event);
}

void VOPresetGrid::focusOutEvent(QFocusEvent* event) {
    // hasFocus is already false here, so this takes the ring off.
    showCurrent();
    QWidget::focusOutEvent(event);
}

void VOPresetGrid::keyPressEvent(QKeyEvent* event) {
    const qsizetype count = items().size();
    // A key with any modifier but the keypad one goes to the parent.
    if (count == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A cursor of -1 counts as the first cell.
    const int current = std::max(m_current, 0);
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentIndex(current - 1);
        break;
    case Qt::Key_Right:
        setCurrentIndex(current + 1);
        break;
    case Qt::Key_Up:
        // Up and Down move only by a full row; with 3 columns and 7 cells, Down from 5 (5 + 3 = 8)
        // stays.
        if (current - columnCount() >= 0) setCurrentIndex(current - columnCount());
        break;
    case Qt::Key_Down:
        if (current + columnCount() < count) setCurrentIndex(current + columnCount());
        break;
    case Qt::Key_Home:
        setCurrentIndex(0);
        break;
    case Qt::Key_End:
        setCurrentIndex(int(count) - 1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Clamps first, so currentItem finds a cell to pick.
        setCurrentIndex(current);
        if (VOPresetCollectionItem* cell = currentItem()) cell->thumbView()->pick();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The keys that move stay with the grid at its edges too (the scroll area around it would
    // otherwise scroll).
    event->accept();
}

void VOPresetGrid::showCurrent() {
    const QList<VOPresetCollectionItem*> cells = items();
    for (qsizetype i = 0; i < cells.size(); ++i)
        cells.at(i)->thumbView()->setShowsFocusRing(hasFocus() && i == m_current);
    if (!hasFocus() || m_current < 0 || m_current >= cells.size()) return;
    // Only the nearest enclosing scroll area is asked to scroll.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(cells.at(m_current), 0, 0);
            break;
        }
}
