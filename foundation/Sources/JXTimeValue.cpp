/*
 * Implements the time-value arithmetic. Each function first normalises its operands through sane,
 * or through ordered for comparison, minimum, maximum and interpolation. It then handles the case
 * where both operands are finite with exact 128-bit integer arithmetic, and finally walks the
 * special kinds in a fixed priority order. Counts that leave the 64-bit range pass through
 * finiteOrInfinite or fromDoubleCount, which turn overflow into an infinity and NaN into
 * undefined. The archive conversions only reorder bytes.
 */
#include "JXTimeValue.h"

#include <QtEndian>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using Wide = __int128;

// The timeValue limits, widened to 128 bits so that wide results can be range-checked before
// narrowing.
constexpr Wide kInt64Min = std::numeric_limits<int64_t>::min();
constexpr Wide kInt64Max = std::numeric_limits<int64_t>::max();

constexpr _JXTimeValue special(uint32_t kind) {
    return _JXTimeValue{0, 0, kind};
}

bool isFinite(const _JXTimeValue& a) {
    return a.special == JXTimeSpecialNone;
}

bool isZeroLike(const _JXTimeValue& a) {
    // A finite {0, s} is zero-like at any scale, so {0, 90000} and the zero kind compare equal.
    return a.special == JXTimeSpecialZero || (a.special == JXTimeSpecialNone && a.timeValue == 0);
}

bool isInfinite(const _JXTimeValue& a) {
    return a.special == JXTimeSpecialNegativeInfinity || a.special == JXTimeSpecialPositiveInfinity;
}

// A finite value with a scale of 0 or below has no meaning: read it as zero when its count is
// 0 and as undefined otherwise, so that no function divides by its scale. Every other value is
// returned unchanged.
_JXTimeValue sane(const _JXTimeValue& a) {
    if (a.special == JXTimeSpecialNone && a.timeScale <= 0)
        return a.timeValue == 0 ? special(JXTimeSpecialZero) : special(JXTimeSpecialUndefined);
    return a;
}

// Zero-like values as the finite {0, 1000}, the reading of comparison, minimum, maximum and
// interpolation.
_JXTimeValue ordered(const _JXTimeValue& a) {
    const _JXTimeValue s = sane(a);
    // Comparing the zero kind with {0, 90000} therefore compares {0, 1000} with {0, 90000} and
    // gives 0.
    return isZeroLike(s) ? _JXTimeValue{0, 1000, JXTimeSpecialNone} : s;
}

// A finite count at the given scale; beyond the 64-bit range, the infinity of its sign.
_JXTimeValue finiteOrInfinite(Wide count, int32_t scale) {
    // {2^62, 1} plus {2^62, 1} sums to 2^63, one above the largest count, and gives plus infinity.
    if (count > kInt64Max) return special(JXTimeSpecialPositiveInfinity);
    if (count < kInt64Min) return special(JXTimeSpecialNegativeInfinity);
    return _JXTimeValue{int64_t(count), scale, JXTimeSpecialNone};
}

// A double count truncated toward zero: NaN is undefined, beyond the 64-bit range infinite.
_JXTimeValue fromDoubleCount(double count, int32_t scale) {
    if (std::isnan(count)) return special(JXTimeSpecialUndefined);
    // 2^63 is exactly representable; every double below it truncates into range.
    constexpr double limit = 9223372036854775808.0;
    // 1e19 gives plus infinity. -2^63 itself is not below the limit and truncates to the smallest
    // count.
    if (count >= limit) return special(JXTimeSpecialPositiveInfinity);
    if (count < -limit) return special(JXTimeSpecialNegativeInfinity);
    return _JXTimeValue{int64_t(std::trunc(count)), scale, JXTimeSpecialNone};
}

// b's count at a's scale (both finite with positive scales), truncating toward zero.
Wide countAtScale(const _JXTimeValue& b, int32_t scale) {
    if (b.timeScale == scale) return b.timeValue;
    // The product of a 63-bit count and a 31-bit scale fits in 128 bits. C++ division truncates
    // toward zero: {3, 2} at scale 1000 is 1500, {1, 3} at scale 2 is 0, and {-1, 3} at scale 2 is
    // 0.
    return Wide(b.timeValue) * scale / b.timeScale;
}

// Floor of n / d for d > 0.
Wide floorDiv(Wide n, Wide d) {
    Wide q = n / d;
    // Moves the truncated quotient down when n is negative and the division is inexact: -7 / 2
    // truncates to -3 with remainder -1, so the floor is -4.
    if ((n % d) != 0 && n < 0) --q;
    return q;
}

} // namespace

_JXTimeValue JXTimeValueMake(int32_t timeScale, int64_t timeValue) {
    return _JXTimeValue{timeValue, timeScale, JXTimeSpecialNone};
}

_JXTimeValue JXTimeValueMakeWithSeconds(int32_t timeScale, double seconds) {
    return fromDoubleCount(double(timeScale) * seconds, timeScale);
}

_JXTimeValue JXTimeValueMakeZeroWithScale(int32_t timeScale) {
    return _JXTimeValue{0, timeScale, JXTimeSpecialNone};
}

_JXTimeValue JXTimeValueZero() {
    return special(JXTimeSpecialZero);
}
_JXTimeValue JXTimeValueUndefined() {
    return special(JXTimeSpecialUndefined);
}
_JXTimeValue JXTimeValueNegativeInfinity() {
    return special(JXTimeSpecialNegativeInfinity);
}
_JXTimeValue JXTimeValuePositiveInfinity() {
    return special(JXTimeSpecialPositiveInfinity);
}

int32_t JXTimeValueCompare(_JXTimeValue a, _JXTimeValue b) {
    a = ordered(a);
    b = ordered(b);
    if (isFinite(a) && isFinite(b)) {
        // Cross-multiplication avoids division: {1, 2} against {500, 1000} compares 1000 with 1000
        // and gives 0.
        const Wide left = Wide(a.timeValue) * b.timeScale;
        const Wide right = Wide(b.timeValue) * a.timeScale;
        return left < right ? -1 : (left > right ? 1 : 0);
    }
    // Two infinities of one sign are equal, and so are two undefined values.
    if (a.special == b.special) return 0;
    if (a.special == JXTimeSpecialNegativeInfinity) return -1;
    if (a.special == JXTimeSpecialPositiveInfinity) return 1;
    if (b.special == JXTimeSpecialNegativeInfinity) return 1;
    if (b.special == JXTimeSpecialPositiveInfinity) return -1;
    // Only undefined against a finite value reaches here; undefined against an infinity was
    // already ordered by the infinity above.
    return 2;
}

bool JXT_LT(_JXTimeValue a, _JXTimeValue b) {
    return JXTimeValueCompare(a, b) == -1;
}
bool JXT_LTE(_JXTimeValue a, _JXTimeValue b) {
    const int32_t c = JXTimeValueCompare(a, b);
    // The unordered result 2 makes LTE false, and likewise the other ordering tests.
    return c == -1 || c == 0;
}
bool JXT_EQ(_JXTimeValue a, _JXTimeValue b) {
    return JXTimeValueCompare(a, b) == 0;
}
bool JXT_NEQ(_JXTimeValue a, _JXTimeValue b) {
    return JXTimeValueCompare(a, b) != 0;
}
bool JXT_GT(_JXTimeValue a, _JXTimeValue b) {
    return JXTimeValueCompare(a, b) == 1;
}
bool JXT_GTE(_JXTimeValue a, _JXTimeValue b) {
    const int32_t c = JXTimeValueCompare(a, b);
    return c == 0 || c == 1;
}
bool JXT_GT0(_JXTimeValue a) {
    return JXT_GT(a, JXTimeValueZero());
}
bool JXT_GTE0(_JXTimeValue a) {
    return JXT_GTE(a, JXTimeValueZero());
}

_JXTimeValue JXTimeValueMaximum(_JXTimeValue a, _JXTimeValue b) {
    a = ordered(a);
    b = ordered(b);
    if (isFinite(a) && isFinite(b))
        return Wide(a.timeValue) * b.timeScale <= Wide(b.timeValue) * a.timeScale ? b : a;
    if (a.special == JXTimeSpecialNegativeInfinity) return b;
    if (a.special == JXTimeSpecialPositiveInfinity) return a;
    if (b.special == JXTimeSpecialNegativeInfinity) return a;
    if (b.special == JXTimeSpecialPositiveInfinity) return b;
    return JXTimeValueUndefined();
}

_JXTimeValue JXTimeValueMinimum(_JXTimeValue a, _JXTimeValue b) {
    a = ordered(a);
    b = ordered(b);
    if (isFinite(a) && isFinite(b))
        return Wide(a.timeValue) * b.timeScale >= Wide(b.timeValue) * a.timeScale ? b : a;
    // Minus infinity wins a minimum against undefined, and plus infinity yields to it.
    if (a.special == JXTimeSpecialPositiveInfinity) return b;
    if (a.special == JXTimeSpecialNegativeInfinity) return a;
    if (b.special == JXTimeSpecialPositiveInfinity) return a;
    if (b.special == JXTimeSpecialNegativeInfinity) return b;
    return JXTimeValueUndefined();
}

_JXTimeValue JXTimeValueAdd(_JXTimeValue a, _JXTimeValue b) {
    a = sane(a);
    b = sane(b);
    if (isFinite(a) && isFinite(b))
        return finiteOrInfinite(Wide(a.timeValue) + countAtScale(b, a.timeScale), a.timeScale);
    // Zero-like is tested before infinity, so zero plus undefined is undefined. An infinite a wins
    // even against an opposite infinite b.
    if (isZeroLike(a)) return b;
    if (isZeroLike(b)) return a;
    if (isInfinite(a)) return a;
    if (isInfinite(b)) return b;
    return JXTimeValueUndefined();
}

_JXTimeValue JXTimeValueSubtract(_JXTimeValue a, _JXTimeValue b) {
    a = sane(a);
    b = sane(b);
    if (isFinite(a) && isFinite(b))
        return finiteOrInfinite(Wide(a.timeValue) - countAtScale(b, a.timeScale), a.timeScale);
    // 0 - b is b negated, so zero minus plus infinity is minus infinity.
    if (isZeroLike(a)) return JXTimeValueNegate(b);
    if (isZeroLike(b)) return a;
    if (isInfinite(a)) return a;
    if (isInfinite(b)) return JXTimeValueNegate(b);
    return JXTimeValueUndefined();
}

_JXTimeValue JXTimeValueNegate(_JXTimeValue a) {
    a = sane(a);
    switch (a.special) {
    case JXTimeSpecialNone:
        // Negating the smallest count, -2^63, exceeds the largest count and gives plus infinity.
        return finiteOrInfinite(-Wide(a.timeValue), a.timeScale);
    case JXTimeSpecialZero:
        return a;
    case JXTimeSpecialPositiveInfinity:
        return JXTimeValueNegativeInfinity();
    case JXTimeSpecialNegativeInfinity:
        return JXTimeValuePositiveInfinity();
    default:
        return JXTimeValueUndefined();
    }
}

_JXTimeValue JXTimeValueMultiplyByReal(_JXTimeValue a, double factor) {
    a = sane(a);
    // {3, 2} times 0.5 is 1.5 units, truncated to {1, 2}. A NaN factor gives undefined.
    if (isFinite(a)) return fromDoubleCount(double(a.timeValue) * factor, a.timeScale);
    // A NaN factor fails this test, so it swaps the infinities just as a negative factor does.
    if (factor >= 0.0) return a;
    switch (a.special) {
    case JXTimeSpecialZero:
        return a;
    case JXTimeSpecialPositiveInfinity:
        return JXTimeValueNegativeInfinity();
    case JXTimeSpecialNegativeInfinity:
        return JXTimeValuePositiveInfinity();
    default:
        return JXTimeValueUndefined();
    }
}

_JXTimeValue JXTimeValueRescale(_JXTimeValue a, int32_t newScale) {
    a = sane(a);
    if (isFinite(a)) {
        if (newScale <= 0) return JXTimeValueUndefined();
        // {1, 3} rescaled to 1000 gives {333, 1000}.
        return finiteOrInfinite(countAtScale(a, newScale), newScale);
    }
    if (a.special == JXTimeSpecialZero)
        return newScale > 0 ? JXTimeValueMakeZeroWithScale(newScale) : JXTimeValueUndefined();
    return a;
}

double JXTimeValueInterpolationFactor(_JXTimeValue a, _JXTimeValue b, _JXTimeValue t) {
    a = ordered(a);
    b = ordered(b);
    t = ordered(t);
    if (!isFinite(a) || !isFinite(b) || !isFinite(t)) return 0.0;
    // Example: a {0, 1}, b {2, 1} and t {1, 2} give (0.5 - 0) / (2 - 0) = 0.25.
    const double as = double(a.timeValue) / double(a.timeScale);
    const double bs = double(b.timeValue) / double(b.timeScale);
    const double ts = double(t.timeValue) / double(t.timeScale);
    return (ts - as) / (bs - as);
}

double JXTimeValueGetSeconds(_JXTimeValue a) {
    a = sane(a);
    switch (a.special) {
    case JXTimeSpecialNone:
        return double(a.timeValue) / double(a.timeScale);
    case JXTimeSpecialZero:
        return 0.0;
    case JXTimeSpecialPositiveInfinity:
        // Infinities read as the largest float value, which a caller narrowing to float still
        // receives as a finite number.
        return double(FLT_MAX);
    case JXTimeSpecialNegativeInfinity:
        return -double(FLT_MAX);
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

uint32_t JXTimeValueHash(_JXTimeValue a) {
    a = sane(a);
    if (isZeroLike(a)) return 0;
    // The undefined and infinite kinds hash to their codes 2, 3 and 4.
    if (!isFinite(a)) return a.special;
    // Each term depends on the exact ratio v/s alone, so equal values hash alike; 999 |v| is
    // below 2^73 and the sum of six terms far inside 128 bits.
    const Wide v = a.timeValue;
    const Wide s = a.timeScale;
    // For {-1, 2}, r = -0.5 and the terms are -500, -50, -5, -1, -1 and -1, summing to -558.
    const Wide sum = floorDiv(999 * v, s) + floorDiv(99 * v, s) + floorDiv(9 * v, s) + floorDiv(v, s) +
                     floorDiv(v, 9 * s) + floorDiv(v, 99 * s);
    // The unsigned cast keeps the low 32 bits, so -558 becomes 2^32 - 558.
    return uint32_t(static_cast<unsigned __int128>(sum));
}

QString JXTimeValueDescription(_JXTimeValue a) {
    // Zero-like values print 0 even with a scale of 0 or below. The raw timeValue and timeScale
    // are printed for every kind.
    const double seconds = isZeroLike(sane(a)) ? 0.0 : JXTimeValueGetSeconds(a);
    return QString::asprintf("[%f sec, (%lld/%d)]", seconds, static_cast<long long>(a.timeValue),
                             int(a.timeScale));
}

void JXTimeValuePrint(_JXTimeValue a) {
    std::printf("Time= (scale: %d val: %lld special: %d), or %f\n", int(a.timeScale),
                static_cast<long long>(a.timeValue), int(a.special), JXTimeValueGetSeconds(a));
    // Flushed so the line appears at once even when standard output is buffered.
    std::fflush(stdout);
}

_JXSwappedTimeValue JXTimeValueToArchive(_JXTimeValue a) {
    // Only the byte order changes and no field is checked, so FromArchive of ToArchive returns the
    // same record on any host.
    return _JXSwappedTimeValue{qToLittleEndian(a.timeValue), qToLittleEndian(a.timeScale),
                               qToLittleEndian(a.special)};
}

_JXTimeValue JXTimeValueFromArchive(_JXSwappedTimeValue swapped) {
    return _JXTimeValue{qFromLittleEndian(swapped.timeValue), qFromLittleEndian(swapped.timeScale),
                        qFromLittleEndian(swapped.special)};
}
