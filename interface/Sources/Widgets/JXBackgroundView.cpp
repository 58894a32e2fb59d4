/*
 * Paints the stored nine-part background across the whole widget and lets the widget be dragged
 * with the left button. A press always records the widget's frame and the pointer in window
 * coordinates. When the view is moveable and may not move the window, it tracks the drag itself:
 * each move recomputes the geometry from the recorded frame, and the left-button release ends the
 * drag. When it may move the window, a left press on a frameless window hands the drag to the
 * system, and the events go to the base class.
 */
#include "JXBackgroundView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

JXBackgroundView::JXBackgroundView(QWidget* parent) : QWidget(parent) {}

void JXBackgroundView::setImage(const QImage& image, const std::array<int, 4>& cuts, bool drawsCenterRegion) {
    setBackground(std::make_shared<JXImageBackground>(image, cuts, drawsCenterRegion));
}

void JXBackgroundView::paintEvent(QPaintEvent*) {
    if (!_background) return;
    QPainter painter(this);
    _background->drawInRect(painter, QRectF(rect()));
}

// Only the pointer is clamped to the content area. Example: frame (10,10,50,50) recorded with the
// pointer at (20,20), then the pointer at (300,25) in a window 200 wide: clamped to (200,25), so
// the travel is (180,5) and the result is (190,15,50,50).
QRect JXBackgroundView::frameForDragLocation(QPointF windowLocation) const {
    const QWidget* content = window();
    const QRect bounds = content ? content->rect() : QRect();
    const QPointF clamped(std::clamp<qreal>(windowLocation.x(), 0, bounds.width()),
                          std::clamp<qreal>(windowLocation.y(), 0, bounds.height()));
    const QPointF delta = clamped - mDown.location;
    return mDown.frame.translated(qRound(delta.x()), qRound(delta.y()));
}

// Recorded for every press, even one that starts no drag.
void JXBackgroundView::mousePressEvent(QMouseEvent* event) {
    mDown.frame = geometry();
    mDown.location = QPointF(mapTo(window(), event->position()));
    if (!tracksItself()) {
        _tracking = false;
        // Hands off to the system only for a left press on a frameless window that has a native
        // window handle.
        if (mCanMoveWindow && window()->windowHandle() && event->button() == Qt::LeftButton &&
            window()->windowFlags().testFlag(Qt::FramelessWindowHint))
            window()->windowHandle()->startSystemMove();
        QWidget::mousePressEvent(event);
        return;
    }
    // Only the left button starts a drag; accepting the press keeps the following moves and the
    // release coming to this view.
    _tracking = event->button() == Qt::LeftButton;
    event->accept();
}

void JXBackgroundView::mouseMoveEvent(QMouseEvent* event) {
    // tracksItself is checked again here, so clearing moveable during a drag stops the view from
    // following.
    if (!_tracking || !tracksItself()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setGeometry(frameForDragLocation(QPointF(mapTo(window(), event->position()))));
    event->accept();
}

void JXBackgroundView::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left-button release that ends this view's own drag is consumed.
    if (_tracking && event->button() == Qt::LeftButton) {
        _tracking = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
