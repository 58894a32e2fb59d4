// Conversions between path descriptions and bezier paths.

#include "NSBezierPath+QuorBase.h"

#include <gtest/gtest.h>

namespace {

using Kind = JXPathElement::Kind;

// Fills the element's points in order from slot 0 and leaves later slots at their defaults. The
// kind is taken as given, even outside the enum.
JXPathElement element(Kind kind, std::initializer_list<vorla::Point> points = {}) {
    JXPathElement e;
    e.kind = kind;
    int i = 0;
    for (const auto& p : points)
        e.points[size_t(i++)] = p;
    return e;
}

QPointF at(const QPainterPath& path, int i) {
    return QPointF(path.elementAt(i).x, path.elementAt(i).y);
}

// A quadratic with control Q becomes a cubic with controls P0+2/3(Q−P0) and P2+2/3(Q−P2). Here
// P0=(0,0), Q=(3,3) and P2=(6,0) give (2,2) and (6,0)+(−2,2)=(4,2). QPainterPath stores the cubic
// as three elements after the move, so there are four in all.
TEST(BezierPathFromDescription, QuadraticCurveBecomesCubicWithTwoThirdsControlPoints) {
    const QPainterPath path = jx_bezierPathWithCGPath(
        {element(Kind::MoveTo, {{0, 0}}), element(Kind::QuadCurveTo, {{3, 3}, {6, 0}})});
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(path.elementAt(1).type, QPainterPath::CurveToElement);
    EXPECT_EQ(at(path, 1), QPointF(2, 2));
    EXPECT_EQ(at(path, 2), QPointF(4, 2));
    EXPECT_EQ(at(path, 3), QPointF(6, 0));
}

TEST(BezierPathFromDescription, ElementsKeepTheirKindAndOrderAndUnknownKindsAreSkipped) {
    const QPainterPath path = jx_bezierPathWithCGPath({
        element(Kind::MoveTo, {{1, 1}}),
        element(Kind::LineTo, {{5, 1}}),
        element(static_cast<Kind>(99), {{100, 100}}),
        element(Kind::CurveTo, {{6, 2}, {7, 3}, {5, 5}}),
        element(Kind::CloseSubpath),
    });
    ASSERT_EQ(path.elementCount(), 6);
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    EXPECT_EQ(path.elementAt(1).type, QPainterPath::LineToElement);
    EXPECT_EQ(at(path, 2), QPointF(6, 2)); // first control point first
    EXPECT_EQ(at(path, 3), QPointF(7, 3));
    EXPECT_EQ(at(path, 4), QPointF(5, 5));
    EXPECT_EQ(at(path, 5), QPointF(1, 1)); // closed back to the start
}

// A three-element open path gains a line back to its start when closed.
TEST(PathForDrawing, ClosingAddsACloseOnlyToAnOpenLastSubpath) {
    QPainterPath open;
    open.moveTo(0, 0);
    open.lineTo(4, 0);
    open.lineTo(4, 4);
    const auto closed = jx_createCGPathClosed(open, true);
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->elementCount(), 4);
    EXPECT_EQ(at(*closed, 3), QPointF(0, 0));
    // The plain form also returns four elements for the same open path.
    EXPECT_EQ(jx_createCGPath(open)->elementCount(), 4);

    const auto leftOpen = jx_createCGPathClosed(open, false);
    ASSERT_TRUE(leftOpen);
    // With closing off, the result equals the input unchanged.
    EXPECT_EQ(*leftOpen, open);

    // The last subpath is a lone move to (9,9) after a closed one. The count stays the same, so
    // nothing is appended for it.
    QPainterPath closedThenMoved;
    closedThenMoved.moveTo(0, 0);
    closedThenMoved.lineTo(4, 0);
    closedThenMoved.closeSubpath();
    closedThenMoved.moveTo(9, 9);
    const auto unchanged = jx_createCGPathClosed(closedThenMoved, true);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->elementCount(), closedThenMoved.elementCount());
}

TEST(PathForDrawing, EmptyPathGivesNothing) {
    // An empty path yields no value at all rather than an empty path, in both functions.
    EXPECT_FALSE(jx_createCGPath(QPainterPath()).has_value());
    EXPECT_FALSE(jx_createCGPathClosed(QPainterPath(), false).has_value());
}

} // namespace
