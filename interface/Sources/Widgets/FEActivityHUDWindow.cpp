/*
 * Forwards painting and mouse presses and releases to the controller. The controller pointer is
 * dereferenced without a check, so the controller must outlive this widget. The translucent
 * attributes leave everything outside the painted panel showing the parent through.
 */
#include "FEActivityHUDWindow.h"

#include "FEActivityHUDController.h"

#include <QMouseEvent>
#include <QPainter>

FEActivityHUDWindow::FEActivityHUDWindow(FEActivityHUDController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

void FEActivityHUDWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    controller_->paintPanel(painter);
}

// Accepting the press and release stops them from propagating to the widgets beneath.
void FEActivityHUDWindow::mousePressEvent(QMouseEvent* event) {
    controller_->mouseDown(event->position());
    event->accept();
}

void FEActivityHUDWindow::mouseReleaseEvent(QMouseEvent* event) {
    controller_->mouseUp(event->position());
    event->accept();
}
