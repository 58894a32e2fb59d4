// Keyed and sequential archives of channels, groups and arrays: round trips, older class
// versions, writing refusals and hostile archives.
#include "ChannelTestSupport.h"

#include "JXAlgebricChannel.h"
#include "JXConstantChannel.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/SequentialArchiver.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cstring>
#include <functional>
#include <limits>

using namespace channeltest;

namespace {

// Exercises reading and writing of channels, channel groups and channel arrays through both the
// keyed and the sequential archivers, using kAllClasses as the list of class names each unarchiver
// may create. The round-trip tests archive live objects and compare the copies field by field,
// including group membership and owner links. Helpers then write sequential streams by hand at
// older class versions, or keyed archives whose keys are swapped for hostile values. Every hostile
// archive must either raise InvalidUnarchiveOperationException, fall back to default Hermite
// blocks with a logged warning, or read normally. A final test checks that writing a channel with
// inconsistent lists throws instead of producing an archive.
const QStringList kAllClasses{"JXConstantChannel", "JXAlgebricChannel", "JXKeyFramedChannel", "JXChannelGroup",
                              "JXChannelArray"};
// The warning logged when a read key-framed channel's Hermite blocks do not match its keys and are
// replaced by defaults.
const QString kInconsistent = QStringLiteral("Inconsistent Values/Keys pairs in channel");

// Archives with the keyed archiver and reads straight back; the cast gives null if the archive
// decodes to another class.
template <class T> std::shared_ptr<T> keyedCopy(const vorla::ArchivablePtr& object) {
    return std::dynamic_pointer_cast<T>(
        vorla::KeyedUnarchiver::unarchivedObject(vorla::KeyedArchiver::archivedData(object), kAllClasses));
}

// Same round trip through the sequential format, so one test body can check both encoders.
template <class T> std::shared_ptr<T> sequentialCopy(const vorla::ArchivablePtr& object) {
    return std::dynamic_pointer_cast<T>(
        vorla::SequentialUnarchiver::unarchivedObject(vorla::SequentialArchiver::archivedData(object), kAllClasses));
}

// Compares only the key-frame data; name, colour, unit and group are checked separately by the
// callers.
void expectSameKeyFramed(const JXKeyFramedChannel& a, const JXKeyFramedChannel& b) {
    EXPECT_EQ(keySeconds(a), keySeconds(b));
    EXPECT_EQ(a.values(), b.values());
    EXPECT_EQ(a.hermiteValues(), b.hermiteValues());
    EXPECT_EQ(a.keyFrameChannelMode(), b.keyFrameChannelMode());
    EXPECT_EQ(a.repeatMode(), b.repeatMode());
}

std::shared_ptr<JXKeyFramedChannel> richChannel() {
    // Three keys at uneven times with a negative value, plus a non-default mode and repeat, so a
    // reader that drops or reorders any field fails.
    auto channel = keyframed({{0, 1}, {0.5f, -2}, {1.25f, 3}}, JXKeyFrameChannelModeLinear, JXRepeatModePingPong);
    // Gives the middle key a non-default Hermite block, so a copy holding only default blocks
    // would not compare equal.
    channel->modifyHermiteValue(jx_hermiteDataWithTCB(0.25f, -0.5f, 0.75f), JXTime(0.5f));
    channel->setName("rich");
    channel->setChannelColorIndex(5);
    channel->setUnitType(JXChannelUnitLength);
    // Turned off here so the copy can show that this flag is not carried through an archive.
    channel->setNotifiesChanges(false);
    return channel;
}

TEST(ChannelArchives, RoundTripsOfEveryClassAndField) {
    auto constant = JXChannel::channelWithName<JXConstantChannel>("c", 2.75f, 4);
    constant->setUnitType(JXChannelUnitAngle);
    auto algebric = std::make_shared<JXAlgebricChannel>("a");
    algebric->setExpression("2*sin(t)+abs(t-1)");
    auto keyed = richChannel();

    // Each copier produces a fresh object from one format, so the loop below runs the same checks
    // for keyed and sequential archives.
    const std::function<vorla::ArchivablePtr(const vorla::ArchivablePtr&)> copiers[] = {
        [](const vorla::ArchivablePtr& o) { return keyedCopy<vorla::Archivable>(o); },
        [](const vorla::ArchivablePtr& o) { return sequentialCopy<vorla::Archivable>(o); },
    };
    for (const auto& copier : copiers) {
        auto c = std::dynamic_pointer_cast<JXConstantChannel>(copier(constant));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->name(), "c");
        EXPECT_EQ(c->channelColorIndex(), 4);
        EXPECT_EQ(c->unitType(), JXChannelUnitAngle);
        EXPECT_EQ(c->constantValue(), 2.75f);
        // The update time is not restored from the archive; the copy starts at time zero.
        EXPECT_EQ(c->updateTime()->time(), 0.0f);

        auto a = std::dynamic_pointer_cast<JXAlgebricChannel>(copier(algebric));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->expression(), "2*sin(t)+abs(t-1)");
        // Evaluating at t = 3 shows the copy parsed the expression, not just stored its text.
        EXPECT_EQ(a->valueForTime(JXTime(3.0f)), algebric->valueForTime(JXTime(3.0f)));

        auto k = std::dynamic_pointer_cast<JXKeyFramedChannel>(copier(keyed));
        ASSERT_TRUE(k);
        expectSameKeyFramed(*k, *keyed);
        EXPECT_EQ(k->name(), "rich");
        EXPECT_EQ(k->channelColorIndex(), 5);
        EXPECT_EQ(k->unitType(), JXChannelUnitLength);
        EXPECT_TRUE(k->notifiesChanges()); // not archived: reading turns announcing on
        EXPECT_FALSE(k->isValid());
    }
    // The archived block holds big-endian floats and zero reserved bytes.
    const QByteArray encoded = JXKeyFramedChannel::encodableHermiteDataFrom(jx_hermiteDataWithTCB(1, 0, 0));
    // The first four bytes hold the tension argument 1 as a big-endian float.
    EXPECT_EQ(encoded.left(4), QByteArray::fromHex("3f800000"));
    // mid(12) being exactly 24 zero bytes also fixes the block length at 36 bytes.
    EXPECT_EQ(encoded.mid(12), QByteArray(24, '\0'));
}

TEST(ChannelArchives, ArraysKeepTheirGroupInstancesAndOnlyArchivedOwners) {
    auto array = std::make_shared<JXChannelArray>();
    // The array ends up with one group "g" holding the key-framed channel and "g2", plus the
    // ungrouped channel "u", giving three channels.
    auto group = array->addGroupWithName("g");
    array->addChannel(JXChannel::channelWithName<JXConstantChannel>("u", 1, 0));
    array->addChannel(richChannel(), 0);
    array->addChannel(JXChannel::channelWithName<JXConstantChannel>("g2", 2, 0), 0);
    // This owner is not part of the array, so neither archive format can carry it.
    auto foreignOwner = std::make_shared<TestOwner>();
    array->setChannelsOwner(foreignOwner);

    for (const auto& copy : {keyedCopy<JXChannelArray>(array), sequentialCopy<JXChannelArray>(array)}) {
        ASSERT_TRUE(copy);
        ASSERT_EQ(copy->channelGroupCount(), 1u);
        ASSERT_EQ(copy->channelCount(), 3u);
        const JXChannelGroupPtr g = copy->channelGroupAtIndex(0);
        EXPECT_EQ(g->name(), "g");
        // Each channel's group link must point at the group instance inside the copy, not at a
        // separate object.
        for (const JXChannelPtr& c : g->channels()) EXPECT_EQ(c->channelGroup(), g);
        EXPECT_EQ(copy->channelAtIndex(0, JXChannelArray::ungrouped)->channelGroup(), nullptr);
        // With the owner left out of the archive, every copied channel comes back with no owner.
        for (const JXChannelPtr& c : copy->channels()) EXPECT_EQ(c->owner(), nullptr);
    }
    // An owner that is in the archive comes back.
    array->setChannelsOwner(array);
    auto copy = keyedCopy<JXChannelArray>(array);
    for (const JXChannelPtr& c : copy->channels()) EXPECT_EQ(c->owner(), std::static_pointer_cast<JXChannelOwner>(copy));
    // A channel archived alone has neither group nor owner.
    auto alone = keyedCopy<JXKeyFramedChannel>(group->channels().front());
    EXPECT_EQ(alone->channelGroup(), nullptr);
    EXPECT_EQ(alone->owner(), nullptr);
}

// Sequential streams written by hand at older class versions.
void baseFields(vorla::SequentialArchiver& a, int channelVersion) {
    // Field order of the channel base part: name text, colour index as int64, then the group
    // reference from version 1 and the unit type from version 2.
    a.encodeText("old");
    a.encodeInt64(4);
    if (channelVersion >= 1) a.encodeConditionalObject(nullptr);
    if (channelVersion >= 2) a.encodeInt32(JXChannelUnitAngle);
}

QByteArray constantStream(int channelVersion) {
    vorla::SequentialArchiver a;
    // The class-version table lists the constant class at 0 and the channel base class at the
    // version under test.
    a.beginObject("JXConstantChannel", {{"JXConstantChannel", 0}, {"JXChannel", channelVersion}});
    baseFields(a, channelVersion);
    a.encodeFloat(2.5f);
    a.endObject();
    return a.encodedData();
}

// Describes one hand-built key-framed stream; the default version 1 includes the mode, repeat and
// block fields.
struct KeyFramedStream {
    int version = 1;
    std::vector<_JXTimeValue> keys;
    std::vector<float> values;
    std::vector<QByteArray> blocks;
    qint32 mode = JXKeyFrameChannelModeLinear;
};

// Writes the channel base at version 2, then the key list, the value list and, from version 1 on,
// mode, a fixed Loop repeat mode and the Hermite blocks.
QByteArray keyFramedStream(const KeyFramedStream& s) {
    vorla::SequentialArchiver a;
    a.beginObject("JXKeyFramedChannel", {{"JXKeyFramedChannel", s.version}, {"JXChannel", 2}});
    baseFields(a, 2);
    a.encodeArrayCount(quint32(s.keys.size()));
    for (const _JXTimeValue& key : s.keys) {
        // Each key is stored as its 16-byte archive form produced by JXTimeValueToArchive.
        const _JXSwappedTimeValue swapped = JXTimeValueToArchive(key);
        a.encodeTimeValue(QByteArray(reinterpret_cast<const char*>(&swapped), 16));
    }
    a.encodeArrayCount(quint32(s.values.size()));
    for (float v : s.values) a.encodeFloat(v);
    if (s.version >= 1) {
        a.encodeInt32(s.mode);
        a.encodeInt32(JXRepeatModeLoop);
        a.encodeArrayCount(quint32(s.blocks.size()));
        for (const QByteArray& b : s.blocks) a.encodeData(b);
    }
    a.endObject();
    return a.encodedData();
}

_JXTimeValue ms(int64_t milliseconds) {
    return JXTimeValueMake(1000, milliseconds);
}

// Reads a sequential archive and casts the result, giving null if the stream decodes to another
// class.
template <class T> std::shared_ptr<T> readSequential(const QByteArray& data) {
    return std::dynamic_pointer_cast<T>(vorla::SequentialUnarchiver::unarchivedObject(data, kAllClasses));
}

TEST(ChannelArchives, SequentialStreamsOfOlderClassVersions) {
    const struct {
        int version;
        qint32 unitType;
    } channels[] = {{0, JXChannelUnitNone}, {1, JXChannelUnitNone}, {2, JXChannelUnitAngle}};
    for (const auto& c : channels) {
        SCOPED_TRACE(c.version);
        auto channel = readSequential<JXConstantChannel>(constantStream(c.version));
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->name(), "old");
        EXPECT_EQ(channel->channelColorIndex(), 4);
        EXPECT_EQ(channel->unitType(), c.unitType);
        EXPECT_EQ(channel->constantValue(), 2.5f);
        EXPECT_EQ(channel->channelGroup(), nullptr);
        // Change notification is not in the stream and is on after reading, whatever the version.
        EXPECT_TRUE(channel->notifiesChanges());
    }

    // An array of version 0 holds its channel list only; an unknown version reads empty.
    for (int version : {0, 9}) {
        vorla::SequentialArchiver a;
        a.beginObject("JXChannelArray", {{"JXChannelArray", version}});
        a.encodeArrayCount(1);
        a.encodeObject(JXChannel::channelWithName<JXConstantChannel>("x", 1, 0));
        a.endObject();
        auto array = readSequential<JXChannelArray>(a.encodedData());
        ASSERT_TRUE(array);
        // Version 9 is unknown to the array reader, which leaves the array empty instead of
        // refusing the stream.
        EXPECT_EQ(array->channelCount(), version == 0 ? 1u : 0u);
        EXPECT_EQ(array->channelGroupCount(), 0u);
    }

    // A key-framed channel of version 0: mode Hermite, no repeat, default blocks.
    auto v0 = readSequential<JXKeyFramedChannel>(keyFramedStream({0, {ms(0), ms(1000)}, {1, 2}, {}}));
    ASSERT_TRUE(v0);
    EXPECT_EQ(v0->keyFrameChannelMode(), JXKeyFrameChannelModeHermite);
    EXPECT_EQ(v0->repeatMode(), JXRepeatModeNone);
    EXPECT_EQ(v0->hermiteValues(), std::vector<QByteArray>(2, JXKeyFramedChannel::hermiteData()));
    EXPECT_EQ(v0->values(), (std::vector<float>{1, 2}));
}

// An archivable that writes a key-framed channel's keys with whatever the test hands it.
class HandMadeKeyFramed : public vorla::Archivable {
public:
    // Written verbatim under their map keys, so a test can put any value, of any type, where the
    // real channel's fields belong.
    QVariantMap entries;
    // Claims the key-framed class name, so reading back builds a real JXKeyFramedChannel and runs
    // its own decoding on these entries.
    QString archiveClassName() const override { return "JXKeyFramedChannel"; }
    void encode(vorla::KeyedArchiver& archiver) const override {
        archiver.encodeString("hand", "name");
        for (auto it = entries.begin(); it != entries.end(); ++it) archiver.encodeValue(it.value(), it.key());
    }
    // Left empty because the archive is always read back as JXKeyFramedChannel, never as this
    // class.
    void decode(vorla::KeyedUnarchiver&) override {}
};

// A time whose value is not 16 bytes.
class BrokenTime : public vorla::Archivable {
public:
    QString archiveClassName() const override { return "JXTime"; }
    // Writes 15 bytes where a time value takes 16, so decoding this time must fail.
    void encode(vorla::KeyedArchiver& archiver) const override { archiver.encodeBytes(QByteArray(15, '\1'), "JXTimeValue"); }
    void decode(vorla::KeyedUnarchiver&) override {}
};

QVariantList timeList(const std::vector<_JXTimeValue>& values) {
    QVariantList list;
    // Wraps each value in an archivable JXTime, the form the keyed reader expects for keys.
    for (const _JXTimeValue& v : values) list.append(vorla::archivableValue(JXTime::timeWithTimeValue(v)));
    return list;
}

QByteArray keyedKeyFramed(const QVariantList& keys, const QVariantList& values, const QVariantList& blocks) {
    auto object = std::make_shared<HandMadeKeyFramed>();
    // Mode and repeat are fixed at 0, so each case varies only the keys, values and blocks.
    object->entries = {{"keys", keys}, {"values", values}, {"hermiteValues", blocks}, {"mode", 0}, {"repeat", 0}};
    return vorla::KeyedArchiver::archivedData(object);
}

// Zero-filled blocks of 36 bytes by default, the length a valid Hermite block has; other sizes
// build malformed blocks.
QVariantList encodedBlocks(int count, int size = 36) {
    QVariantList blocks;
    for (int k = 0; k < count; ++k) blocks.append(QByteArray(size, '\0'));
    return blocks;
}

TEST(ChannelArchives, HostileArchivesAreRefusedOrDefaulted) {
    // Refused means an exception; DefaultBlocks means the read succeeds with a logged warning and
    // default blocks; Read means accepted as written.
    enum Outcome { Refused, DefaultBlocks, Read };
    const QByteArray goodKeyed = vorla::KeyedArchiver::archivedData(richChannel());
    const QByteArray goodSequential = vorla::SequentialArchiver::archivedData(richChannel());
    const _JXTimeValue nan = JXTimeValueUndefined();
    const _JXTimeValue inf = JXTimeValuePositiveInfinity();
    const QVariantList two = timeList({ms(0), ms(1000)});

    // The writer records each version once; a forged stream records one twice.
    auto name = [](const QByteArray& n) {
        // Writes a name as a four-byte little-endian length followed by its bytes.
        QByteArray out(4, '\0');
        qToLittleEndian<quint32>(quint32(n.size()), out.data());
        return out + n;
    };
    QByteArray recordedTwice = QByteArray("VORLASEQ") + QByteArray::fromHex("01000000") + "O" +
                               name("JXConstantChannel") + QByteArray::fromHex("02000000") + name("JXChannel") +
                               QByteArray::fromHex("02000000") + name("JXChannel") + QByteArray::fromHex("02000000");
    // Writes a four-byte int where the colour index needs an eight-byte int64, so the types clash
    // on reading.
    vorla::SequentialArchiver wrongType;
    wrongType.beginObject("JXConstantChannel", {{"JXConstantChannel", 0}, {"JXChannel", 2}});
    wrongType.encodeText("x");
    wrongType.encodeInt32(4); // the colour index is "q"
    vorla::SequentialArchiver unknownClass;
    unknownClass.beginObject("JXFancyChannel", {{"JXFancyChannel", 0}});
    unknownClass.endObject();
    // Version 1 writes a second list, which the reader expects to hold groups; a constant channel
    // there must be refused.
    vorla::SequentialArchiver groupOfStrangers; // a channel where a group belongs
    groupOfStrangers.beginObject("JXChannelArray", {{"JXChannelArray", 1}});
    groupOfStrangers.encodeArrayCount(0);
    groupOfStrangers.encodeArrayCount(1);
    groupOfStrangers.encodeObject(JXChannel::channelWithName<JXConstantChannel>("x", 1, 0));
    groupOfStrangers.endObject();

    const struct {
        const char* label;
        QByteArray data;
        bool sequential;
        Outcome outcome;
    } cases[] = {
        {"keyed: truncated", goodKeyed.left(goodKeyed.size() - 9), false, Refused},
        {"keyed: values of the wrong type", keyedKeyFramed(two, {"a", "b"}, encodedBlocks(2)), false, Refused},
        {"keyed: a group where times belong",
         keyedKeyFramed({vorla::archivableValue(std::make_shared<JXChannelGroup>())}, {1.0}, encodedBlocks(1)), false,
         Refused},
        {"keyed: a time that does not decode",
         keyedKeyFramed({vorla::archivableValue(std::make_shared<BrokenTime>())}, {1.0}, encodedBlocks(1)), false, Refused},
        {"keyed: blocks of the wrong type", keyedKeyFramed(two, {1.0, 2.0}, {1, 2}), false, Refused},
        {"keyed: key and value lists differ", keyedKeyFramed(two, {1.0}, encodedBlocks(2)), false, Refused},
        {"keyed: unsorted keys", keyedKeyFramed(timeList({ms(1000), ms(0)}), {1.0, 2.0}, encodedBlocks(2)), false, Refused},
        {"keyed: duplicate keys", keyedKeyFramed(timeList({ms(5), ms(5)}), {1.0, 2.0}, encodedBlocks(2)), false, Refused},
        {"keyed: an undefined time", keyedKeyFramed(timeList({nan}), {1.0}, encodedBlocks(1)), false, Refused},
        {"keyed: an infinite time", keyedKeyFramed(timeList({ms(0), inf}), {1.0, 2.0}, encodedBlocks(2)), false, Refused},
        {"keyed: a block list of another length", keyedKeyFramed(two, {1.0, 2.0}, encodedBlocks(1)), false, DefaultBlocks},
        {"keyed: an empty block", keyedKeyFramed(two, {1.0, 2.0}, encodedBlocks(2, 0)), false, DefaultBlocks},
        {"keyed: a 35-byte block", keyedKeyFramed(two, {1.0, 2.0}, encodedBlocks(2, 35)), false, DefaultBlocks},
        {"sequential: truncated", goodSequential.left(goodSequential.size() - 3), true, Refused},
        {"sequential: cut inside the header", goodSequential.left(10), true, Refused},
        {"sequential: not an archive", QByteArray("VORLASEX\1\0\0\0"), true, Refused},
        {"sequential: a value of the wrong type", wrongType.encodedData(), true, Refused},
        {"sequential: an unknown class", unknownClass.encodedData(), true, Refused},
        {"sequential: a channel where a group belongs", groupOfStrangers.encodedData(), true, Refused},
        {"sequential: a class version recorded twice", recordedTwice, true, Refused},
        {"sequential: key and value lists differ", keyFramedStream({1, {ms(0), ms(1)}, {1}, std::vector<QByteArray>(2, QByteArray(36, 0))}), true, Refused},
        {"sequential: unsorted keys", keyFramedStream({1, {ms(9), ms(1)}, {1, 2}, std::vector<QByteArray>(2, QByteArray(36, 0))}), true, Refused},
        {"sequential: duplicate keys", keyFramedStream({1, {ms(1), ms(1)}, {1, 2}, std::vector<QByteArray>(2, QByteArray(36, 0))}), true, Refused},
        {"sequential: an undefined time", keyFramedStream({1, {nan}, {1}, {QByteArray(36, 0)}}), true, Refused},
        {"sequential: an infinite time", keyFramedStream({1, {inf}, {1}, {QByteArray(36, 0)}}), true, Refused},
        {"sequential: a block list of another length", keyFramedStream({1, {ms(0), ms(1)}, {1, 2}, {QByteArray(36, 0)}}), true, DefaultBlocks},
        {"sequential: an empty block", keyFramedStream({1, {ms(0), ms(1)}, {1, 2}, {QByteArray(36, 0), QByteArray()}}), true, DefaultBlocks},
        {"sequential: a 35-byte block", keyFramedStream({1, {ms(0), ms(1)}, {1, 2}, {QByteArray(35, 0), QByteArray(36, 0)}}), true, DefaultBlocks},
        {"sequential: an unknown newer version", keyFramedStream({7, {ms(0), ms(1)}, {1, 2}, std::vector<QByteArray>(2, QByteArray(36, 0))}), true, Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vorla::test::LogCapture log;
        vorla::ArchivablePtr object;
        try {
            // The log capture stays alive across the read so the warning of the DefaultBlocks
            // cases can be checked afterwards.
            object = c.sequential ? vorla::SequentialUnarchiver::unarchivedObject(c.data, kAllClasses)
                                  : vorla::KeyedUnarchiver::unarchivedObject(c.data, kAllClasses);
        } catch (const vorla::Exception& e) {
            // Any exception must be the unarchive kind and carry a non-empty reason explaining the
            // refusal.
            EXPECT_EQ(c.outcome, Refused) << e.what();
            EXPECT_EQ(e.name(), vorla::InvalidUnarchiveOperationException);
            EXPECT_FALSE(e.reason().isEmpty());
            continue;
        }
        // Reaching here with a Refused case means a hostile archive was accepted, so the test
        // stops.
        ASSERT_NE(c.outcome, Refused);
        auto channel = std::dynamic_pointer_cast<JXKeyFramedChannel>(object);
        ASSERT_TRUE(channel);
        // Every case that reads successfully is built with exactly two keys, so a different count
        // means keys were lost or invented.
        EXPECT_EQ(channel->keyframeCount(), 2u);
        if (c.outcome == DefaultBlocks) {
            EXPECT_TRUE(log.messages().contains(kInconsistent));
            // Any block problem replaces all blocks, not just the bad one: two keys give two
            // default blocks.
            EXPECT_EQ(channel->hermiteValues(), std::vector<QByteArray>(2, JXKeyFramedChannel::hermiteData()));
        }
        // Interpolating between the two keys checks that defaulted or newer-version blocks are
        // usable.
        channel->valueForTime(JXTime(0.5f)); // interpolates without raising
    }
}

TEST(ChannelArchives, WritingRefusesListsOfDifferentLengthsAndBadBlocks) {
    // One channel is reused by all cases; each case overwrites all three lists, so no state
    // carries from one case to the next.
    auto channel = keyframed({{0, 1}, {1, 2}});
    const struct {
        const char* label;
        std::vector<float> values;
        std::vector<QByteArray> blocks;
        QString name;
    } cases[] = {
        {"a value short", {1}, std::vector<QByteArray>(2, JXKeyFramedChannel::hermiteData()), "Key-value mismatch"},
        {"a block short", {1, 2}, {JXKeyFramedChannel::hermiteData()}, "Key-value mismatch"},
        {"a 35-byte block", {1, 2}, {QByteArray(35, 0), JXKeyFramedChannel::hermiteData()}, "JXHermiteParam size mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Installs lists that a channel's normal editing calls would not produce, to reach the
        // checks in the encoders.
        channel->setListsForTesting(c.values, c.blocks, {JXTime::timeWithReal(0), JXTime::timeWithReal(1)});
        // Both archivers must refuse the same inconsistency, with the same exception name.
        for (bool sequential : {false, true}) {
            try {
                if (sequential)
                    vorla::SequentialArchiver::archivedData(channel);
                else
                    vorla::KeyedArchiver::archivedData(channel);
                // Reached only if archiving returned normally instead of throwing.
                ADD_FAILURE() << "no exception";
            } catch (const vorla::Exception& e) {
                EXPECT_EQ(e.name(), c.name);
                // Writing errors carry only a name, unlike reading errors, whose reason text is
                // always set.
                EXPECT_TRUE(e.reason().isEmpty());
            }
        }
    }
}

} // namespace
