/*
 * Checks Rect arithmetic, including the null and infinite states, and AffineTransform composition,
 * inversion and rectangle mapping. The tests pin these conventions: containment excludes the max
 * edges, integral() snaps outward, concat applies the receiver first while scaled applies the new
 * scale before the receiver, and inverting a singular matrix returns it unchanged.
 */
#include "platform/graphics/Geometry.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace vorla;

TEST(Geometry, RectangleOperations) {
    const Rect a(0, 0, 10, 10), b(5, 5, 10, 10), far(20, 20, 1, 1), touching(10, 0, 5, 5);
    EXPECT_EQ(a.intersected(b), Rect(5, 5, 5, 5));
    EXPECT_TRUE(a.intersected(far).isNull());
    EXPECT_FALSE(a.intersects(far));
    // Touching edges meet in an empty, non-null rectangle.
    EXPECT_FALSE(a.intersected(touching).isNull());
    EXPECT_TRUE(a.intersected(touching).isEmpty());
    EXPECT_EQ(a.united(b), Rect(0, 0, 15, 15));
    EXPECT_EQ(a.united(Rect::null()), a);
    // (0.5, 0.5) floors to the origin, and the far corner (10.5, 10.7) ceils to (11, 11).
    EXPECT_EQ(Rect(0.5, 0.5, 10, 10.2).integral(), Rect(0, 0, 11, 11));
    // The origin floors to (−2, 2) and the corner (−0.5, 3.25) ceils to (0, 4), giving a 2 × 2
    // size.
    EXPECT_EQ(Rect(-1.5, 2.25, 1, 1).integral(), Rect(-2, 2, 2, 2));
    // Negative sizes flip, so x spans 6 to 10 and y spans 4 to 10; maxX of the unstandardized
    // rectangle is still 10.
    EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
    EXPECT_EQ(Rect(10, 10, -4, -6).maxX(), 10);
    EXPECT_EQ(a.insetBy(2, 3), Rect(2, 3, 6, 4));
    // Insetting 6 from both sides of width 10 leaves −2, which gives null rather than a negative
    // width.
    EXPECT_TRUE(a.insetBy(6, 0).isNull());
    // Containment: left and bottom edges inside, right and top edges outside.
    EXPECT_TRUE(a.contains(Point(0, 0)));
    EXPECT_FALSE(a.contains(Point(10, 5)));
    EXPECT_FALSE(a.contains(Point(5, 10)));
    EXPECT_TRUE(a.contains(Rect(1, 1, 9, 9)));
    EXPECT_FALSE(a.contains(b));
}

TEST(Geometry, NullAndInfiniteRectangles) {
    const Rect inf = Rect::infinite(), null = Rect::null(), a(1, 2, 3, 4);
    EXPECT_TRUE(inf.isInfinite());
    EXPECT_FALSE(inf.isEmpty());
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_FALSE(a.isNull() || a.isInfinite() || a.isEmpty());
    EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
    EXPECT_EQ(inf.intersected(a), a);
    EXPECT_EQ(a.intersected(inf), a);
    EXPECT_TRUE(inf.united(a).isInfinite());
    EXPECT_TRUE(inf.integral().isInfinite());
    EXPECT_TRUE(inf.contains(Point(1e300, -1e300)));
    EXPECT_TRUE(null.intersected(inf).isNull());
    EXPECT_TRUE(AffineTransform::scale(2, 2).apply(inf).isInfinite());
    EXPECT_TRUE(AffineTransform::translation(1, 1).apply(null).isNull());
}

TEST(Geometry, AffineTransforms) {
    const AffineTransform scale = AffineTransform::scale(2, 3), move = AffineTransform::translation(10, 20);
    // concat: the receiver first, then the argument.
    EXPECT_EQ(scale.concat(move).apply(Point(1, 1)), Point(12, 23));
    EXPECT_EQ(move.concat(scale).apply(Point(1, 1)), Point(22, 63));
    // translated/scaled apply before the receiver, as drawing contexts build their matrices.
    EXPECT_EQ(move.scaled(2, 3).apply(Point(1, 1)), Point(12, 23));
    const AffineTransform quarter = AffineTransform::rotation(std::numbers::pi / 2);
    const Point p = quarter.apply(Point(1, 0));
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
    const AffineTransform t(0, 1, -1, 0, 5, 7);
    const Point back = t.inverted().apply(t.apply(Point(3, -4)));
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, -4, 1e-12);
    EXPECT_TRUE(t.concat(t.inverted()).isIdentity());
    // The determinant 1×4 − 2×2 is zero.
    const AffineTransform singular(1, 2, 2, 4, 0, 0);
    EXPECT_FALSE(singular.isInvertible());
    EXPECT_EQ(singular.inverted(), singular);
    // This matrix sends (x, y) to (−y, x), so corner (4,2) lands on (−2,4) and the bounds span x
    // from −2 to 0 and y from 0 to 4.
    EXPECT_EQ(AffineTransform(0, 1, -1, 0, 0, 0).apply(Rect(0, 0, 4, 2)), Rect(-2, 0, 2, 4));
}
