// Key-framed channels: interpolation, repeat modes, key edits, queries, rectangles, templates
// and the announcements of every edit.
#include "ChannelTestSupport.h"

#include "NSBundle+QuorBase.h"

#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

using namespace channeltest;

namespace {

TEST(KeyFramedValues, EveryModeAndRepeatMode) {
    // The block arguments go in as tension, continuity and bias, as the read-back in
    // KeyEditsAndQueries shows, so both keys get tension 1.
    auto tension = keyframed({}, JXKeyFrameChannelModeHermite);
    tension->setValue(0, jx_hermiteDataWithTCB(1, 0, 0), JXTime(0.0f));
    tension->setValue(1, jx_hermiteDataWithTCB(1, 0, 0), JXTime(1.0f));
    auto linearTemplate = std::make_shared<JXKeyFramedChannel>();
    ASSERT_TRUE(linearTemplate->setFromTemplate("Linear"));

    // With no keys the value is 0. With one key it is that key's value at any time and under any
    // repeat mode. Between keys the mode interpolates, and outside the keys the repeat mode
    // decides.
    const struct {
        const char* label;
        std::shared_ptr<JXKeyFramedChannel> channel;
        float time;
        float value;
    } cases[] = {
        {"no keys", keyframed({}), 3, 0},
        {"one key before it", keyframed({{2, 5}}), -1, 5},
        {"one key after it", keyframed({{2, 5}}, JXKeyFrameChannelModeLinear, JXRepeatModeLoop), 7, 5},
        {"linear inside", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear), 0.25f, 0.25f},
        {"linear before the keys", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear), -1, 0},
        {"linear at the last key", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear), 1, 1},
        {"linear after the keys", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear), 3, 1},
        {"loop after", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear, JXRepeatModeLoop), 1.25f, 0.25f},
        {"loop at a negative time", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear, JXRepeatModeLoop), -0.75f, 0.25f},
        {"ping-pong after", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear, JXRepeatModePingPong), 1.25f, 0.75f},
        {"ping-pong at a negative time", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear, JXRepeatModePingPong), -0.25f, 0.25f},
        {"hold at the first key", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeHold), 0, 0},
        {"hold just before the second", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeHold), 0.999f, 0},
        {"hold at the second", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeHold), 1, 1},
        {"template Linear in Hermite", linearTemplate, 0.5f, 0.5f},
        {"tension 1 at both keys", tension, 0.25f, 0.15625f},
        {"Hermite with a next neighbour", keyframed({{0, 0}, {1, 1}, {3, 0}}), 0.5f, 0.625f},
        {"an unknown mode", keyframed({{0, 0}, {1, 1}}, 7), 0.5f, 0},
        {"an unknown repeat mode acts as none", keyframed({{0, 0}, {1, 1}}, JXKeyFrameChannelModeLinear, 9), 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(c.channel->valueForTime(JXTime(c.time)), c.value, 1e-6);
    }
    // Tension 1 flattens both tangents to zero, leaving 3s²−2s³ between 0 and 1. At s = 0.25 this
    // is 0.1875 − 0.03125 = 0.15625.
    EXPECT_NEAR(tension->valueForTime(JXTime(0.25f)), 0.15625f, 1e-6); // zero tangents: an ease curve
}

TEST(KeyFramedValues, PingPongFarAwayStaysBetweenTheKeyValues) {
    // Even for times far beyond the 1.3 span of the keys, the folded value must stay within the
    // key values 2 to 5.
    auto channel = keyframed({{0, 2}, {0.7f, 3}, {1.3f, 5}}, JXKeyFrameChannelModeLinear, JXRepeatModePingPong);
    for (float t : {1e12f, -1e12f, 3e30f}) {
        const float v = channel->valueForTime(JXTime(t));
        EXPECT_GE(v, 2.0f) << t;
        EXPECT_LE(v, 5.0f) << t;
    }
}

TEST(KeyFramedValues, RectanglesWithoutKeysWithOneAndWithSeveral) {
    // Rects are origin time, origin value, time span and value span. With no keys the rect covers
    // times 0 to 10 and values -1 to 1. One key (2,5) gives times 0 to 10 and values 0 to 5. Keys
    // (1,-2) and (3,4) give spans 2 and 6. All-zero values get a value span of 2 around zero.
    const struct {
        const char* label;
        std::shared_ptr<JXKeyFramedChannel> channel;
        _JXRect rect;
    } cases[] = {
        {"no keys", keyframed({}), {0, -1, 10, 2}},
        {"one key", keyframed({{2, 5}}), {0, 0, 10, 5}},
        {"two keys", keyframed({{1, -2}, {3, 4}}, JXKeyFrameChannelModeLinear), {1, -2, 2, 6}},
        {"all zero", keyframed({{1, 0}, {3, 0}}), {1, -1, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const _JXRect r = c.channel->boundingRect();
        EXPECT_NEAR(r.originTime, c.rect.originTime, 1e-6);
        EXPECT_NEAR(r.originValue, c.rect.originValue, 1e-6);
        EXPECT_NEAR(r.timeSpan, c.rect.timeSpan, 1e-6);
        EXPECT_NEAR(r.valueSpan, c.rect.valueSpan, 1e-6);
    }
    auto angle = keyframed({{0, 0}, {1, float(M_PI)}}, JXKeyFrameChannelModeLinear);
    angle->setUnitType(JXChannelUnitAngle);
    // With the angle unit, the user-unit rectangle converts the value span of π to 180.
    const _JXRect user = angle->boundingRectInUserUnit();
    EXPECT_NEAR(user.originValue, 0, 1e-4);
    EXPECT_NEAR(user.valueSpan, 180, 1e-3);

    auto channel = keyframed({{0, 0}, {1, 1}, {2, 5}, {3, 1}});
    // The rectangle covers times 0.5 to 3 and values 0 to 1, so (1,1) and (3,1) fall inside and
    // (2,5) does not.
    const auto inside = channel->keyframesForBoundingRect({0.5, 0, 2.5, 1});
    ASSERT_EQ(inside.size(), 2u);
    // The result holds the stored key objects, while keyframeAtIndex below returns a copy.
    EXPECT_EQ(inside[0], channel->allKeyframes()[1]); // the stored keys themselves
    EXPECT_EQ(inside[1]->time(), 3.0f);
}

TEST(KeyFramedValues, KeyEditsAndQueries) {
    // Keys stay sorted by time whatever order they are inserted in.
    auto channel = keyframed({{1, 10}, {3, 30}, {2, 20}});
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(channel->values(), (std::vector<float>{10, 20, 30}));

    channel->modifyHermiteValue(jx_hermiteDataWithTCB(0.5f, 0.25f, 0.75f), JXTime(2.0f));
    const QByteArray block = channel->hermiteValueForKeyframe(JXTime(2.0f));
    _RLHermiteParam p;
    // The block is the raw bytes of a _RLHermiteParam.
    std::memcpy(&p, block.constData(), sizeof p);
    EXPECT_EQ(p.tension, 0.5f);
    EXPECT_EQ(p.bias, 0.75f);
    EXPECT_EQ(p.continuity, 0.25f);
    // Setting a value on an existing key replaces it and resets its block to the default
    // hermiteData.
    channel->setValueForKeyframe(21, JXTime(2.0f)); // replaces the value and resets the block
    EXPECT_EQ(channel->valueForKeyframe(JXTime(2.0f)), 21.0f);
    EXPECT_EQ(channel->hermiteValueForKeyframe(JXTime(2.0f)), JXKeyFramedChannel::hermiteData());
    EXPECT_EQ(channel->keyframeCount(), 3u);

    // Time 2.5 is not a key, so the queries give notFound, false, 0 and a null block. Index 3 lies
    // past the three keys and gives null and 0.
    EXPECT_EQ(channel->indexOfKeyframe(JXTime(2.5f)), JXKeyFramedChannel::notFound);
    EXPECT_FALSE(channel->isKeyframe(JXTime(2.5f)));
    EXPECT_EQ(channel->valueForKeyframe(JXTime(2.5f)), 0.0f);
    EXPECT_TRUE(channel->hermiteValueForKeyframe(JXTime(2.5f)).isNull());
    EXPECT_EQ(channel->keyframeAtIndex(3), nullptr);
    EXPECT_EQ(channel->valueForKeyframeAtIndex(3), 0.0f);
    EXPECT_NE(channel->keyframeAtIndex(0), channel->allKeyframes()[0]); // a copy
    // Both ends count, so keys 2 and 3 lie within 1.5 to 3.
    EXPECT_EQ(channel->keyframesBetween(JXTime(1.5f), JXTime(3.0f)).size(), 2u);

    // The pair holds the keys on each side of the time. Before the first key, the second member is
    // key 1. After the last key, the first member is key 3.
    const auto bounds = channel->boundingKeyframesForTime(JXTime(2.5f));
    EXPECT_EQ(bounds.first->time(), 2.0f);
    EXPECT_EQ(bounds.second->time(), 3.0f);
    EXPECT_EQ(channel->boundingKeyframesForTime(JXTime(0.0f)).second->time(), 1.0f);
    EXPECT_EQ(channel->boundingKeyframesForTime(JXTime(9.0f)).first->time(), 3.0f);

    auto preceding = keyframed({{0, 0}, {1, 0}, {2, 0}});
    const std::pair<float, qint64> steps[] = {{-0.5f, -1}, {0, 0}, {1.5f, 1}, {5, 2}};
    // The answer is the index of the last key at or before the time. That is -1 before all keys,
    // the key's own index on a key and the last index past the end. An empty channel answers -2.
    for (const auto& [time, index] : steps) EXPECT_EQ(preceding->keyframeIndexPrecedingTime(JXTime(time)), index);
    EXPECT_EQ(keyframed({})->keyframeIndexPrecedingTime(JXTime(1.0f)), -2);

    channel->removeValueForKeyframe(JXTime(2.5f)); // not a key: nothing
    // Removing by a list takes out each listed time, leaving only key 2.
    channel->removeValuesForKeyframes({JXTime::timeWithReal(1), JXTime::timeWithReal(3)});
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{2}));
}

TEST(KeyFramedValues, MoveRangesOfSelections) {
    auto channel = keyframed({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    auto key = [](float t) { return JXTime::timeWithReal(t); };
    // A selection can move as far as its nearest unselected neighbours. Keys 1 and 2 can shift
    // from -1 to +1 before meeting keys 0 and 3. An end key is unbounded on its open side, and an
    // empty selection cannot move.
    const struct {
        std::vector<JXTimePtr> selection;
        float minimum, maximum;
    } cases[] = {
        {{key(1), key(2)}, -1, 1},
        {{key(3)}, -1, FLT_MAX},
        {{key(0)}, -FLT_MAX, 1},
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        const _RLKeyMoveRange range = channel->moveRangeForSelectedKeyframes(c.selection);
        EXPECT_EQ(range.minimum, c.minimum);
        EXPECT_EQ(range.maximum, c.maximum);
    }
    // With no keys the maximum is 0 even for a non-empty selection.
    EXPECT_EQ(keyframed({})->moveRangeForSelectedKeyframes({key(1)}).maximum, 0.0f);
}

TEST(KeyFramedValues, TemplatesAndTheirNames) {
    // There are ten templates. The localised names are read from the JXBaseResources bundle, so it
    // must be found.
    EXPECT_EQ(JXKeyFramedChannel::templateNames().size(), 10);
    ASSERT_TRUE(jx_bundleNamed("JXBaseResources")) << "the names come from the library's bundle";
    const QStringList english{"Zero", "One", "Linear", "Smooth", "Accelerate",
                              "Decelerate", "Springy", "Overshoot", "Hat", "Discrete"};
    // localiazedTemplateNames and localizedTemplateNames return the same English list.
    EXPECT_EQ(JXKeyFramedChannel::localiazedTemplateNames(), english);
    EXPECT_EQ(JXKeyFramedChannel::localizedTemplateNames(), english);

    auto channel = keyframed({{5, 5}});
    // An unknown template name is refused and the existing keys are kept.
    EXPECT_FALSE(channel->setFromTemplate("Wobbly"));
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{5}));
    ASSERT_TRUE(channel->setFromTemplate("Springy"));
    EXPECT_EQ(channel->keyframeCount(), 9u);
    // Springy sets nine keys, and its key at 0.95 holds 0.92.
    EXPECT_EQ(channel->valueForKeyframe(JXTime(0.95f)), 0.92f);
    ASSERT_TRUE(channel->setFromTemplate("Overshoot"));
    EXPECT_EQ(channel->values(), (std::vector<float>{0, -0.2f, 1.2f, 1}));
}

TEST(KeyFramedValues, EditsAnnounceTheChangeAndTellTheOwner) {
    auto owner = std::make_shared<TestOwner>();
    auto channel = keyframed({{0, 1}, {1, 2}});
    channel->setOwner(owner);
    ChangeCounter changes(channel);
    // Inserting or replacing a key posts two announcements, and the other edits post one. Each
    // edit invalidates the owner at least once and clears the valid flag.
    const struct {
        const char* label;
        std::function<void()> edit;
        int notifications;
    } edits[] = {
        {"insert", [&] { channel->setValueForKeyframe(3, JXTime(2.0f)); }, 2},
        {"replace", [&] { channel->setValueForKeyframe(4, JXTime(2.0f)); }, 2},
        {"modify a block", [&] { channel->modifyHermiteValue(jx_hermiteDataWithTCB(1, 0, 0), JXTime(0.0f)); }, 1},
        {"remove a key", [&] { channel->removeValueForKeyframe(JXTime(2.0f)); }, 1},
        {"remove all keys", [&] { channel->removeAllKeyframes(); }, 1},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.label);
        // Updating first makes the channel valid, so each edit's clearing of the flag can be seen.
        channel->updateForTime(JXTime(0.5f));
        changes.reset();
        owner->invalidations = 0;
        e.edit();
        EXPECT_EQ(changes.count(), e.notifications);
        EXPECT_GE(owner->invalidations, 1);
        EXPECT_FALSE(channel->isValid());
    }
    // A pasted empty channel leaves nothing stale.
    auto pasted = keyframed({{0, 3}});
    pasted->updateForTime(JXTime(0.0f));
    // Pasting from an empty channel removes the key, so value() reads 0 rather than the cached 3.
    pasted->setValuesFromKeyFramedChannel(keyframed({}).get());
    EXPECT_EQ(pasted->value(), 0.0f);
}

TEST(KeyFramedValues, ListsOfUnequalLengthAndBadBlocksAreRefused) {
    auto channel = keyframed({{0, 1}});
    try {
        // The three lists must be of one length. Two values and two keys with one block throw
        // InvalidArgumentException whose reason states that rule, and the channel keeps its key.
        channel->setValues({1, 2}, {JXKeyFramedChannel::hermiteData()}, {JXTime::timeWithReal(1), JXTime::timeWithReal(2)});
        ADD_FAILURE() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), "values.size() == keys.size() && hermiteValues.size() == keys.size()");
    }
    EXPECT_EQ(keySeconds(*channel), (std::vector<float>{0}));

    try {
        // A block whose size differs from the parameter struct makes modifyHermiteValue throw
        // "JXHermiteParam size mismatch" with an empty reason.
        channel->modifyHermiteValue(QByteArray(35, '\0'), JXTime(0.0f));
        ADD_FAILURE() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), "JXHermiteParam size mismatch");
        EXPECT_TRUE(e.reason().isEmpty());
    }
    // A bad block handed in directly is a programming error met while interpolating.
    channel->setValue(2, QByteArray(35, '\0'), JXTime(1.0f));
    EXPECT_THROW(channel->valueForTime(JXTime(0.5f)), vorla::Exception);
    // A null block or an undefined key only announces.
    ChangeCounter changes(channel);
    // A null block or an undefined time adds no key, so the count stays 2, yet each of the two
    // calls still posts a change.
    channel->setValue(2, QByteArray(), JXTime(3.0f));
    channel->setValue(2, JXKeyFramedChannel::hermiteData(), JXTime(JXTimeValueUndefined()));
    EXPECT_EQ(channel->keyframeCount(), 2u);
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
