/*
 * Gives a tree view Delete-key removal through the bindings of its column objects. Columns are
 * kept as guarded pointers in display order, so a destroyed column drops out of tableColumns. On
 * Backspace or Delete, removeSelectionThroughBinding looks up each column's "value" binding in the
 * registry. When the first bound column observes a tree controller, it calls that controller's
 * remove with the view as sender; otherwise the key goes to QTreeView.
 */
#include "NSOutlineViewPlusCocoaBindingsDeleteKey.h"

#include "JXDebug.h"
#include "platform/core/BindingRegistry.h"
#include "platform/ui/TreeController.h"

#include <QKeyEvent>

NSOutlineViewPlusCocoaBindingsDeleteKey::NSOutlineViewPlusCocoaBindingsDeleteKey(QWidget* parent)
    : QTreeView(parent) {}

void NSOutlineViewPlusCocoaBindingsDeleteKey::addTableColumn(QObject* column) {
    // A null column is not stored.
    if (column) _columns.append(column);
}

QList<QObject*> NSOutlineViewPlusCocoaBindingsDeleteKey::tableColumns() const {
    QList<QObject*> result;
    for (const auto& column : _columns)
        if (column) result.append(column.data());
    return result;
}

bool NSOutlineViewPlusCocoaBindingsDeleteKey::removeSelectionThroughBinding() {
    for (QObject* column : tableColumns()) {
        const auto info = vorla::BindingRegistry::infoForBinding(column, QStringLiteral("value"));
        // Columns without a "value" binding are skipped.
        if (!info) continue;
        auto* controller = qobject_cast<vorla::ui::TreeController*>(info->observedObject.data());
        // The first bound column decides: if it does not observe a tree controller, later columns
        // are not tried.
        if (!controller) return false;
        JXLogVerbose("Removing from JXBase / NSOutlineView");
        controller->remove(this);
        return true;
    }
    return false;
}

void NSOutlineViewPlusCocoaBindingsDeleteKey::keyPressEvent(QKeyEvent* event) {
    // Backspace is the main keyboard's Delete key; Delete is forward delete.
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // The base view handles the key whenever removal did not happen.
    if (deleteKey && removeSelectionThroughBinding()) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}
