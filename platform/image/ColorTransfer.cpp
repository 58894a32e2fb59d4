/*
 * Converts single colour components between a space's encoding and linear values, and inverts or
 * tests 3x3 primaries matrices. linearize and encode dispatch on the curve kind. For a table
 * curve, tableOf picks a shared or per-component table: linearize interpolates in it, and encode
 * binary-searches the same table. encode therefore undoes linearize only for a monotone increasing
 * table. Negative inputs mirror the positive curve through fabs and copysign.
 */
#include "platform/image/ColorTransfer.h"

#include <algorithm>
#include <cmath>

namespace vorla {

ColorSpace::Linearization ColorTransfer::linearizationOf(const ColorSpaceRef& space) {
    if (!space) return {};
    return space->linearization();
}

bool ColorTransfer::isWorkingSpace(const ColorSpaceRef& space) {
    // A null space counts as the working space.
    if (!space) return true;
    const auto lin = space->linearization();
    // The matrix test tolerates 1e-6 per entry (see isIdentity).
    return lin.curve == Curve::Linear && isIdentity(lin.matrix);
}

double ColorTransfer::srgbToLinear(double v) {
    const double a = std::fabs(v);
    // 0.04045 is where the linear and power segments meet; for example, -0.5 gives about -0.214.
    const double r = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return std::copysign(r, v);
}

double ColorTransfer::linearToSrgb(double v) {
    const double a = std::fabs(v);
    // 0.0031308 is 0.04045 / 12.92, so both directions switch segments at the same point.
    const double r = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1.0 / 2.4) - 0.055;
    return std::copysign(r, v);
}

namespace {

// The table of one component: shared (n entries) or per component (3n entries).
std::pair<const float*, size_t> tableOf(const ColorSpace::Linearization& lin, int component) {
    const size_t total = lin.table.size();
    // Tables shorter than six entries, not divisible by three, or asked for component 3 (alpha)
    // serve as one shared curve.
    if (total >= 6 && total % 3 == 0 && component >= 0 && component < 3) {
        // A table of 3n entries holds one curve per component when its thirds differ; equal
        // thirds read the same either way.
        const size_t n = total / 3;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i)
            same = lin.table[i] == lin.table[n + i] && lin.table[i] == lin.table[2 * n + i];
        // For example, nine entries whose thirds differ give component 1 the entries 3 to 5.
        if (!same) return {lin.table.data() + size_t(component) * n, n};
    }
    return {lin.table.data(), total};
}

double tableLookup(const float* t, size_t n, double v) {
    if (n == 0) return v;
    if (n == 1) return t[0];
    // |v| beyond 1 clamps to the last entry. For example, n = 5 and v = 0.6 give a = 2.4, i = 2
    // and f = 0.4.
    const double a = std::clamp(std::fabs(v), 0.0, 1.0) * double(n - 1);
    // Capping at n - 2 keeps t[i + 1] in range when v is 1: then i = n - 2, f = 1, and the result
    // is the last entry.
    const size_t i = std::min(size_t(a), n - 2);
    const double f = a - double(i);
    return std::copysign(t[i] + (t[i + 1] - t[i]) * f, v);
}

double tableInverse(const float* t, size_t n, double v) {
    if (n < 2) return v;
    const double target = std::fabs(v);
    // Monotone increasing table: find the segment holding the target.
    if (target <= t[0]) return 0.0;
    if (target >= t[n - 1]) return std::copysign(1.0, v);
    size_t lo = 0, hi = n - 1;
    // The loop keeps t[lo] <= target < t[hi]. For example, the table 0, 0.25, 0.5, 1 with target
    // 0.75 ends at lo = 2, hi = 3, f = 0.5, giving 2.5 / 3 ≈ 0.833.
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (t[mid] <= target)
            lo = mid;
        else
            hi = mid;
    }
    const double span = double(t[hi]) - double(t[lo]);
    // A flat segment gives f = 0 instead of dividing by zero.
    const double f = span > 0 ? (target - t[lo]) / span : 0.0;
    return std::copysign((double(lo) + f) / double(n - 1), v);
}

} // namespace

double ColorTransfer::linearize(const ColorSpace::Linearization& lin, int component, double v) {
    switch (lin.curve) {
    case Curve::Linear:
        return v;
    case Curve::SRGB:
        return srgbToLinear(v);
    case Curve::Gamma:
        // Gamma raises |v| to gamma, so encode uses 1 / gamma and leaves v unchanged when gamma is
        // not positive.
        return std::copysign(std::pow(std::fabs(v), double(lin.gamma)), v);
    case Curve::Table: {
        const auto [t, n] = tableOf(lin, component);
        return tableLookup(t, n, v);
    }
    }
    // A curve value outside the enum is treated as linear.
    return v;
}

double ColorTransfer::encode(const ColorSpace::Linearization& lin, int component, double v) {
    switch (lin.curve) {
    case Curve::Linear:
        return v;
    case Curve::SRGB:
        return linearToSrgb(v);
    case Curve::Gamma:
        return lin.gamma > 0 ? std::copysign(std::pow(std::fabs(v), 1.0 / double(lin.gamma)), v) : v;
    case Curve::Table: {
        const auto [t, n] = tableOf(lin, component);
        return tableInverse(t, n, v);
    }
    }
    return v;
}

ColorTransfer::Matrix ColorTransfer::inverse(const Matrix& m, bool* ok) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // These are the cofactors of the first row; the determinant is expanded along that row.
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // A singular or non-finite matrix answers the identity with ok false; a caller passing no ok
    // cannot tell the two apart.
    if (det == 0 || !std::isfinite(det)) {
        if (ok) *ok = false;
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    if (ok) *ok = true;
    // The inverse is the transposed cofactor matrix over det, so A, D and G form its first row.
    const double D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const double G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    return {float(A / det), float(D / det), float(G / det), float(B / det), float(E / det),
            float(H / det), float(C / det), float(F / det), float(I / det)};
}

bool ColorTransfer::isIdentity(const Matrix& m) {
    static const Matrix id{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (size_t k = 0; k < 9; ++k)
        if (std::fabs(m[k] - id[k]) > 1e-6f) return false;
    return true;
}

} // namespace vorla
