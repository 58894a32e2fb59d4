#pragma once

#include "platform/graphics/Geometry.h"

#include <QPainterPath>

#include <array>
#include <optional>
#include <vector>

namespace vorla {

enum class FillRule { Winding, EvenOdd };

// A vector path of subpaths made of lines, quadratic and cubic Bézier curves, kept element by element
// (a QPainterPath has no quadratic elements and no explicit close, which the path conversions of the
// system need to see). Drawing and hit testing go through QPainterPath.
class Path {
public:
    enum class ElementType { MoveTo, LineTo, QuadCurveTo, CurveTo, CloseSubpath };
    struct Element {
        ElementType type = ElementType::MoveTo;
        // MoveTo/LineTo: points[0]; QuadCurveTo: control, end; CurveTo: control 1, control 2, end.
        std::array<Point, 3> points{};
        int pointCount() const;
        friend bool operator==(const Element&, const Element&) = default;
    };

    void moveTo(Point p);
    // The drawing elements need a current point; without one (an empty path) they are ignored. After a
    // close, the next drawing element starts a new subpath at the closed subpath's first point.
    void lineTo(Point p);
    void quadCurveTo(Point control, Point end);
    void curveTo(Point control1, Point control2, Point end);
    void closeSubpath(); // ignored without a current point or right after another close
    void addRect(const Rect& rect);
    void addEllipseInRect(const Rect& rect);
    void addPath(const Path& other, const AffineTransform& transform = {});

    bool isEmpty() const { return elements_.empty(); }
    int elementCount() const { return int(elements_.size()); }
    const std::vector<Element>& elements() const { return elements_; }
    std::optional<Point> currentPoint() const;

    // The box of every point, control points included; null for an empty path.
    Rect boundingBox() const;
    // The box of the drawn outline (curves' extremes, not their control points); null for an empty path.
    Rect pathBoundingBox() const;
    bool contains(Point p, FillRule rule = FillRule::Winding) const;

    Path transformed(const AffineTransform& transform) const;
    QPainterPath toPainterPath(FillRule rule = FillRule::Winding) const;
    // Quadratic curves do not survive a QPainterPath; they come back as cubics. Closed subpaths are
    // recognised by a last line back to their start followed by a new subpath or the end.
    static Path fromPainterPath(const QPainterPath& path);

    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<Element> elements_;
    std::optional<Point> current_;
    Point subpathStart_;
    bool closed_ = false; // the last element closed a subpath
};

} // namespace vorla
