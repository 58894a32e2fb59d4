/*
 * Fills the whole widget with one colour. Source composition replaces pixels, so a translucent
 * colour stays translucent instead of blending.
 */
#include "FEVibrantView.h"

#include <QPainter>

FEVibrantView::FEVibrantView(QWidget* parent) : QWidget(parent) {}

void FEVibrantView::setBackgroundColor(const QColor& color) {
    if (_backgroundColor == color) return;
    _backgroundColor = color;
    update();
}

void FEVibrantView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), _backgroundColor);
}
