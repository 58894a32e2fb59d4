/*
 * Paints the balloon as one antialiased path filled without a pen, so the rounded panel and its
 * pointer merge into a single translucent shape over a transparent widget background.
 */
#include "JXParameterBackgroundView.h"

#include <QPainter>

#include <cmath>

JXParameterBackgroundView::JXParameterBackgroundView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

QColor JXParameterBackgroundView::fillColor() {
    return QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.9f);
}

QPainterPath JXParameterBackgroundView::panelPath(const QSizeF& size) {
    QPainterPath path;
    const double w = size.width(), h = size.height();
    // A size with no room for the panel above the pointer band gives an empty path, so nothing is
    // drawn.
    if (w <= 0 || h <= kPointerHeight) return path;
    path.addRoundedRect(QRectF(0, 0, w, h - kPointerHeight), 5, 5);
    // Example: a width of 101 puts the apex at x 51 (50.5 rounded), with the pointer's base
    // running from 41 to 61.
    const double m = std::round(w / 2);
    QPainterPath pointer;
    pointer.moveTo(m, h);
    pointer.lineTo(m + 10, h - kPointerHeight);
    pointer.lineTo(m - 10, h - kPointerHeight);
    pointer.closeSubpath();
    return path.united(pointer);
}

void JXParameterBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawPath(panelPath(size()));
}
