/*
 * Draws the items laid over the editor's picture. VOOverlayItem gives markers and crop handles
 * animated opacity and scale, each through a property animation created on first use. Markers
 * paint a bordered rounded square with a shadow. Handles share one bracket picture, turned a
 * quarter per index. Shape items stroke and fill a path. The probe panel placement tries eight
 * origins around the probe and keeps the first that fits the frame.
 */
#include "VOEditorOverlays.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPropertyAnimation>

#include <array>
#include <cmath>

// ---- VOOverlayItem --------------------------------------------------------------------------------

VOOverlayItem::VOOverlayItem(QGraphicsItem* parent) : QGraphicsObject(parent) {}

// The animation is parented to the item, so it lives as long as the item does.
void VOOverlayItem::animate(QPropertyAnimation*& animation, const QByteArray& property, double to) {
    if (!animation) {
        animation = new QPropertyAnimation(this, property, this);
        animation->setDuration(AnimationMilliseconds);
    }
    // A running animation already headed to the same value is left alone, so repeated calls do not
    // restart its 250 ms.
    if (animation->state() == QAbstractAnimation::Running && animation->endValue().toDouble() == to) return;
    animation->stop();
    if (this->property(property.constData()).toDouble() == to) return;
    // Starting from the current value lets a reversal midway continue from where the item stands,
    // with no jump.
    animation->setStartValue(this->property(property.constData()));
    animation->setEndValue(to);
    animation->start();
}

void VOOverlayItem::setShown(bool shown, double hiddenScale) {
    m_shown = shown;
    m_targetScale = shown ? 1.0 : hiddenScale;
    animate(m_opacityAnimation, "opacity", targetOpacity());
    animate(m_scaleAnimation, "scale", m_targetScale);
}

// Jumping to the duration sets each property to its end value at once.
void VOOverlayItem::finishAnimations() {
    for (QPropertyAnimation* animation : {m_opacityAnimation, m_scaleAnimation})
        if (animation && animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
}

// ---- VOMarkerItem ---------------------------------------------------------------------------------

VOMarkerItem::VOMarkerItem(QGraphicsItem* parent) : VOOverlayItem(parent) {
    // Once set with setGraphicsEffect, the effect belongs to the item; a zero offset with blur 3
    // gives an even halo on all sides.
    auto* shadow = new QGraphicsDropShadowEffect();
    shadow->setBlurRadius(3);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.5f));
    setGraphicsEffect(shadow);
}

// The box is centred on the item's origin, so its position is the marker's centre: Side 21 spans
// -10.5 to 10.5.
QRectF VOMarkerItem::boundingRect() const { return QRectF(-Side / 2, -Side / 2, Side, Side); }

QColor VOMarkerItem::backgroundColor() const {
    return m_selected ? QColor::fromRgbF(1, 0, 1, 0.5f) : QColor::fromRgbF(0, 0, 0, 0.5f);
}

void VOMarkerItem::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void VOMarkerItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    // The border straddles the bounds' edge as a layer border would lie inside it: inset by half.
    const QRectF box = boundingRect().adjusted(1.5, 1.5, -1.5, -1.5);
    painter->setPen(QPen(Qt::white, 3));
    painter->setBrush(backgroundColor());
    // A radius of 10 - 1.5 = 8.5 on the inset box puts the outer edge of the 3-wide stroke at
    // radius 10.
    painter->drawRoundedRect(box, 10 - 1.5, 10 - 1.5);
}

// ---- VOCropHandleItem -----------------------------------------------------------------------------

QImage VOCropHandleItem::handleImage() {
    // 24 x 24: a white bracket with a dark edge whose corner is at the middle of the bottom edge,
    // its arms running up and right, so that a quarter turn per index fits each corner.
    static const QImage image = [] {
        // Built once, on the first call. In the 48 x 24 picture, the bracket's corner (24, 24) is
        // the middle of the bottom edge, and its arms run up to y 2 and right to x 46.
        QImage pixels(48, 24, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        QPainter p(&pixels);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bracket;
        bracket.moveTo(24, 2);
        bracket.lineTo(24, 24);
        bracket.lineTo(46, 24);
        p.setPen(QPen(QColor(0, 0, 0, 160), 6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawPath(bracket);
        // The white 3-wide stroke over the dark 6-wide one leaves a 1.5-pixel dark edge on each
        // side.
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawPath(bracket);
        return pixels;
    }();
    return image;
}

VOCropHandleItem::VOCropHandleItem(int index, QGraphicsItem* parent)
    : VOOverlayItem(parent), m_index(index), m_image(handleImage()) {
    // Anchor: middle of the bottom edge at the item's origin; y-down view points turn the other way.
    setRotation(-90.0 * index);
    // Starting hidden without a visible animation: opacity is already 0, so the opacity animation
    // returns early. The scale animation from 1 to 3 is then finished at once.
    setOpacity(0);
    setShown(false);
    finishAnimations();
}

QRectF VOCropHandleItem::boundingRect() const {
    // The origin is the middle of the bottom edge, so the rotation turns the bracket about its
    // corner: for 48 x 24, x runs from -24 to 24 and y from -24 to 0.
    return QRectF(-m_image.width() / 2.0, -m_image.height(), m_image.width(), m_image.height());
}

void VOCropHandleItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->drawImage(boundingRect().topLeft(), m_image);
}

// ---- VOShapeItem ----------------------------------------------------------------------------------

QRectF VOShapeItem::boundingRect() const {
    // A stroke reaches half its width past the path, so widening the bounds by the full width
    // covers it; with no pen, only the path's control points count.
    const double w = m_pen.style() == Qt::NoPen ? 0 : m_pen.widthF();
    return m_path.controlPointRect().adjusted(-w, -w, w, w);
}

void VOShapeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(m_pen);
    painter->setBrush(m_brush);
    painter->drawPath(m_path);
}

void VOShapeItem::setPath(const QPainterPath& path) {
    // Both the path and the pen change the bounds, so the scene is told first; the brush does not,
    // so setBrush skips this.
    prepareGeometryChange();
    m_path = path;
    update();
}

void VOShapeItem::setPen(const QPen& pen) {
    prepareGeometryChange();
    m_pen = pen;
    update();
}

void VOShapeItem::setBrush(const QBrush& brush) {
    m_brush = brush;
    update();
}

// ---- Probe panel placement ------------------------------------------------------------------------

QPointF VOProbePanelPlacement::origin(const QPointF& probe, const QSizeF& size, const QRectF& frame, int* candidate) {
    const double w = size.width(), h = size.height();
    const QPointF c = probe - QPointF(w / 2, h / 2);
    // For a 100 x 60 panel and a probe at (200, 150), c is (150, 120) and dx is 66, so the right
    // candidate is (216, 120), whose left edge lies 16 points past the probe.
    const double dx = w / 2 + 16, dy = h / 2 + 16;
    // y-down: "above" is the smaller y.
    const std::array<QPointF, 8> origins = {
        QPointF(c.x() + dx, c.y()),      QPointF(c.x() - dx, c.y()),      QPointF(c.x(), c.y() - dy),
        QPointF(c.x(), c.y() + dy),      QPointF(c.x() + dx, c.y() - dy), QPointF(c.x() + dx, c.y() + dy),
        QPointF(c.x() - dx, c.y() + dy), QPointF(c.x() - dx, c.y() - dy)};
    for (int i = 0; i < 8; ++i) {
        // Rounding happens before the containment test, so the rectangle tested is the one
        // returned.
        const QPointF o(std::round(origins[size_t(i)].x()), std::round(origins[size_t(i)].y()));
        // The eighth candidate, above left, is returned even when it leaves the frame.
        if (i == 7 || frame.contains(QRectF(o, size))) {
            if (candidate) *candidate = i + 1;
            return o;
        }
    }
    return {};
}
