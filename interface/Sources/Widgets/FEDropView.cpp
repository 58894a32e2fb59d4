/*
 * Routes Qt's drag events through draggingEntered() and performDragOperation(), which call the
 * delegate's invokable methods by name through the meta-object system. The operation answered on
 * entry is kept in _acceptedOperation to answer later moves, and both leave and drop reset it. The
 * dragging flag drives the painted frame and the posted notification.
 */
#include "FEDropView.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/WindowMetrics.h"

#include <QDragEnterEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

namespace {
// Finds the method by normalised signature, so only methods known to the meta-object (slots or
// invokables) count. A null object gives false.
bool implements(const QObject* object, const char* signature) {
    return object && object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature)) >= 0;
}
} // namespace

FEDropView::FEDropView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

void FEDropView::setDragging(bool dragging) {
    if (_dragging == dragging) return;
    _dragging = dragging;
    update();
    vorla::NotificationCenter::defaultCenter().post(FEDropViewDropDraggingChangedNotification, this);
}

void FEDropView::setContentInsets(const QMargins& insets) {
    if (_contentInsets == insets) return;
    _contentInsets = insets;
    update();
}

int FEDropView::draggingEntered(const QMimeData* data) {
    // Without the method the delegate is never called and 0 is returned. A non-zero answer sets
    // dragging and activates the window.
    if (!implements(_delegate, "dropViewDraggingEntered(FEDropView*,const QMimeData*)")) return 0;
    int operation = 0;
    // The direct connection runs the call synchronously on this thread, so operation holds the
    // answer when the call returns.
    QMetaObject::invokeMethod(_delegate, "dropViewDraggingEntered", Qt::DirectConnection,
                              Q_RETURN_ARG(int, operation), Q_ARG(FEDropView*, this),
                              Q_ARG(const QMimeData*, data));
    if (operation != 0) {
        setDragging(true);
        if (window()) window()->activateWindow();
    }
    return operation;
}

bool FEDropView::performDragOperation(const QMimeData* data) {
    // Dragging is cleared before the delegate check, so the frame disappears even when no delegate
    // answers.
    setDragging(false);
    if (!implements(_delegate, "dropViewPerformDragOperation(FEDropView*,const QMimeData*)")) return false;
    bool done = false;
    QMetaObject::invokeMethod(_delegate, "dropViewPerformDragOperation", Qt::DirectConnection,
                              Q_RETURN_ARG(bool, done), Q_ARG(FEDropView*, this),
                              Q_ARG(const QMimeData*, data));
    return done;
}

// Each inset is how far the window's layout rectangle reaches inside the matching edge of this
// view, clamped to 0 through that side's length. With a window top inset of 28, a view at window y
// 0 gets top 28; a view at y 40 gets clamp(-12) = 0. The bottom and right are computed as top +
// height and left + width, which avoids QRect's inclusive bottom() and right().
QMargins FEDropView::windowContentInsets() const {
    const QWidget* top = window();
    if (!top) return {};
    const QMargins windowInsets = vorla::ui::contentInsets(top);
    if (windowInsets.isNull()) return {};
    // The layout rectangle of the window, and this view's frame, in window coordinates.
    const QRect layout = top->rect().marginsRemoved(windowInsets);
    const QRect view(mapTo(top, QPoint(0, 0)), size());
    const int h = view.height(), w = view.width();
    QMargins insets;
    insets.setTop(std::clamp(layout.top() - view.top(), 0, std::max(0, h)));
    insets.setLeft(std::clamp(layout.left() - view.left(), 0, std::max(0, w)));
    insets.setBottom(std::clamp((view.top() + h) - (layout.top() + layout.height()), 0, std::max(0, h)));
    insets.setRight(std::clamp((view.left() + w) - (layout.left() + layout.width()), 0, std::max(0, w)));
    return insets;
}

// Takes the larger inset per side, then insets by 1 more. For a width of 200 with a left inset of
// 10 and no right inset, the frame runs from x 11 with width 188. Small views can produce a
// negative size, which paintEvent skips.
QRectF FEDropView::dragFrameRect() const {
    const QMargins window = windowContentInsets();
    const int top = std::max(_contentInsets.top(), window.top());
    const int left = std::max(_contentInsets.left(), window.left());
    const int bottom = std::max(_contentInsets.bottom(), window.bottom());
    const int right = std::max(_contentInsets.right(), window.right());
    const QRectF inner(left, top, width() - left - right, height() - top - bottom);
    return inner.adjusted(1, 1, -1, -1);
}

void FEDropView::paintEvent(QPaintEvent*) {
    // The frame is drawn only while dragging, and only when it has a positive size.
    if (!_dragging) return;
    const QRectF frame = dragFrameRect();
    if (frame.width() <= 0 || frame.height() <= 0) return;
    QPainter painter(this);
    painter.setPen(QPen(QColor::fromRgbF(0.649f, 0.788f, 1.0f, 1.0f), 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}

void FEDropView::dragEnterEvent(QDragEnterEvent* event) {
    _acceptedOperation = draggingEntered(event->mimeData());
    // Ignoring a refused entry means no move or drop events follow for this drag.
    if (_acceptedOperation == 0) {
        event->ignore();
        return;
    }
    // offered is the intersection of the source's actions and the delegate's answer. When the
    // proposed action is not in it, the first of copy, move and link found there is chosen. When
    // the intersection is empty, or already holds the proposed action, the proposed action is
    // accepted.
    const Qt::DropActions offered = event->possibleActions() & Qt::DropActions(_acceptedOperation);
    if (offered && !(offered & event->proposedAction())) {
        for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
            if (offered & action) {
                event->setDropAction(action);
                break;
            }
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void FEDropView::dragMoveEvent(QDragMoveEvent* event) {
    // Moves repeat the answer given on entry.
    if (_acceptedOperation == 0)
        event->ignore();
    else
        event->accept();
}

void FEDropView::dragLeaveEvent(QDragLeaveEvent* event) {
    draggingExited();
    _acceptedOperation = 0;
    event->accept();
}

void FEDropView::dropEvent(QDropEvent* event) {
    // The accepted operation is reset before the delegate runs. The drop is accepted only when the
    // delegate answers true.
    _acceptedOperation = 0;
    if (performDragOperation(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}
