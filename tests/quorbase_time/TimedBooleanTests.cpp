// Timed booleans: setting values over ranges with the merge of equal neighbours, the set
// operations between timed booleans, their text form and archive.

#include "JXTime.h"
#include "JXTimedBoolean.h"
#include "NSCoder+QuorBase.h"

#include "TimeTestSupport.h"

#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace timetest;
using vorla::KeyedArchiver;
using vorla::KeyedUnarchiver;

namespace {

_JXTimeValue s(int64_t seconds) {
    return tv(seconds, 1);
}

// The ranges written compactly: "NO(-inf,1) YES[1,2) NO[2,+inf)" with whole seconds.
std::string layout(const JXTimedBoolean& tb) {
    const auto bound = [](const _JXTimeValue& t) -> std::string {
        if (t.special == JXTimeSpecialNegativeInfinity) return "-inf";
        if (t.special == JXTimeSpecialPositiveInfinity) return "+inf";
        if (t.special == JXTimeSpecialUndefined) return "undef";
        return QString::number(JXTimeValueGetSeconds(t)).toStdString();
    };
    std::string out;
    for (const JXTimedBoolean::Range& r : tb.ranges()) {
        if (!out.empty()) out += ' ';
        out += (r.value ? "YES[" : "NO[") + bound(r.start) + "," + bound(r.stop) + ")";
    }
    return out;
}

std::shared_ptr<JXTimedBoolean> yesOver(int64_t from, int64_t to) {
    auto tb = JXTimedBoolean::timedBooleanWithValue(false);
    tb->setValue(true, s(from), s(to));
    return tb;
}

// A default-constructed timed boolean holds one NO range over all time; setting a value inside it
// splits it into three ranges, and setting the surrounding value back merges them into one again.
TEST(TimedBoolean, SettingARangeSplitsAndMergesBack) {
    JXTimedBoolean tb;
    EXPECT_EQ(layout(tb), "NO[-inf,+inf)");
    tb.setValue(true, s(1), s(2));
    EXPECT_EQ(layout(tb), "NO[-inf,1) YES[1,2) NO[2,+inf)");
    // The stop is exclusive and the start inclusive, so time 2 reads NO and time 1 reads YES;
    // tv(3, 2) is 1.5 seconds and tv(999, 1000) is 0.999 seconds, which falls before the range.
    EXPECT_FALSE(tb.valueAtTime(s(2)));
    EXPECT_TRUE(tb.valueAtTime(s(1)));
    EXPECT_TRUE(tb.valueAtTime(tv(3, 2)));
    EXPECT_FALSE(tb.valueAtTime(tv(999, 1000)));
    // An undefined time reads NO.
    EXPECT_FALSE(tb.valueAtTime(undef()));
    tb.setValue(false, s(1), s(2));
    EXPECT_EQ(layout(tb), "NO[-inf,+inf)");

    // Every case of a range against an existing one, in a sequence.
    tb.setValue(true, s(2), s(6));  // strictly inside
    // After the previous line the layout would be NO[-inf,2) YES[2,6) NO[6,+inf); setting NO over
    // [4,8) cuts YES back to [2,4), and the NO parts fuse with the trailing NO, so only three
    // ranges remain.
    tb.setValue(false, s(4), s(8)); // starts inside, runs past the end
    EXPECT_EQ(layout(tb), "NO[-inf,2) YES[2,4) NO[4,+inf)");
    // YES[1,3) overlaps YES[2,4), so the two become a single YES[1,4) rather than two adjacent YES
    // ranges.
    tb.setValue(true, s(1), s(3)); // covers the start, ends inside
    EXPECT_EQ(layout(tb), "NO[-inf,1) YES[1,4) NO[4,+inf)");
    // Clearing [0,5) removes the only YES range, and the three NO ranges left behind merge into
    // one.
    tb.setValue(false, s(0), s(5)); // covers it
    EXPECT_EQ(layout(tb), "NO[-inf,+inf)");
    // setValueFrom covers from the given time up to +inf, and setValueTo below covers from -inf up
    // to the given time, excluding it.
    tb.setValueFrom(true, s(5));
    EXPECT_EQ(layout(tb), "NO[-inf,5) YES[5,+inf)");
    tb.setValueTo(true, s(-1));
    EXPECT_EQ(layout(tb), "YES[-inf,-1) NO[-1,5) YES[5,+inf)");
    tb.setValue(true);
    EXPECT_EQ(layout(tb), "YES[-inf,+inf)");
    // The nullptr entry is skipped; the second range is start 3 with duration 2, that is [3,5),
    // and each range is cleared separately against the all-YES layout.
    tb.setValueForTimeRanges(false, {JXTimeRange::timeRangeWithStart(s(1), s(2)), nullptr,
                                     JXTimeRange::timeRangeWithStartDuration(s(3), s(2))});
    EXPECT_EQ(layout(tb), "YES[-inf,1) NO[1,2) YES[2,3) NO[3,5) YES[5,+inf)");

    // Plus infinity lies outside the last range, whose end is exclusive.
    EXPECT_FALSE(tb.valueAtTime(pinf()));
    // Even an all-YES boolean reads NO at +inf, since +inf is the exclusive end of its only range,
    // while -inf is its inclusive start.
    EXPECT_FALSE(JXTimedBoolean(true).valueAtTime(pinf()));
    EXPECT_TRUE(JXTimedBoolean(true).valueAtTime(ninf()));
}

// A range that is empty, reversed or unordered changes nothing, and leaves no two neighbours
// with the same value behind.
TEST(TimedBoolean, EmptyAndUnorderedRangesChangeNothing) {
    // Each case is a from/to pair that is applied with both values, so that neither a stray split
    // nor an extra range equal to its neighbour can appear.
    const struct {
        const char* name;
        _JXTimeValue from, to;
    } cases[] = {
        {"empty", s(2), s(2)},
        {"empty at another scale", s(2), tv(2000, 1000)},
        {"reversed", s(3), s(1)},
        {"undefined start", undef(), s(2)},
        {"undefined stop", s(2), undef()},
    };
    // Each case starts from a fresh boolean with YES over [1,5), so one case cannot affect the
    // next.
    for (const auto& c : cases) {
        JXTimedBoolean tb;
        tb.setValue(true, s(1), s(5));
        tb.setValue(false, c.from, c.to);
        EXPECT_EQ(layout(tb), "NO[-inf,1) YES[1,5) NO[5,+inf)") << c.name;
        tb.setValue(true, c.from, c.to);
        EXPECT_EQ(layout(tb), "NO[-inf,1) YES[1,5) NO[5,+inf)") << c.name;
    }
}

TEST(TimedBoolean, UnionIntersectionAndDifference) {
    auto a = yesOver(1, 2);
    a->unionWith(yesOver(2, 3).get());
    EXPECT_EQ(layout(*a), "NO[-inf,1) YES[1,3) NO[3,+inf)");
    // timeRangesForValue returns one JXTimeRange per maximal run: one for YES [1,3), and two for
    // NO, one on each infinite side.
    const auto yesRanges = a->timeRangesForValue(true);
    ASSERT_EQ(yesRanges.size(), 1u);
    EXPECT_RECORD(yesRanges[0]->start(), s(1));
    EXPECT_RECORD(yesRanges[0]->end(), s(3));
    EXPECT_EQ(a->timeRangesForValue(false).size(), 2u);

    // Passing the receiver as its own argument leaves the layout unchanged.
    a->unionWith(a.get()); // with itself: unchanged
    EXPECT_EQ(layout(*a), "NO[-inf,1) YES[1,3) NO[3,+inf)");

    auto b = yesOver(1, 3);
    // Intersecting YES [1,3) with YES [2,4) keeps only the overlap [2,3); a disjoint second
    // intersection then leaves NO everywhere.
    b->intersectWith(yesOver(2, 4).get());
    EXPECT_EQ(layout(*b), "NO[-inf,2) YES[2,3) NO[3,+inf)");
    b->intersectWith(yesOver(5, 6).get());
    EXPECT_EQ(layout(*b), "NO[-inf,+inf)");

    const auto wide = yesOver(1, 4);
    // timeBooleanBySubtracting returns a new object, here with a hole at [2,3); subtracting an
    // object from itself gives NO everywhere.
    const auto holed = wide->timeBooleanBySubtracting(yesOver(2, 3).get());
    EXPECT_EQ(layout(*holed), "NO[-inf,1) YES[1,2) NO[2,3) YES[3,4) NO[4,+inf)");
    EXPECT_EQ(layout(*wide), "NO[-inf,1) YES[1,4) NO[4,+inf)"); // the receiver is unchanged
    EXPECT_EQ(layout(*wide->timeBooleanBySubtracting(wide.get())), "NO[-inf,+inf)");

    // orCombinationOf skips nullptr entries and does not need its inputs sorted; the three YES
    // ranges stay apart because gaps separate them.
    const auto any = JXTimedBoolean::orCombinationOf({yesOver(1, 2), nullptr, yesOver(5, 6), yesOver(3, 4)});
    EXPECT_EQ(layout(*any), "NO[-inf,1) YES[1,2) NO[2,3) YES[3,4) NO[4,5) YES[5,6) NO[6,+inf)");
    // [2,5) touches both [1,2) and [5,6), so the union fuses into a single YES[1,6).
    const auto bridged = JXTimedBoolean::orCombinationOf({yesOver(1, 2), yesOver(5, 6), yesOver(2, 5)});
    EXPECT_EQ(layout(*bridged), "NO[-inf,1) YES[1,6) NO[6,+inf)");
    // The common part of [1,4), [2,5) and [0,3) is [2,3).
    const auto all = JXTimedBoolean::andCombinationOf({yesOver(1, 4), yesOver(2, 5), yesOver(0, 3)});
    EXPECT_EQ(layout(*all), "NO[-inf,2) YES[2,3) NO[3,+inf)");
    // Over an empty list, the AND combination gives YES everywhere and the OR combination gives NO
    // everywhere.
    EXPECT_EQ(layout(*JXTimedBoolean::andCombinationOf({})), "YES[-inf,+inf)");
    EXPECT_EQ(layout(*JXTimedBoolean::orCombinationOf({})), "NO[-inf,+inf)");
}

TEST(TimedBoolean, NullArgumentsRaise) {
    JXTimedBoolean tb;
    // Each null argument must raise an InvalidArgumentException whose reason text matches exactly.
    const struct {
        const char* reason;
        std::function<void()> call;
    } cases[] = {
        {"another == nil", [&] { tb.unionWith(nullptr); }},
        {"another == nil", [&] { tb.intersectWith(nullptr); }},
        {"tb==nil", [&] { tb.timeBooleanBySubtracting(nullptr); }},
    };
    for (const auto& c : cases) {
        const vorla::Exception e = raised(c.call);
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), QString::fromLatin1(c.reason));
    }
}

TEST(TimedBoolean, CopyAndDescription) {
    const auto original = yesOver(1, 2);
    // The copy is independent of the original: making it all YES leaves the original's ranges as
    // they were.
    const auto copy = original->copy();
    copy->setValue(true);
    EXPECT_EQ(layout(*original), "NO[-inf,1) YES[1,2) NO[2,+inf)");
    EXPECT_EQ(layout(*copy), "YES[-inf,+inf)");

    // description prints the class label and the receiver's address in lowercase hex, then each
    // range with closed brackets and six decimals per time; capture 1 is compared against the
    // pointer itself.
    const QString text = original->description();
    const QRegularExpression form(QStringLiteral("^JXTimedBool 0x([0-9a-f]+): (.*)$"));
    const QRegularExpressionMatch m = form.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(m.captured(1).toULongLong(nullptr, 16), quintptr(original.get()));
    EXPECT_EQ(m.captured(2),
              QStringLiteral("NO [-Inf, 1.000000s], YES [1.000000s, 2.000000s], NO [2.000000s, +Inf]"));
}

TEST(TimedBoolean, ArchiveRoundTrip) {
    auto tb = yesOver(1, 2);
    // The added range [2.5, 3.5) uses timescale 2, so the round trip must keep non-integer times
    // and their scales, which EXPECT_RECORD compares field by field.
    tb->setValue(true, tv(5, 2), tv(7, 2));
    const auto back = roundTrip(tb);
    ASSERT_TRUE(back);
    EXPECT_EQ(layout(*back), layout(*tb));
    ASSERT_EQ(back->ranges().size(), tb->ranges().size());
    for (size_t i = 0; i < tb->ranges().size(); ++i) {
        EXPECT_RECORD(back->ranges()[i].start, tb->ranges()[i].start);
        EXPECT_RECORD(back->ranges()[i].stop, tb->ranges()[i].stop);
    }
    EXPECT_TRUE(back->valueAtTime(tv(3, 1)));

    // Decoding appends the archived ranges as they are, without merging.
    const QByteArray unmerged = craftedArchive(QStringLiteral("JXTimedBoolean"), [](KeyedArchiver& a) {
        QVariantList ranges;
        for (const auto& [from, to] : {std::pair{ninf(), s(1)}, std::pair{s(1), pinf()}}) {
            QVariantMap entry;
            entry.insert(QStringLiteral("start"), vorla::archivableValue(JXTime::timeWithTimeValue(from)));
            entry.insert(QStringLiteral("stop"), vorla::archivableValue(JXTime::timeWithTimeValue(to)));
            entry.insert(QStringLiteral("value"), true);
            ranges.append(entry);
        }
        a.encodeValue(ranges, QStringLiteral("JXTimedBoolean_ranges"));
    });
    const auto read = std::dynamic_pointer_cast<JXTimedBoolean>(KeyedUnarchiver::unarchivedObject(
        unmerged, {QStringLiteral("JXTimedBoolean"), QStringLiteral("JXTime")}));
    ASSERT_TRUE(read);
    EXPECT_EQ(layout(*read), "YES[-inf,1) YES[1,+inf)");

    // No ranges at all: an empty list, which a later setValue fills.
    const auto none = std::dynamic_pointer_cast<JXTimedBoolean>(KeyedUnarchiver::unarchivedObject(
        craftedArchive(QStringLiteral("JXTimedBoolean"), [](KeyedArchiver&) {}),
        {QStringLiteral("JXTimedBoolean")}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->ranges().empty());
    EXPECT_FALSE(none->valueAtTime(s(0)));
    none->setValue(true, s(1), s(2));
    EXPECT_EQ(layout(*none), "YES[1,2)");
}

TEST(TimedBoolean, MalformedArchivesAreRefused) {
    // The entry helper leaves out any key whose QVariant is invalid, so a case can drop exactly
    // one field.
    const auto entry = [](QVariant start, QVariant stop, QVariant value) {
        QVariantMap map;
        if (start.isValid()) map.insert(QStringLiteral("start"), start);
        if (stop.isValid()) map.insert(QStringLiteral("stop"), stop);
        if (value.isValid()) map.insert(QStringLiteral("value"), value);
        return QVariant(map);
    };
    const QVariant time = vorla::archivableValue(JXTime::timeWithSeconds(1.0f));
    const struct {
        const char* name;
        QVariant ranges;
    } cases[] = {
        {"not an array", QVariant(QStringLiteral("ranges"))},
        {"an entry that is not a dictionary", QVariant(QVariantList{QVariant(qint64(3))})},
        {"no value", QVariant(QVariantList{entry(time, time, QVariant())})},
        {"a value that is not a boolean", QVariant(QVariantList{entry(time, time, QVariant(qint64(1)))})},
        {"no stop", QVariant(QVariantList{entry(time, QVariant(), QVariant(true))})},
        {"a start that is not a time", QVariant(QVariantList{entry(QVariant(1.0), time, QVariant(true))})},
    };
    // Every malformed layout, from a non-list value down to a start that is not a time, must raise
    // an InvalidUnarchiveOperationException.
    for (const auto& c : cases) {
        const QByteArray data = craftedArchive(QStringLiteral("JXTimedBoolean"), [&](KeyedArchiver& a) {
            a.encodeValue(c.ranges, QStringLiteral("JXTimedBoolean_ranges"));
        });
        const vorla::Exception e = raised([&] {
            KeyedUnarchiver::unarchivedObject(data,
                                              {QStringLiteral("JXTimedBoolean"), QStringLiteral("JXTime")});
        });
        EXPECT_EQ(e.name(), vorla::InvalidUnarchiveOperationException) << c.name;
    }
}

} // namespace
