// Channels, groups and arrays: creation, cache, announcements, units, membership, replacement,
// copies and the weak back references.
#include "ChannelTestSupport.h"

#include "JXAlgebricChannel.h"
#include "JXConstantChannel.h"
#include "JXUnitController.h"
#include "NSArray+JXDeepCopy.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyValueObserving.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <cmath>

using namespace channeltest;

namespace {

// channelWithName builds a channel of the given kind from a name, a starting value and a colour
// index. The key-framed kind stores its value as a single key at time 0.
TEST(ChannelModel, CreationOnBothKindsAndTimeDependence) {
    auto constant = JXChannel::channelWithName<JXConstantChannel>("gain", 2.5f, 3);
    EXPECT_EQ(constant->name(), "gain");
    EXPECT_EQ(constant->valueForTime(JXTime(7.0f)), 2.5f);
    EXPECT_EQ(constant->channelColorIndex(), 3);
    // Colour index 3 is expected to read as red, while index 9 below reads as white.
    EXPECT_EQ(constant->channelColor(), QColor(Qt::red));
    // A constant channel reports that it depends on time, unlike the key-framed channel below that
    // has a single key.
    EXPECT_TRUE(constant->dependsOnTime());

    auto keyed = JXChannel::channelWithName<JXKeyFramedChannel>("k", 4.0f, 9);
    ASSERT_EQ(keyed->keyframeCount(), 1u);
    EXPECT_EQ(keyed->firstKeyframe()->time(), 0.0f);
    EXPECT_EQ(keyed->valueForKeyframeAtIndex(0), 4.0f);
    EXPECT_EQ(keyed->channelColor(), QColor(Qt::white));

    auto array = std::make_shared<JXChannelArray>();
    array->addChannel(keyed);
    // An array depends on time only when one of its channels does, and a key-framed channel with
    // one key does not yet.
    EXPECT_FALSE(array->dependsOnTime());
    // A second key at time 1 with value 1 differs from the key value 4, so the curve now varies.
    // The array's answer follows without the channel being added again.
    keyed->setValueForKeyframe(1, JXTime(1.0f));
    EXPECT_TRUE(array->dependsOnTime());
}

TEST(ChannelModel, DefaultsAndTheValueOfAFreshChannel) {
    JXConstantChannel channel;
    // A channel built without a name defaults to "no name", colour index 0, no unit and announcing
    // on. It starts invalid because no update has filled its cache.
    EXPECT_EQ(channel.name(), "no name");
    EXPECT_EQ(channel.channelColorIndex(), 0);
    EXPECT_EQ(channel.unitType(), JXChannelUnitNone);
    EXPECT_TRUE(channel.notifiesChanges());
    EXPECT_FALSE(channel.isValid());

    auto algebric = std::make_shared<JXAlgebricChannel>();
    ASSERT_TRUE(algebric->setExpression("t+3"));
    // With an empty cache, value() evaluates at time 0, so t+3 gives 3.
    EXPECT_EQ(algebric->value(), 3.0f); // valueForTime of time 0, cache not filled
    EXPECT_FALSE(algebric->isValid());
    // updateForTime fills the cache at time 2, so value() becomes 2+3 = 5 and the channel turns
    // valid.
    algebric->updateForTime(JXTime(2.0f));
    EXPECT_TRUE(algebric->isValid());
    EXPECT_EQ(algebric->value(), 5.0f);
    // invalidate clears only the valid flag, and value() still reads 5 from the last update time
    // of 2.
    algebric->invalidate();
    EXPECT_EQ(algebric->value(), 5.0f); // the update time stays
}

TEST(ChannelModel, AnAngleAndALengthReadInTheUserUnits) {
    // The unit controller is shared by the whole process. The defaults are saved here and restored
    // at the end so later tests keep their units.
    JXUnitController& units = JXUnitController::sharedUnitController();
    const qint32 lengthUnit = units.defaultLengthUnit(), angleUnit = units.defaultAngleUnit();
    units.setDefaultAngleUnit(JXUnitDegree);
    units.setDefaultLengthUnit(JXUnitCentimeter);
    auto angle = JXChannel::channelWithName<JXConstantChannel>("a", float(M_PI / 2), 0);
    angle->setUnitType(JXChannelUnitAngle);
    // Angles are stored in radians, so π/2 reads as 90 in degrees and 180 degrees converts back to
    // π.
    EXPECT_NEAR(angle->valueInUserUnitForTime(JXTime(0.0f)), 90.0f, 1e-4);
    EXPECT_NEAR(angle->valueInUserUnit(), 90.0f, 1e-4);
    EXPECT_NEAR(angle->convertValueFromUserUnit(180.0f), float(M_PI), 1e-6);
    auto length = JXChannel::channelWithName<JXConstantChannel>("l", 1.5f, 0);
    length->setUnitType(JXChannelUnitLength);
    // Lengths convert to centimetres by a factor of 100, so 1.5 reads as 150 and 2 as 200.
    EXPECT_NEAR(length->valueInUserUnit(), 150.0f, 1e-4);
    EXPECT_NEAR(length->convertValueToUserUnit(2.0f), 200.0f, 1e-4);
    length->setUnitType(JXChannelUnitNone);
    // With no unit type the stored value comes back untouched.
    EXPECT_EQ(length->valueInUserUnit(), 1.5f);
    units.setDefaultAngleUnit(angleUnit);
    units.setDefaultLengthUnit(lengthUnit);
}

TEST(ChannelModel, EveryEditIsAnnouncedOnTheProcessWideCentreWhileAnnouncingIsOn) {
    auto owner = std::make_shared<TestOwner>();
    auto channel = std::make_shared<JXConstantChannel>();
    channel->setOwner(owner);
    ChangeCounter changes(channel);
    // Updating first makes the channel valid, so the drop to invalid after the edit can be seen.
    channel->updateForTime(JXTime(0.0f));
    channel->setValue(1, JXTime(0.0f));
    // One setValue posts exactly one JXM_ChannelChanged for this channel, invalidates the owner
    // once and clears the valid flag.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(owner->invalidations, 1);
    EXPECT_FALSE(channel->isValid());

    // With announcing off the edit still stores the value 2, but the counter stays at 1.
    channel->setNotifiesChanges(false);
    channel->setValue(2, JXTime(0.0f));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(channel->constantValue(), 2.0f);

    auto algebric = std::make_shared<JXAlgebricChannel>();
    ChangeCounter algebricChanges(algebric);
    // An unbalanced expression is refused and posts nothing, and the channel then evaluates to 0.
    EXPECT_FALSE(algebric->setExpression("2*(t"));
    EXPECT_EQ(algebricChanges.count(), 0);
    EXPECT_EQ(algebric->valueForTime(JXTime(1.0f)), 0.0f);
    EXPECT_TRUE(algebric->setExpression("2*t"));
    EXPECT_EQ(algebricChanges.count(), 1);
}

TEST(ChannelModel, TheValidSignalFiresEvenWhenTheFlagIsAlreadyClear) {
    auto channel = std::make_shared<JXConstantChannel>();
    int reports = 0;
    // The token keeps the observation of the "valid" key alive for the rest of the test.
    auto token = vorla::KeyValueObserving::observe(channel.get(), "valid", vorla::KeyValueObservingOption::New,
                                                   [&](QObject*, const QString&, const QVariantMap&) { ++reports; });
    ASSERT_FALSE(channel->isValid());
    // The flag is already false, yet setValue still reports once. Observers therefore get reports
    // that are not changes of value.
    channel->setValue(3, JXTime(0.0f));
    EXPECT_EQ(reports, 1);
    channel->invalidate();
    EXPECT_EQ(reports, 2);
    // The pointers travel in QVariant.
    const QVariant boxed = QVariant::fromValue(JXChannelPtr(channel));
    // The boxed JXChannelPtr must come back as the same shared object.
    EXPECT_EQ(boxed.value<JXChannelPtr>(), channel);
}

TEST(ChannelModel, GroupMembershipMovesAChannel) {
    auto array = std::make_shared<JXChannelArray>();
    // Groups are indexed in the order they are added, so A is at 0 and B at 1.
    auto a = array->addGroupWithName("A");
    auto b = array->addGroupWithName("B");
    auto channel = std::make_shared<JXConstantChannel>();
    array->addChannel(channel, 0);
    EXPECT_EQ(channel->channelGroup(), a);
    // Adding a channel to a second group moves it there: A drops to no channels and the back
    // reference points at B.
    array->addChannel(channel, 1);
    EXPECT_EQ(a->count(), 0u);
    EXPECT_EQ(b->count(), 1u);
    EXPECT_EQ(channel->channelGroup(), b);
    // Adding the channel again to the group it is already in does not duplicate it.
    b->addChannel(channel);
    EXPECT_EQ(b->count(), 1u);

    // Indexes past the groups.
    EXPECT_EQ(array->channelGroupAtIndex(array->channelGroupCount()), nullptr);
    auto stray = std::make_shared<JXConstantChannel>();
    // Group index 2 lies past both groups, so the channel is not added. The count stays at 1 and
    // the stray channel has no group.
    array->addChannel(stray, 2);
    EXPECT_EQ(array->channelCount(), 1u);
    EXPECT_EQ(stray->channelGroup(), nullptr);

    EXPECT_EQ(array->indexOfGroupNamed("B"), 1u);
    // A name that matches no group gives the ungrouped sentinel.
    EXPECT_EQ(array->indexOfGroupNamed("C"), JXChannelArray::ungrouped);
    EXPECT_EQ(array->groupWithName("A"), a);

    // Emptying a group also clears each member's back reference to it.
    b->removeAllChannels();
    EXPECT_EQ(channel->channelGroup(), nullptr);
}

TEST(ChannelModel, ChannelsListUngroupedFirstThenGroupsInOrder) {
    auto array = std::make_shared<JXChannelArray>();
    auto g1 = array->addGroupWithName("one");
    auto g2 = array->addGroupWithName("two");
    auto u = std::make_shared<JXConstantChannel>("u");
    auto c1 = std::make_shared<JXConstantChannel>("c1");
    auto c2 = std::make_shared<JXConstantChannel>("c2");
    array->addChannel(c2, 1);
    array->addChannel(c1, 0);
    array->addChannel(u, JXChannelArray::ungrouped);
    const std::vector<JXChannelPtr> expected{u, c1, c2};
    // channels() lists ungrouped channels first, then the groups in index order, whatever order
    // the channels were added in.
    EXPECT_EQ(array->channels(), expected);
    EXPECT_EQ(array->channelCount(), 3u);
    // Accessors take the index within a group, then the group, so index 0 of group 1 is c2.
    EXPECT_EQ(array->getChannelName(0, 1), "c2");
    // The value comes first: 4 goes to index 0 of group 0, which is c1. As a constant channel, c1
    // returns 4 at any time, here 9.
    array->setChannelValue(4, 0, 0, JXTime(0.0f));
    EXPECT_EQ(array->getChannelValue(0, 0, JXTime(9.0f)), 4.0f);
}

TEST(ChannelModel, IndexAccessorsRaiseTheRangeException) {
    auto array = std::make_shared<JXChannelArray>();
    array->addChannel(std::make_shared<JXConstantChannel>());
    array->addGroupWithName("g");
    // Each call is out of range. There is one ungrouped channel, so indexes 1, 3 and 7 miss it.
    // Group 0 is empty, and groups 5 and 1 do not exist.
    const std::function<void()> calls[] = {
        [&] { array->channelAtIndex(1, JXChannelArray::ungrouped); },
        [&] { array->channelAtIndex(0, 0); },
        [&] { array->channelAtIndex(0, 5); },
        [&] { array->getChannelValue(3, JXChannelArray::ungrouped, JXTime(0.0f)); },
        [&] { array->getChannelName(0, 1); },
        [&] { array->setChannelValue(1, 7, JXChannelArray::ungrouped, JXTime(0.0f)); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const vorla::Exception& e) {
            // Each out-of-range access throws a vorla::Exception named RangeException.
            EXPECT_EQ(e.name(), vorla::RangeException);
        }
    }
}

TEST(ChannelModel, ReplacementsRefuseAndChangeNothing) {
    auto array = std::make_shared<JXChannelArray>();
    auto group = array->addGroupWithName("g");
    auto ungrouped = std::make_shared<JXConstantChannel>("u");
    auto grouped = std::make_shared<JXConstantChannel>("g");
    array->addChannel(ungrouped);
    array->addChannel(grouped, 0);
    auto owned = std::make_shared<JXConstantChannel>("owned");
    auto someOwner = std::make_shared<TestOwner>();
    owned->setOwner(someOwner);
    auto outsider = std::make_shared<JXConstantChannel>("outsider");
    // The refused cases are a null on either side, the same channel twice, a new channel that
    // already has an owner, and an old channel that no list holds.
    const struct {
        const char* label;
        JXChannelPtr oldChannel, newChannel;
    } refused[] = {
        {"none old", nullptr, outsider},
        {"none new", ungrouped, nullptr},
        {"same twice", ungrouped, ungrouped},
        {"new has an owner", ungrouped, owned},
        {"old not listed", outsider, std::make_shared<JXConstantChannel>()},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.label);
        // The group must refuse as well, including for the ungrouped channel, which it does not
        // hold.
        EXPECT_FALSE(array->replaceChannel(r.oldChannel, r.newChannel));
        EXPECT_FALSE(group->replaceChannel(r.oldChannel, r.newChannel));
    }
    // After all the refusals both lists are exactly as before.
    EXPECT_EQ(array->channels(), (std::vector<JXChannelPtr>{ungrouped, grouped}));

    auto fresh = std::make_shared<JXConstantChannel>("fresh");
    EXPECT_TRUE(array->replaceChannel(ungrouped, fresh));
    auto fresh2 = std::make_shared<JXConstantChannel>("fresh2");
    // A replacement takes the old channel's place and group. fresh2 joins the group, grouped loses
    // its back reference, and the newcomer gets no owner.
    EXPECT_TRUE(array->replaceChannel(grouped, fresh2));
    EXPECT_EQ(array->channels(), (std::vector<JXChannelPtr>{fresh, fresh2}));
    EXPECT_EQ(fresh2->channelGroup(), group);
    EXPECT_EQ(grouped->channelGroup(), nullptr);
    EXPECT_EQ(fresh2->owner(), nullptr);
}

TEST(ChannelModel, CopiesShareNothingAndHaveNoOwner) {
    auto constant = JXChannel::channelWithName<JXConstantChannel>("c", 6, 2);
    constant->setUnitType(JXChannelUnitAngle);
    auto copy = std::dynamic_pointer_cast<JXConstantChannel>(constant->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "c");
    EXPECT_EQ(copy->channelColorIndex(), 2);
    EXPECT_EQ(copy->unitType(), JXChannelUnitAngle);
    EXPECT_EQ(copy->constantValue(), 6.0f);
    // channelWithChannel from a constant channel returns null for both the algebraic and the
    // key-framed kinds.
    EXPECT_EQ(JXAlgebricChannel::channelWithChannel(*constant), nullptr);
    EXPECT_EQ(JXKeyFramedChannel::channelWithChannel(*constant), nullptr);

    auto algebric = std::make_shared<JXAlgebricChannel>("a");
    algebric->setExpression("abs(t-1)");
    EXPECT_EQ(std::dynamic_pointer_cast<JXAlgebricChannel>(algebric->copy())->expression(), "abs(t-1)");

    auto array = std::make_shared<JXChannelArray>();
    auto owner = std::make_shared<TestOwner>();
    array->addChannel(constant);
    array->addGroupWithName("g");
    array->addChannel(algebric, 0);
    // The originals get an owner so that the copies' missing owner shows copy() does not carry it.
    array->setChannelsOwner(owner);
    auto arrayCopy = array->copy();
    ASSERT_EQ(arrayCopy->channelCount(), 2u);
    ASSERT_EQ(arrayCopy->channelGroupCount(), 1u);
    // The array copy builds its own groups, so the group pointers differ from the original's.
    EXPECT_NE(arrayCopy->channelGroupAtIndex(0), array->channelGroupAtIndex(0));
    for (const JXChannelPtr& c : arrayCopy->channels()) {
        EXPECT_EQ(c->owner(), nullptr);
        EXPECT_NE(c, constant);
        EXPECT_NE(c, algebric);
    }
    // Copied channels point back at the copy's groups.
    EXPECT_EQ(arrayCopy->channelAtIndex(0, 0)->channelGroup(), arrayCopy->channelGroupAtIndex(0));

    const auto copies = rlDeepCopy(std::vector<JXTimePtr>{JXTime::timeWithReal(1)});
    EXPECT_EQ(copies.front()->time(), 1.0f);
}

TEST(ChannelModel, AGroupOrOwnerThatIsGoneReadsAsNone) {
    auto array = std::make_shared<JXChannelArray>();
    auto group = array->addGroupWithName("g");
    auto channel = std::make_shared<JXConstantChannel>();
    array->addChannel(channel, 0);
    // Removing a group from the array leaves its members' back references in place.
    array->removeGroup(group);
    EXPECT_EQ(array->channelGroupCount(), 0u);
    EXPECT_EQ(channel->channelGroup(), group); // kept while the group lives
    group.reset();
    // The back reference is weak, so once the last strong reference to the group goes, the channel
    // reads no group.
    EXPECT_EQ(channel->channelGroup(), nullptr);

    auto owner = std::make_shared<TestOwner>();
    channel->setOwner(owner);
    // The channel takes its undo manager from its owner.
    EXPECT_EQ(channel->undoManager(), owner->manager.get());
    owner.reset();
    // The owner is also held weakly, so dropping it leaves both owner and undo manager null.
    EXPECT_EQ(channel->owner(), nullptr);
    EXPECT_EQ(channel->undoManager(), nullptr);
    // An edit with the owner gone must still complete.
    channel->setValue(1, JXTime(0.0f)); // no owner to tell
}

} // namespace
