#include "JXHistogramView.h"

#include "JXHistogram.h"

#include <QPainter>

JXHistogramView::JXHistogramView(QWidget* parent) : QWidget(parent) {}

void JXHistogramView::setHistogram(JXHistogram* histogram) {
    _histogram = histogram;
    update();
}

void JXHistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3)); // dark grey
    if (!_histogram) return;
    // The curve is laid out with y pointing up, as the histogram draws it.
    const vorla::Rect inset(10, 10, width() - 20, height() - 20);
    const QPainterPath path = _histogram->pathInRect(inset, false).toPainterPath();
    painter.translate(0, height());
    painter.scale(1, -1);
    painter.fillPath(path, QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3));
    painter.strokePath(path, QPen(Qt::white, 1));
}
