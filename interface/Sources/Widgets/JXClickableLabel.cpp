/*
 * Sends the label's action to its target on a mouse press, passing the label itself as the only
 * argument.
 */
#include "JXClickableLabel.h"

#include "platform/core/MethodTable.h"

#include <QMouseEvent>

JXClickableLabel::JXClickableLabel(QWidget* parent) : QLabel(parent) {}

void JXClickableLabel::mousePressEvent(QMouseEvent* event) {
    // The label's own press handling never runs.
    event->accept();
    // The action gets the "(QObject*)" suffix to form the method signature looked up on the
    // target; a deleted target reads as null through the QPointer, so nothing is sent.
    if (_target && !_action.isEmpty())
        vorla::MethodTable::invoke(_target, _action + "(QObject*)", {QVariant::fromValue<QObject*>(this)});
}
