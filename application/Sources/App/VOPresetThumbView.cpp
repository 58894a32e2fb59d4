#include "VOPresetThumbView.h"

#include "VOImageView.h"
#include "VOPresetCollectionItem.h"

#include "JXDebug.h"
#include "platform/image/CIContext.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

const QString VOPresetClickedNotification = QStringLiteral("presetClicked");

VOPresetThumbView::VOPresetThumbView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    // Delivered synchronously (thumbnails live on the main thread, as the posting click does), so a
    // click has cleared the other marks before it sets its own; the destructor unregisters.
    m_clickObserver = vorla::NotificationCenter::defaultCenter().addObserver(
        VOPresetClickedNotification, nullptr,
        [this](const vorla::Notification& notification) { handleClickedNotif(notification); });
}

VOPresetThumbView::~VOPresetThumbView() {
    vorla::NotificationCenter::defaultCenter().removeObserver(m_clickObserver);
}

void VOPresetThumbView::setImage(const QImage& image) {
    m_engineImage = vorla::CIImage();
    m_engineImageRendered = false;
    m_image = image;
    update();
}

void VOPresetThumbView::setImage(const vorla::CIImage& image) {
    if (image == m_engineImage && !image.isNull()) return;
    m_engineImage = image;
    m_engineImageRendered = false;
    m_image = QImage();
    update();
}

void VOPresetThumbView::renderEngineImage() {
    if (m_engineImage.isNull() || m_engineImageRendered) return;
    m_engineImageRendered = true; // a picture that cannot be rendered is not tried at every paint
    const vorla::Rect extent = m_engineImage.extent();
    const int w = int(std::ceil(extent.size.width)), h = int(std::ceil(extent.size.height));
    if (extent.isInfinite() || !(w > 0 && h > 0 && w <= 4096 && h <= 4096)) {
        JXLogWarning("preset thumbnail: a picture of {} x {} is not drawn", extent.size.width, extent.size.height);
        return;
    }
    vorla::CIContext* context = VOImageView::mainThreadContext();
    if (!context) return;
    QImage pixels(w, h, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::transparent);
    // The engine's rows run bottom up in the picture's coordinates and top down in memory: the
    // render of the extent comes out upright.
    if (!context->render(m_engineImage, pixels.bits(), pixels.bytesPerLine(), extent, vorla::kCIFormatRGBA8,
                         vorla::ColorSpace::genericRGB())) {
        JXLogWarning("preset thumbnail: the picture could not be drawn: {}", context->lastError().toStdString());
        return;
    }
    m_image = pixels;
}

VOPresetCollectionItem* VOPresetThumbView::clickTarget() const {
    return m_clickTarget.data();
}

void VOPresetThumbView::setClickTarget(VOPresetCollectionItem* target) {
    m_clickTarget = target;
}

QRectF VOPresetThumbView::sourceSquare(const QSize& imageSize) {
    const double m = std::min(imageSize.width(), imageSize.height());
    const QRectF square((imageSize.width() - m) / 2.0, (imageSize.height() - m) / 2.0, m, m);
    return square.adjusted(2, 2, -2, -2);
}

QRectF VOPresetThumbView::cardRect(const QSizeF& viewSize) {
    const double side = std::min(viewSize.width(), viewSize.height());
    const QRectF square((viewSize.width() - side) / 2.0, (viewSize.height() - side) / 2.0, side, side);
    return square.adjusted(4, 4, -4, -4);
}

QRectF VOPresetThumbView::pictureRect() const {
    const double b = borderWidth();
    return cardRect(QSizeF(size())).adjusted(b, b, -b, -b);
}

void VOPresetThumbView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = cardRect(QSizeF(size()));
    const double b = borderWidth();

    // A soft shadow one point below the white card (black at 0.8, about 3 points of blur),
    // built from concentric translucent outlines that fade outwards.
    constexpr int kBlur = 3;
    painter.setPen(Qt::NoPen);
    for (int k = kBlur; k >= 1; --k) {
        const double alpha = 0.8 * (1.0 - double(k) / (kBlur + 1)) / kBlur;
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(alpha)));
        painter.drawRoundedRect(r.translated(0, 1).adjusted(-k, -k, k, k), k, k);
    }
    painter.fillRect(r, Qt::white);

    const QRectF inner = pictureRect();
    renderEngineImage();
    if (!m_image.isNull() && !inner.isEmpty()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(inner, m_image, sourceSquare(m_image.size()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const double s = b + 0.5;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15f), 1.0));
    painter.drawRect(r.adjusted(s, s, -s, -s));
    if (m_focusRing) {
        // In the margin around the card, over its shadow.
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 3.0));
        painter.drawRoundedRect(r.adjusted(-2.5, -2.5, 2.5, 2.5), 3, 3);
    }
}

void VOPresetThumbView::setShowsFocusRing(bool shows) {
    if (m_focusRing == shows) return;
    m_focusRing = shows;
    update();
}

void VOPresetThumbView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pick();
}

void VOPresetThumbView::pick() {
    // Every thumbnail of this window (this one included) clears its mark, then this one is marked.
    vorla::NotificationCenter::defaultCenter().post(VOPresetClickedNotification, window());
    m_clicked = true;
    emit displayStateChanged();
    update();
    if (m_clickTarget) m_clickTarget->pickPreset(nullptr);
}

void VOPresetThumbView::handleClickedNotif(const vorla::Notification& notification) {
    if (notification.object != static_cast<const void*>(window())) return;
    if (!m_clicked) return;
    m_clicked = false;
    emit displayStateChanged();
    update();
}

void VOPresetThumbView::enterEvent(QEnterEvent* event) {
    // Hovering counts only in the active window, as a tracking area of the key window would.
    if (isActiveWindow()) setMouseInside(true);
    QWidget::enterEvent(event);
}

void VOPresetThumbView::leaveEvent(QEvent* event) {
    setMouseInside(false);
    QWidget::leaveEvent(event);
}

void VOPresetThumbView::setMouseInside(bool inside) {
    if (m_mouseInside == inside) return;
    m_mouseInside = inside;
    emit displayStateChanged();
    update();
}
