// The similarity fit of point pairs.

#include "JXAffineMatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// One correspondence: src is a point in source coordinates and dst is the point the fitted
// transform should carry it to.
struct Pair {
    double src[2], dst[2];
};

// Applies the fitted similarity to each source point (rotate by t.angle, scale by t.scale, then
// add t.translation) and requires the result within 1e-9 of the paired destination. This checks
// all the parameters together, whatever range the angle is reported in.
void expectMapsPairs(const _JXAffineTransform2& t, const std::vector<Pair>& pairs) {
    const double c = std::cos(t.angle), s = std::sin(t.angle);
    for (const Pair& p : pairs) {
        const double x = t.scale * (c * p.src[0] - s * p.src[1]) + t.translation[0];
        const double y = t.scale * (s * p.src[0] + c * p.src[1]) + t.translation[1];
        EXPECT_NEAR(x, p.dst[0], 1e-9);
        EXPECT_NEAR(y, p.dst[1], 1e-9);
    }
}

// Each case lists its pairs with the exact scale, angle and translation expected. For the negative
// quarter turn, (1, 0) rotated by -pi/2 is (0, -1), and adding the translation (1, 1) gives (1,
// 0).
TEST(JXAffineMatcher, FitsSimilaritiesExactly) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        const char* name;
        std::vector<Pair> pairs;
        double scale, angle, tx, ty;
    };
    const std::vector<Case> cases = {
        {"one pair is a translation", {{{1, 1}, {4, 6}}}, 1, 0, 3, 5},
        {"half turn (second candidate wins)", {{{0, 0}, {0, 0}}, {{1, 0}, {-1, 0}}}, 1, pi, 0, 0},
        // C vanishes for a quarter turn; the fit must still find the rotation.
        {"quarter turn with scale", {{{0, 0}, {0, 0}}, {{1, 0}, {0, 2}}}, 2, pi / 2, 0, 0},
        {"negative quarter turn", {{{0, 0}, {1, 1}}, {{1, 0}, {1, 0}}}, 1, -pi / 2, 1, 1},
        {"quarter turn of a square",
         {{{0, 0}, {5, 5}}, {{1, 0}, {5, 6}}, {{1, 1}, {4, 6}}, {{0, 1}, {4, 5}}},
         1,
         pi / 2,
         5,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JXAffineMatcher matcher;
        for (const Pair& p : c.pairs)
            matcher.addPointWithSourceCoords(p.src, p.dst);
        _JXAffineTransform2 t{};
        ASSERT_TRUE(matcher.evalAffineTranform(&t));
        EXPECT_NEAR(t.scale, c.scale, 1e-12);
        EXPECT_NEAR(t.angle, c.angle, 1e-12);
        EXPECT_NEAR(t.translation[0], c.tx, 1e-12);
        EXPECT_NEAR(t.translation[1], c.ty, 1e-12);
        expectMapsPairs(t, c.pairs);
    }
}

// Builds five destinations from scale 1.75, translation (2, -1) and each of four angles. -2.9 lies
// below (-pi/2, 3pi/2], so it can come back a whole turn away.
TEST(JXAffineMatcher, RecoversGeneratedSimilarities) {
    const double sources[][2] = {{0, 0}, {3, 1}, {-2, 4}, {5, -3}, {1, 1}};
    for (double angle : {0.3, 2.5, -1.2, -2.9}) {
        SCOPED_TRACE(angle);
        const double scale = 1.75, tx = 2, ty = -1;
        std::vector<Pair> pairs;
        JXAffineMatcher matcher;
        for (const auto& s : sources) {
            Pair p{{s[0], s[1]},
                   {scale * (std::cos(angle) * s[0] - std::sin(angle) * s[1]) + tx,
                    scale * (std::sin(angle) * s[0] + std::cos(angle) * s[1]) + ty}};
            pairs.push_back(p);
            matcher.addPointWithSourceCoords(p.src, p.dst);
        }
        _JXAffineTransform2 t{};
        ASSERT_TRUE(matcher.evalAffineTranform(&t));
        EXPECT_NEAR(t.scale, scale, 1e-12);
        // The angle comes out in (-pi/2, 3pi/2]; compare on the circle.
        EXPECT_NEAR(std::remainder(t.angle - angle, 2 * std::numbers::pi), 0.0, 1e-12);
        expectMapsPairs(t, pairs);
    }
}

// With no pairs the fit fails, but it still writes the destination box as an empty box. The
// transform fields keep their -5 markers.
TEST(JXAffineMatcher, DestinationBoxIsWrittenEvenWithoutPairs) {
    JXAffineMatcher matcher;
    _JXAffineTransform2 t;
    t.translation[0] = t.translation[1] = t.angle = t.scale = -5;
    EXPECT_FALSE(matcher.evalAffineTranform(&t));
    EXPECT_EQ(t.dstBox[0], 3.4028234663852886e38);
    EXPECT_EQ(t.dstBox[1], 3.4028234663852886e38);
    // dstBox holds the minimum x and y followed by the width and height. The empty box's width is
    // its starting maximum minus its starting minimum, so it is exactly minus twice the value at
    // index 0.
    EXPECT_EQ(t.dstBox[2], -6.805646932770577e38);
    EXPECT_EQ(t.dstBox[3], -6.805646932770577e38);
    EXPECT_EQ(t.translation[0], -5.0); // the transform itself is not written
    EXPECT_EQ(t.scale, -5.0);
    EXPECT_FALSE(matcher.evalAffineTranform(nullptr));

    const Pair pairs[] = {{{0, 0}, {-1, 2}}, {{1, 0}, {3, -4}}, {{2, 0}, {0, 0}}};
    for (const Pair& p : pairs)
        matcher.addPointWithSourceCoords(p.src, p.dst);
    EXPECT_EQ(matcher.pointCount(), 3);
    ASSERT_TRUE(matcher.evalAffineTranform(&t));
    // Destinations (-1, 2), (3, -4) and (0, 0) give minima (-1, -4) and maxima (3, 2), so the
    // width is 3 - (-1) = 4 and the height is 2 - (-4) = 6.
    EXPECT_EQ(t.dstBox[0], -1.0);
    EXPECT_EQ(t.dstBox[1], -4.0);
    EXPECT_EQ(t.dstBox[2], 4.0);
    EXPECT_EQ(t.dstBox[3], 6.0);

    // Clearing the pairs brings the matcher back to its empty state, so the fit fails again.
    matcher.removeAllPoints();
    EXPECT_EQ(matcher.pointCount(), 0);
    EXPECT_FALSE(matcher.evalAffineTranform(&t));
}

// Both sources are (2, 2), so there is no spread to measure a scale or rotation from. The fit
// still succeeds and reports a scale of exactly 1 and an angle of exactly 0.
TEST(JXAffineMatcher, CoincidentSourcesKeepUnitScale) {
    JXAffineMatcher matcher;
    const Pair pairs[] = {{{2, 2}, {0, 0}}, {{2, 2}, {4, 0}}};
    for (const Pair& p : pairs)
        matcher.addPointWithSourceCoords(p.src, p.dst);
    _JXAffineTransform2 t{};
    ASSERT_TRUE(matcher.evalAffineTranform(&t));
    EXPECT_EQ(t.scale, 1.0);
    EXPECT_EQ(t.angle, 0.0);
    // The translation takes the source to the mean of the destinations.
    EXPECT_NEAR(t.translation[0], 0.0, 1e-12);
    // The mean destination is (2, 0), and (2, 0) - (2, 2) = (0, -2).
    EXPECT_NEAR(t.translation[1], -2.0, 1e-12);
}

} // namespace
