#include "VOInspectorBackgroundView.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

VOInspectorBackgroundView::VOInspectorBackgroundView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void VOInspectorBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, palette().color(QPalette::Window));
    painter.setClipRect(dirty);
    // At an angle of 180 degrees the gradient runs from the right edge to the left edge.
    QLinearGradient gradient(QPointF(width(), 0), QPointF(0, 0));
    gradient.setColorAt(0, startColor());
    gradient.setColorAt(1, endColor());
    painter.fillRect(rect(), gradient);
}
