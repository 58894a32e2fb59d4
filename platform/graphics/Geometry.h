#pragma once
// Plain geometry values in the y-up image space of the engine and the bitmap contexts: points, sizes,
// rectangles with an origin at the lower left, and 2D affine transforms.
//
// Rectangles may be null (the result of intersecting disjoint rectangles) or infinite (the extent of an
// unbounded image). Widths and heights may be negative as given; standardized() and the min/max accessors
// treat such rectangles as their normalized form, like every operation below.

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorla {

struct Point {
    double x = 0;
    double y = 0;
    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    // The null rectangle: infinite origin, zero size (what intersecting disjoint rectangles gives).
    static constexpr Rect null() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return Rect(inf, inf, 0, 0);
    }
    // The infinite rectangle: covers the whole plane.
    static constexpr Rect infinite() {
        constexpr double big = std::numeric_limits<double>::max();
        return Rect(-big / 2, -big / 2, big, big);
    }

    bool isNull() const {
        return std::isinf(origin.x) && origin.x > 0 && std::isinf(origin.y) && origin.y > 0;
    }
    bool isInfinite() const {
        const Rect inf = infinite();
        return origin.x <= inf.origin.x && origin.y <= inf.origin.y && size.width >= inf.size.width &&
               size.height >= inf.size.height;
    }
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    // The same rectangle with non-negative width and height.
    Rect standardized() const {
        if (isNull()) return *this;
        Rect r = *this;
        if (r.size.width < 0) {
            r.origin.x += r.size.width;
            r.size.width = -r.size.width;
        }
        if (r.size.height < 0) {
            r.origin.y += r.size.height;
            r.size.height = -r.size.height;
        }
        return r;
    }

    double minX() const { return standardized().origin.x; }
    double minY() const { return standardized().origin.y; }
    double maxX() const {
        const Rect r = standardized();
        return r.origin.x + r.size.width;
    }
    double maxY() const {
        const Rect r = standardized();
        return r.origin.y + r.size.height;
    }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }

    // The smallest rectangle with integral corners that contains this one. Null and infinite stay so.
    Rect integral() const {
        if (isNull() || isInfinite()) return *this;
        const Rect r = standardized();
        const double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
        const double x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }

    // The common part; null when the rectangles do not overlap (touching edges give an empty, non-null
    // rectangle).
    Rect intersected(const Rect& other) const {
        if (isNull() || other.isNull()) return null();
        if (isInfinite()) return other.standardized();
        if (other.isInfinite()) return standardized();
        const double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
        const double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
        if (x1 < x0 || y1 < y0) return null();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }

    // The smallest rectangle containing both; a null operand is ignored.
    Rect united(const Rect& other) const {
        if (isNull()) return other.standardized();
        if (other.isNull()) return standardized();
        if (isInfinite() || other.isInfinite()) return infinite();
        const double x0 = std::min(minX(), other.minX()), y0 = std::min(minY(), other.minY());
        const double x1 = std::max(maxX(), other.maxX()), y1 = std::max(maxY(), other.maxY());
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }

    // Moves each edge inwards by dx, dy (outwards when negative); null when nothing is left.
    Rect insetBy(double dx, double dy) const {
        if (isNull() || isInfinite()) return *this;
        Rect r = standardized();
        r.origin.x += dx;
        r.origin.y += dy;
        r.size.width -= 2 * dx;
        r.size.height -= 2 * dy;
        if (r.size.width < 0 || r.size.height < 0) return null();
        return r;
    }

    Rect offsetBy(double dx, double dy) const {
        if (isNull() || isInfinite()) return *this;
        return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
    }

    bool intersects(const Rect& other) const {
        const Rect r = intersected(other);
        return !r.isNull() && !r.isEmpty();
    }
    // Half-open containment: minX <= x < maxX, minY <= y < maxY.
    bool contains(const Point& p) const {
        if (isNull()) return false;
        if (isInfinite()) return true;
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool contains(const Rect& other) const {
        if (other.isNull() || isNull()) return false;
        if (isInfinite()) return true;
        if (other.isInfinite()) return false;
        return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() &&
               other.maxY() <= maxY();
    }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// An affine map of the plane: x' = a*x + c*y + tx, y' = b*x + d*y + ty (the row-vector convention of
// [x y 1] * [[a b 0] [c d 0] [tx ty 1]]).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    constexpr AffineTransform() = default;
    constexpr AffineTransform(double a_, double b_, double c_, double d_, double tx_, double ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        const double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }

    bool isIdentity() const { return *this == identity(); }
    double determinant() const { return a * d - b * c; }
    bool isInvertible() const { return determinant() != 0 && std::isfinite(determinant()); }

    // This transform followed by `then`.
    constexpr AffineTransform concat(const AffineTransform& then) const {
        return {a * then.a + b * then.c,
                a * then.b + b * then.d,
                c * then.a + d * then.c,
                c * then.b + d * then.d,
                tx * then.a + ty * then.c + then.tx,
                tx * then.b + ty * then.d + then.ty};
    }
    // Transforms applied before this one, as the drawing contexts build their matrices:
    // translated(x, y) maps p to this(p + (x, y)).
    AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }

    // The inverse; the transform itself when it is not invertible.
    AffineTransform inverted() const {
        const double det = determinant();
        if (det == 0 || !std::isfinite(det)) return *this;
        const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
    }

    constexpr Point apply(const Point& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    constexpr Size apply(const Size& s) const {
        return {a * s.width + c * s.height, b * s.width + d * s.height};
    }
    // The bounding box of the transformed rectangle; null and infinite rectangles pass unchanged.
    Rect apply(const Rect& r) const {
        if (r.isNull() || r.isInfinite()) return r;
        const Point p[4] = {apply(Point(r.minX(), r.minY())), apply(Point(r.maxX(), r.minY())),
                            apply(Point(r.minX(), r.maxY())), apply(Point(r.maxX(), r.maxY()))};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const Point& q : p) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }

    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

} // namespace vorla
