#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"

#include <gtest/gtest.h>

using namespace vorla;

using T = Path::ElementType;

namespace {

std::vector<T> types(const Path& p) {
    std::vector<T> r;
    for (const auto& e : p.elements())
        r.push_back(e.type);
    return r;
}

} // namespace

TEST(Path, ElementsAndSubpaths) {
    Path p;
    p.lineTo({1, 1}); // no current point: ignored
    EXPECT_TRUE(p.isEmpty());
    p.moveTo({0, 0});
    p.lineTo({4, 0});
    p.quadCurveTo({4, 4}, {0, 4});
    p.closeSubpath();
    p.closeSubpath(); // a second close adds nothing
    EXPECT_EQ(p.currentPoint(), Point(0, 0));
    p.curveTo({1, 1}, {2, 2}, {3, 3}); // starts a new subpath at the closed one's start
    EXPECT_EQ(types(p),
              (std::vector<T>{T::MoveTo, T::LineTo, T::QuadCurveTo, T::CloseSubpath, T::MoveTo, T::CurveTo}));
    EXPECT_EQ(p.elements()[2].pointCount(), 2);
    EXPECT_EQ(p.elements()[2].points[0], Point(4, 4));
}

TEST(Path, BoundsAndHitTesting) {
    Path curve;
    curve.moveTo({0, 0});
    curve.curveTo({0, 10}, {10, 10}, {10, 0});
    // The box of the points holds the control points; the drawn outline stays lower.
    EXPECT_EQ(curve.boundingBox(), Rect(0, 0, 10, 10));
    EXPECT_NEAR(curve.pathBoundingBox().maxY(), 7.5, 1e-6);
    EXPECT_TRUE(Path().boundingBox().isNull());

    Path ring;
    ring.addRect(Rect(0, 0, 10, 10));
    ring.addRect(Rect(3, 3, 4, 4));
    EXPECT_TRUE(ring.contains({5, 5}, FillRule::Winding));
    EXPECT_FALSE(ring.contains({5, 5}, FillRule::EvenOdd));
    EXPECT_TRUE(ring.contains({1, 1}, FillRule::EvenOdd));
    EXPECT_FALSE(ring.contains({11, 1}));

    const Path moved = ring.transformed(AffineTransform::translation(100, 0));
    EXPECT_EQ(moved.boundingBox(), Rect(100, 0, 10, 10));
    EXPECT_EQ(types(moved), types(ring));
}

TEST(Path, ThroughQPainterPath) {
    Path p;
    p.moveTo({0, 0});
    p.lineTo({4, 0});
    p.lineTo({4, 4});
    p.closeSubpath();
    p.moveTo({10, 10});
    p.curveTo({11, 11}, {12, 11}, {13, 10});
    const Path back = Path::fromPainterPath(p.toPainterPath());
    EXPECT_EQ(back, p);
    // A quadratic comes back as the equivalent cubic: control points (p + 2q) / 3 and (e + 2q) / 3.
    Path quad;
    quad.moveTo({0, 0});
    quad.quadCurveTo({3, 3}, {6, 0});
    const Path cubic = Path::fromPainterPath(quad.toPainterPath());
    ASSERT_EQ(types(cubic), (std::vector<T>{T::MoveTo, T::CurveTo}));
    EXPECT_EQ(cubic.elements()[1].points[0], Point(2, 2));
    EXPECT_EQ(cubic.elements()[1].points[1], Point(4, 2));
}

TEST(Color, ComponentsAndConversions) {
    const Color linear = Color::rgb(0.5, 0.5, 0.5, 0.25, ColorSpace::genericLinearRGB());
    const Color srgb = linear.convertedTo(ColorSpace::genericRGB());
    EXPECT_NEAR(srgb.red(), 0.7354, 1e-3);
    EXPECT_EQ(srgb.alpha(), 0.25);
    const Color gray = srgb.convertedTo(ColorSpace::genericGray());
    EXPECT_EQ(gray.numberOfComponents(), 2);
    EXPECT_NEAR(gray.red(), 0.7354, 2e-3);
    EXPECT_EQ(gray.blue(), gray.red());
    EXPECT_TRUE(Color::rgb(1, 0, 0) == Color::rgb(1, 0, 0));
    EXPECT_FALSE(Color::rgb(1, 0, 0) == Color::rgb(1, 0, 0, 1, ColorSpace::genericLinearRGB()));
    // A wrong number of components gives transparent black rather than reading past the values.
    const Color bad(ColorSpace::genericRGB(), {1.0});
    EXPECT_EQ(bad.components(), (std::vector<double>{0, 0, 0, 0}));
    const QColor q = Color::rgb(1, 0.5, 0).toQColor();
    EXPECT_NEAR(q.greenF(), 0.5, 1e-3);
    // Values above one survive in linear space.
    EXPECT_EQ(Color::rgb(4, 0, 0, 1, ColorSpace::genericLinearRGB()).red(), 4.0);
}
