// Time bases: periodic and explicit quantisation with bounds, stepping, membership, the
// explicit list and its index, equality, archiving, and what malformed archives and unusable
// periods do.

#include "JXTimebase.h"
#include "NSCoder+QuorBase.h"

#include "TimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace timetest;
using vorla::KeyedArchiver;
using vorla::KeyedUnarchiver;

namespace {

// The largest count, used for periods whose next multiple no longer fits 64 bits.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The explicit time base of 0, 1 and 3 seconds.
std::shared_ptr<JXTimebase> zeroOneThree(int32_t scale = 1) {
    // At scale 1000 the list is 0/1000, 1000/1000 and 3000/1000, which are equal times with
    // different records, for the equality test.
    auto base = JXTimebase::emptyTimebase();
    for (int64_t s : {0, 1, 3})
        base->appendTime(tv(s * scale, scale));
    return base;
}

// The expected nearest, at-or-below and at-or-above answers for one input.
struct Quantised {
    _JXTimeValue nearest, lower, upper;
};

// Quantises t through the time methods and its seconds through the seconds methods; both must
// agree.
void expectQuantised(const JXTimebase& base, const _JXTimeValue& t, const Quantised& expected) {
    const std::string which = ::testing::PrintToString(t);
    // Special inputs turn into NaN or plus or minus the largest float here, so the seconds methods
    // see those instead of the record's kind.
    const double s = JXTimeValueGetSeconds(t);
    EXPECT_RECORD(base.timeNearestToTime(t), expected.nearest) << which;
    EXPECT_RECORD(base.timeLowerThanOrEqualToTime(t), expected.lower) << which;
    EXPECT_RECORD(base.timeGreaterThanOrEqualToTime(t), expected.upper) << which;
    EXPECT_RECORD(base.timeNearestToSeconds(s), expected.nearest) << which;
    EXPECT_RECORD(base.timeLowerThanOrEqualToSeconds(s), expected.lower) << which;
    EXPECT_RECORD(base.timeGreaterThanOrEqualToSeconds(s), expected.upper) << which;
}

// An unbounded periodic base snaps to multiples of the period counted from zero, at the period's
// scale. 0.26 s gives 3/10 nearest, 2/10 below and 3/10 above. Negative times mirror this, and
// zero becomes 0/10.
TEST(Timebase, PeriodicQuantisationCountsFromZero) {
    const JXTimebase tenths(tv(1, 10));
    EXPECT_FALSE(tenths.hasBeginning());
    EXPECT_FALSE(tenths.hasEnd());
    EXPECT_EQ(tenths.type(), uint32_t(JXTimebaseTypePeriodic));
    const struct {
        _JXTimeValue t;
        Quantised q;
    } cases[] = {
        {tv(26, 100), {tv(3, 10), tv(2, 10), tv(3, 10)}},
        {tv(-26, 100), {tv(-3, 10), tv(-3, 10), tv(-2, 10)}},
        // Halves round away from zero.
        {tv(1, 4), {tv(3, 10), tv(2, 10), tv(3, 10)}},
        {tv(-1, 4), {tv(-3, 10), tv(-3, 10), tv(-2, 10)}},
        {tv(2, 10), {tv(2, 10), tv(2, 10), tv(2, 10)}},
        {zero(), {tv(0, 10), tv(0, 10), tv(0, 10)}},
    };
    for (const auto& c : cases)
        expectQuantised(tenths, c.t, c.q);

    // The grid does not start at the beginning: period 1 s from 0.5 s still holds whole seconds.
    const JXTimebase offset(tv(1, 1), tv(1, 2), pinf());
    // 1.7 s rounds to 2 s, not to 1.5 s as a grid counted from 0.5 s would give.
    EXPECT_RECORD(offset.timeNearestToTime(tv(17, 10)), tv(2, 1));
}

// An input at or beyond a bound returns that bound's own record (0/1 or 1/1), not the period's
// scale, and so do the infinities. Inside the bounds, quantising works as on the unbounded base:
// 0.55 s gives 6/10 nearest, 5/10 below and 6/10 above.
TEST(Timebase, BoundsComeFirst) {
    const JXTimebase bounded(tv(1, 10), tv(0, 1), tv(1, 1));
    EXPECT_TRUE(bounded.hasBeginning());
    EXPECT_TRUE(bounded.hasEnd());
    expectQuantised(bounded, tv(5, 1), {tv(1, 1), tv(1, 1), tv(1, 1)});
    expectQuantised(bounded, tv(-1, 1), {tv(0, 1), tv(0, 1), tv(0, 1)});
    expectQuantised(bounded, tv(0, 1), {tv(0, 1), tv(0, 1), tv(0, 1)});
    expectQuantised(bounded, tv(1, 1), {tv(1, 1), tv(1, 1), tv(1, 1)});
    expectQuantised(bounded, tv(55, 100), {tv(6, 10), tv(5, 10), tv(6, 10)});
    EXPECT_RECORD(bounded.timeNearestToTime(pinf()), tv(1, 1));
    EXPECT_RECORD(bounded.timeNearestToTime(ninf()), tv(0, 1));
}

// Answers are the listed records themselves. Between 1 s and 3 s, lower gives 1/1 and upper 3/1,
// and nearest picks the closer one, so 0.4 s goes to 0 and 2.5 s to 3. Inputs at other scales,
// such as 2000/1000, give the same answers.
TEST(Timebase, ExplicitQuantisationWalksTheList) {
    const auto base = zeroOneThree();
    EXPECT_EQ(base->type(), uint32_t(JXTimebaseTypeExplicit));
    // 2 s lies midway between 1 s and 3 s: the nearest of a tie is the later time.
    expectQuantised(*base, tv(2, 1), {tv(3, 1), tv(1, 1), tv(3, 1)});
    expectQuantised(*base, tv(2000, 1000), {tv(3, 1), tv(1, 1), tv(3, 1)});
    expectQuantised(*base, tv(1, 2), {tv(1, 1), tv(0, 1), tv(1, 1)});
    expectQuantised(*base, tv(2, 5), {tv(0, 1), tv(0, 1), tv(1, 1)});
    expectQuantised(*base, tv(1, 1), {tv(1, 1), tv(1, 1), tv(1, 1)});
    expectQuantised(*base, tv(5, 2), {tv(3, 1), tv(1, 1), tv(3, 1)});
    // Outside the list the bounds (its first and last times) answer.
    expectQuantised(*base, tv(5, 1), {tv(3, 1), tv(3, 1), tv(3, 1)});
    expectQuantised(*base, tv(-1, 1), {tv(0, 1), tv(0, 1), tv(0, 1)});

    // Appending sets the bounds and the period: the span over the number of times.
    EXPECT_RECORD(base->beginning(), tv(0, 1));
    EXPECT_RECORD(base->end(), tv(3, 1));
    // (3 s − 0 s) over 3 times gives a period of 1/1.
    EXPECT_RECORD(base->period(), tv(1, 1));
    EXPECT_TRUE(base->hasBeginning());
    EXPECT_TRUE(base->hasEnd());

    // An empty list answers its beginning.
    const auto empty = JXTimebase::emptyTimebase();
    // With no times, the base has no bounds and every quantising answer is the zero kind.
    EXPECT_FALSE(empty->hasBeginning());
    EXPECT_FALSE(empty->hasEnd());
    EXPECT_RECORD(empty->timeNearestToTime(tv(4, 1)), zero());
    EXPECT_RECORD(empty->timeGreaterThanOrEqualToSeconds(-4.0), zero());
}

// An append must be strictly later than the last time. 3 s (also as 3000/1000), 2 s and negative
// infinity each raise InvalidArgument, with the failed condition's text as the reason, and the
// count stays 3. A later time, 7/2, is taken and becomes the end.
TEST(Timebase, AppendRefusesTimesNotAfterTheLast) {
    const auto base = zeroOneThree();
    for (const _JXTimeValue t : {tv(3, 1), tv(2, 1), tv(3000, 1000), ninf()}) {
        const vorla::Exception e = raised([&] { base->appendTime(t); });
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException) << ::testing::PrintToString(t);
        EXPECT_EQ(e.reason(), QStringLiteral("JXT_LTE(tv, vars->times.back())"));
    }
    EXPECT_EQ(base->timeCount(), 3);
    base->appendTime(tv(7, 2));
    EXPECT_EQ(base->timeCount(), 4);
    EXPECT_RECORD(base->end(), tv(7, 2));
}

// getTimes and timeAtIndex return the stored records. indexOfTime matches by equal time rather
// than by fields, and returns NotFound, the largest qint64, for an absent time. Indices outside
// 0..count−1, NotFound included, raise with an empty reason. A periodic base reports count 0 and
// raises for both getTimes and timeAtIndex.
TEST(Timebase, ExplicitListAndIndex) {
    const auto base = zeroOneThree();
    EXPECT_EQ(base->timeCount(), 3);
    const std::vector<_JXTimeValue> times = base->getTimes();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_RECORD(times[2], tv(3, 1));
    EXPECT_RECORD(base->timeAtIndex(1), tv(1, 1));
    // The index finds equal times at other scales.
    EXPECT_EQ(base->indexOfTime(tv(3000, 1000)), 2);
    EXPECT_EQ(base->indexOfTime(zero()), 0);
    EXPECT_EQ(base->indexOfTime(tv(2, 1)), JXTimebase::NotFound);
    EXPECT_EQ(JXTimebase::NotFound, std::numeric_limits<qint64>::max());

    for (qint64 index : {qint64(3), qint64(-1), JXTimebase::NotFound}) {
        const vorla::Exception e = raised([&] { base->timeAtIndex(index); });
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException) << index;
        EXPECT_TRUE(e.reason().isEmpty()) << index;
    }
    const JXTimebase periodic(tv(1, 10));
    EXPECT_EQ(periodic.timeCount(), 0);
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { periodic.getTimes(); }, [&] { periodic.timeAtIndex(0); }}) {
        const vorla::Exception e = raised(call);
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_TRUE(e.reason().isEmpty());
    }
}

// On an explicit base, stepping works only from a listed time, found by equality (3000/1000 finds
// 3 s). From the first or last time, or from an unlisted one, it answers false. A failed
// getTimeBefore leaves the zero kind in out.
TEST(Timebase, Stepping) {
    _JXTimeValue out = tv(9, 9);
    const auto base = zeroOneThree();
    EXPECT_TRUE(base->getTimeAfter(out, tv(1, 1)));
    EXPECT_RECORD(out, tv(3, 1));
    EXPECT_TRUE(base->getTimeBefore(out, tv(3000, 1000)));
    EXPECT_RECORD(out, tv(1, 1));
    out = tv(9, 9);
    EXPECT_FALSE(base->getTimeBefore(out, tv(0, 1)));
    EXPECT_RECORD(out, zero());
    EXPECT_FALSE(base->getTimeAfter(out, tv(3, 1)));
    EXPECT_FALSE(base->getTimeAfter(out, tv(2, 1))); // not a listed time

    // With beginning zero and no end, there is no step before zero. Steps move by one period in
    // the period's scale: 0 → 1/10 and 5/10 → 4/10. Infinite or undefined inputs never step.
    const JXTimebase fromZero(tv(1, 10), zero(), pinf());
    EXPECT_TRUE(fromZero.hasBeginning());
    EXPECT_FALSE(fromZero.hasEnd());
    EXPECT_FALSE(fromZero.getTimeBefore(out, zero()));
    EXPECT_TRUE(fromZero.getTimeAfter(out, zero()));
    EXPECT_RECORD(out, tv(1, 10));
    EXPECT_TRUE(fromZero.getTimeBefore(out, tv(5, 10)));
    EXPECT_RECORD(out, tv(4, 10));
    for (const _JXTimeValue t : {pinf(), ninf(), undef()})
        EXPECT_FALSE(fromZero.getTimeAfter(out, t)) << ::testing::PrintToString(t);

    // A step may land on the end (9/10 → 10/10) but never move past it.
    const JXTimebase toOne(tv(1, 10), zero(), tv(1, 1));
    EXPECT_TRUE(toOne.getTimeAfter(out, tv(9, 10)));
    EXPECT_RECORD(out, tv(10, 10));
    EXPECT_FALSE(toOne.getTimeAfter(out, tv(10, 10)));

    // A step past the largest count answers no instead of wrapping.
    const JXTimebase huge(tv(kMax / 2 + 1, 1));
    // kMax/2 + 1 is 2^62, and twice that is 2^63, one past kMax.
    EXPECT_FALSE(huge.getTimeAfter(out, tv(kMax / 2 + 1, 1)));

    // getDuration gives the gap to the next time: 2/1 from 1 s to 3 s on the list, and the period
    // on the grid. From the last listed time it answers false and sets zero.
    _JXTimeValue duration = tv(9, 9);
    EXPECT_TRUE(base->getDuration(duration, tv(1, 1)));
    EXPECT_RECORD(duration, tv(2, 1));
    EXPECT_TRUE(fromZero.getDuration(duration, tv(5, 10)));
    EXPECT_RECORD(duration, tv(1, 10));
    EXPECT_FALSE(base->getDuration(duration, tv(3, 1)));
    EXPECT_RECORD(duration, zero());
}

TEST(Timebase, TimesAround) {
    const JXTimebase bounded(tv(1, 10), tv(0, 1), tv(1, 1));
    _JXTimeValue before, after;
    double alpha = -1;
    EXPECT_TRUE(bounded.getTimesAround(tv(26, 100), before, after, alpha));
    EXPECT_RECORD(before, tv(2, 10));
    EXPECT_RECORD(after, tv(3, 10));
    EXPECT_NEAR(alpha, 0.6, 1e-12);
    EXPECT_TRUE(bounded.getTimesAround(tv(2, 10), before, after, alpha));
    EXPECT_RECORD(before, tv(2, 10));
    EXPECT_RECORD(after, tv(2, 10));
    EXPECT_EQ(alpha, 0.0);
    alpha = -1;
    EXPECT_FALSE(bounded.getTimesAround(tv(-1, 1), before, after, alpha));
    EXPECT_RECORD(before, tv(0, 1));
    EXPECT_RECORD(after, tv(0, 1));
    EXPECT_EQ(alpha, 0.0);
    EXPECT_FALSE(bounded.getTimesAround(tv(5, 1), before, after, alpha));
    EXPECT_RECORD(before, tv(1, 1));
    EXPECT_RECORD(after, tv(1, 1));

    const auto base = zeroOneThree();
    EXPECT_TRUE(base->getTimesAround(tv(3, 2), before, after, alpha));
    EXPECT_RECORD(before, tv(1, 1));
    EXPECT_RECORD(after, tv(3, 1));
    // (1.5 − 1)/(3 − 1) gives 0.25.
    EXPECT_DOUBLE_EQ(alpha, 0.25);
}

// 2/10 is a member but 20/100, the same time at another scale, is not. Zero at any scale is a
// member, while the infinities and undefined are not.
TEST(Timebase, Membership) {
    const JXTimebase tenths(tv(1, 10), zero(), pinf());
    const struct {
        _JXTimeValue t;
        bool in;
    } cases[] = {
        {tv(2, 10), true},  {tv(20, 100), false}, {tv(-3, 10), true}, {zero(), true},
        {tv(0, 100), true}, {pinf(), false},      {undef(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tenths.isInTimebase(c.t), c.in) << ::testing::PrintToString(c.t);

    // Membership counts from the beginning (unlike quantisation, which counts from zero).
    const JXTimebase fromOneTenth(tv(2, 10), tv(1, 10), pinf());
    // Counted from 1/10 with period 2/10, the members are 1/10, 3/10 and so on, so 2/10 is not
    // one.
    EXPECT_TRUE(fromOneTenth.isInTimebase(tv(3, 10)));
    EXPECT_FALSE(fromOneTenth.isInTimebase(tv(2, 10)));

    const auto base = zeroOneThree();
    // Explicit membership uses time equality, so 3000/1000 and the zero kind match the listed 3/1
    // and 0/1.
    EXPECT_TRUE(base->isInTimebase(tv(3000, 1000)));
    EXPECT_TRUE(base->isInTimebase(zero()));
    EXPECT_FALSE(base->isInTimebase(tv(2, 1)));
}

// Every input, undefined, infinite and NaN seconds included, quantises to a time equal to zero
// (checked by equality, not by fields). There are no steps, and only times equal to zero are
// members.
TEST(Timebase, ZeroTimebaseAnswersZero) {
    const auto base = JXTimebase::zeroTimebase();
    EXPECT_TRUE(base->isZeroTimebase());
    EXPECT_FALSE(JXTimebase(tv(1, 10)).isZeroTimebase());
    for (const _JXTimeValue t : {tv(5, 1), tv(-5, 1), zero(), undef(), pinf()}) {
        EXPECT_TRUE(JXT_EQ(base->timeNearestToTime(t), zero())) << ::testing::PrintToString(t);
        EXPECT_TRUE(JXT_EQ(base->timeLowerThanOrEqualToTime(t), zero())) << ::testing::PrintToString(t);
        EXPECT_TRUE(JXT_EQ(base->timeGreaterThanOrEqualToTime(t), zero())) << ::testing::PrintToString(t);
    }
    EXPECT_TRUE(JXT_EQ(base->timeNearestToSeconds(NAN), zero()));
    _JXTimeValue out;
    EXPECT_FALSE(base->getTimeAfter(out, zero()));
    EXPECT_FALSE(base->getTimeBefore(out, zero()));
    EXPECT_TRUE(base->isInTimebase(zero()));
    EXPECT_TRUE(base->isInTimebase(tv(0, 7)));
    EXPECT_FALSE(base->isInTimebase(tv(1, 1)));
}

// Periods that cannot divide, times that cannot be rounded and counts beyond 64 bits give the
// bound, zero, an infinity or undefined, never a division by zero or an out-of-range cast.
TEST(Timebase, UnusablePeriodsAndExtremeTimes) {
    // A zero, negative or undefined period, or one with scale 0, gives the zero kind from
    // quantising, takes no step and has no members, not even zero.
    for (const _JXTimeValue period : {tv(0, 10), tv(-1, 10), tv(1, 0), undef()}) {
        const JXTimebase base(period);
        const std::string which = ::testing::PrintToString(period);
        EXPECT_RECORD(base.timeNearestToTime(tv(5, 1)), zero()) << which;
        EXPECT_RECORD(base.timeLowerThanOrEqualToSeconds(2.5), zero()) << which;
        _JXTimeValue out;
        EXPECT_FALSE(base.getTimeAfter(out, tv(0, 10))) << which;
        EXPECT_FALSE(base.isInTimebase(tv(0, 10))) << which;
    }

    // An unbounded grid passes special inputs through unchanged. Seconds too large to count become
    // positive infinity, and NaN seconds become undefined.
    const JXTimebase tenths(tv(1, 10));
    EXPECT_RECORD(tenths.timeNearestToTime(pinf()), pinf());
    EXPECT_RECORD(tenths.timeNearestToTime(ninf()), ninf());
    EXPECT_RECORD(tenths.timeNearestToTime(undef()), undef());
    EXPECT_RECORD(tenths.timeNearestToSeconds(1e300), pinf());
    EXPECT_RECORD(tenths.timeLowerThanOrEqualToSeconds(NAN), undef());

    // With period kMax/1, 1e19 s lies just above kMax s (about 9.22e18). Nearest rounds down to
    // kMax, but the multiple at or above does not fit and becomes positive infinity, and -1e19 at
    // or below gives negative infinity.
    const JXTimebase largest(tv(kMax, 1));
    EXPECT_RECORD(largest.timeNearestToSeconds(1e19), tv(kMax, 1));
    EXPECT_RECORD(largest.timeGreaterThanOrEqualToSeconds(1e19), pinf());
    EXPECT_RECORD(largest.timeLowerThanOrEqualToSeconds(-1e19), ninf());
}

// The list comparison is by time, not by record: 0, 1 and 3 s at scales 1 and 1000 match, while a
// longer list, a differing time or null does not.
TEST(Timebase, Equality) {
    const auto base = zeroOneThree();
    EXPECT_TRUE(base->areTimesEqualWith(zeroOneThree(1000).get()));
    EXPECT_TRUE(base->areTimesEqualWith(base.get()));
    auto longer = zeroOneThree();
    longer->appendTime(tv(4, 1));
    EXPECT_FALSE(base->areTimesEqualWith(longer.get()));
    auto other = JXTimebase::emptyTimebase();
    for (int64_t s : {0, 2, 3})
        other->appendTime(tv(s, 1));
    EXPECT_FALSE(base->areTimesEqualWith(other.get()));
    EXPECT_FALSE(base->areTimesEqualWith(nullptr));

    // Periodic bases match when their periods and bounds are equal times, so 1/10 matches 10/100.
    // An unbounded base differs from one with a zero beginning, and a periodic base never matches
    // an explicit one.
    const JXTimebase tenths(tv(1, 10));
    EXPECT_TRUE(tenths.areTimesEqualWith(JXTimebase::timebaseWithPeriod(tv(10, 100)).get()));
    EXPECT_FALSE(tenths.areTimesEqualWith(JXTimebase::timebaseWithPeriod(tv(2, 10)).get()));
    EXPECT_FALSE(tenths.areTimesEqualWith(JXTimebase::timebaseWithPeriod(tv(1, 10), zero(), pinf()).get()));
    EXPECT_FALSE(tenths.areTimesEqualWith(base.get()));
    // Bounds compare as times too: 0/1 with the zero kind, and 1/1 with 1000/1000.
    EXPECT_TRUE(
        JXTimebase(tv(1, 10), tv(0, 1), tv(1, 1))
            .areTimesEqualWith(JXTimebase::timebaseWithPeriod(tv(1, 10), zero(), tv(1000, 1000)).get()));
}

// Archiving keeps the name, type, times and period, and quantising still works after reading. A
// base that was never named reads back with a null name. The zero and empty bases keep their kind.
TEST(Timebase, ArchiveRoundTrip) {
    const auto base = zeroOneThree();
    base->setName(QStringLiteral("frames"));
    const auto back = roundTrip(base);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), QStringLiteral("frames"));
    EXPECT_EQ(back->type(), uint32_t(JXTimebaseTypeExplicit));
    EXPECT_TRUE(back->areTimesEqualWith(base.get()));
    EXPECT_RECORD(back->period(), tv(1, 1));
    EXPECT_EQ(back->indexOfTime(tv(1000, 1000)), 1); // the index is rebuilt
    EXPECT_RECORD(back->timeNearestToTime(tv(2, 1)), tv(3, 1));

    const auto bounded = JXTimebase::timebaseWithPeriod(tv(1, 10), tv(0, 1), tv(1, 1));
    const auto boundedBack = roundTrip(bounded);
    ASSERT_TRUE(boundedBack);
    EXPECT_TRUE(boundedBack->name().isNull());
    EXPECT_TRUE(boundedBack->areTimesEqualWith(bounded.get()));
    EXPECT_RECORD(boundedBack->timeNearestToSeconds(5.0), tv(1, 1));

    EXPECT_TRUE(roundTrip(JXTimebase::zeroTimebase())->isZeroTimebase());
    const auto emptyBack = roundTrip(JXTimebase::emptyTimebase());
    EXPECT_EQ(emptyBack->timeCount(), 0);
    EXPECT_EQ(emptyBack->type(), uint32_t(JXTimebaseTypeExplicit));
}

// Writes an explicit time base's keys with the given count and times bytes.
std::function<void(KeyedArchiver&)> explicitBase(qint64 count, const QByteArray& times,
                                                 bool withPeriod = true) {
    // Writes every key the good archive below needs. Only the count, the times bytes and whether
    // the period key is present vary between cases.
    return [=](KeyedArchiver& a) {
        a.encodeBool(true, QStringLiteral("JXTimebase_hasBeginning"));
        a.encodeBool(true, QStringLiteral("JXTimebase_hasEnd"));
        a.encodeInt32(JXTimebaseTypeExplicit, QStringLiteral("JXTimebase_type"));
        jx_encodeTimeValue(a, tv(0, 1), QStringLiteral("JXTimebase_beginning"));
        jx_encodeTimeValue(a, tv(3, 1), QStringLiteral("JXTimebase_end"));
        if (withPeriod) jx_encodeTimeValue(a, tv(1, 1), QStringLiteral("JXTimebase_period"));
        a.encodeInt64(count, QStringLiteral("JXTimebase_timeCount"));
        if (!times.isNull()) a.encodeBytes(times, QStringLiteral("JXTimebase_times"));
    };
}

TEST(Timebase, MalformedArchivesAreRefused) {
    // Three 16-byte records, 48 bytes in all: the well-formed times for count 3.
    const QByteArray three = jx_timeValueArchiveBytes(tv(0, 1)) + jx_timeValueArchiveBytes(tv(1, 1)) +
                             jx_timeValueArchiveBytes(tv(3, 1));
    const auto decode = [](const QByteArray& data) {
        return KeyedUnarchiver::unarchivedObject(data, {QStringLiteral("JXTimebase")});
    };
    // The well-formed archive reads.
    const auto good = std::dynamic_pointer_cast<JXTimebase>(
        decode(craftedArchive(QStringLiteral("JXTimebase"), explicitBase(3, three))));
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->areTimesEqualWith(zeroOneThree().get()));

    // The byte length must equal count × 16, so 47 bytes for 3, 48 for 2 and none for 1 all fail.
    // 2^60 × 16 is 2^64, which wraps to 0 in 64 bits, and the largest qint64 also overflows. Each
    // case raises InternalInconsistency with the failed condition as the reason.
    const struct {
        const char* name;
        qint64 count;
        QByteArray times;
    } lengthCases[] = {
        {"one byte short", 3, three.left(47)},
        {"one record too many", 2, three},
        {"a count that wraps when multiplied", qint64(1) << 60, three.left(16)},
        {"the largest count", std::numeric_limits<qint64>::max(), three},
        {"no times", 1, QByteArray()},
    };
    for (const auto& c : lengthCases) {
        const QByteArray data = craftedArchive(QStringLiteral("JXTimebase"), explicitBase(c.count, c.times));
        const vorla::Exception e = raised([&] { decode(data); });
        EXPECT_EQ(e.name(), vorla::InternalInconsistencyException) << c.name;
        EXPECT_EQ(e.reason(), QStringLiteral("l != c * sizeof(struct _JXSwappedTimeValue)")) << c.name;
    }

    // A listed record with scale 0, and an archive without the period key, both raise the
    // time-value mismatch exception.
    const QByteArray scaleZero =
        craftedArchive(QStringLiteral("JXTimebase"),
                       explicitBase(1, jx_timeValueArchiveBytes(_JXTimeValue{5, 0, JXTimeSpecialNone})));
    EXPECT_EQ(raised([&] { decode(scaleZero); }).name(), JXTimeValueEncodingMismatchException);
    const QByteArray noPeriod = craftedArchive(QStringLiteral("JXTimebase"), explicitBase(3, three, false));
    EXPECT_EQ(raised([&] { decode(noPeriod); }).name(), JXTimeValueEncodingMismatchException);

    // A negative count reads as no times.
    const auto negative = std::dynamic_pointer_cast<JXTimebase>(
        decode(craftedArchive(QStringLiteral("JXTimebase"), explicitBase(-5, three))));
    // The length check does not refuse count -5 with 48 bytes, and the result holds no times.
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->timeCount(), 0);
}

} // namespace
