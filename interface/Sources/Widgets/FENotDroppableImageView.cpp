/*
 * Paints its image scaled to fit and centred, never enlarged past its own size. A left press on a
 * frameless window starts a system move of that window.
 */
#include "FENotDroppableImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

FENotDroppableImageView::FENotDroppableImageView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(false);
}

void FENotDroppableImageView::setImage(const QImage& image) {
    _image = image;
    update();
}

void FENotDroppableImageView::paintEvent(QPaintEvent*) {
    if (_image.isNull()) return;
    QPainter painter(this);
    // Scaled proportionally into the bounds, centred.
    QSizeF size = _image.deviceIndependentSize();
    size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
    if (size.width() > _image.deviceIndependentSize().width()) size = _image.deviceIndependentSize();
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, _image);
}

void FENotDroppableImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && window()->windowHandle() &&
        window()->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    // Other buttons, and windows with a frame, get the default handling.
    QWidget::mousePressEvent(event);
}
