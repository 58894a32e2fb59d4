#pragma once
// Conversions between bezier paths (QPainterPath) and path descriptions that keep quadratic
// curves and explicit closes, as drawing code and stored shapes describe them.

#include "platform/graphics/Geometry.h"

#include <QPainterPath>

#include <array>
#include <optional>
#include <vector>

// One element of a path description. Points used per kind: MoveTo and LineTo the first,
// QuadCurveTo the control point then the end point, CurveTo the two control points then the end
// point, CloseSubpath none.
struct JXPathElement {
    enum class Kind { MoveTo, LineTo, QuadCurveTo, CurveTo, CloseSubpath };
    Kind kind = Kind::MoveTo;
    std::array<vorla::Point, 3> points{};
};

// A bezier path with the same elements: moves, lines, cubic curves (control points in order) and
// closes stay what they are; a quadratic curve with control point q from the current point p to
// e becomes the cubic curve to e with control points (p + 2q) / 3 and (e + 2q) / 3; elements of
// any other kind are skipped.
QPainterPath jx_bezierPathWithCGPath(const std::vector<JXPathElement>& path);

// A copy of the receiver for drawing, nullopt when the receiver has no elements. With closed set
// and the last subpath left open (a line or curve drawn after its move, without coming back to
// the subpath's start), the last subpath is closed; a subpath that ends where it started counts
// as closed, which is how a bezier path records a close.
std::optional<QPainterPath> jx_createCGPathClosed(const QPainterPath& self, bool closed);
// jx_createCGPathClosed(self, true).
std::optional<QPainterPath> jx_createCGPath(const QPainterPath& self);
