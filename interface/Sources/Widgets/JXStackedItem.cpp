/*
 * Makes each item's label view as a child of the stack, and on each collapse change has the stack
 * lay out again, which shows or detaches the content view.
 */
#include "JXStackedItem.h"

#include "JXStackedLabelView.h"
#include "JXStackedView.h"

JXStackedItem::JXStackedItem(JXStackedView* stackedView, QWidget* contentView, const QString& label)
    : _stackedView(stackedView), _contentView(contentView) {
    _labelView = new JXStackedLabelView(label, this, stackedView);
}

JXStackedItem::~JXStackedItem() = default;

void JXStackedItem::setCollapsed(bool collapsed) {
    _collapsed = collapsed;
    if (_stackedView) _stackedView->updateLayout();
}
