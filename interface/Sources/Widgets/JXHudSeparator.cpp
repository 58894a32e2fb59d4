#include "JXHudSeparator.h"

#include <QPainter>

#include <cmath>

JXHudSeparator::JXHudSeparator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void JXHudSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Written for a y-up view: the light line at y0 lies below the dark one. In Qt's y-down space
    // the light line therefore sits one point lower than the dark line.
    const int y0 = static_cast<int>(std::round(height() / 2.0));
    const int yLight = height() - y0 - 1;
    const int yDark = yLight - 1;
    painter.fillRect(QRect(0, yLight, width(), 1), QColor::fromRgbF(1, 1, 1, 0.15f));
    painter.fillRect(QRect(0, yDark, width(), 1), QColor::fromRgbF(0, 0, 0, 0.35f));
}
