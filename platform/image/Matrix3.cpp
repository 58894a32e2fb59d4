/*
 * Implements the matrix product, inversion by cofactors, and the projective mapping of points and
 * of rectangles, the latter as the bounding box of their mapped corners.
 */
#include "platform/image/Matrix3.h"

#include <algorithm>
#include <cmath>

namespace vorla {

// Row-major storage puts row i, column j at m[3*i+j]; each entry is row i of this times column j
// of other.
Matrix3 Matrix3::multiplied(const Matrix3& o) const {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += m[size_t(3 * i + k)] * o.m[size_t(3 * k + j)];
            r.m[size_t(3 * i + j)] = s;
        }
    return r;
}

std::optional<Matrix3> Matrix3::inverted() const {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // The first row's cofactors: the determinant is their dot product with that row, and the
    // inverse is the adjugate divided by the determinant.
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // Singular matrices, and those whose determinant overflows or is NaN, have no inverse.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    Matrix3 r;
    r.m = {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
           B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
           C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
    // Keep affine inverses exactly affine (rounding could leave 1e-17 in the last row).
    if (isAffine()) {
        r.m[6] = r.m[7] = 0;
        r.m[8] = 1;
    }
    return r;
}

std::optional<Point> Matrix3::apply(const Point& p) const {
    const double x = m[0] * p.x + m[1] * p.y + m[2];
    const double y = m[3] * p.x + m[4] * p.y + m[5];
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    // The negated comparison also rejects a NaN w.
    if (!(w > 1e-12)) return std::nullopt;
    return Point{x / w, y / w};
}

Rect Matrix3::apply(const Rect& r) const {
    if (r.isEmpty()) return {};
    if (r.isInfinite()) return Rect::infinite();
    const Point corners[4] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // If every corner has w > 0, then so does the whole rectangle, since w is linear in x and y.
    // Its image is then the quadrilateral of the mapped corners, and their box bounds it.
    for (int k = 0; k < 4; ++k) {
        const auto p = apply(corners[k]);
        if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) return Rect::infinite();
        if (k == 0) {
            x0 = x1 = p->x;
            y0 = y1 = p->y;
        } else {
            x0 = std::min(x0, p->x);
            x1 = std::max(x1, p->x);
            y0 = std::min(y0, p->y);
            y1 = std::max(y1, p->y);
        }
    }
    return rectFromEdges(x0, y0, x1, y1);
}

} // namespace vorla
