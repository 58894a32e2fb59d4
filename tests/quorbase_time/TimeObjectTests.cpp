// JXTime and the keyed-coder methods for time values: construction at scale 1000, equality and
// hashing across scales, descriptions, archive round trips, the older archive keys, and refusal
// of malformed archived values.

#include "JXTime.h"
#include "JXTimeRange.h"
#include "NSCoder+QuorBase.h"

#include "TimeTestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

using namespace timetest;
using vorla::KeyedArchiver;
using vorla::KeyedUnarchiver;

namespace {

// Reads an archive back as a JXTime and accepts only the class name "JXTime". The dynamic cast
// gives null when the decoded object is of another type, which is why callers assert on the
// pointer before they use it.
std::shared_ptr<JXTime> decodeTime(const QByteArray& data) {
    return std::dynamic_pointer_cast<JXTime>(
        KeyedUnarchiver::unarchivedObject(data, {QStringLiteral("JXTime")}));
}

// Float seconds are stored at scale 1000 and truncated toward zero, so -2.0009f gives -2000 rather
// than -2001. The default constructor gives a finite 0 at scale 1000, while zeroTime gives the
// zero kind, and the field-by-field check tells the two apart.
TEST(Time, FloatSecondsAreWholeMillisecondsTruncated) {
    // The float nearest 0.7 lies just below it.
    EXPECT_RECORD(JXTime::timeWithSeconds(0.7f)->timeValue(), tv(699, 1000));
    EXPECT_RECORD(JXTime::timeWithReal(1.5f)->timeValue(), tv(1500, 1000));
    EXPECT_RECORD(JXTime(-2.0009f).timeValue(), tv(-2000, 1000));
    EXPECT_RECORD(JXTime().timeValue(), tv(0, 1000));
    EXPECT_RECORD(JXTime::zeroTime()->timeValue(), zero());
    // A record passed in directly keeps its own scale; only the float paths force scale 1000.
    EXPECT_RECORD(JXTime::timeWithTimeValue(tv(7, 3))->timeValue(), tv(7, 3));

    // Both getters read 3/2 as 1.5 s, and the setters below then replace the record with one at
    // scale 1000.
    JXTime t(tv(3, 2));
    EXPECT_EQ(t.time(), 1.5f);
    EXPECT_EQ(t.seconds(), 1.5f);
    // 2.25 s becomes 2250/1000, so after the setter the earlier scale 2 is gone.
    t.setTime(2.25f);
    EXPECT_RECORD(t.timeValue(), tv(2250, 1000));
    t.setSeconds(-0.5f);
    EXPECT_RECORD(t.timeValue(), tv(-500, 1000));
    // Positive infinity read back as a float gives the largest finite float, not an IEEE infinity.
    t.setTimeValue(pinf());
    EXPECT_EQ(t.time(), std::numeric_limits<float>::max());
}

// Every zero form (the zero kind, a finite 0 at any scale and the all-zero record) describes as
// "0". Finite values print their seconds with six decimals and a trailing s. A finite record with
// scale 0, such as 5/0, reads as Undef.
TEST(Time, Descriptions) {
    const struct {
        _JXTimeValue value;
        const char* text;
    } cases[] = {
        {tv(0, 1000), "0"},        {zero(), "0"},       {tv(0, 30), "0"}, {_JXTimeValue{}, "0"},
        {undef(), "Undef"},        {pinf(), "+Inf"},    {ninf(), "-Inf"}, {tv(3, 2), "1.500000s"},
        {tv(-1, 4), "-0.250000s"}, {tv(5, 0), "Undef"},
    };
    // The record is streamed with each failure because the case array carries no name.
    for (const auto& c : cases)
        EXPECT_EQ(JXTime(c.value).description(), QString::fromLatin1(c.text))
            << ::testing::PrintToString(c.value);
    EXPECT_EQ(JXTime().description(), QStringLiteral("0"));
    EXPECT_EQ(JXTime::zeroTime()->description(), QStringLiteral("0"));
}

// compare works on exact times, so 1/2 against 500/1000 answers 0. 1/3 against 333/1000 answers 1,
// since 0.3333… s exceeds 0.333 s. Undefined against a finite time answers 2, the unordered
// result, and isEqualTo is then false.
TEST(Time, EqualityAndHashIgnoreTheScale) {
    const JXTime half(tv(1, 2));
    const JXTime halfInMs(tv(500, 1000));
    EXPECT_EQ(half.compare(halfInMs), 0);
    EXPECT_EQ(JXTime(undef()).compare(half), 2);
    EXPECT_EQ(JXTime(tv(1, 3)).compare(JXTime(tv(333, 1000))), 1);
    EXPECT_TRUE(half.isEqualTo(&halfInMs));
    EXPECT_FALSE(half.isEqualTo(nullptr));
    EXPECT_FALSE(JXTime(undef()).isEqualTo(&half));
    // isEqual takes any object, and it is false for an object of another class, such as a time
    // range, and for null.
    EXPECT_TRUE(half.isEqual(&halfInMs));
    const JXTimeRange range(tv(1, 2), tv(1, 1));
    EXPECT_FALSE(half.isEqual(&range));
    EXPECT_FALSE(half.isEqual(nullptr));
    // Equal times at different scales must hash alike, or the set below would keep duplicates.
    EXPECT_EQ(half.hash(), halfInMs.hash());

    // Equal times fall together in a hashed set, negative and long ones included.
    QSet<JXTime> set;
    // The eleven inputs are six distinct times: 0.5 s (two forms), -1 s (three forms), 4300 s (two
    // forms), -4300 s, -43 s and zero (two forms).
    for (const _JXTimeValue t : {tv(1, 2), tv(500, 1000), tv(-1, 1), tv(-2, 2), tv(-1000, 1000), tv(4300, 1),
                                 tv(4300000, 1000), tv(-4300000, 1000), tv(-43, 1), zero(), tv(0, 1000)})
        set.insert(JXTime(t));
    EXPECT_EQ(set.size(), 6);
}

// copy yields a separate object, so setting the copy to 5 s leaves the original at 1000/1000.
TEST(Time, CopyIsIndependent) {
    const auto original = JXTime::timeWithSeconds(1.0f);
    const auto copy = original->copy();
    copy->setTime(5.0f);
    EXPECT_RECORD(original->timeValue(), tv(1000, 1000));
    EXPECT_RECORD(copy->timeValue(), tv(5000, 1000));
}

// Each record must come back field for field, including the smallest count, a finite 0 at scale
// 30, the special kinds and the all-zero record. A time that came back equal but at another scale
// would fail.
TEST(Time, ArchiveRoundTripKeepsTheRecord) {
    for (const _JXTimeValue t : {tv(699, 1000), tv(-7, 3), tv(std::numeric_limits<int64_t>::min(), 1),
                                 tv(0, 30), zero(), undef(), pinf(), ninf(), _JXTimeValue{}}) {
        // roundTrip accepts both the object's own class name and "JXTime" when it reads the
        // archive back.
        const auto back = roundTrip(JXTime::timeWithTimeValue(t));
        ASSERT_TRUE(back) << ::testing::PrintToString(t);
        EXPECT_RECORD(back->timeValue(), t);
    }
    // Written as 16 bytes under "JXTimeValue" and nothing else.
    const QByteArray data = KeyedArchiver::archivedData(vorla::ArchivablePtr(JXTime::timeWithSeconds(1.5f)));
    // The archiver's output for 1.5 s must equal, byte for byte, an archive with only these 16
    // bytes under "JXTimeValue". Any extra key or a changed layout in the encoder therefore fails
    // this check.
    const QByteArray rewritten = craftedArchive(QStringLiteral("JXTime"), [](KeyedArchiver& a) {
        a.encodeBytes(QByteArray::fromHex("dc05000000000000e803000000000000"), QStringLiteral("JXTimeValue"));
    });
    EXPECT_EQ(data, rewritten);
}

// Without "JXTimeValue", the decoder reads the older keys. "time" holds double seconds, truncated
// at scale 1000 (0.7 gives 699/1000). "JXTime_timeScale" with "JXTime_timeValue" rebuild the
// record as written. When several forms are present, "JXTimeValue" wins over both others, and
// "time" wins over the scale-and-count pair.
TEST(Time, ReadsTheOlderArchiveKeys) {
    const struct {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
        _JXTimeValue expected;
    } cases[] = {
        {"seconds as a double", [](KeyedArchiver& a) { a.encodeDouble(0.7, QStringLiteral("time")); },
         tv(699, 1000)},
        {"scale and count",
         [](KeyedArchiver& a) {
             // 1200 at scale 600 is kept as 1200/600 and not reduced to 2/1.
             a.encodeInt32(600, QStringLiteral("JXTime_timeScale"));
             a.encodeInt64(1200, QStringLiteral("JXTime_timeValue"));
         },
         tv(1200, 600)},
        {"scale 0 with count 0",
         [](KeyedArchiver& a) {
             // Scale 0 is accepted here only because the count is also 0, which gives the all-zero
             // record. Scale 0 with count 1200 is refused in the next test.
             a.encodeInt32(0, QStringLiteral("JXTime_timeScale"));
             a.encodeInt64(0, QStringLiteral("JXTime_timeValue"));
         },
         _JXTimeValue{}},
        {"no key", [](KeyedArchiver&) {}, _JXTimeValue{}},
        {"the current key first",
         [](KeyedArchiver& a) {
             // The "time" and scale keys written after the current key are ignored, so 9.0 s does
             // not replace 7/3.
             jx_encodeTimeValue(a, tv(7, 3), QStringLiteral("JXTimeValue"));
             a.encodeDouble(9.0, QStringLiteral("time"));
             a.encodeInt32(600, QStringLiteral("JXTime_timeScale"));
         },
         tv(7, 3)},
        {"seconds before scale and count",
         [](KeyedArchiver& a) {
             // Seconds take precedence over the pair: 2.5 gives 2500/1000, not 1200/600.
             a.encodeDouble(2.5, QStringLiteral("time"));
             a.encodeInt32(600, QStringLiteral("JXTime_timeScale"));
             a.encodeInt64(1200, QStringLiteral("JXTime_timeValue"));
         },
         tv(2500, 1000)},
    };
    for (const auto& c : cases) {
        // Every case writes its keys under the class name "JXTime", so the decoder treats them as
        // a JXTime archive.
        const auto time = decodeTime(craftedArchive(QStringLiteral("JXTime"), c.write));
        ASSERT_TRUE(time) << c.name;
        EXPECT_RECORD(time->timeValue(), c.expected) << c.name;
    }
    // 600 / 1200 is 2 s, and a time without keys equals zero.
    EXPECT_TRUE(JXT_EQ(tv(1200, 600), tv(2, 1)));
    EXPECT_TRUE(JXT_EQ(_JXTimeValue{}, zero()));
}

// Each malformed archive raises the same exception, named "JXTimeValue encoding mismatch" with a
// null reason, instead of returning a time. The cases are a "JXTimeValue" entry of 15, 17 or 0
// bytes, an integer in place of bytes, a finite record whose scale is 0 or negative, and an older
// scale-and-count archive with scale 0 and a non-zero count.
TEST(Time, MalformedArchivedValuesAreRefused) {
    const QString mismatch = QStringLiteral("JXTimeValue encoding mismatch");
    const struct {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
    } cases[] = {
        {"15 bytes",
         [](KeyedArchiver& a) { a.encodeBytes(QByteArray(15, '\0'), QStringLiteral("JXTimeValue")); }},
        {"17 bytes",
         [](KeyedArchiver& a) { a.encodeBytes(QByteArray(17, '\0'), QStringLiteral("JXTimeValue")); }},
        {"no bytes", [](KeyedArchiver& a) { a.encodeBytes(QByteArray(), QStringLiteral("JXTimeValue")); }},
        {"an integer", [](KeyedArchiver& a) { a.encodeInt64(16, QStringLiteral("JXTimeValue")); }},
        {"a finite value of scale 0",
         [](KeyedArchiver& a) { jx_encodeTimeValue(a, tv(5, 0), QStringLiteral("JXTimeValue")); }},
        {"a finite value of negative scale",
         [](KeyedArchiver& a) { jx_encodeTimeValue(a, tv(5, -1000), QStringLiteral("JXTimeValue")); }},
        {"an older archive of scale 0",
         [](KeyedArchiver& a) {
             a.encodeInt32(0, QStringLiteral("JXTime_timeScale"));
             a.encodeInt64(1200, QStringLiteral("JXTime_timeValue"));
         }},
    };
    for (const auto& c : cases) {
        const QByteArray data = craftedArchive(QStringLiteral("JXTime"), c.write);
        // raised adds a failure if decoding returns normally. The decoded object is discarded
        // because only the exception is checked.
        const vorla::Exception e = raised([&] { decodeTime(data); });
        EXPECT_EQ(e.name(), mismatch) << c.name;
        // A null QString equals an empty one under QString comparison, so an empty reason would
        // pass as well.
        EXPECT_EQ(e.reason(), QString()) << c.name;
    }
}

// jx_decodeTimeValueForKey returns a valid entry at its own scale (-3/7). It raises for an absent
// key, for bytes of the wrong length and for a string, each time with the exported name and an
// empty reason.
TEST(TimeValueCoder, MissingKeyAndWrongLengthRaiseWithoutAValue) {
    KeyedArchiver archiver;
    jx_encodeTimeValue(archiver, tv(-3, 7), QStringLiteral("good"));
    archiver.encodeBytes(QByteArray(15, '\x01'), QStringLiteral("short"));
    // A string of sixteen characters must still be refused, even though the record itself is
    // sixteen bytes.
    archiver.encodeString(QStringLiteral("sixteen chars!!!"), QStringLiteral("text"));
    const KeyedUnarchiver unarchiver(archiver.encodedData());

    EXPECT_RECORD(jx_decodeTimeValueForKey(unarchiver, QStringLiteral("good")), tv(-3, 7));
    for (const char* key : {"missing", "short", "text"}) {
        const vorla::Exception e =
            raised([&] { jx_decodeTimeValueForKey(unarchiver, QString::fromLatin1(key)); });
        EXPECT_EQ(e.name(), JXTimeValueEncodingMismatchException) << key;
        // The exported constant holds exactly this text.
        EXPECT_EQ(e.name(), QStringLiteral("JXTimeValue encoding mismatch")) << key;
        EXPECT_TRUE(e.reason().isEmpty()) << key;
    }
}

// The duration is end minus start, so it takes the end's scale: 2500/1000 − 1/1 gives 1500/1000.
// Containment includes the start and excludes the end. 1 s and 2.49 s are inside, 5/2 s is
// outside, and undefined is never inside.
TEST(TimeRange, HalfOpenInterval) {
    const auto range = JXTimeRange::timeRangeWithStart(tv(1, 1), tv(2500, 1000));
    EXPECT_RECORD(range->startTimeValue(), tv(1, 1));
    EXPECT_RECORD(range->endTimeValue(), tv(2500, 1000));
    EXPECT_RECORD(range->durationTimeValue(), tv(1500, 1000));
    EXPECT_EQ(range->description(), QStringLiteral("[1.000000s, 2.500000s]"));
    EXPECT_TRUE(range->containsTimeValue(tv(1000, 1000)));
    EXPECT_TRUE(range->containsTimeValue(tv(249, 100)));
    EXPECT_FALSE(range->containsTimeValue(tv(5, 2)));
    EXPECT_FALSE(range->containsTimeValue(undef()));

    // The end is the start plus the duration, in the start's scale.
    EXPECT_RECORD(JXTimeRange::timeRangeWithStartDuration(tv(10, 10), tv(5, 10))->end(), tv(15, 10));
    EXPECT_RECORD(JXTimeRange::fromStartDuration(tv(1, 1), pinf()).end(), pinf());

    // Each pair is tested in both orders to check symmetry. Ranges that only touch at 2 s do not
    // intersect, because each end is excluded. A range from negative to positive infinity meets
    // any finite range.
    const struct {
        _JXTimeValue aStart, aEnd, bStart, bEnd;
        bool intersects;
    } cases[] = {
        {tv(1, 1), tv(3, 1), tv(2, 1), tv(4, 1), true},  {tv(1, 1), tv(5, 1), tv(2, 1), tv(3, 1), true},
        {tv(1, 1), tv(2, 1), tv(2, 1), tv(3, 1), false}, // touching half-open ranges
        {tv(1, 1), tv(2, 1), tv(3, 1), tv(4, 1), false}, {ninf(), pinf(), tv(3, 1), tv(4, 1), true},
    };
    for (const auto& c : cases) {
        const JXTimeRange a(c.aStart, c.aEnd), b(c.bStart, c.bEnd);
        EXPECT_EQ(a.intersectsTimeRange(&b), c.intersects) << a.description().toStdString();
        EXPECT_EQ(b.intersectsTimeRange(&a), c.intersects) << b.description().toStdString();
    }
    // A null range never intersects.
    EXPECT_FALSE(range->intersectsTimeRange(nullptr));

    // The copy constructor gives an independent range. After the end is set to 3 s and the start
    // to 2 s, the duration is 3 − 2 = 1/1, and the original still ends at 2500/1000.
    JXTimeRange changed(*range);
    changed.setEnd(tv(3, 1));
    changed.setStart(tv(2, 1));
    EXPECT_RECORD(range->end(), tv(2500, 1000));
    EXPECT_RECORD(changed.durationTimeValue(), tv(1, 1));
}

// Both bounds survive archiving with their own scales, an infinite end included. An archive with
// "JXTimeRange_start" but no end key raises the time-value mismatch exception instead of producing
// a range.
TEST(TimeRange, ArchiveRoundTripAndMissingBound) {
    const auto range = JXTimeRange::timeRangeWithStart(tv(-7, 3), pinf());
    const auto back = roundTrip(range);
    ASSERT_TRUE(back);
    EXPECT_RECORD(back->start(), tv(-7, 3));
    EXPECT_RECORD(back->end(), pinf());

    const QByteArray noEnd = craftedArchive(QStringLiteral("JXTimeRange"), [](KeyedArchiver& a) {
        jx_encodeTimeValue(a, tv(1, 1), QStringLiteral("JXTimeRange_start"));
    });
    const vorla::Exception e =
        raised([&] { KeyedUnarchiver::unarchivedObject(noEnd, {QStringLiteral("JXTimeRange")}); });
    EXPECT_EQ(e.name(), JXTimeValueEncodingMismatchException);
}

} // namespace
