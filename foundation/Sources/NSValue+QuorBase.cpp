/*
 * Wraps geometry values in QVariant under their own metatype and reads them back. Qt's floating
 * and integer rect, size and point types are accepted as a fallback. The rect, size and point
 * readers return default-constructed geometry for anything else, while the transform reader raises
 * instead.
 */
#include "NSValue+QuorBase.h"

#include "platform/core/Exception.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

QVariant jx_valueWithCGRect(const vorla::Rect& rect) {
    return QVariant::fromValue(rect);
}
QVariant jx_valueWithCGSize(const vorla::Size& size) {
    return QVariant::fromValue(size);
}
QVariant jx_valueWithCGPoint(const vorla::Point& point) {
    return QVariant::fromValue(point);
}

QVariant jx_valueWithCGAffineTransform(const vorla::AffineTransform& transform) {
    return QVariant::fromValue(transform);
}

vorla::Rect jx_CGRectValue(const QVariant& self) {
    if (self.metaType() == QMetaType::fromType<vorla::Rect>()) return self.value<vorla::Rect>();
    // QRect holds integers, and toRectF converts them first, so QRect(1, 2, 3, 4) reads as 1, 2,
    // 3, 4; sizes and points below work the same way.
    if (self.metaType() == QMetaType::fromType<QRectF>() || self.metaType() == QMetaType::fromType<QRect>()) {
        const QRectF r = self.toRectF();
        return vorla::Rect(r.x(), r.y(), r.width(), r.height());
    }
    return {};
}

vorla::Size jx_CGSizeValue(const QVariant& self) {
    if (self.metaType() == QMetaType::fromType<vorla::Size>()) return self.value<vorla::Size>();
    if (self.metaType() == QMetaType::fromType<QSizeF>() || self.metaType() == QMetaType::fromType<QSize>()) {
        const QSizeF s = self.toSizeF();
        return vorla::Size(s.width(), s.height());
    }
    return {};
}

vorla::Point jx_CGPointValue(const QVariant& self) {
    if (self.metaType() == QMetaType::fromType<vorla::Point>()) return self.value<vorla::Point>();
    if (self.metaType() == QMetaType::fromType<QPointF>() ||
        self.metaType() == QMetaType::fromType<QPoint>()) {
        const QPointF p = self.toPointF();
        return vorla::Point(p.x(), p.y());
    }
    return {};
}

vorla::AffineTransform jx_CGAffineTransformValue(const QVariant& self) {
    // Transforms have no fallback type: only an exact metatype match is read.
    if (self.metaType() != QMetaType::fromType<vorla::AffineTransform>())
        vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("value type mismatch"));
    return self.value<vorla::AffineTransform>();
}
