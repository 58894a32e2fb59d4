#pragma once
// Geometry of the engine: the plain values of platform/graphics (Rect, Point, AffineTransform) and
// a few helpers the engine needs on them. AffineTransform is declared to QVariant here, as filter
// inputs ("inputTransform") carry it.

#include "platform/graphics/Geometry.h"

#include <QMetaType>
#include <QString>

#include <cmath>

namespace vorla {

// The rectangle between two corners.
inline Rect rectFromEdges(double x0, double y0, double x1, double y1) {
    return Rect(x0, y0, x1 - x0, y1 - y0);
}
// Grown by dx left and right, dy at the bottom and top (infinite and null stay so).
inline Rect rectOutset(const Rect& r, double dx, double dy) {
    if (r.isNull() || r.isInfinite()) return r;
    return rectFromEdges(r.minX() - dx, r.minY() - dy, r.maxX() + dx, r.maxY() + dy);
}
// True for a rectangle with area (not null, not empty, no NaN).
inline bool rectHasArea(const Rect& r) {
    if (r.isNull()) return false;
    return r.width() > 0 && r.height() > 0 && !std::isnan(r.origin.x) && !std::isnan(r.origin.y);
}
// True when every member is a finite number and the rectangle is not infinite.
inline bool rectIsFinite(const Rect& r) {
    return !r.isInfinite() && std::isfinite(r.origin.x) && std::isfinite(r.origin.y) &&
           std::isfinite(r.size.width) && std::isfinite(r.size.height);
}
// "(origin:x,y size:wxh)" for log lines.
inline QString rectDescription(const Rect& r) {
    return QStringLiteral("(origin:%1,%2 size:%3x%4)")
        .arg(r.origin.x)
        .arg(r.origin.y)
        .arg(r.size.width)
        .arg(r.size.height);
}

} // namespace vorla

Q_DECLARE_METATYPE(vorla::AffineTransform)
