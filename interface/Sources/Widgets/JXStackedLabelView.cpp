/*
 * Draws one item's label row and turns clicks on its triangle into collapse toggles. The geometry
 * helpers place the triangle at x 5 and the label at x 19, both centred on the row's height, and
 * the stack sizes the row from frameForLabel's height.
 */
#include "JXStackedLabelView.h"

#include "JXStackedItem.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

JXStackedLabelView::JXStackedLabelView(const QString& label, JXStackedItem* item, QWidget* parent)
    : QWidget(parent), _label(label), _item(item) {
    setGeometry(0, 0, 100, 100);
}

const QFont& JXStackedLabelView::labelFont() {
    static const QFont font = [] {
        QFont f = QApplication::font();
        // A font set in pixels reports no point size, so 13 points is assumed; the label is then 2
        // points smaller, but never below 6.
        const qreal size = f.pointSizeF() > 0 ? f.pointSizeF() : 13.0;
        f.setPointSizeF(std::max<qreal>(6.0, size - 2.0)); // the small system size
        f.setBold(true);
        return f;
    }();
    return font;
}

qreal JXStackedLabelView::labelLineHeight() {
    return QFontMetricsF(labelFont()).height();
}

QRectF JXStackedLabelView::frameForLabel() const {
    const QRectF b = rect();
    const qreal L = labelLineHeight();
    // The frame is 4 taller than a text line, and JXStackedView takes this height for the row, so
    // the row ends up L + 4 high whatever its height was before.
    return QRectF(b.x() + 19, b.y() + (b.height() - L) / 2, b.width() - 19, L + 4);
}

QRectF JXStackedLabelView::frameForTriangle() const {
    const QRectF b = rect();
    // Example: a 20-high row gives a 9x9 square at (5, 8.5).
    return QRectF(5, b.y() + (b.height() - 9) / 2 + 3, 9, 9);
}

void JXStackedLabelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (_item && _item->drawsSeparator()) {
        painter.setPen(QColor(211, 211, 211));
        painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    }
    const QRectF t = frameForTriangle();
    const qreal tx = t.x(), ty = t.y(), tw = t.width(), th = t.height();
    QPainterPath path;
    path.moveTo(tx, ty + 1);
    // Collapsed draws a right-pointing triangle and expanded a downward one, both inside the 9x9
    // square.
    if (_item && _item->isCollapsed()) {
        path.lineTo(tx, ty + th);
        path.lineTo(tx + tw - 1, ty + (th - 1) / 2 + 1);
    } else {
        path.lineTo(tx + tw - 1, ty + 1);
        path.lineTo(tx + (tw - 1) / 2, ty + th);
    }
    path.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::gray, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::gray);
    painter.drawPath(path);
    if (!_label.isEmpty()) {
        painter.setFont(labelFont());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(frameForLabel().translated(0, 2), Qt::AlignLeft | Qt::AlignTop, _label);
    }
}

void JXStackedLabelView::mousePressEvent(QMouseEvent* event) {
    const QRectF triangle = frameForTriangle();
    if (_item && triangle.contains(event->position())) {
        _item->toggleCollapsed();
        // Only the triangle is repainted here, because the toggle itself has the stack lay out
        // again. Every click is accepted, so none reaches the parent.
        update(triangle.toAlignedRect());
    }
    event->accept();
}
