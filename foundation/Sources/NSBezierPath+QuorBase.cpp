#include "NSBezierPath+QuorBase.h"

namespace {
QPointF qt(const vorla::Point& p) {
    return QPointF(p.x, p.y);
}
} // namespace

QPainterPath jx_bezierPathWithCGPath(const std::vector<JXPathElement>& path) {
    QPainterPath result;
    for (const JXPathElement& element : path) {
        switch (element.kind) {
        case JXPathElement::Kind::MoveTo:
            result.moveTo(qt(element.points[0]));
            break;
        case JXPathElement::Kind::LineTo:
            result.lineTo(qt(element.points[0]));
            break;
        case JXPathElement::Kind::QuadCurveTo: {
            const QPointF p = result.currentPosition();
            const QPointF q = qt(element.points[0]);
            const QPointF e = qt(element.points[1]);
            result.cubicTo((p + 2 * q) / 3, (e + 2 * q) / 3, e);
            break;
        }
        case JXPathElement::Kind::CurveTo:
            result.cubicTo(qt(element.points[0]), qt(element.points[1]), qt(element.points[2]));
            break;
        case JXPathElement::Kind::CloseSubpath:
            result.closeSubpath();
            break;
        default:
            break; // an element kind this conversion does not know
        }
    }
    return result;
}

std::optional<QPainterPath> jx_createCGPathClosed(const QPainterPath& self, bool closed) {
    if (self.elementCount() < 1) return std::nullopt;
    QPainterPath result = self;
    // A bezier path records a close as the subpath coming back to its start point, so closing
    // adds a line back to the start only when the last subpath is open; a subpath that is closed
    // already, or holds only its move, is left as it is.
    if (closed) result.closeSubpath();
    return result;
}

std::optional<QPainterPath> jx_createCGPath(const QPainterPath& self) {
    return jx_createCGPathClosed(self, true);
}
