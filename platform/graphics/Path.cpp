/*
 * Builds paths element by element while tracking the current point, the start of the open subpath
 * and whether the last element closed it. Drawing calls restart a closed subpath through moveTo.
 * Hit testing and the outline box convert to a QPainterPath each time. fromPainterPath goes the
 * other way, folding Qt's cubic data elements into single CurveTo elements and turning a final
 * line back to the start into a close.
 */
#include "platform/graphics/Path.h"

namespace vorla {

namespace {

QPointF qt(Point p) {
    return QPointF(p.x, p.y);
}

} // namespace

// The number of meaningful entries in points; boundingBox reads only these.
int Path::Element::pointCount() const {
    switch (type) {
    case ElementType::MoveTo:
    case ElementType::LineTo:
        return 1;
    case ElementType::QuadCurveTo:
        return 2;
    case ElementType::CurveTo:
        return 3;
    case ElementType::CloseSubpath:
        return 0;
    }
    return 0;
}

void Path::moveTo(Point p) {
    elements_.push_back({ElementType::MoveTo, {p, {}, {}}});
    // moveTo clears closed_, so the drawing element that follows is not prefixed with another
    // restart.
    current_ = p;
    subpathStart_ = p;
    closed_ = false;
}

void Path::lineTo(Point p) {
    if (!current_) return;
    // For example, moveTo(0,0), lineTo(1,0), closeSubpath(), lineTo(2,2) gives MoveTo(0,0),
    // LineTo(1,0), CloseSubpath, MoveTo(0,0), LineTo(2,2).
    if (closed_) moveTo(subpathStart_);
    elements_.push_back({ElementType::LineTo, {p, {}, {}}});
    current_ = p;
}

void Path::quadCurveTo(Point control, Point end) {
    if (!current_) return;
    if (closed_) moveTo(subpathStart_);
    elements_.push_back({ElementType::QuadCurveTo, {control, end, {}}});
    current_ = end;
}

void Path::curveTo(Point control1, Point control2, Point end) {
    if (!current_) return;
    if (closed_) moveTo(subpathStart_);
    elements_.push_back({ElementType::CurveTo, {control1, control2, end}});
    current_ = end;
}

void Path::closeSubpath() {
    if (!current_ || closed_) return;
    elements_.push_back({ElementType::CloseSubpath, {}});
    // After a close, the current point goes back to the subpath's first point.
    current_ = subpathStart_;
    closed_ = true;
}

void Path::addRect(const Rect& rect) {
    const Rect r = rect.standardized();
    // A null rectangle adds nothing. An empty but non-null one still adds a degenerate closed
    // subpath.
    if (r.isNull()) return;
    // In this y-up space the corners run counterclockwise: lower left, lower right, upper right,
    // upper left.
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    closeSubpath();
}

void Path::addEllipseInRect(const Rect& rect) {
    const Rect r = rect.standardized();
    if (r.isNull()) return;
    // Four cubic arcs with the usual circle constant.
    constexpr double k = 0.5522847498307936;
    const double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    // Starts at the rightmost point and runs counterclockwise through the top, left and bottom.
    // For the rect (0,0,4,2): cx=2, cy=1, rx=2, ry=1; the path starts at (4,1) and the first arc
    // ends at (2,2).
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    closeSubpath();
}

void Path::addPath(const Path& other, const AffineTransform& t) {
    // Replays through the public methods, so a close followed by drawing is rebuilt the same way.
    // Every point, control points included, is mapped; an affine map carries a Bézier curve onto
    // the curve of its mapped points.
    for (const Element& e : other.elements_) {
        switch (e.type) {
        case ElementType::MoveTo:
            moveTo(t.apply(e.points[0]));
            break;
        case ElementType::LineTo:
            lineTo(t.apply(e.points[0]));
            break;
        case ElementType::QuadCurveTo:
            quadCurveTo(t.apply(e.points[0]), t.apply(e.points[1]));
            break;
        case ElementType::CurveTo:
            curveTo(t.apply(e.points[0]), t.apply(e.points[1]), t.apply(e.points[2]));
            break;
        case ElementType::CloseSubpath:
            closeSubpath();
            break;
        }
    }
}

std::optional<Point> Path::currentPoint() const {
    return current_;
}

Rect Path::boundingBox() const {
    // Each point is united as a zero-size rect, and united ignores the null start. For example,
    // the points (1,2) and (3,-1) give Rect(1,-1,2,3).
    Rect box = Rect::null();
    for (const Element& e : elements_)
        for (int i = 0; i < e.pointCount(); ++i)
            box = box.united(Rect(e.points[i], Size()));
    return box;
}

Rect Path::pathBoundingBox() const {
    if (elements_.empty()) return Rect::null();
    // Qt measures the drawn curves, so control points lying outside the outline do not widen the
    // box.
    const QRectF r = toPainterPath().boundingRect();
    if (r.isNull() && boundingBox().isNull()) return Rect::null();
    return Rect(r.x(), r.y(), r.width(), r.height());
}

bool Path::contains(Point p, FillRule rule) const {
    // The whole path is converted again for each query, with the rule given.
    return toPainterPath(rule).contains(qt(p));
}

Path Path::transformed(const AffineTransform& transform) const {
    // A new path is built by replaying, so its current point and close state come from the mapped
    // elements.
    Path result;
    result.addPath(*this, transform);
    return result;
}

QPainterPath Path::toPainterPath(FillRule rule) const {
    QPainterPath path;
    path.setFillRule(rule == FillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    for (const Element& e : elements_) {
        switch (e.type) {
        case ElementType::MoveTo:
            path.moveTo(qt(e.points[0]));
            break;
        case ElementType::LineTo:
            path.lineTo(qt(e.points[0]));
            break;
        case ElementType::QuadCurveTo:
            path.quadTo(qt(e.points[0]), qt(e.points[1]));
            break;
        case ElementType::CurveTo:
            path.cubicTo(qt(e.points[0]), qt(e.points[1]), qt(e.points[2]));
            break;
        case ElementType::CloseSubpath:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

Path Path::fromPainterPath(const QPainterPath& path) {
    Path result;
    const int n = path.elementCount();
    // The point of the latest MoveTo, against which the end of each subpath is compared.
    Point start;
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const Point p(e.x, e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            result.moveTo(p);
            start = p;
            break;
        case QPainterPath::LineToElement: {
            // QPainterPath::closeSubpath appends a line back to the start point. A line to the
            // start that ends the subpath becomes a close. A line drawn back to the start without
            // a close reads the same way. A lone MoveTo(0,0), LineTo(0,0) stays a line, because
            // the element before it must not be the MoveTo.
            const bool endsSubpath = i + 1 == n || path.elementAt(i + 1).type == QPainterPath::MoveToElement;
            if (endsSubpath && p == start && result.elementCount() > 0 &&
                result.elements_.back().type != ElementType::MoveTo) {
                result.closeSubpath();
            } else {
                result.lineTo(p);
            }
            break;
        }
        case QPainterPath::CurveToElement:
            // Qt stores a cubic as a CurveToElement followed by two CurveToDataElements. The three
            // are read together and i skips the data. A curve with fewer than two elements after
            // it is dropped.
            if (i + 2 < n) {
                const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
                result.curveTo(p, Point(c2.x, c2.y), Point(end.x, end.y));
                i += 2;
            }
            break;
        // Data elements are consumed with their curve, so any left here are skipped.
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return result;
}

} // namespace vorla
