#pragma once
// A 3x3 projective matrix of doubles, row-major, applied to the column vector (x, y, 1); the
// engine's form of every geometric transform (affine ones have a last row of 0, 0, 1).

#include "platform/image/ImageGeometry.h"

#include <array>
#include <optional>

namespace vorla {

struct Matrix3 {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    static Matrix3 identity() { return {}; }
    static Matrix3 fromAffine(const AffineTransform& t) {
        return {{t.a, t.c, t.tx, t.b, t.d, t.ty, 0, 0, 1}};
    }

    bool isAffine() const { return m[6] == 0 && m[7] == 0 && m[8] == 1; }
    bool isIdentity() const { return m == identity().m; }
    // Maps axis-aligned rectangles onto axis-aligned rectangles (scales, flips, quarter turns).
    bool isAxisAligned() const {
        return isAffine() && ((m[1] == 0 && m[3] == 0) || (m[0] == 0 && m[4] == 0));
    }

    // this * other: `other` applies first.
    Matrix3 multiplied(const Matrix3& other) const;
    std::optional<Matrix3> inverted() const;

    // The mapped point; nullopt when it lies on or behind the horizon (w <= 0).
    std::optional<Point> apply(const Point& p) const;
    // Bounding box of the mapped rectangle; infinite when a corner maps to or behind the horizon
    // or the rectangle is infinite.
    Rect apply(const Rect& r) const;
};

} // namespace vorla
