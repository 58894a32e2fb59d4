// Thin-plate splines: interpolation, singular systems, regularisation, the mean fallback, the C
// front end and the control-point limit.
#include "QVThinPlateSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace QVThinPlateSplineNS;

namespace {

// Lets unique_ptr free each spline through the C front end's delete, so a spline is still released
// when an ASSERT leaves a test early.
struct SplineDeleter {
    void operator()(ThinPlateSplineBase* s) const { QVThinPlateSplineDelete(s); }
};
using Spline = std::unique_ptr<ThinPlateSplineBase, SplineDeleter>;

Spline make(int type) {
    return Spline(QVThinPlateSplineCreate(type));
}

// Type codes 0 and 1 hold one value per point, and 2 and 3 hold three; callers compare only that
// many output components.
int valuesPerPoint(int type) {
    return type < 2 ? 1 : 3;
}

// Adds (x, y) with the values v, v + 10, v + 20 (as many as the spline holds).
void add(ThinPlateSplineBase* s, float x, float y, float v) {
    const float p[2] = {x, y};
    // Three values are always passed, and the spline reads only as many as its type holds, so
    // component k of every point is v + 10k.
    const float values[3] = {v, v + 10, v + 20};
    QVThinPlateSplineAddPoint(s, p, values);
}

std::vector<float> eval(ThinPlateSplineBase* s, float x, float y) {
    // Pre-filled with -1 so that any component the spline leaves unwritten stands out; three slots
    // cover every type.
    std::vector<float> out(3, -1.0f);
    const float p[2] = {x, y};
    QVThinPlateSplineEvaluate(s, p, out.data());
    return out;
}

struct Point {
    float x, y, v;
};

// Eight distinct points that do not lie on one line, so the unregularised system has a solution
// for every type.
const std::vector<Point> kGeneral = {{0, 0, 1},      {10, 0, 5},    {0, 10, -3},  {10, 10, 7},
                                     {5, 3, 2.5f},   {2, 7, 4},     {8, 6, -1},   {3.5f, 1.5f, 6}};

void addAll(ThinPlateSplineBase* s, const std::vector<Point>& pts) {
    for (const Point& p : pts) add(s, p.x, p.y, p.v);
}

float meanOf(const std::vector<Point>& pts) {
    float sum = 0;
    for (const Point& p : pts) sum += p.v;
    // With one point, sum/1 equals the sum anyway; the guard matters for an empty set, which gives
    // 0 instead of 0/0. Example: {7, 2} gives 4.5.
    return pts.size() >= 2 ? sum / float(pts.size()) : sum;
}

void expectMean(ThinPlateSplineBase* s, int type, const std::vector<Point>& pts, float x, float y) {
    const std::vector<float> out = eval(s, x, y);
    for (int k = 0; k < valuesPerPoint(type); ++k) {
        std::vector<Point> shifted = pts;
        // Component k was added as v + 10k, so its expected mean is the plain mean plus 10k; for
        // {1, 2, 6} and k = 2 that is 3 + 20 = 23.
        for (Point& p : shifted) p.v += 10.0f * float(k);
        EXPECT_NEAR(out[k], meanOf(shifted), 1e-4) << "type " << type << " component " << k;
    }
}

} // namespace

TEST(ThinPlateSpline, InterpolatesControlValuesForEveryType) {
    for (int type = 0; type < 4; ++type) {
        // A negative lambda must reproduce every control value as exactly as lambda 0 does.
        for (const float lambda : {0.0f, -1.0f}) {
            Spline s = make(type);
            ASSERT_TRUE(s);
            addAll(s.get(), kGeneral);
            ASSERT_TRUE(QVThinPlateSplineFit(s.get(), lambda)) << "type " << type;
            for (const Point& p : kGeneral) {
                const std::vector<float> out = eval(s.get(), p.x, p.y);
                for (int k = 0; k < valuesPerPoint(type); ++k) {
                    const float want = p.v + 10.0f * float(k);
                    // The tolerance grows with the expected value; for want = 27 (7 + 20) it is
                    // 2.7e-3, and below magnitude 1 it stays at 1e-4.
                    EXPECT_NEAR(out[k], want, 1e-4 * std::max(1.0f, std::fabs(want)))
                        << "type " << type << " lambda " << lambda << " at " << p.x << "," << p.y;
                }
            }
        }
    }
}

TEST(ThinPlateSpline, SingularSystemsFailAndFallBackToTheMean) {
    // Both sets leave the system singular: three points on the x-axis, and two copies of (4, 1)
    // with different values. Even lambda -0.5 must not rescue either set.
    const std::vector<std::vector<Point>> cases = {
        {{0, 0, 1}, {1, 0, 2}, {2, 0, 6}},                     // collinear, exactly representable
        {{0, 0, 1}, {4, 1, 2}, {4, 1, 3}, {1, 5, 8}},          // a duplicate point
    };
    for (int type = 0; type < 4; ++type)
        for (const auto& pts : cases)
            for (const float lambda : {0.0f, -0.5f}) {
                Spline s = make(type);
                addAll(s.get(), pts);
                EXPECT_FALSE(QVThinPlateSplineFit(s.get(), lambda)) << "type " << type;
                expectMean(s.get(), type, pts, 0.3f, 0.7f);
            }
}

TEST(ThinPlateSpline, RegularisationFitsDuplicatesAndSmoothsMoreAsLambdaGrows) {
    for (int type = 0; type < 4; ++type) {
        Spline dup = make(type);
        addAll(dup.get(), {{0, 0, 1}, {4, 1, 2}, {4, 1, 3}, {1, 5, 8}});
        EXPECT_TRUE(QVThinPlateSplineFit(dup.get(), 0.1f)) << "type " << type;
        EXPECT_TRUE(std::isfinite(eval(dup.get(), 4, 1)[0]));

        double previous = 0;
        // Lambdas rise, and each must give a larger summed absolute error at the control points
        // than the one before; the first only has to exceed zero.
        for (const float lambda : {0.001f, 0.01f, 0.1f, 1.0f}) {
            Spline s = make(type);
            addAll(s.get(), kGeneral);
            ASSERT_TRUE(QVThinPlateSplineFit(s.get(), lambda));
            double residual = 0;
            for (const Point& p : kGeneral) residual += std::fabs(eval(s.get(), p.x, p.y)[0] - p.v);
            EXPECT_GT(residual, previous) << "type " << type << " lambda " << lambda;
            previous = residual;
        }
    }
}

TEST(ThinPlateSpline, PointsAddedAfterAFitWaitForTheNextFit) {
    Spline s = make(3);
    addAll(s.get(), kGeneral);
    ASSERT_TRUE(QVThinPlateSplineFit(s.get(), 0));
    const std::vector<float> before = eval(s.get(), 6, 6);
    // A point added after a fit leaves evaluation unchanged until Fit runs again; after that
    // refit, (6, 6) interpolates 100.
    add(s.get(), 6, 6, 100);
    EXPECT_EQ(eval(s.get(), 6, 6), before);
    ASSERT_TRUE(QVThinPlateSplineFit(s.get(), 0));
    EXPECT_NEAR(eval(s.get(), 6, 6)[0], 100.0f, 1e-3);

    // A failed fit after a good one leaves the mean: a duplicate of an existing point, unregularised.
    add(s.get(), 0, 0, 9);
    // The failed fit does not keep the earlier solution; evaluation gives the mean of all ten
    // points added so far.
    EXPECT_FALSE(QVThinPlateSplineFit(s.get(), 0));
    std::vector<Point> all = kGeneral;
    all.push_back({6, 6, 100});
    all.push_back({0, 0, 9});
    expectMean(s.get(), 3, all, 6, 6);
}

TEST(ThinPlateSpline, TooFewPointsGiveTheMean) {
    // No points, one point and two points all fail to fit, even with regularisation.
    const std::vector<std::vector<Point>> cases = {{}, {{3, 4, 7}}, {{3, 4, 7}, {1, 1, 2}}};
    for (int type = 0; type < 4; ++type)
        for (const auto& pts : cases) {
            Spline s = make(type);
            addAll(s.get(), pts);
            EXPECT_FALSE(QVThinPlateSplineFit(s.get(), 0.1f));
            expectMean(s.get(), type, pts, 9, 9);
        }
}

TEST(ThinPlateSpline, FrontEndTypeCodesAndNull) {
    // Codes outside 0..3 give null, and Delete and Fit both accept null.
    EXPECT_EQ(QVThinPlateSplineCreate(4), nullptr);
    EXPECT_EQ(QVThinPlateSplineCreate(-1), nullptr);
    QVThinPlateSplineDelete(nullptr);
    EXPECT_FALSE(QVThinPlateSplineFit(nullptr, 0));
}

TEST(ThinPlateSpline, RadialBasis) {
    const vec<float, 2> o{{0, 0}};
    const vec<float, 2> one{{0.6f, 0.8f}};
    const vec<double, 2> e{{std::exp(1.0), 0}};
    const vec<double, 2> od{{0, 0}};
    // The kernel is 0 at distance 0 and at unit distance, since (0.6, 0.8) has length 1. At
    // distance e it gives e², which matches r² ln r.
    EXPECT_EQ((radialbasis<vec<float, 2>, vec<float, 2>, 2>(o, o)), 0.0f);
    EXPECT_NEAR((radialbasis<vec<float, 2>, vec<float, 2>, 2>(o, one)), 0.0f, 1e-6);
    EXPECT_NEAR((radialbasis<vec<double, 2>, vec<double, 2>, 2>(od, e)), std::exp(2.0), 1e-5);
}

TEST(ThinPlateSpline, RefusesTooManyPointsAndNonFiniteInput) {
    std::vector<Point> many;
    // There are 5000 points, 71 per row, with small y offsets so that no two coincide. The fit
    // must refuse them, and evaluation falls back to the mean of all the values.
    for (int i = 0; i < 5000; ++i) many.push_back({float(i % 71), float(i / 71) + 0.01f * float(i % 7), float(i % 5)});
    Spline s = make(2);
    addAll(s.get(), many);
    EXPECT_FALSE(QVThinPlateSplineFit(s.get(), 0.1f));
    expectMean(s.get(), 2, many, 3, 3);

    for (int type = 0; type < 4; ++type) {
        std::vector<Point> pts = kGeneral;
        // A NaN coordinate makes the fit fail for every type, yet evaluation stays finite.
        pts.push_back({std::nanf(""), 2, 1});
        Spline bad = make(type);
        addAll(bad.get(), pts);
        EXPECT_FALSE(QVThinPlateSplineFit(bad.get(), 0.1f));
        EXPECT_TRUE(std::isfinite(eval(bad.get(), 1, 1)[0]));
    }
}

TEST(ThinPlateSpline, MatrixHelpers) {
    matrix<double> m(2, 2);
    // For [[2,1],[1,3]] the determinant is 5 and the inverse is [[0.6,-0.2],[-0.2,0.4]], so m·inv
    // must be the identity to 1e-12.
    m.at(0, 0) = 2; m.at(0, 1) = 1; m.at(1, 0) = 1; m.at(1, 1) = 3;
    matrix<double> inv = m;
    ASSERT_TRUE(invertMatrix(inv));
    const matrix<double> id = multiplyMatrices(m, inv);
    EXPECT_EQ(id.rows, 2);
    EXPECT_NEAR(id.at(0, 0), 1, 1e-12);
    EXPECT_NEAR(id.at(0, 1), 0, 1e-12);
    EXPECT_NEAR(id.at(1, 1), 1, 1e-12);
    matrix<float> singular(2, 2);
    // invertMatrix reports false both for this 2x2 float matrix left as constructed and for a 2x3
    // shape.
    EXPECT_FALSE(invertMatrix(singular));
    matrix<float> notSquare(2, 3);
    EXPECT_FALSE(invertMatrix(notSquare));
}
