// The time-value functions: exact comparison with the unordered answer, minimum and maximum,
// arithmetic with special values, the overflow and bad-scale rules, hashing that agrees with
// equality, text forms and the archive byte order.

#include "JXTimeValue.h"
#include "NSCoder+QuorBase.h"

#include "TimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace timetest;

namespace {

// These are the extremes of the 64-bit count, used to push cross products and sums past 64 bits.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Above 2^53, doubles no longer hold every integer, so counts there show whether comparison and
// hashing stay exact.
constexpr int64_t k2p53 = int64_t(1) << 53;

// Builds a record with only the special code set, which allows codes outside the five named kinds.
_JXTimeValue code(uint32_t special) {
    return _JXTimeValue{0, 0, special};
}

// JXTimeValueMake takes the scale first and the count second, the reverse of tv. The special kinds
// carry count 0 and scale 0 with only their code set.
TEST(TimeValue, MakersFillTheRecord) {
    EXPECT_RECORD(JXTimeValueMake(600, 1200), (_JXTimeValue{1200, 600, JXTimeSpecialNone}));
    EXPECT_RECORD(JXTimeValueMakeZeroWithScale(30), (_JXTimeValue{0, 30, JXTimeSpecialNone}));
    EXPECT_RECORD(zero(), (_JXTimeValue{0, 0, JXTimeSpecialZero}));
    EXPECT_RECORD(undef(), (_JXTimeValue{0, 0, JXTimeSpecialUndefined}));
    EXPECT_RECORD(ninf(), (_JXTimeValue{0, 0, JXTimeSpecialNegativeInfinity}));
    EXPECT_RECORD(pinf(), (_JXTimeValue{0, 0, JXTimeSpecialPositiveInfinity}));

    // Seconds are truncated toward zero; counts beyond 64 bits become infinite, NaN undefined.
    const struct {
        double seconds;
        _JXTimeValue expected;
    } cases[] = {
        {double(0.7f), tv(699, 1000)},
        {1.5, tv(1500, 1000)},
        {-1.2345, tv(-1234, 1000)},
        {0.0009, tv(0, 1000)},
        {1e300, pinf()},
        {-1e300, ninf()},
        {INFINITY, pinf()},
        {-INFINITY, ninf()},
        {NAN, undef()},
    };
    // Each case uses scale 1000. -1.2345 s truncates toward zero to -1234, and 0.0009 s truncates
    // to 0. 1e300 s times 1000 exceeds 64 bits and becomes the infinity of its sign, and NaN
    // becomes undefined.
    for (const auto& c : cases)
        EXPECT_RECORD(JXTimeValueMakeWithSeconds(1000, c.seconds), c.expected) << c.seconds;
}

// JXTimeValueCompare answers -1, 0 or 1 from exact rational comparison, and 2 for an unordered
// pair. Zero of any form equals every finite zero. Undefined equals only itself and is unordered
// against finite times and zero, yet it lies above negative infinity and below positive infinity.
// Even the 64-bit extreme counts lie strictly inside the infinities.
TEST(TimeValue, CompareIsExactAndAnswersTwoForUnordered) {
    const struct {
        _JXTimeValue a, b;
        int32_t expected;
    } cases[] = {
        {zero(), tv(0, 30), 0},
        {tv(1, 2), tv(500, 1000), 0},
        {tv(1, 3), tv(333, 1000), 1},
        {tv(333, 1000), tv(1, 3), -1},
        {tv(-1, 1), zero(), -1},
        {tv(0, 7), tv(0, 1000000), 0},
        // Undefined is unordered against finite values, equal to itself, ordered by infinities.
        {undef(), tv(5, 1), 2},
        {tv(5, 1), undef(), 2},
        {undef(), zero(), 2},
        {undef(), undef(), 0},
        {ninf(), undef(), -1},
        {undef(), pinf(), -1},
        {pinf(), undef(), 1},
        {undef(), ninf(), 1},
        {ninf(), ninf(), 0},
        {pinf(), pinf(), 0},
        {ninf(), pinf(), -1},
        {tv(kMin, 1), ninf(), 1},
        {tv(kMax, 1), pinf(), -1},
        // Cross products beyond 64 bits still compare right.
        {tv(kMax, 1), tv(kMax, 2), 1},
        {tv(kMin, 3), tv(kMin, 2), 1},
        {tv(kMax, 1000), tv(kMax / 1000, 1), 1},
        // Beyond double precision: 2^53 + 1 s is later than 2^53 s.
        {tv(k2p53 + 1, 1), tv(k2p53 * 1000, 1000), 1},
        // Codes outside the five kinds: equal to themselves, unordered otherwise.
        {code(9), code(9), 0},
        {code(9), tv(1, 1), 2},
    };
    // Take kMax/1 against kMax/2: cross-multiplying gives 2·kMax against kMax, which overflows 64
    // bits, yet the answer must be 1. kMin/3 against kMin/2 also answers 1, because a third of a
    // negative count is nearer zero.
    for (const auto& c : cases)
        EXPECT_EQ(JXTimeValueCompare(c.a, c.b), c.expected)
            << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
}

// Each predicate follows compare's answer, so an unordered pair (answer 2) makes NEQ true and
// every other predicate, EQ included, false.
TEST(TimeValue, PredicatesFollowCompare) {
    const _JXTimeValue five = tv(5, 1);
    // Unordered counts as not equal and as nothing else.
    EXPECT_TRUE(JXT_NEQ(undef(), five));
    EXPECT_FALSE(JXT_LT(undef(), five));
    EXPECT_FALSE(JXT_LTE(undef(), five));
    EXPECT_FALSE(JXT_EQ(undef(), five));
    EXPECT_FALSE(JXT_GT(undef(), five));
    EXPECT_FALSE(JXT_GTE(undef(), five));

    // 1/3 s lies just below 0.334 s, and exact comparison sees it.
    EXPECT_TRUE(JXT_LT(tv(1, 3), tv(334, 1000)));
    EXPECT_TRUE(JXT_LTE(tv(1, 2), tv(500, 1000)));
    EXPECT_TRUE(JXT_GTE(tv(1, 2), tv(500, 1000)));
    EXPECT_TRUE(JXT_GT(pinf(), tv(kMax, 1)));
    EXPECT_TRUE(JXT_EQ(zero(), tv(0, 25)));

    // GTE0 holds for zero in any form but GT0 does not. Undefined and negative infinity pass
    // neither, and positive infinity passes both.
    const struct {
        _JXTimeValue a;
        bool gt0, gte0;
    } signs[] = {
        {tv(1, 1000), true, true},    {zero(), false, true},   {tv(0, 5), false, true},
        {tv(-1, 1000), false, false}, {undef(), false, false}, {pinf(), true, true},
        {ninf(), false, false},
    };
    for (const auto& s : signs) {
        EXPECT_EQ(JXT_GT0(s.a), s.gt0) << ::testing::PrintToString(s.a);
        EXPECT_EQ(JXT_GTE0(s.a), s.gte0) << ::testing::PrintToString(s.a);
    }
}

// Maximum and minimum return one operand's record unchanged, except that a zero-like operand comes
// back as the finite 0/1000. On a tie the second operand is returned, so 1/2 and 500/1000 give
// whichever came second. Infinities order against undefined as compare does. A finite first
// operand with undefined second gives undefined for both.
TEST(TimeValue, MaximumAndMinimumPickAnOperand) {
    const _JXTimeValue zeroAsFinite = tv(0, 1000);
    const struct {
        _JXTimeValue a, b, max, min;
    } cases[] = {
        // A zero-like operand comes back as the finite {0, 1000}, never as the zero kind.
        {zero(), tv(-1, 1), zeroAsFinite, tv(-1, 1)},
        {tv(0, 30), tv(2, 1), tv(2, 1), zeroAsFinite},
        // A tie gives the second operand.
        {tv(1, 2), tv(500, 1000), tv(500, 1000), tv(500, 1000)},
        {tv(500, 1000), tv(1, 2), tv(1, 2), tv(1, 2)},
        {tv(1, 1), tv(2, 1), tv(2, 1), tv(1, 1)},
        {tv(kMax, 1), tv(kMax, 2), tv(kMax, 1), tv(kMax, 2)},
        // Special operands.
        {undef(), pinf(), pinf(), undef()},
        {ninf(), undef(), undef(), ninf()},
        {pinf(), undef(), pinf(), undef()},
        {undef(), ninf(), undef(), ninf()},
        {tv(5, 1), undef(), undef(), undef()},
        {ninf(), tv(5, 1), tv(5, 1), ninf()},
        {tv(5, 1), pinf(), pinf(), tv(5, 1)},
    };
    // The operand pair is streamed with every failure, since each case checks two results.
    for (const auto& c : cases) {
        const std::string which = ::testing::PrintToString(c.a) + ", " + ::testing::PrintToString(c.b);
        EXPECT_RECORD(JXTimeValueMaximum(c.a, c.b), c.max) << which;
        EXPECT_RECORD(JXTimeValueMinimum(c.a, c.b), c.min) << which;
    }
}

// Both results take a's scale. b's count is converted to that scale, truncated toward zero, and
// then added or subtracted. For 1/3 + 1/2, 1/2 becomes 1.5/3, truncated to 1/3, so the sum is 2/3
// and the difference 0/3. 500/1000 brought to scale 1 truncates to 0, so 1/1 plus or minus it
// stays 1/1.
TEST(TimeValue, AddAndSubtractWorkInTheFirstScale) {
    const struct {
        _JXTimeValue a, b, sum, difference;
    } cases[] = {
        // b's count is brought to a's scale and truncated toward zero.
        {tv(1, 3), tv(1, 2), tv(2, 3), tv(0, 3)},
        {tv(-1, 3), tv(-1, 2), tv(-2, 3), tv(0, 3)},
        {tv(1, 1), tv(500, 1000), tv(1, 1), tv(1, 1)},
        {tv(3, 1), tv(1, 2), tv(3, 1), tv(3, 1)},
        {tv(1500, 1000), tv(1, 4), tv(1750, 1000), tv(1250, 1000)},
        // The product is formed in 128 bits: 2^62 / 2^30 s is 2^32 s at any scale.
        {tv(1, 1000), tv(int64_t(1) << 62, 1 << 30), tv(4294967296001, 1000), tv(-4294967295999, 1000)},
        // A zero-like operand gives the other one (negated when subtracted from zero).
        {zero(), tv(7, 10), tv(7, 10), tv(-7, 10)},
        {tv(5, 1), zero(), tv(5, 1), tv(5, 1)},
        {zero(), pinf(), pinf(), ninf()},
        // Infinities: the first operand wins, then the second; anything else is undefined.
        {ninf(), pinf(), ninf(), ninf()},
        {pinf(), pinf(), pinf(), pinf()},
        {pinf(), undef(), pinf(), pinf()},
        {undef(), ninf(), ninf(), pinf()},
        {tv(3, 1), pinf(), pinf(), ninf()},
        {undef(), tv(5, 1), undef(), undef()},
        {undef(), undef(), undef(), undef()},
        // Counts beyond 64 bits become the infinity of their sign.
        {tv(kMax, 1), tv(1, 1), pinf(), tv(kMax - 1, 1)},
        {tv(kMin, 1), tv(1, 1), tv(kMin + 1, 1), ninf()},
        {tv(1, 1000), tv(kMax / 2, 1), pinf(), ninf()},
    };
    // With infinities, a's infinity wins; otherwise b's wins, negated when subtracted, so
    // undefined − negative infinity gives positive infinity. Overflow saturates: kMax + 1 gives
    // positive infinity and kMin − 1 negative infinity. In 1/1000 + (kMax/2)/1, kMax/2 s needs a
    // count of kMax/2·1000 at scale 1000, which does not fit.
    for (const auto& c : cases) {
        const std::string which = ::testing::PrintToString(c.a) + ", " + ::testing::PrintToString(c.b);
        EXPECT_RECORD(JXTimeValueAdd(c.a, c.b), c.sum) << which;
        EXPECT_RECORD(JXTimeValueSubtract(c.a, c.b), c.difference) << which;
    }
}

// Negation flips finite counts and swaps the infinities, and it leaves zero and undefined as they
// are. An unknown code becomes undefined. kMin has no 64-bit negation, so it becomes positive
// infinity.
TEST(TimeValue, NegateMultiplyAndRescale) {
    const struct {
        _JXTimeValue a, negated;
    } negations[] = {
        {tv(5, 1), tv(-5, 1)}, {zero(), zero()},   {pinf(), ninf()},      {ninf(), pinf()},
        {undef(), undef()},    {code(9), undef()}, {tv(kMin, 1), pinf()},
    };
    for (const auto& n : negations)
        EXPECT_RECORD(JXTimeValueNegate(n.a), n.negated) << ::testing::PrintToString(n.a);

    // Products truncate toward zero: 10/3 × 0.25 is 2.5/3, which gives 2/3, and -10/3 gives -2/3.
    // Positive infinity times -2 gives negative infinity. Finite products beyond 64 bits become
    // the infinity of their sign, and a finite time times NaN is undefined.
    const struct {
        _JXTimeValue a;
        double factor;
        _JXTimeValue product;
    } products[] = {
        {tv(10, 3), 0.25, tv(2, 3)}, {tv(-10, 3), 0.25, tv(-2, 3)}, {tv(7, 2), -1.0, tv(-7, 2)},
        {pinf(), -2.0, ninf()},      {pinf(), 0.0, pinf()},         {pinf(), -0.0, pinf()},
        {ninf(), NAN, pinf()},       {zero(), -1.0, zero()},        {undef(), -1.0, undef()},
        {undef(), 3.0, undef()},     {tv(1, 1), 1e30, pinf()},      {tv(1, 1), -1e30, ninf()},
        {tv(1, 1), NAN, undef()},
    };
    for (const auto& p : products)
        EXPECT_RECORD(JXTimeValueMultiplyByReal(p.a, p.factor), p.product)
            << ::testing::PrintToString(p.a) << " x " << p.factor;

    // Rescaling truncates toward zero, so 1/3 and -1/3 become ±333/1000. A count that no longer
    // fits at the larger scale becomes positive infinity. A smaller scale divides down with
    // integer division: kMax/4 at scale 2 gives (kMax/2)/2. A target scale of 0 or below gives
    // undefined, even from zero.
    const struct {
        _JXTimeValue a;
        int32_t scale;
        _JXTimeValue rescaled;
    } rescales[] = {
        {zero(), 600, tv(0, 600)},
        {tv(1, 3), 1000, tv(333, 1000)},
        {tv(-1, 3), 1000, tv(-333, 1000)},
        {tv(1500, 1000), 2, tv(3, 2)},
        {pinf(), 10, pinf()},
        {undef(), 10, undef()},
        {tv(kMax, 1), 1000, pinf()},
        {tv(kMax, 1000), 1000000, pinf()},
        {tv(kMax, 2), 4, pinf()},
        {tv(kMax, 4), 2, tv(kMax / 2, 2)},
        {tv(1, 1), 0, undef()},
        {zero(), -5, undef()},
    };
    for (const auto& r : rescales)
        EXPECT_RECORD(JXTimeValueRescale(r.a, r.scale), r.rescaled)
            << ::testing::PrintToString(r.a) << " to " << r.scale;
}

// The infinities read as plus or minus the largest float widened to double, not as IEEE
// infinities. Undefined and unknown codes read as NaN.
TEST(TimeValue, SecondsAndInterpolation) {
    EXPECT_EQ(JXTimeValueGetSeconds(pinf()), 3.4028234663852886e38);
    EXPECT_EQ(JXTimeValueGetSeconds(ninf()), -3.4028234663852886e38);
    EXPECT_TRUE(std::isnan(JXTimeValueGetSeconds(undef())));
    EXPECT_TRUE(std::isnan(JXTimeValueGetSeconds(code(7))));
    EXPECT_EQ(JXTimeValueGetSeconds(zero()), 0.0);
    EXPECT_EQ(JXTimeValueGetSeconds(tv(3, 2)), 1.5);
    EXPECT_EQ(JXTimeValueGetSeconds(tv(-1, 4)), -0.25);

    // The results match (t − start)/(end − start) in seconds: 5/10 gives 0.5, 0.5/2 gives 0.25,
    // and (4 − 1)/(3 − 1) gives 1.5, so times outside the pair are not clamped. Any special
    // operand gives 0.
    EXPECT_DOUBLE_EQ(JXTimeValueInterpolationFactor(tv(0, 1), tv(10, 1), tv(5, 1)), 0.5);
    EXPECT_DOUBLE_EQ(JXTimeValueInterpolationFactor(zero(), tv(2000, 1000), tv(1, 2)), 0.25);
    EXPECT_DOUBLE_EQ(JXTimeValueInterpolationFactor(tv(1, 1), tv(3, 1), tv(4, 1)), 1.5);
    for (const _JXTimeValue special : {undef(), pinf(), ninf()}) {
        EXPECT_EQ(JXTimeValueInterpolationFactor(special, tv(1, 1), tv(0, 1)), 0.0);
        EXPECT_EQ(JXTimeValueInterpolationFactor(tv(0, 1), special, tv(0, 1)), 0.0);
        EXPECT_EQ(JXTimeValueInterpolationFactor(tv(0, 1), tv(1, 1), special), 0.0);
    }
}

// Equal times must hash alike at every sign and magnitude, or equal times land in different
// buckets of hashed containers and of a time base's index.
TEST(TimeValue, HashAgreesWithEquality) {
    const struct {
        _JXTimeValue a, b;
    } equalPairs[] = {
        {tv(1, 1), tv(1000, 1000)},
        {tv(3, 2), tv(1500, 1000)},
        {tv(-1, 1), tv(-2, 2)},
        {tv(-3, 2), tv(-1500, 1000)},
        {tv(-7, 3), tv(-7000, 3000)},
        // Past about 71 minutes at scale 1000, 999 x count no longer fits 32 bits.
        {tv(4300, 1), tv(4300000, 1000)},
        {tv(-4300, 1), tv(-4300000, 1000)},
        {tv(int64_t(1) << 40, 1), tv((int64_t(1) << 40) * 1000, 1000)},
        {tv(k2p53 + 1, 1), tv((k2p53 + 1) * 1000, 1000)},
        {zero(), tv(0, 30)},
    };
    // The assertion first confirms that each pair is truly equal, so a hash mismatch reported next
    // cannot come from a wrong pair.
    for (const auto& p : equalPairs) {
        ASSERT_TRUE(JXT_EQ(p.a, p.b));
        EXPECT_EQ(JXTimeValueHash(p.a), JXTimeValueHash(p.b))
            << ::testing::PrintToString(p.a) << " and " << ::testing::PrintToString(p.b);
    }

    // These are fixed expected hashes: any change to the hash formula changes them. Zero forms
    // hash to 0, and undefined, negative infinity and positive infinity give 2, 3 and 4.
    const struct {
        _JXTimeValue a;
        uint32_t hash;
    } values[] = {
        {tv(1, 1), 1108},
        {tv(1000, 1000), 1108},
        {tv(3, 2), 1660},
        {tv(4300, 1), 4764920},
        {tv(-1, 1), uint32_t(-1110)},
        {zero(), 0},
        {tv(0, 1000), 0},
        {undef(), 2},
        {ninf(), 3},
        {pinf(), 4},
    };
    for (const auto& v : values)
        EXPECT_EQ(JXTimeValueHash(v.a), v.hash) << ::testing::PrintToString(v.a);
}

// A finite record whose scale is 0 or negative cannot come from an archive, but a caller can
// build one: no function may divide by it. It reads as undefined (zero when its count is 0).
TEST(TimeValue, NonPositiveScalesNeverDivide) {
    for (const _JXTimeValue bad :
         {tv(5, 0), tv(5, -3), tv(kMin, 0), tv(-1, std::numeric_limits<int32_t>::min())}) {
        const std::string which = ::testing::PrintToString(bad);
        EXPECT_RECORD(JXTimeValueAdd(tv(1, 1), bad), undef()) << which;
        EXPECT_RECORD(JXTimeValueAdd(bad, tv(1, 1)), undef()) << which;
        EXPECT_RECORD(JXTimeValueSubtract(tv(1, 1), bad), undef()) << which;
        EXPECT_RECORD(JXTimeValueRescale(bad, 1000), undef()) << which;
        EXPECT_RECORD(JXTimeValueNegate(bad), undef()) << which;
        EXPECT_EQ(JXTimeValueHash(bad), 2u) << which;
        EXPECT_EQ(JXTimeValueCompare(bad, tv(1, 1)), 2) << which;
        // A record with a bad scale compares equal to undefined and hashes like it (2), so it acts
        // as undefined in sets and lookups.
        EXPECT_EQ(JXTimeValueCompare(bad, undef()), 0) << which;
        EXPECT_TRUE(std::isnan(JXTimeValueGetSeconds(bad))) << which;
    }
    // The all-zero record (what a time with no archived keys holds) is zero.
    const _JXTimeValue allZero{};
    EXPECT_TRUE(JXT_EQ(allZero, zero()));
    EXPECT_EQ(JXTimeValueHash(allZero), 0u);
    EXPECT_EQ(JXTimeValueGetSeconds(allZero), 0.0);
    // Adding the all-zero record from either side returns the other operand's record unchanged.
    EXPECT_RECORD(JXTimeValueAdd(allZero, tv(5, 1)), tv(5, 1));
    EXPECT_RECORD(JXTimeValueAdd(tv(5, 1), allZero), tv(5, 1));
}

// The description shows seconds with six decimals and then count/scale. The zero kind shows 0/0
// because its record stores both as 0.
TEST(TimeValue, DescriptionAndPrint) {
    EXPECT_EQ(JXTimeValueDescription(tv(3, 2)), QStringLiteral("[1.500000 sec, (3/2)]"));
    EXPECT_EQ(JXTimeValueDescription(tv(-1, 4)), QStringLiteral("[-0.250000 sec, (-1/4)]"));
    EXPECT_EQ(JXTimeValueDescription(zero()), QStringLiteral("[0.000000 sec, (0/0)]"));
    EXPECT_EQ(JXTimeValueDescription(_JXTimeValue{}), QStringLiteral("[0.000000 sec, (0/0)]"));

    ::testing::internal::CaptureStdout();
    // Print writes the scale, count and special code, then the seconds with six decimals. Positive
    // infinity prints the largest float written out in full.
    JXTimeValuePrint(tv(1500, 1000));
    JXTimeValuePrint(pinf());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Time= (scale: 1000 val: 1500 special: 0), or 1.500000\n"
              "Time= (scale: 0 val: 0 special: 4), or 340282346638528859811704183484516925440.000000\n");
}

// The three fields use distinct byte values, so the expected hex fixes both the order of the
// fields and each field's byte order. The loop checks that negative counts, the 64- and 32-bit
// extremes, undefined and an unknown code all pass unchanged through the 16-byte form.
TEST(TimeValue, ArchiveFormIsLittleEndian) {
    const _JXTimeValue value{0x0102030405060708, 0x0A0B0C0D, 3};
    const QByteArray bytes = jx_timeValueArchiveBytes(value);
    EXPECT_EQ(bytes.toHex(), QByteArray("08070605040302010d0c0b0a03000000"));
    // JXTimeValueToArchive and JXTimeValueFromArchive are a second route through the same form and
    // must return the record unchanged.
    EXPECT_RECORD(JXTimeValueFromArchive(JXTimeValueToArchive(value)), value);
    for (const _JXTimeValue t :
         {tv(-1, 1), tv(kMin, 1), tv(kMax, std::numeric_limits<int32_t>::max()), undef(), code(99)})
        EXPECT_RECORD(jx_timeValueFromArchiveBytes(jx_timeValueArchiveBytes(t).constData(), 16), t);
}

} // namespace
