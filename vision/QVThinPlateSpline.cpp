/*
 * Fits thin-plate splines by building the symmetric (n + 3)-square system of pairwise radial-basis
 * values bordered by the affine rows (1, x, y). It inverts that system with LAPACK LU and
 * multiplies the inverse by the control values padded with three zero rows. The result per value
 * is n radial weights, then the constant, x and y coefficients. evaluate loops over the weight
 * rows, not the current point count, so points appended after a fit are ignored until the next
 * fit. The C functions wrap the four instantiated classes behind type codes and ignore null
 * arguments.
 */
#include "QVThinPlateSpline.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

extern "C" {
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetri_(const int* n, float* a, const int* lda, const int* ipiv, float* work, const int* lwork, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
}

namespace QVThinPlateSplineNS {

// Negative sizes clamp to 0, giving an empty matrix; the element count is multiplied in size_t so
// it cannot overflow int.
template <typename T>
matrix<T>::matrix(int r, int c) : data(std::size_t(r > 0 ? r : 0) * std::size_t(c > 0 ? c : 0), T(0)),
                                  cols(c > 0 ? c : 0), rows(r > 0 ? r : 0) {}

// Explicit instantiation makes the constructor defined here available to other files.
template struct matrix<float>;
template struct matrix<double>;

namespace {

// LAPACK takes every argument by address; the leading dimension equals n because the storage is
// packed.
template <typename T>
void getrf(int* n, T* a, int* ipiv, int* info) {
    if constexpr (std::is_same_v<T, float>)
        sgetrf_(n, n, a, n, ipiv, info);
    else
        dgetrf_(n, n, a, n, ipiv, info);
}

template <typename T>
void getri(int* n, T* a, int* ipiv, T* work, int* lwork, int* info) {
    if constexpr (std::is_same_v<T, float>)
        sgetri_(n, a, n, ipiv, work, lwork, info);
    else
        dgetri_(n, a, n, ipiv, work, lwork, info);
}

template <typename T>
bool invertSquare(matrix<T>& m) {
    if (m.rows != m.cols || m.rows <= 0) return false;
    int n = m.rows;
    std::vector<int> pivots;
    std::vector<T> work;
    // Allocation failure becomes false rather than an exception.
    try {
        pivots.resize(std::size_t(n));
        work.resize(std::size_t(n) * std::size_t(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    int info = 0;
    getrf(&n, m.data.data(), pivots.data(), &info);
    // A nonzero status from the factorisation (a zero pivot or a bad argument) stops before the
    // inversion is attempted.
    if (info != 0) return false;
    // lwork is an int, so the workspace size is clamped to INT_MAX rather than wrapping.
    int lwork = int(std::min<std::size_t>(work.size(), std::size_t(0x7fffffff)));
    getri(&n, m.data.data(), pivots.data(), work.data(), &lwork, &info);
    return info == 0;
}

template <typename T>
matrix<T> multiply(const matrix<T>& a, const matrix<T>& b) {
    matrix<T> c(a.rows, b.cols);
    // Mismatched inner dimensions, an empty result or an empty inner dimension skip gemm and
    // return the all-zero a.rows x b.cols matrix.
    if (a.cols != b.rows || c.data.empty() || a.cols == 0) return c;
    if constexpr (std::is_same_v<T, float>)
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, a.rows, b.cols, a.cols, 1.0f, a.data.data(),
                    a.cols, b.data.data(), b.cols, 0.0f, c.data.data(), c.cols);
    else
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, a.rows, b.cols, a.cols, 1.0, a.data.data(),
                    a.cols, b.data.data(), b.cols, 0.0, c.data.data(), c.cols);
    return c;
}

} // namespace

bool invertMatrix(matrix<float>& m) {
    return invertSquare(m);
}
bool invertMatrix(matrix<double>& m) {
    return invertSquare(m);
}
matrix<float> multiplyMatrices(const matrix<float>& a, const matrix<float>& b) {
    return multiply(a, b);
}
matrix<double> multiplyMatrices(const matrix<double>& a, const matrix<double>& b) {
    return multiply(a, b);
}

template <int D, int K, typename T>
void ThinPlateSpline<D, K, T>::addPoint(const float* point, const float* value) {
    vec<T, D> p;
    for (int i = 0; i < D; ++i) p[i] = T(point[i]);
    vec<T, K> v;
    for (int k = 0; k < K; ++k) v[k] = T(value[k]);
    points.push_back(p);
    values.push_back(v);
}

template <int D, int K, typename T>
bool ThinPlateSpline<D, K, T>::fit(float lambda) {
    static_assert(D == 2, "control points are planar");
    // Cleared first so every early false leaves the spline unfitted; the old weights stay but
    // evaluate ignores them.
    fitted = false;
    const std::size_t count = points.size();
    if (count < 3 || count > kMaxControlPoints) return false;
    for (std::size_t i = 0; i < count; ++i) {
        bool finite = std::isfinite(double(points[i][0])) && std::isfinite(double(points[i][1]));
        for (int k = 0; k < K; ++k) finite = finite && std::isfinite(double(values[i][k]));
        if (!finite) return false;
    }
    // The int conversion is safe because count is at most kMaxControlPoints.
    const int n = int(count);
    const int size = n + 3;

    try {
        // Starts at zero, so the bottom-right 3 x 3 block stays zero.
        matrix<T> L(size, size);
        float alpha = 0.0f;
        for (int i = 0; i < n; ++i) {
            L.at(i, i) = T(0);
            // Each pair is written to both triangles, keeping L symmetric as invertMatrix
            // requires.
            for (int j = i + 1; j < n; ++j) {
                const T basis = T(radialbasis<vec<T, D>, vec<T, D>, D>(points[i], points[j]));
                L.at(i, j) = basis;
                L.at(j, i) = basis;
                const T dx = points[i][0] - points[j][0];
                const T dy = points[i][1] - points[j][1];
                // Two equal points give two equal rows: singular without regularisation. LU in
                // double precision does not always meet that as an exact zero pivot.
                if (dx == T(0) && dy == T(0) && !(lambda > 0.0f)) return false;
                // Adds each distance twice, once per ordered pair, in float.
                alpha += float(2 * std::sqrt(dx * dx + dy * dy));
            }
            L.at(i, n) = L.at(n, i) = T(1);
            L.at(i, n + 1) = L.at(n + 1, i) = points[i][0];
            L.at(i, n + 2) = L.at(n + 2, i) = points[i][1];
        }
        if (lambda > 0.0f) {
            // Divides by n² ordered pairs, zero diagonal included: three points at mutual distance
            // 1 give 6 / 9 = 2/3, so lambda 1 puts 4/9 on the diagonal.
            alpha /= float(n) * float(n);
            const T diagonal = T(alpha * alpha * lambda);
            for (int i = 0; i < n; ++i) L.at(i, i) = diagonal;
        }
        if (!invertMatrix(L)) return false;

        // Rows n to n + 2 stay zero: the side conditions on the radial weights.
        matrix<T> V(size, K);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < K; ++k) V.at(i, k) = values[std::size_t(i)][k];
        // Rows 0 to n - 1 of W are the radial weights, and rows n to n + 2 are the constant, x and
        // y coefficients.
        matrix<T> W = multiplyMatrices(L, V);
        for (const T w : W.data)
            if (!std::isfinite(double(w))) return false;
        // The weights are replaced only after every check has passed.
        weights = std::move(W);
    } catch (const std::bad_alloc&) {
        return false;
    }
    fitted = true;
    return true;
}

template <int D, int K, typename T>
void ThinPlateSpline<D, K, T>::evaluate(const float* point, float* out) const {
    if (fitted) {
        vec<T, D> q;
        for (int i = 0; i < D; ++i) q[i] = T(point[i]);
        // m is the point count at the last successful fit.
        const int m = weights.rows - 3;
        for (int k = 0; k < K; ++k) {
            T sum = T(0);
            for (int i = 0; i < m; ++i)
                sum += weights.at(i, k) * T(radialbasis<vec<T, D>, vec<T, D>, D>(points[std::size_t(i)], q));
            sum += weights.at(m, k) + weights.at(m + 1, k) * q[0] + weights.at(m + 2, k) * q[1];
            out[k] = float(sum);
        }
        return;
    }
    // Unfitted: values 2 and 4 give 3, a single value 5 gives 5, and no points give 0.
    for (int k = 0; k < K; ++k) {
        T sum = T(0);
        for (const auto& v : values) sum += v[k];
        if (values.size() >= 2) sum /= T(values.size());
        out[k] = float(sum);
    }
}

// Only these four classes exist, and the static_assert in fit fixes D at 2.
template class ThinPlateSpline<2, 1, float>;
template class ThinPlateSpline<2, 1, double>;
template class ThinPlateSpline<2, 3, float>;
template class ThinPlateSpline<2, 3, double>;

} // namespace QVThinPlateSplineNS

using namespace QVThinPlateSplineNS;

extern "C" {

// The caller owns the result and frees it with QVThinPlateSplineDelete.
ThinPlateSplineBase* QVThinPlateSplineCreate(int type) {
    switch (type) {
    case 0: return new ThinPlateSpline<2, 1, float>();
    case 1: return new ThinPlateSpline<2, 1, double>();
    case 2: return new ThinPlateSpline<2, 3, float>();
    case 3: return new ThinPlateSpline<2, 3, double>();
    default: return nullptr;
    }
}

void QVThinPlateSplineDelete(ThinPlateSplineBase* spline) {
    // Deleting null does nothing, and the virtual destructor destroys the concrete class.
    delete spline;
}

void QVThinPlateSplineAddPoint(ThinPlateSplineBase* spline, const float* point, const float* value) {
    // point must hold 2 floats and value as many floats as the class holds per point.
    if (spline && point && value) spline->addPoint(point, value);
}

// A null spline answers false.
bool QVThinPlateSplineFit(ThinPlateSplineBase* spline, float lambda) {
    return spline ? spline->fit(lambda) : false;
}

void QVThinPlateSplineEvaluate(ThinPlateSplineBase* spline, const float* point, float* out) {
    if (spline && point && out) spline->evaluate(point, out);
}
}
