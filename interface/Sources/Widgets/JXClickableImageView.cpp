#include "JXClickableImageView.h"

#include <QMouseEvent>

JXClickableImageView::JXClickableImageView(QWidget* parent) : QLabel(parent) {}

void JXClickableImageView::mousePressEvent(QMouseEvent* event) {
    // The label's own press handling never runs.
    event->accept();
    if (_target && !_action.isEmpty())
        QMetaObject::invokeMethod(_target, _action.constData(), Qt::DirectConnection, Q_ARG(QObject*, this));
}
