#include "JXClickableLabel.h"

#include <QMouseEvent>

JXClickableLabel::JXClickableLabel(QWidget* parent) : QLabel(parent) {}

void JXClickableLabel::mousePressEvent(QMouseEvent* event) {
    // The label's own press handling never runs.
    event->accept();
    if (_target && !_action.isEmpty())
        QMetaObject::invokeMethod(_target, _action.constData(), Qt::DirectConnection, Q_ARG(QObject*, this));
}
