#pragma once
// Thin-plate splines in the plane: scattered control points, each with one or three values, fitted
// by a thin-plate spline with optional regularisation and evaluated anywhere.
//
// Every class takes single-precision arguments whatever its storage precision; the radial basis is
// computed in single precision in every class and widened where a double-precision class uses it.
// Order of use: create, add points, fit, evaluate as often as needed. Points added after a fit take
// part only from the next fit. An unfitted spline (never fitted, or its last fit failed) evaluates to
// the mean of its control values (the sum itself for fewer than two points, so 0 for none).
//
// The fit inverts a dense (n + 3)-square system, cubic in the number of control points n; above
// kMaxControlPoints (or when the system cannot be allocated) the fit answers false instead.

#include <cmath>
#include <cstddef>
#include <vector>

namespace QVThinPlateSplineNS {

// The most control points a fit accepts; more make fit() answer false.
inline constexpr std::size_t kMaxControlPoints = 4096;

template <typename T, int N>
struct vec {
    T v[N];
    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }
};

// A dense row-major matrix; element (r, c) at r * cols + c. Sizes are computed in size_t.
template <typename T>
struct matrix {
    std::vector<T> data;
    int cols = 0;
    int rows = 0;

    matrix() = default;
    // rows x cols elements, all 0; std::bad_alloc when the block cannot be had.
    matrix(int rows, int cols);
    T& at(int r, int c) { return data[std::size_t(r) * std::size_t(cols) + std::size_t(c)]; }
    const T& at(int r, int c) const { return data[std::size_t(r) * std::size_t(cols) + std::size_t(c)]; }
};

class ThinPlateSplineBase {
public:
    virtual ~ThinPlateSplineBase() = default;
    // Appends a point and its values (as many as the class holds per point).
    virtual void addPoint(const float* point, const float* value) = 0;
    // Solves for the weights with the regularisation lambda; false (unfitted) with fewer than 3
    // points, a singular system, a point or value that is not finite, weights that come out not
    // finite, more than kMaxControlPoints points or no memory for the system.
    virtual bool fit(float lambda) = 0;
    // Writes the surface's values at the point.
    virtual void evaluate(const float* point, float* out) const = 0;
};

// r^2 ln r of the distance between a and b, in single precision (0 at r = 0).
template <typename A, typename B, int D>
float radialbasis(const A& a, const B& b) {
    float sum = 0.0f;
    for (int i = 0; i < D; ++i) {
        const float d = float(a[i] - b[i]);
        sum += d * d;
    }
    const float r = std::sqrt(sum);
    return r == 0.0f ? 0.0f : r * r * std::log(r);
}

// Inverts a square matrix in place by LU factorisation (LAPACK getrf/getri); false when either step
// reports a nonzero status (singular, exact zero pivot) or the workspace cannot be allocated.
// LAPACK works on column-major storage, so on our row-major matrix it inverts the transpose; the
// splines' system is symmetric, which makes that the same matrix. Do not use it for a matrix that
// is not symmetric without transposing first.
bool invertMatrix(matrix<float>& m);
bool invertMatrix(matrix<double>& m);

// a x b (a.rows x b.cols) by BLAS gemm, row-major.
matrix<float> multiplyMatrices(const matrix<float>& a, const matrix<float>& b);
matrix<double> multiplyMatrices(const matrix<double>& a, const matrix<double>& b);

template <int D, int K, typename T>
class ThinPlateSpline final : public ThinPlateSplineBase {
public:
    void addPoint(const float* point, const float* value) override;
    bool fit(float lambda) override;
    void evaluate(const float* point, float* out) const override;

    bool isFitted() const { return fitted; }
    std::size_t pointCount() const { return points.size(); }

private:
    bool fitted = false;
    matrix<T> weights;
    std::vector<vec<T, D>> points;
    std::vector<vec<T, K>> values;
};

} // namespace QVThinPlateSplineNS

extern "C" {
// Type codes: 0 (1 value, float), 1 (1 value, double), 2 (3 values, float), 3 (3 values, double);
// any other code answers null.
QVThinPlateSplineNS::ThinPlateSplineBase* QVThinPlateSplineCreate(int type);
// Null is ignored.
void QVThinPlateSplineDelete(QVThinPlateSplineNS::ThinPlateSplineBase* spline);
void QVThinPlateSplineAddPoint(QVThinPlateSplineNS::ThinPlateSplineBase* spline, const float* point,
                               const float* value);
bool QVThinPlateSplineFit(QVThinPlateSplineNS::ThinPlateSplineBase* spline, float lambda);
void QVThinPlateSplineEvaluate(QVThinPlateSplineNS::ThinPlateSplineBase* spline, const float* point,
                               float* out);
}
