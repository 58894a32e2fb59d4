/*
 * Dense linear algebra on flat row-major double arrays, plus a signed 2D angle, an integer power
 * and print helpers. The 3x3 inverse runs mat3_solve once per unit column; the n x n inverse
 * decomposes once and then solves once per unit vector. Both eliminations leave rows in place,
 * reach them through a permutation and store each factor where the eliminated entry was.
 */
#include "JXLinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool mat3_solve(double solution[3], const double A[9], const double b[3]) {
    // Augmented 3 x 4 matrix; rows are addressed through the permutation.
    double M[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            M[r][c] = A[3 * r + c];
        M[r][3] = b[r];
    }
    // perm[k] names the physical row that plays the k-th row; swapping indices instead of rows
    // keeps the right-hand column attached to its row.
    int perm[3] = {0, 1, 2};

    for (int k = 0; k < 2; ++k) {
        int chosen = k;
        double best = std::fabs(M[perm[k]][k]);
        for (int j = k + 1; j < 3; ++j) {
            const double v = std::fabs(M[perm[j]][k]);
            if (v > best) { // strictly greater: ties keep the earlier position
                best = v;
                chosen = j;
            }
        }
        const double pivot = M[perm[chosen]][k];
        if (pivot == 0.0) return false;
        std::swap(perm[k], perm[chosen]);
        const int pr = perm[k];
        for (int i = k + 1; i < 3; ++i) {
            const int r = perm[i];
            const double factor = M[r][k] / pivot;
            M[r][k] = factor;
            for (int c = k + 1; c < 4; ++c)
                M[r][c] -= factor * M[pr][c];
        }
    }

    double x[3];
    const int r2 = perm[2];
    // The elimination loop only tests the first two pivots, so the third is tested here.
    if (M[r2][2] == 0.0) return false;
    x[2] = M[r2][3] / M[r2][2];
    // Rows are read through perm while x is indexed by variable, so the solution comes out in the
    // original variable order.
    for (int i = 1; i >= 0; --i) {
        const int r = perm[i];
        if (M[r][i] == 0.0) return false;
        double s = M[r][3];
        for (int j = i + 1; j < 3; ++j)
            s -= M[r][j] * x[j];
        x[i] = s / M[r][i];
    }
    solution[0] = x[0];
    solution[1] = x[1];
    solution[2] = x[2];
    return true;
}

bool mat3_invert(double output[9], const double input[9]) {
    if (output == input) std::printf("matrix problem !\n");
    // Work on a copy so that writing the output never changes what is still to be read,
    // which makes an in-place inversion correct.
    double a[9];
    std::memcpy(a, input, sizeof a);
    for (int j = 0; j < 3; ++j) {
        double e[3] = {0.0, 0.0, 0.0};
        e[j] = 1.0;
        double x[3];
        // Solving a x = e_j gives column j of the inverse, which lands at elements j, 3 + j and 6
        // + j.
        if (!mat3_solve(x, a, e)) return false;
        output[j] = x[0];
        output[3 + j] = x[1];
        output[6 + j] = x[2];
    }
    return true;
}

bool mat3_invert_lu(double output[9], const double input[9]) {
    double lu[9];
    int32_t perm[3];
    double scratch[3];
    return matn_invert(output, lu, input, perm, scratch, 3);
}

bool matn_lu_decompose(double* LU, const double* A, int32_t* permutation, double* rowScales, int n) {
    for (int i = 0; i < n; ++i) {
        double largest = 0.0;
        for (int c = 0; c < n; ++c) {
            LU[i * n + c] = A[i * n + c];
            largest = std::max(largest, std::fabs(LU[i * n + c]));
        }
        if (largest == 0.0) {
            rowScales[i] = 0.0;
            return false;
        }
        // Scaling by each row's largest entry makes the pivot choice relative: rows [2, 1000] and
        // [1, 1] give scaled first-column values 0.002 and 1, so the second row is picked although
        // its raw entry is smaller.
        rowScales[i] = 1.0 / largest;
        permutation[i] = i;
    }
    for (int k = 0; k + 1 < n; ++k) {
        int chosen = k;
        double best = std::fabs(LU[permutation[k] * n + k]) * rowScales[permutation[k]];
        for (int j = k + 1; j < n; ++j) {
            const int r = permutation[j];
            const double v = std::fabs(LU[r * n + k]) * rowScales[r];
            if (v > best) {
                best = v;
                chosen = j;
            }
        }
        // best is zero only when every remaining row has 0 in this column, as all scales are
        // positive.
        if (best == 0.0) return false;
        if (chosen != k) std::swap(permutation[k], permutation[chosen]);
        const int pr = permutation[k];
        for (int i = k + 1; i < n; ++i) {
            const int r = permutation[i];
            const double factor = LU[r * n + k] / LU[pr * n + k];
            LU[r * n + k] = factor;
            if (factor == 0.0) continue;
            for (int c = k + 1; c < n; ++c)
                LU[r * n + c] -= factor * LU[pr * n + c];
        }
    }
    // The loop never inspects the last pivot, so it is checked here.
    return LU[permutation[n - 1] * n + (n - 1)] != 0.0;
}

void matn_lu_solve(double* solution, const double* LU, const int32_t* permutation, const double* b, int n) {
    for (int i = 0; i < n; ++i) {
        const int r = permutation[i];
        // b is indexed by physical row and solution by elimination step; the forward pass needs no
        // division because L's diagonal is implicitly 1.
        double s = b[r];
        for (int j = 0; j < i; ++j)
            s -= LU[r * n + j] * solution[j];
        solution[i] = s;
    }
    for (int i = n - 1; i >= 0; --i) {
        const int r = permutation[i];
        double s = solution[i];
        for (int j = i + 1; j < n; ++j)
            s -= LU[r * n + j] * solution[j];
        solution[i] = s / LU[r * n + i];
    }
}

bool matn_invert(double* output, double* LU, const double* A, int32_t* permutation, double* scratch, int n) {
    // scratch first holds the row scales, which matn_lu_solve never reads, so it can be reused
    // below for the unit vectors.
    if (!matn_lu_decompose(LU, A, permutation, scratch, n)) return false;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            scratch[j] = (i == j) ? 1.0 : 0.0;
        matn_lu_solve(output + i * n, LU, permutation, scratch, n);
    }
    // Each solve gave one column of the inverse as a row; transpose into row-major order.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            std::swap(output[i * n + j], output[j * n + i]);
    return true;
}

double vec2_signed_angle(const double a[2], const double b[2]) {
    // g is the product of the squared lengths, so sqrt(g) is |a||b|; the negated test also catches
    // NaN.
    const double g = (a[0] * a[0] + a[1] * a[1]) * (b[0] * b[0] + b[1] * b[1]);
    if (!(g > 0.0)) return 0.0;
    // Clamping keeps rounding from pushing the cosine past ±1, where acos would give NaN.
    const double c = std::clamp((a[0] * b[0] + a[1] * b[1]) / std::sqrt(g), -1.0, 1.0);
    const double angle = std::acos(c);
    // The sign is that of the 2D cross product: a = (1, 0), b = (0, 1) gives +pi/2, swapped gives
    // -pi/2; opposite vectors give +pi.
    return (a[0] * b[1] - a[1] * b[0] < 0.0) ? -angle : angle;
}

float int_powf(int16_t exponent, float x) {
    // Widening to int before abs keeps -32768 representable; the loop then multiplies |exponent|
    // times, so exponent 0 gives 1 for any x, and int_powf(-2, 2.0f) gives 0.25.
    int count = std::abs(static_cast<int>(exponent));
    float result = 1.0f;
    while (count-- > 0)
        result *= x;
    return exponent < 0 ? 1.0f / result : result;
}

void vec2_print(const double v[2]) {
    std::printf("( %f %f )\n", v[0], v[1]);
}

void vec2_print_named(const char* label, const double v[2]) {
    std::printf("%s ( %f %f )\n", label, v[0], v[1]);
}

void vec3_print(const double v[3]) {
    std::printf("[ %f %f %f ]\n", v[0], v[1], v[2]);
}

void vec3_print_named(const char* label, const double v[3]) {
    std::printf("%s[ %f %f %f ]\n", label, v[0], v[1], v[2]);
}

void mat3_print(const double m[9]) {
    std::printf("[ %f %f %f,\n  %f %f %f,\n  %f %f %f]\n", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
                m[8]);
}

void mat3_print_named(const char* label, const double m[9]) {
    std::printf("%s [ %f %f %f,\n  %f %f %f,\n  %f %f %f]\n", label, m[0], m[1], m[2], m[3], m[4], m[5], m[6],
                m[7], m[8]);
}
