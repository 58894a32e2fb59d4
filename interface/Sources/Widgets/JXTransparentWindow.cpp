/*
 * Makes a frameless, stay-on-top tool window that follows left-button drags. A press records the
 * pointer's offset from the window origin; each move places the origin at the pointer less that
 * offset. dragOrigin then keeps the top no higher than the primary screen's top.
 */
#include "JXTransparentWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

JXTransparentWindow::JXTransparentWindow(const QRect& contentRect, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(1.0);
    // An invalid rectangle leaves the default geometry.
    if (contentRect.isValid()) setGeometry(contentRect);
}

QPoint JXTransparentWindow::dragOrigin(const QPoint& pointer, const QPoint& initialLocation,
                                       const QRect& screen) {
    QPoint origin = pointer - initialLocation;
    // Example: pointer (100, 5) with offset (20, 30) gives (80, -25); with the screen top at 0 it
    // becomes (80, 0).
    if (screen.isValid() && origin.y() < screen.top()) origin.setY(screen.top());
    return origin;
}

void JXTransparentWindow::mouseDownAt(const QPoint& globalPointer) {
    initialLocation_ = globalPointer - pos();
}

void JXTransparentWindow::mouseDraggedTo(const QPoint& globalPointer) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    move(dragOrigin(globalPointer, initialLocation_, screen ? screen->geometry() : QRect()));
}

void JXTransparentWindow::mousePressEvent(QMouseEvent* event) {
    mouseDownAt(event->globalPosition().toPoint());
    event->accept();
}

void JXTransparentWindow::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) mouseDraggedTo(event->globalPosition().toPoint());
    event->accept();
}
