// The plain routines on arrays: 3x3 solve and inverse, n x n LU, signed angle, integer power
// and the printing formats.

#include "JXLinearAlgebra.h"
#include "LinalgTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using jxlinalg_test::captureStdout;

namespace {

// Row-major 3x3 identity.
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Multiplies the row-major n x n matrices A and inverse, and requires each element of the product
// within tolerance of the identity. A failure names the element.
void expectProductIsIdentity(const double* A, const double* inverse, int n, double tolerance) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k)
                s += A[i * n + k] * inverse[k * n + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, tolerance) << "element (" << i << ", " << j << ")";
        }
}

// Entries are uniform in [-1, 1], and each diagonal entry gets n added or subtracted, alternating
// by row. For n = 3 each diagonal magnitude is at least 2, while the other two entries of its row
// sum to at most 2 in magnitude.
std::vector<double> wellConditioned(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> A(n * n);
    for (int i = 0; i < n * n; ++i)
        A[i] = value(rng);
    for (int i = 0; i < n; ++i)
        A[i * n + i] += (i % 2 ? -1.0 : 1.0) * n; // dominant diagonal
    return A;
}

// b is computed from the expected x, so the solver must recover x. Starting x at 99 shows any
// entry it fails to write.
TEST(Mat3Solve, SolvesSystemsIncludingOnesThatNeedPivoting) {
    struct Case {
        const char* name;
        double A[9];
        double x[3]; // the expected solution; b is A x
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, -2, 3}},
        {"zero first pivot", {0, 2, 1, 1, 0, 0, 0, 0, 4}, {2, 0.5, -1}},
        {"all pivots by permutation", {0, 0, 3, 0, 5, 0, 7, 0, 0}, {1, 2, 3}},
        {"dense", {2, -1, 0.5, 4, 3, -2, -1, 6, 8}, {0.25, -4, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double b[3];
        for (int i = 0; i < 3; ++i)
            b[i] = c.A[3 * i] * c.x[0] + c.A[3 * i + 1] * c.x[1] + c.A[3 * i + 2] * c.x[2];
        double x[3] = {99, 99, 99};
        ASSERT_TRUE(mat3_solve(x, c.A, b));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(x[i], c.x[i], 1e-12);
    }
}

// Identity and permutation matrices invert exactly, so they are compared with EXPECT_EQ; swap01 is
// its own inverse.
TEST(Mat3Invert, InvertsIdentityPermutationAndRandomMatrices) {
    double out[9];
    ASSERT_TRUE(mat3_invert(out, kIdentity));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], kIdentity[i]);

    // The first diagonal element is 0: the permutation takes the second row as first pivot.
    const double swap01[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(mat3_invert(out, swap01));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], swap01[i]);

    // The fixed seed keeps the 50 random matrices repeatable, and mat3_invert_lu must agree with
    // mat3_invert to 1e-12.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 50; ++trial) {
        const std::vector<double> A = wellConditioned(rng, 3);
        ASSERT_TRUE(mat3_invert(out, A.data()));
        expectProductIsIdentity(A.data(), out, 3, 1e-12);
        double viaLU[9];
        ASSERT_TRUE(mat3_invert_lu(viaLU, A.data()));
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(viaLU[i], out[i], 1e-12);
    }
}

TEST(Mat3Invert, ExactlyZeroPivotFailsAndLeavesTheOutputUntouched) {
    struct Case {
        const char* name;
        double A[9];
    };
    // The zero row and the zero column leave no non-zero pivot, and the repeated row is twice the
    // first. Both inversion routines must report failure.
    const Case cases[] = {
        {"zero row", {1, 2, 3, 0, 0, 0, 4, 5, 6}},
        {"zero column", {0, 1, 2, 0, 3, 4, 0, 5, 6}},
        {"repeated row", {1, 2, 3, 2, 4, 6, 0, 0, 1}},
        {"all zeros", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double out[9];
        for (double& v : out)
            v = -7.0;
        EXPECT_FALSE(mat3_invert(out, c.A));
        // Every column meets the same pivots, so the failure comes at the first one.
        for (double v : out)
            EXPECT_EQ(v, -7.0);
        double viaLU[9];
        // Only the return value of mat3_invert_lu is checked here, not its output.
        EXPECT_FALSE(mat3_invert_lu(viaLU, c.A));
    }
}

// Only an exactly zero pivot fails. With a determinant near 1e-12 the inverse has entries near
// 1e12, and the product is checked loosely because rounding error grows with entries of that size.
TEST(Mat3Invert, NearlySingularGivesLargeValuesNotFailure) {
    const double A[9] = {1, 1, 0, 1, 1 + 1e-12, 0, 0, 0, 1};
    double out[9];
    ASSERT_TRUE(mat3_invert(out, A));
    EXPECT_GT(std::fabs(out[0]), 1e11);
    expectProductIsIdentity(A, out, 3, 1e-2);
}

// Passing the same array as input and output still yields the inverse, within a few units in the
// last place of the out-of-place result, but prints one line.
TEST(Mat3Invert, InPlaceInversionGivesTheSameInverse) {
    const double A[9] = {2, -1, 0.5, 4, 3, -2, -1, 6, 8};
    double expected[9];
    ASSERT_TRUE(mat3_invert(expected, A));

    double inPlace[9];
    std::copy(A, A + 9, inPlace);
    bool ok = false;
    const std::string printed = captureStdout([&] { ok = mat3_invert(inPlace, inPlace); });
    ASSERT_TRUE(ok);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(inPlace[i], expected[i]) << "element " << i;
    expectProductIsIdentity(A, inPlace, 3, 1e-12);
    EXPECT_EQ(printed, "matrix problem !\n");

    // Distinct arrays print nothing.
    double out[9];
    EXPECT_EQ(captureStdout([&] { mat3_invert(out, A); }), "");
}

// matn_invert takes n x n arrays for the inverse and the LU work, and n-element arrays for the
// permutation and the scratch; n = 1 covers the smallest size.
TEST(MatnLU, InvertsLargerMatrices) {
    std::mt19937 rng(11);
    for (int n : {1, 2, 4, 6}) {
        SCOPED_TRACE(n);
        const std::vector<double> A = wellConditioned(rng, n);
        std::vector<double> inverse(n * n), LU(n * n), scratch(n);
        std::vector<int32_t> perm(n);
        ASSERT_TRUE(matn_invert(inverse.data(), LU.data(), A.data(), perm.data(), scratch.data(), n));
        expectProductIsIdentity(A.data(), inverse.data(), n, 1e-12);
    }
}

TEST(MatnLU, DecomposeSolvesWithScaledPivoting) {
    // Row 0 has a large entry elsewhere, so scaled pivoting takes row 1 for column 0.
    const double A[9] = {1, 1000, 0, 2, 1, 0, 0, 1, 1};
    double LU[9], scales[3];
    int32_t perm[3];
    // The scales are 1 over each row's largest magnitude: 1/1000, 1/2 and 1. Column 0 scaled is
    // then 0.001, 1 and 0, so row 1 supplies the first pivot.
    ASSERT_TRUE(matn_lu_decompose(LU, A, perm, scales, 3));
    EXPECT_EQ(perm[0], 1);
    EXPECT_DOUBLE_EQ(scales[0], 1.0 / 1000);
    EXPECT_DOUBLE_EQ(scales[1], 0.5);
    const double b[3] = {1001, 3, 2}; // A (1, 1, 1)
    double x[3];
    // b is passed in its original row order, and the solve applies the stored permutation to it.
    matn_lu_solve(x, LU, perm, b, 3);
    for (double v : x)
        EXPECT_NEAR(v, 1.0, 1e-12);
}

// The zero row gets scale 0 and the decomposition reports failure. Row 0 still has its scale
// written as 1/3, since its largest magnitude is 3.
TEST(MatnLU, ZeroRowFailsAndSetsItsScaleToZero) {
    const double A[9] = {1, 2, 3, 0, 0, 0, 4, 5, 6};
    double LU[9], scales[3] = {5, 5, 5};
    int32_t perm[3];
    EXPECT_FALSE(matn_lu_decompose(LU, A, perm, scales, 3));
    EXPECT_DOUBLE_EQ(scales[0], 1.0 / 3);
    EXPECT_EQ(scales[1], 0.0);

    // A zero last pivot fails too.
    const double singular[4] = {1, 2, 2, 4};
    double LU2[4], scales2[2];
    int32_t perm2[2];
    EXPECT_FALSE(matn_lu_decompose(LU2, singular, perm2, scales2, 2));
}

// The angle runs from a to b, with counterclockwise positive, and a half turn gives +pi. Parallel
// vectors give 0, and so does a zero vector or a NaN coordinate.
TEST(Vec2SignedAngle, AnswersTheSignedAngleOrZeroForDegenerateVectors) {
    const double nan = std::nan("");
    struct Case {
        double a[2], b[2], angle;
    };
    const Case cases[] = {
        {{1, 0}, {0, 1}, std::numbers::pi / 2},
        {{0, 1}, {1, 0}, -std::numbers::pi / 2},
        {{2, 0}, {0, 5}, std::numbers::pi / 2},
        {{1, 0}, {1, 1}, std::numbers::pi / 4},
        {{1, 0}, {-1, 0}, std::numbers::pi},
        {{3, 4}, {6, 8}, 0},
        {{0, 0}, {1, 0}, 0},
        {{1, 0}, {0, 0}, 0},
        {{nan, 0}, {1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "(" << c.a[0] << ", " << c.a[1] << ") to (" << c.b[0] << ", " << c.b[1] << ")");
        EXPECT_NEAR(vec2_signed_angle(c.a, c.b), c.angle, 1e-12);
    }
}

// The exponent comes first and the base second. 0 to the power 0 is 1, negative exponents give
// reciprocals, and 1.5^10 = 57.6650390625 is exact in float.
TEST(IntPowf, RaisesToSignedIntegerExponents) {
    struct Case {
        int16_t exponent;
        float x, expected;
    };
    const Case cases[] = {
        {0, 5.0f, 1.0f},    {0, 0.0f, 1.0f},
        {3, 2.0f, 8.0f},    {1, -2.0f, -2.0f},
        {2, -3.0f, 9.0f},   {-3, 2.0f, 0.125f},
        {-1, 4.0f, 0.25f},  {-2, 0.5f, 4.0f},
        {-2, -2.0f, 0.25f}, {10, 1.5f, 57.6650390625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "^" << c.exponent);
        EXPECT_FLOAT_EQ(int_powf(c.exponent, c.x), c.expected);
    }
    // 0 to the power -1 is 1 / 0, which gives infinity rather than a failure.
    EXPECT_TRUE(std::isinf(int_powf(-1, 0.0f)));
}

// Values print with six decimals. Two-element vectors use parentheses and three-element vectors
// use brackets. A named vec3 has no space before its bracket, while the named vec2 and mat3 do.
// Matrix rows end in a comma and a line break, and the next row is indented by two spaces.
TEST(LinearAlgebraPrinting, WritesTheExactFormats) {
    const double v2[2] = {1.5, -2};
    const double v3[3] = {1, 2.25, -3};
    const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9.5};
    struct Case {
        const char* name;
        std::function<void()> print;
        const char* expected;
    };
    const Case cases[] = {
        {"vec2", [&] { vec2_print(v2); }, "( 1.500000 -2.000000 )\n"},
        {"vec2 named", [&] { vec2_print_named("p", v2); }, "p ( 1.500000 -2.000000 )\n"},
        {"vec3", [&] { vec3_print(v3); }, "[ 1.000000 2.250000 -3.000000 ]\n"},
        {"vec3 named", [&] { vec3_print_named("v", v3); }, "v[ 1.000000 2.250000 -3.000000 ]\n"},
        {"mat3", [&] { mat3_print(m); },
         "[ 1.000000 2.000000 3.000000,\n  4.000000 5.000000 6.000000,\n  7.000000 8.000000 9.500000]\n"},
        {"mat3 named", [&] { mat3_print_named("H", m); },
         "H [ 1.000000 2.000000 3.000000,\n  4.000000 5.000000 6.000000,\n  7.000000 8.000000 9.500000]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captureStdout(c.print), c.expected);
    }
}

} // namespace
