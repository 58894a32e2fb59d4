// Reference points: landmarks, point stacks and smart points, and their archives.
#include "VOLandmark.h"
#include "VOMatcher.h"
#include "VONotifications.h"
#include "VOPointStack.h"
#include "VOSmartPoint.h"

#include "platform/core/Exception.h"
#include "platform/core/PropertyList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The landmark starts at (0.75, 0.25, 0) in unit-square coordinates, so the two transforms below
// have results that can be worked out by hand.
TEST(VOLandmarkTest, DefaultsAndNormalisedTransforms) {
    const float coords[3] = {0.75f, 0.25f, 0};
    VOLandmark landmark(coords);
    float rgb[3];
    landmark.getRGB(rgb);
    // Only the red and blue channels of the default colour are pinned; green is left unchecked.
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[2], 1.0f);
    EXPECT_TRUE(landmark.enabled());
    EXPECT_FALSE(landmark.isFirst());
    EXPECT_FALSE(landmark.isClosing());
    EXPECT_EQ(landmark.tag(), 0);
    // The description prints all three coordinates with six decimals, including a z of zero.
    EXPECT_EQ(landmark.description(), QStringLiteral("(0.750000, 0.250000, 0.000000)"));

    const double ratio[2] = {2.0, 0.5};
    landmark.transformRatio(ratio); // about the centre of the unit square
    // Each coordinate is scaled away from 0.5 by its ratio: x = 0.5 + (0.75 − 0.5) × 2 = 1.0 and y
    // = 0.5 + (0.25 − 0.5) × 0.5 = 0.375.
    EXPECT_FLOAT_EQ(landmark.x(), 1.0f);
    EXPECT_FLOAT_EQ(landmark.y(), 0.375f);
    // The unit position is then mapped through the rectangle's origin and size: x = 10 + 1.0 × 100
    // = 110, y = 20 + 0.375 × 200 = 95.
    landmark.transformToRect(vorla::Rect(10, 20, 100, 200));
    EXPECT_FLOAT_EQ(landmark.x(), 110.0f);
    EXPECT_FLOAT_EQ(landmark.y(), 95.0f);
    // A landmark built without coordinates sits at the origin.
    EXPECT_EQ(VOLandmark().x(), 0.0f);
}

// A delegate that records what a point tells it, with its own centre.
class RecordingDelegate : public VOSmartPointDelegate {
public:
    // Counts pointDidChange calls so a test can check how many changes one operation reports.
    void pointDidChange(VOSmartPoint*) override { ++changes; }
    // When answers is false the point must skip the will/did validity hooks, which the second half
    // of ValidityHooksOnlyForStacksThatChange relies on.
    bool answersStackValidChanges() const override { return answers; }
    // Both hooks append to one list, so tests see their number and their order together.
    void stackValidWillChange(VOSmartPoint*) override { events.push_back("will"); }
    void stackValidDidChange(VOSmartPoint*) override { events.push_back("did"); }
    vorla::NotificationCenter* notificationCenter() const override { return &center; }

    // Mutable because notificationCenter() is const yet hands out a writable pointer; tests add
    // observers here and points post through it.
    mutable vorla::NotificationCenter center;
    std::vector<std::string> events;
    int changes = 0;
    bool answers = true;
};

// The stack starts at (0.9, 0.5) so a rightward drag runs past the right edge.
TEST(VOPointStackTest, DragPositionsStayInsideTheImage) {
    VOPointStack stack(0.9, 0.5);
    EXPECT_FALSE(stack.valid());
    stack.saveCoords();
    const double displacement[2] = {0.2, -0.1};
    // The displacement is added to the saved position and the result is clamped to [0, 1]: x = 0.9
    // + 0.2 = 1.1 becomes 1.0, y = 0.5 − 0.1 = 0.4.
    stack.setCoordsFromSaved(displacement);
    EXPECT_DOUBLE_EQ(stack.x(), 1.0);
    EXPECT_DOUBLE_EQ(stack.y(), 0.4);
    const double back[2] = {-1.5, 0.05};
    // Still measured from the saved (0.9, 0.5), not from the clamped (1.0, 0.4): x = 0.9 − 1.5 =
    // −0.6 clamps to 0.0, y = 0.5 + 0.05 = 0.55.
    stack.setCoordsFromSaved(back);
    EXPECT_DOUBLE_EQ(stack.x(), 0.0);
    EXPECT_DOUBLE_EQ(stack.y(), 0.55);
    // Positions set directly are kept as they are.
    const double outside[2] = {1.5, -0.25};
    stack.setCoords(outside);
    // The description of a stack prints only x and y, here both outside the unit square.
    EXPECT_EQ(stack.description(), QStringLiteral("(1.500000, -0.250000)"));
}

TEST(VOPointStackTest, ValidityChangeIsPostedBeforeItIsStored) {
    RecordingDelegate delegate;
    auto point = VOSmartPoint::smartPointWithCoords(0.5, 0.5, 2);
    point->setChangeDelegate(&delegate);
    auto stack = point->stackAtIndex(1);
    std::vector<bool> seen;
    // A null object filter lets the block run for any sender, so the check on n.object is what
    // ties the notification to this stack.
    delegate.center.addObserver(VOPointValidChangedNotification, nullptr, [&](const vorla::Notification& n) {
        EXPECT_EQ(n.object, stack.get());
        EXPECT_TRUE(n.userInfo.isEmpty());
        // Reading valid() inside the block captures the flag at posting time, which shows whether
        // it was stored before or after posting.
        seen.push_back(stack->valid());
    });
    stack->setValid(false); // unchanged: nothing posted
    EXPECT_TRUE(seen.empty());
    stack->setValid(true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0]); // the observer still read the old value
    EXPECT_TRUE(stack->valid());
    // The stack reports the delegate's center, the one the notification above went through.
    EXPECT_EQ(stack->notificationCenter(), &delegate.center);
}

TEST(VOSmartPointTest, ValidityHooksOnlyForStacksThatChange) {
    RecordingDelegate delegate;
    auto point = VOSmartPoint::smartPointWithCoords(0.2, 0.3, 3);
    // Stacks 0 and 2 become valid before the delegate is attached, so those changes raise no
    // hooks.
    point->setStack(0, true);
    point->setStack(2, true);
    point->setChangeDelegate(&delegate);
    // Only stack 1 actually changes, so one will/did pair is expected, not three.
    point->setAllStacksValid(true);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"will", "did"}));
    EXPECT_TRUE(point->isStackValid(1));

    // A delegate that does not answer the hooks gets none, and the change still happens.
    delegate.answers = false;
    delegate.events.clear();
    point->setStack(1, false);
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_FALSE(point->isStackValid(1));
    // Indices run from 0 to stackCount() − 1; 3 on a three-stack point and −1 both throw instead
    // of being ignored.
    EXPECT_THROW(point->isStackValid(3), vorla::Exception);
    EXPECT_THROW(point->stackAtIndex(-1), vorla::Exception);
}

// The stacks of a point, named by their x coordinates (a = 0, b = 1, ...).
std::string order(const VOSmartPoint& point) {
    // Each stack's x becomes a letter, so a point from lettered(3) reads "abc" and any reordering
    // shows as a different string.
    std::string names;
    for (qint32 i = 0; i < point.stackCount(); ++i)
        names += char('a' + int(point.pointForStack(i).x));
    return names;
}

// Stack i sits at (i, 0), giving every stack a distinct name for order().
std::shared_ptr<VOSmartPoint> lettered(int count) {
    auto point = VOSmartPoint::smartPointWithCoords(0, 0, count);
    for (int i = 0; i < count; ++i)
        point->setPoint({double(i), 0}, i);
    return point;
}

TEST(VOSmartPointTest, MovingStacks) {
    struct Case {
        int from, to;
        const char* result;
        bool changes;
    };
    // The target is a gap in the original order, 0 to count: moving 0 to 2 takes a out of "abc"
    // and puts it before c, giving "bac"; targets equal to from or from + 1 leave the order alone,
    // and an out-of-range from or target (−1, 4, 3) is ignored.
    const Case cases[] = {
        {0, 2, "bac", true},  {0, 3, "bca", true},   {1, 2, "abc", false}, {2, 0, "cab", true},
        {1, 1, "abc", false}, {-1, 1, "abc", false}, {0, 4, "abc", false}, {3, 0, "abc", false},
    };
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        auto point = lettered(3);
        point->setChangeDelegate(&delegate);
        point->moveStackFrom(c.from, c.to);
        EXPECT_EQ(order(*point), c.result) << c.from << " -> " << c.to;
        // Each real move reports exactly one pointDidChange; no-ops and refused moves report none.
        EXPECT_EQ(delegate.changes, c.changes ? 1 : 0) << c.from << " -> " << c.to;
    }

    auto four = lettered(4);
    // Reversal keeps the last stack in place and reverses the ones before it: "abcd" becomes
    // "cbad".
    four->reverseStacks();
    EXPECT_EQ(order(*four), "cbad");
    auto one = lettered(1);
    RecordingDelegate delegate;
    one->setChangeDelegate(&delegate);
    // With one stack there is nothing before the last to reverse, so no change is reported.
    one->reverseStacks();
    EXPECT_EQ(delegate.changes, 0);
}

TEST(VOSmartPointTest, InsertingRemovingAndCopyingStacks) {
    RecordingDelegate delegate;
    auto point = lettered(2);
    point->setChangeDelegate(&delegate);
    point->insertStack(std::make_shared<VOPointStack>(2.0, 0.0), 3); // beyond the count: ignored
    point->removeStackAtIndex(2);                                    // no such stack: ignored
    // Neither refused call reports a change.
    EXPECT_EQ(delegate.changes, 0);
    point->insertNewStackAtIndex(1); // a copy of stack 0
    EXPECT_EQ(order(*point), "aab");
    // The inserted stack is tied back to this point.
    EXPECT_EQ(point->stackAtIndex(1)->smartPoint(), point.get());
    // A handle is kept so the removed stack can be checked after the point lets it go: removal
    // clears its back pointer.
    auto removed = point->stackAtIndex(0);
    point->removeStackAtIndex(0);
    EXPECT_EQ(removed->smartPoint(), nullptr);
    EXPECT_EQ(delegate.changes, 2);
    // Copying stack 1's position onto stack 0 turns "ab" into "bb" without any pointDidChange, as
    // the unchanged count of 2 shows.
    point->duplicateStackFrom(1, 0);
    EXPECT_EQ(order(*point), "bb");
    EXPECT_EQ(delegate.changes, 2);

    point->setStack(1, true);
    // The copy gets fresh stack objects whose back pointers name the copy, keeps stack order and
    // validity, and has no delegate.
    auto copy = point->copy();
    EXPECT_EQ(copy->changeDelegate(), nullptr);
    ASSERT_EQ(copy->stackCount(), 2);
    EXPECT_EQ(copy->stackAtIndex(0)->smartPoint(), copy.get());
    EXPECT_NE(copy->stackAtIndex(0), point->stackAtIndex(0));
    EXPECT_TRUE(copy->isStackValid(1));
    EXPECT_EQ(order(*copy), "bb");
    EXPECT_EQ(VOSmartPoint::pickName(), 28u);
    EXPECT_EQ(point->undoManager(), nullptr);
}

TEST(VOSmartPointTest, SavedPositionsFollowTheDrag) {
    RecordingDelegate delegate;
    auto point = VOSmartPoint::smartPointWithCoords(0.5, 0.5, 2);
    point->setChangeDelegate(&delegate);
    // An index of −1 saves the position of every stack, so both have a saved point for the drags
    // below.
    point->savePositionInStack(-1);
    const double d[2] = {0.1, 0.6};
    // Index 1 moves only that stack: (0.5 + 0.1, 0.5 + 0.6) = (0.6, 1.1), with y clamped to 1.0.
    point->setPositionFromSaved(d, 1);
    EXPECT_EQ(point->pointForStack(0), vorla::Point(0.5, 0.5));
    EXPECT_DOUBLE_EQ(point->pointForStack(1).x, 0.6);
    EXPECT_DOUBLE_EQ(point->pointForStack(1).y, 1.0);
    // −1 moves every stack from its saved position, so stack 0 now has x = 0.6 too.
    point->setPositionFromSaved(d, -1);
    EXPECT_DOUBLE_EQ(point->pointForStack(0).x, 0.6);
    // Each setPositionFromSaved call reports one change, whether it moved one stack or all of
    // them.
    EXPECT_EQ(delegate.changes, 2);
}

// ---- archives

TEST(VOPointArchiveTest, CoordinatesAreSixteenBigEndianBytes) {
    auto point = VOSmartPoint::smartPointWithCoords(0.5, 0.25, 1);
    point->setStack(0, true);
    // A point with one valid stack at (0.5, 0.25) is archived, then the archive is read as a plain
    // property list to inspect its raw values.
    const QByteArray data = vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(point));
    const QVariantMap archive = vorla::plist::read(data).toMap();
    QByteArray coords;
    // Walks the archive's object table for the VOPointStack object and takes its VO_coords bytes;
    // with one stack there is exactly one such object.
    for (const QVariant& entry : archive.value(QStringLiteral("$objects")).toList()) {
        const QVariantMap object = entry.toMap();
        if (object.value(QStringLiteral("$class")) == QStringLiteral("VOPointStack"))
            coords = object.value(QStringLiteral("$values"))
                         .toMap()
                         .value(QStringLiteral("VO_coords"))
                         .toByteArray();
    }
    // The expected bytes pin the stored form of the two coordinates, eight bytes each in
    // big-endian order.
    EXPECT_EQ(coords.toHex(), QByteArray("3fe00000000000003fd0000000000000"));

    // Read back alone: no delegate, the stack's back pointer restored, no saved position.
    VOSmartPoint::registerArchiveClass();
    // The class is registered before decoding, and the call names VOSmartPoint's class as the one
    // expected.
    auto read = std::dynamic_pointer_cast<VOSmartPoint>(
        vorla::KeyedUnarchiver::unarchivedObject(data, {VOSmartPoint::className()}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->changeDelegate(), nullptr);
    ASSERT_EQ(read->stackCount(), 1);
    EXPECT_EQ(read->stackAtIndex(0)->smartPoint(), read.get());
    EXPECT_TRUE(read->isStackValid(0));
    EXPECT_EQ(read->pointForStack(0), vorla::Point(0.5, 0.25));
}

TEST(VOPointArchiveTest, MalformedPointArchivesAreRefused) {
    VOSmartPoint::registerArchiveClass();
    auto point = VOSmartPoint::smartPointWithCoords(0.5, 0.25, 2);
    // Two stacks, so an edit aimed at VOPointStack values hits both of them.
    const QByteArray good = vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(point));

    // Edits of the archive's values: a short position, a non-finite one, a stack list of numbers.
    const auto edited = [&](const std::function<void(QVariantMap & values, const QString& className)>& edit) {
        // Each edit starts again from the good archive, so every malformed archive carries exactly
        // one fault.
        QVariantMap archive = vorla::plist::read(good).toMap();
        QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
        for (QVariant& entry : objects) {
            QVariantMap object = entry.toMap();
            // Entries that are not dictionaries read as empty maps and are left as they are.
            if (object.isEmpty()) continue;
            QVariantMap values = object.value(QStringLiteral("$values")).toMap();
            // The edit receives the object's values and class name and decides by name which
            // objects to change.
            edit(values, object.value(QStringLiteral("$class")).toString());
            object.insert(QStringLiteral("$values"), values);
            entry = object;
        }
        archive.insert(QStringLiteral("$objects"), objects);
        return vorla::plist::write(archive, vorla::plist::Format::Binary);
    };
    // Eight bytes instead of sixteen: too short to hold two coordinates.
    const QByteArray shortCoords = edited([](QVariantMap& values, const QString& name) {
        if (name == QStringLiteral("VOPointStack"))
            values.insert(QStringLiteral("VO_coords"), QByteArray(8, '\0'));
    });
    // Keeps all sixteen bytes but makes a coordinate non-finite, so a length check alone cannot
    // reject it.
    const QByteArray notFinite = edited([](QVariantMap& values, const QString& name) {
        if (name == QStringLiteral("VOPointStack"))
            values.insert(QStringLiteral("VO_coords"),
                          QByteArray::fromHex("7ff00000000000003fd0000000000000"));
    });
    // Plain numbers stand where stack objects are expected in the stack list.
    const QByteArray numbers = edited([](QVariantMap& values, const QString& name) {
        if (name == QStringLiteral("VOSmartPoint"))
            values.insert(QStringLiteral("VO_stacks"), QVariantList{1, 2});
    });
    for (const QByteArray& data : {shortCoords, notFinite, numbers}) {
        // Guards against an edit that failed to serialise, which would let the throw below pass
        // for the wrong reason.
        ASSERT_FALSE(data.isEmpty());
        EXPECT_THROW(vorla::KeyedUnarchiver::unarchivedObject(data, {VOSmartPoint::className()}),
                     vorla::Exception);
    }
}

} // namespace
