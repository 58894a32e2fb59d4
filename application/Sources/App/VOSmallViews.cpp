/*
 * Paints the dark rounded HUD background and the two-row engraved separator, and registers the
 * localised-text transformer by name. Both views are translucent, so only what they paint covers
 * what lies beneath them.
 */
#include "VOSmallViews.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

VOHUDBackgroundView::VOHUDBackgroundView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void VOHUDBackgroundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 1.5 inset keeps the 1-wide stroke, which is centred on the path, inside the widget's
    // bounds.
    path.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
    p.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.65));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.8), 1));
    p.drawPath(path);
    p.restore();
}

VOHudSeparator::VOHudSeparator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void VOHudSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Example: a height of 5 gives light row 3 (2.5 rounds away from zero), so Qt row 1 is light
    // and Qt row 0 dark.
    const int light = lightRow(height());
    // y up to Qt's rows: row r (from the bottom) is Qt row height - 1 - r.
    p.fillRect(QRect(0, height() - 1 - light, width(), 1), QColor::fromRgbF(1, 1, 1, 0.2));
    p.fillRect(QRect(0, height() - 2 - light, width(), 1), QColor::fromRgbF(0, 0, 0, 0.2));
}

void VOLocalizeStringTransformer::registerByName() {
    vorla::ValueTransformer::setValueTransformer(std::make_shared<VOLocalizeStringTransformer>(),
                                                 QStringLiteral("VOLocalizeStringTransformer"));
}
