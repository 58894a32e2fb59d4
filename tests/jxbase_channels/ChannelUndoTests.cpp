// Undo of key edits on a real event loop: one event-loop turn is one undo step.
#include "ChannelTestSupport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace channeltest;

namespace {

// Lets the undo manager close the group of the current event-loop turn.
void endTurn() {
    // Runs the event loop for 20 so the undo manager can close the group opened by this turn's
    // edits. Each test calls it before checking canUndo.
    vorla::test::spinFor(20);
}

struct UndoFixture : testing::Test {
    std::shared_ptr<TestOwner> owner = std::make_shared<TestOwner>();
    // The undo manager belongs to the owner, so channels given that owner register their edits on
    // it.
    vorla::UndoManager& undo = *owner->manager;

    std::shared_ptr<JXKeyFramedChannel> ownedChannel(std::initializer_list<std::pair<float, float>> points) {
        auto channel = keyframed(points);
        channel->setOwner(owner);
        // Clearing the actions after building the keys keeps the setup from being undoable, so
        // each test starts with canUndo false.
        undo.removeAllActions();
        return channel;
    }
};

TEST_F(UndoFixture, ATemplateUndoesAsOneStepAndRedoes) {
    auto channel = ownedChannel({{0, 5}, {2, 6}});
    // Hat replaces keys 0 and 2 (values 5 and 6) with keys at 0, 0.5 and 1 valued 0, 1 and 0. A
    // single undo restores all of them.
    ASSERT_TRUE(channel->setFromTemplate("Hat"));
    endTurn();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{0, 2}));
    EXPECT_EQ(channel->values(), (std::vector<float>{5, 6}));
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(channel->values(), (std::vector<float>{0, 1, 0}));
}

TEST_F(UndoFixture, ADragThatEndsWhereItStartedRegistersNothing) {
    auto channel = ownedChannel({{0, 1}, {1, 2}});
    // The edits between start and stop form one drag. The key at 1 is removed, moved to 1.5 and
    // moved back, so it ends where it began.
    channel->startManipulating();
    channel->removeValueForKeyframe(JXTime(1.0f));
    channel->setValueForKeyframe(2, JXTime(1.5f));
    channel->removeValueForKeyframe(JXTime(1.5f));
    channel->setValueForKeyframe(2, JXTime(1.0f));
    channel->stopManipulating();
    endTurn();
    // A drag that ends where it started registers no undo action.
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(channel->isManipulating());
    channel->stopManipulating(); // a stop without a drag records nothing
    endTurn();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{0, 1}));
}

TEST_F(UndoFixture, ADragThatMovedKeysUndoesInOneStep) {
    auto channel = ownedChannel({{0, 1}, {1, 2}, {2, 3}});
    channel->startManipulating();
    for (float t : {1.125f, 1.25f, 1.375f}) {
        // Each turn rebuilds all keys with the middle one moved further: 1.125, then 1.25, then
        // 1.375.
        channel->removeValuesForKeyframes(channel->allKeyframes());
        channel->setValues({1, 2.5f, 3}, std::vector<QByteArray>(3, JXKeyFramedChannel::hermiteData()),
                           {JXTime::timeWithReal(0), JXTime::timeWithReal(t), JXTime::timeWithReal(2)});
        endTurn(); // a drag spans many events
    }
    // Nothing is undoable while the drag is still open, even after several turns.
    EXPECT_FALSE(undo.canUndo());
    channel->stopManipulating();
    endTurn();
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{0, 1.375f, 2}));
    // Stopping records a single step from the state at the start to the final state. Undo jumps
    // straight back to key 1 with value 2, and redo returns to 1.375 with 2.5.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(channel->values(), (std::vector<float>{1, 2, 3}));
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{0, 1.375f, 2}));
    EXPECT_EQ(channel->values(), (std::vector<float>{1, 2.5f, 3}));
}

TEST_F(UndoFixture, UndoingAfterTheChannelWasReplacedAndDestroyedTouchesNothing) {
    auto array = std::make_shared<JXChannelArray>();
    // TestOwner forwards replaceChannel to this array.
    owner->array = array;
    auto channel = ownedChannel({{0, 1}});
    array->addChannel(channel);
    channel->setValueForKeyframe(4, JXTime(1.0f));
    channel->modifyHermiteValue(jx_hermiteDataWithTCB(0.5f, 0, 0), JXTime(0.0f));
    endTurn();
    // A paste or a change of kind puts another channel in its place.
    auto replacement = keyframed({{0, 9}});
    // The replacement takes the channel's place, and then the last strong reference to the old
    // channel is dropped. The recorded edits thus refer to a channel that no longer exists.
    ASSERT_TRUE(owner->replaceChannel(channel, replacement));
    replacement->setOwner(owner);
    std::weak_ptr<JXKeyFramedChannel> gone = channel;
    channel.reset();
    ASSERT_TRUE(gone.expired());
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    undo.redo();
    // Undo and redo must leave the replacement's single key at 0 with value 9 untouched.
    EXPECT_EQ(keySeconds(*replacement), (std::vector<float>{0}));
    EXPECT_EQ(replacement->values(), (std::vector<float>{9}));
}

TEST_F(UndoFixture, EditsWithoutAnUndoManagerRegisterNothing) {
    auto channel = keyframed({{0, 1}});
    auto array = std::make_shared<JXChannelArray>();
    array->addChannel(channel);
    // The array acts as owner but has no undo manager, so this first edit is not recorded.
    array->setChannelsOwner(array); // an array owns without an undo manager unless given one
    channel->setValueForKeyframe(2, JXTime(1.0f));
    EXPECT_EQ(channel->undoManager(), nullptr);
    // Once the array is given the fixture's manager, the next edit registers, and undoing the
    // removal brings back the key at 1.
    array->setUndoManager(&undo);
    channel->removeValueForKeyframe(JXTime(1.0f));
    endTurn();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{0, 1}));
}

} // namespace
