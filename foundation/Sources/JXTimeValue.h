#pragma once
// Time values: a point or a span of time as an exact rational number of seconds
// (timeValue / timeScale) with explicit special values (zero, undefined, minus and plus
// infinity). The functions below are pure, take and return the 16-byte record by value and
// allocate nothing; they may be called from any thread.
//
// Rules that go beyond the plain definitions:
//  - A value is zero-like when it is of the zero kind, or finite with timeValue 0 (whatever its
//    scale). Comparison, minimum, maximum and interpolation read a zero-like value as the
//    finite {0, 1000}; hashing and description read it as zero.
//  - A finite value needs a positive timeScale. A finite value whose scale is 0 or negative
//    (which only a hand-made record can hold: archives refuse it) is read by every function as
//    the undefined kind, or as the zero kind when its timeValue is 0; nothing ever divides by
//    such a scale.
//  - Counts are exact: products and sums are formed in 128 bits, so cross-multiplied
//    comparisons and rescaling never overflow. A result whose count does not fit the signed
//    64-bit timeValue becomes the infinity of its sign; a NaN from a double computation
//    becomes undefined.

#include <QString>

#include <cstdint>

enum : uint32_t {
    JXTimeSpecialNone = 0,             // finite: timeValue / timeScale seconds
    JXTimeSpecialZero = 1,             // zero, whatever the other two fields hold
    JXTimeSpecialUndefined = 2,        // unordered against finite values
    JXTimeSpecialNegativeInfinity = 3, // minus infinity
    JXTimeSpecialPositiveInfinity = 4, // plus infinity
};

struct _JXTimeValue {
    int64_t timeValue = 0; // count of 1/timeScale seconds (finite values only)
    int32_t timeScale = 0; // units per second (finite values only); positive
    uint32_t special = JXTimeSpecialNone;
};
static_assert(sizeof(_JXTimeValue) == 16);

// The archive form: the same three fields in little-endian byte order (bytes 0-7 timeValue,
// 8-11 timeScale, 12-15 special). On a little-endian host it is the record itself.
struct _JXSwappedTimeValue {
    int64_t timeValue = 0;
    int32_t timeScale = 0;
    uint32_t special = 0;
};
static_assert(sizeof(_JXSwappedTimeValue) == 16);

// Scale first: {timeValue, timeScale, finite}.
_JXTimeValue JXTimeValueMake(int32_t timeScale, int64_t timeValue);
// {timeScale x seconds truncated toward zero, timeScale, finite}.
_JXTimeValue JXTimeValueMakeWithSeconds(int32_t timeScale, double seconds);
_JXTimeValue JXTimeValueMakeZeroWithScale(int32_t timeScale);
_JXTimeValue JXTimeValueZero();
_JXTimeValue JXTimeValueUndefined();
_JXTimeValue JXTimeValueNegativeInfinity();
_JXTimeValue JXTimeValuePositiveInfinity();

// -1 (a < b), 0 (equal), 1 (a > b), 2 (unordered: undefined against a finite value).
// Finite values compare by exact cross-multiplication, so {1, 2} equals {500, 1000}.
int32_t JXTimeValueCompare(_JXTimeValue a, _JXTimeValue b);
bool JXT_LT(_JXTimeValue a, _JXTimeValue b);  // compare is -1
bool JXT_LTE(_JXTimeValue a, _JXTimeValue b); // -1 or 0
bool JXT_EQ(_JXTimeValue a, _JXTimeValue b);  // 0
bool JXT_NEQ(_JXTimeValue a, _JXTimeValue b); // not 0 (unordered counts as not equal)
bool JXT_GT(_JXTimeValue a, _JXTimeValue b);  // 1
bool JXT_GTE(_JXTimeValue a, _JXTimeValue b); // 0 or 1
bool JXT_GT0(_JXTimeValue a);                 // a compared with zero gives 1
bool JXT_GTE0(_JXTimeValue a);                // gives 0 or 1

// The larger / smaller operand (zero-like operands read as {0, 1000}); a tie gives the second
// operand. Plus infinity wins a maximum against undefined; otherwise undefined meets undefined.
_JXTimeValue JXTimeValueMaximum(_JXTimeValue a, _JXTimeValue b);
_JXTimeValue JXTimeValueMinimum(_JXTimeValue a, _JXTimeValue b);

// a + b and a - b in a's scale (b's count brought to a's scale, truncating toward zero).
// Special values: a zero-like operand gives the other one (negated for subtraction), an
// infinite a wins over anything, then an infinite b; anything else is undefined.
_JXTimeValue JXTimeValueAdd(_JXTimeValue a, _JXTimeValue b);
_JXTimeValue JXTimeValueSubtract(_JXTimeValue a, _JXTimeValue b);
_JXTimeValue JXTimeValueNegate(_JXTimeValue a);
// Finite: the count times the factor in double precision, truncated toward zero. Special
// values keep their kind for a factor >= 0; a negative (or NaN) factor swaps the infinities.
_JXTimeValue JXTimeValueMultiplyByReal(_JXTimeValue a, double factor);
// Finite: {timeValue x newScale / timeScale, newScale} (truncating); the zero kind becomes the
// finite {0, newScale}; other special kinds are returned unchanged. A newScale of 0 or below
// gives undefined for finite and zero values.
_JXTimeValue JXTimeValueRescale(_JXTimeValue a, int32_t newScale);
// (t - a) / (b - a) in double seconds; 0 when any operand is special (after zero-like
// operands are read as {0, 1000}).
double JXTimeValueInterpolationFactor(_JXTimeValue a, _JXTimeValue b, _JXTimeValue t);
// Finite: timeValue / timeScale; zero 0; plus / minus infinity +/- the largest float value;
// undefined NaN.
double JXTimeValueGetSeconds(_JXTimeValue a);
// Agrees with equality at every magnitude and sign: equal values at different scales hash
// alike. Zero-like values hash to 0, the special kinds to their code, finite values to
// floor(999r) + floor(99r) + floor(9r) + floor(r) + floor(r/9) + floor(r/99) for the exact
// ratio r = timeValue / timeScale, truncated to 32 bits ({1, 1} and {1000, 1000} give 1108).
uint32_t JXTimeValueHash(_JXTimeValue a);
// "[%f sec, (%lld/%d)]" with the seconds, timeValue and timeScale.
QString JXTimeValueDescription(_JXTimeValue a);
// Writes "Time= (scale: %d val: %lld special: %d), or %f\n" to standard output.
void JXTimeValuePrint(_JXTimeValue a);

_JXSwappedTimeValue JXTimeValueToArchive(_JXTimeValue a);
_JXTimeValue JXTimeValueFromArchive(_JXSwappedTimeValue swapped);
