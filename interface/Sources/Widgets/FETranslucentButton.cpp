/*
 * Paints a QAbstractButton as a flat title and icon, with a rounded overlay drawn only while the
 * pointer is over it and highlight colours used while the button is down. Setters that change
 * placement call updateGeometry so layouts ask sizeHint again. The colour setters share setColor,
 * which redraws only on a change. paintEvent uses imageRectForBounds and titleRectForBounds for
 * placement. The over state comes from hit tests during mouse moves and is cleared on leave.
 */
#include "FETranslucentButton.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

FETranslucentButton::FETranslucentButton(QWidget* parent) : QAbstractButton(parent) {
    // Tracking delivers moves without a pressed button, which mouseMoveEvent needs to keep the
    // over state current.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
}

void FETranslucentButton::setContentPadding(QSizeF size) {
    _contentPadding = size;
    updateGeometry();
    update();
}
void FETranslucentButton::setTitleOffset(QSizeF size) {
    _titleOffset = size;
    updateGeometry();
    update();
}
void FETranslucentButton::setImageOffset(QSizeF size) {
    _imageOffset = size;
    updateGeometry();
    update();
}
void FETranslucentButton::setTitleShadowOffset(QSizeF size) {
    // The shadow offset only moves the drawn shadow and not the size, so a repaint is enough.
    _titleShadowOffset = size;
    update();
}
void FETranslucentButton::setColor(QColor& member, const QColor& color) {
    if (member == color) return;
    member = color;
    update();
}
void FETranslucentButton::setTitleColor(const QColor& color) {
    setColor(_titleColor, color);
}
void FETranslucentButton::setTitleShadowColor(const QColor& color) {
    setColor(_titleShadowColor, color);
}
void FETranslucentButton::setOverlayColor(const QColor& color) {
    setColor(_overlayColor, color);
}
void FETranslucentButton::setOverlayHighlightColor(const QColor& color) {
    setColor(_overlayHighlightColor, color);
}
void FETranslucentButton::setOverlayBorderColor(const QColor& color) {
    setColor(_overlayBorderColor, color);
}
void FETranslucentButton::setOverlayBorderHighlightColor(const QColor& color) {
    setColor(_overlayBorderHighlightColor, color);
}
void FETranslucentButton::setOverlayRoundedRadius(double radius) {
    _overlayRoundedRadius = radius;
    update();
}
void FETranslucentButton::setMouseOver(bool over) {
    if (_mouseOver == over) return;
    _mouseOver = over;
    update();
}
void FETranslucentButton::setClipsTitle(bool clips) {
    _clipsTitle = clips;
    // Clipping decides whether intrinsicContentWidth, and so sizeHint, has a measured width.
    updateGeometry();
}
void FETranslucentButton::setTintsImage(bool tints) {
    _tintsImage = tints;
    update();
}

QRectF FETranslucentButton::imageRectForBounds(const QRectF& bounds) const {
    // Without an icon the rectangle is empty. Otherwise it is centred vertically: a 30-high bounds
    // and a 16-point icon give y = round(15 - 8) = 7, plus the offset and padding.
    const QSizeF image = icon().isNull() ? QSizeF() : QSizeF(iconSize());
    return QRectF(_imageOffset.width() + _contentPadding.width(),
                  std::round(bounds.height() / 2 - image.height() / 2) + _imageOffset.height() +
                      _contentPadding.height(),
                  image.width(), image.height());
}

QRectF FETranslucentButton::titleRectForBounds(const QRectF& bounds) const {
    // The title width is the bounds width less padding and offset. Its height is measured with
    // wrapping at that width, using a 1e6 height as no limit and a width floored at 0.
    const qreal w = bounds.width() - _contentPadding.width() - _titleOffset.width();
    const QFontMetricsF metrics(font());
    const qreal h = text().isEmpty()
                        ? 0
                        : metrics
                              .boundingRect(QRectF(0, 0, std::max<qreal>(w, 0), 1e6),
                                            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text())
                              .height();
    // The title's x is its offset alone; the padding enters only through the width and the y.
    return QRectF(_titleOffset.width(),
                  std::round(bounds.height() / 2 - h / 2) + _contentPadding.height() + _titleOffset.height(),
                  w, h);
}

qreal FETranslucentButton::intrinsicContentWidth() const {
    // -1 means that wrapped titles give no intrinsic width.
    if (!_clipsTitle) return -1;
    return _contentPadding.width() + QFontMetricsF(font()).horizontalAdvance(text()) + _titleOffset.width();
}

QSize FETranslucentButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal intrinsic = intrinsicContentWidth();
    // Without an intrinsic width the hint is 80 wide. The height is the font height rounded up
    // plus 8, so 15.2 gives 24.
    const int w = intrinsic >= 0 ? static_cast<int>(std::ceil(intrinsic)) : 80;
    return QSize(w, static_cast<int>(std::ceil(metrics.height())) + 8);
}

void FETranslucentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = rect();
    // isDown is the pressed state that selects the highlight colours.
    const bool highlighted = isDown();

    // Overlay, only while the pointer is over the button.
    if (_mouseOver) {
        const qreal r = _overlayRoundedRadius;
        QPainterPath fill;
        fill.addRoundedRect(bounds, r, r);
        painter.fillPath(fill, highlighted ? _overlayHighlightColor : _overlayColor);
        const QColor border = highlighted ? _overlayBorderHighlightColor : _overlayBorderColor;
        // An invalid border colour means no border is drawn.
        if (border.isValid()) {
            QPainterPath stroke;
            // The half-pixel inset centres the 1-pixel pen on whole pixels inside the bounds.
            stroke.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
            painter.strokePath(stroke, QPen(border, 1));
        }
    }

    // Title, with its shadow when a shadow colour is set.
    if (!text().isEmpty()) {
        const QRectF titleRect = titleRectForBounds(bounds);
        painter.setFont(font());
        // A clipped title drops word wrap and is drawn on one line.
        const int flags = Qt::AlignLeft | Qt::AlignTop | (_clipsTitle ? 0 : Qt::TextWordWrap);
        // The shadow is drawn first so the title covers it.
        if (_titleShadowColor.isValid()) {
            painter.setPen(_titleShadowColor);
            painter.drawText(titleRect.translated(_titleShadowOffset.width(), _titleShadowOffset.height()),
                             flags, text());
        }
        painter.setPen(_titleColor);
        painter.drawText(titleRect, flags, text());
    }

    // Image, tinted with the title colour when asked.
    if (!icon().isNull()) {
        const QRectF imageRect = imageRectForBounds(bounds);
        QPixmap pixmap =
            icon().pixmap(iconSize(), devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        if (_tintsImage) {
            QPainter tint(&pixmap);
            // SourceAtop paints only where the pixmap already has alpha, so the icon keeps its
            // shape in the title colour.
            tint.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            tint.fillRect(pixmap.rect(), _titleColor);
        }
        painter.drawPixmap(imageRect, pixmap, QRectF(pixmap.rect()));
    }
}

void FETranslucentButton::mouseMoveEvent(QMouseEvent* event) {
    QWidget* top = window();
    const QPoint inWindow = mapTo(top, event->position().toPoint());
    QWidget* hit = top->childAt(inWindow);
    // The button counts as under the pointer only if it is the topmost child at that point, so a
    // widget above it clears the state. A button that is its own window uses its rectangle.
    setMouseOver(hit == this || (top == this && rect().contains(event->position().toPoint())));
    QAbstractButton::mouseMoveEvent(event);
}

void FETranslucentButton::leaveEvent(QEvent* event) {
    // Leaving always clears the state, even without a final move event.
    setMouseOver(false);
    QAbstractButton::leaveEvent(event);
}
