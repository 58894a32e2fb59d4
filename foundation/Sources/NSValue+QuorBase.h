#pragma once
// Geometry values wrapped in QVariant. The variant's type records what it holds, the way a
// value object records its type encoding.

#include "platform/graphics/Geometry.h"

#include <QVariant>

QVariant jx_valueWithCGRect(const vorla::Rect& rect);
QVariant jx_valueWithCGSize(const vorla::Size& size);
QVariant jx_valueWithCGPoint(const vorla::Point& point);
// The six values of the transform, nothing else.
QVariant jx_valueWithCGAffineTransform(const vorla::AffineTransform& transform);

// The wrapped rectangle, size or point; a QRectF, QSizeF or QPointF is read as well. Zero
// geometry for any other value.
vorla::Rect jx_CGRectValue(const QVariant& self);
vorla::Size jx_CGSizeValue(const QVariant& self);
vorla::Point jx_CGPointValue(const QVariant& self);
// The wrapped transform; any other value raises an invalid-argument exception with the reason
// "value type mismatch".
vorla::AffineTransform jx_CGAffineTransformValue(const QVariant& self);
