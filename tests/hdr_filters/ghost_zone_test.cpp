// Ghost zones: the derived inclusion flags, their notifications, and keyed archiving with
// checks on what an archive may hold.
#include "VOGhostZone.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/PropertyList.h"

#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Archives the zone and decodes it again, allowing only the classes VOGhostZone::archiveClasses()
// lists; dynamic_pointer_cast answers null when the decoded object is not a VOGhostZone, which is
// why callers ASSERT_TRUE on the result.
std::shared_ptr<VOGhostZone> roundTrip(const std::shared_ptr<VOGhostZone>& zone) {
    const QByteArray data =
        vorla::KeyedArchiver::archivedData(std::static_pointer_cast<vorla::Archivable>(zone));
    auto object = vorla::KeyedUnarchiver::unarchivedObject(data, VOGhostZone::archiveClasses());
    return std::dynamic_pointer_cast<VOGhostZone>(object);
}

// Compares element by element with exact equality on type and x/y, plus the fill rule, so a round
// trip must keep every coordinate exactly and in the same element order; an equivalent path built
// from different elements counts as different.
bool samePath(const QPainterPath& a, const QPainterPath& b) {
    if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule()) return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const auto ea = a.elementAt(i), eb = b.elementAt(i);
        if (ea.type != eb.type || ea.x != eb.x || ea.y != eb.y) return false;
    }
    return true;
}

// Rewrites one value of the archived path object (found by its key) and answers the new archive.
QByteArray tamperPath(const QByteArray& archive, const QString& key, const QVariant& value) {
    // The archive is a property list whose "$objects" array holds every archived object; only that
    // array is edited and then put back into the root map.
    QVariantMap root = vorla::plist::read(archive).toMap();
    QVariantList objects = root.value(QStringLiteral("$objects")).toList();
    for (QVariant& entry : objects) {
        QVariantMap object = entry.toMap();
        // Only objects whose $class is the path or index-set archive class are touched, so a key
        // such as "indexes" reaches the index set alone; every such object holding the key is
        // rewritten, not just the first.
        if (object.value(QStringLiteral("$class")).toString() != VOGhostZone::kPathArchiveClassName &&
            object.value(QStringLiteral("$class")).toString() != VOGhostZone::kIndexSetArchiveClassName)
            continue;
        QVariantMap values = object.value(QStringLiteral("$values")).toMap();
        // An absent key leaves the object unchanged, which is why callers check the result differs
        // from the original archive.
        if (!values.contains(key)) continue;
        values.insert(key, value);
        object.insert(QStringLiteral("$values"), values);
        // entry is a reference into objects, so this writes the edited copy back; the copies taken
        // by toMap/toList would otherwise be lost.
        entry = object;
    }
    root.insert(QStringLiteral("$objects"), objects);
    return vorla::plist::write(root, vorla::plist::Format::Binary);
}

// Packs each double as 8 little-endian bytes in order, so {0, 0, NAN, 1, 2, 2} gives 48 bytes,
// three x,y pairs.
QByteArray littleEndianDoubles(std::initializer_list<double> values) {
    QByteArray bytes;
    for (double v : values) {
        char b[8];
        qToLittleEndian<double>(v, b);
        bytes.append(b, 8);
    }
    return bytes;
}

} // namespace

TEST(GhostZone, FlagsFollowTheExcludedSet) {
    auto zone = VOGhostZone::ghostZone();
    // A fresh zone has no excluded set at all (nullopt), and every image 0 to 6 reads as included.
    EXPECT_TRUE(zone->path().isEmpty());
    EXPECT_FALSE(zone->excludedImageIndexes().has_value());
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(zone->imageIncluded(i)) << i;

    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        auto fresh = VOGhostZone::ghostZone();
        // QObject::setProperty answers true only for a declared property, so this also checks that
        // each image<n>Included flag is declared; the set then holds exactly n and only flag n
        // reads false.
        ASSERT_TRUE(fresh->setProperty(QStringLiteral("image%1Included").arg(n).toUtf8(), false));
        ASSERT_TRUE(fresh->excludedImageIndexes().has_value());
        EXPECT_EQ(*fresh->excludedImageIndexes(), VOGhostZone::IndexSet({n}));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(fresh->property(QStringLiteral("image%1Included").arg(i).toUtf8()).toBool(), i != n);
    }

    // NO then YES leaves an empty set, not none.
    zone->setImage2Included(false);
    zone->setImage2Included(true);
    // Excluding then including image 2 leaves an engaged but empty optional, distinct from the
    // never-set nullopt checked at the start.
    ASSERT_TRUE(zone->excludedImageIndexes().has_value());
    EXPECT_TRUE(zone->excludedImageIndexes()->empty());
    EXPECT_TRUE(zone->excludedImageIndexesValue().isValid());

    // Positions beyond 6 are reached through the set itself.
    zone->setExcludedImageIndexes(VOGhostZone::IndexSet{1, 9});
    // Flags exist only for 0 to 6, so index 9 is reached only through the set and isImageExcluded.
    EXPECT_FALSE(zone->image1Included());
    EXPECT_TRUE(zone->isImageExcluded(9));
    // A negative index throws vorla::Exception rather than being ignored.
    EXPECT_THROW(zone->setImageIncluded(-1, false), vorla::Exception);
}

// A flag change tells observers of the flag and of the set, also when the flag keeps its value.
TEST(GhostZone, FlagChangesNotifyObservers) {
    auto zone = VOGhostZone::ghostZone();
    // QSignalSpy counts each emission of the set's change signal.
    QSignalSpy setChanges(zone.get(), &VOGhostZone::excludedImageIndexesChanged);
    int flagChanges = 0;
    QVariant lastFlag;
    auto token = vorla::KeyValueObserving::observe(zone.get(), QStringLiteral("image3Included"),
                                                   vorla::KeyValueObservingOption::New,
                                                   [&](QObject*, const QString&, const QVariantMap& change) {
                                                       ++flagChanges;
                                                       // The option New makes the change map carry the new
                                                       // flag value under KeyValueChangeNewKey.
                                                       lastFlag = change.value(vorla::KeyValueChangeNewKey);
                                                   });
    zone->setImage3Included(false);
    EXPECT_EQ(setChanges.count(), 1);
    EXPECT_EQ(flagChanges, 1);
    EXPECT_EQ(lastFlag, QVariant(false));
    zone->setImage3Included(false);
    // Setting the flag to the value it already holds still emits the set's signal, raising the
    // count to 2.
    EXPECT_EQ(setChanges.count(), 2);
    zone->setImage0Included(false);
    EXPECT_EQ(setChanges.count(), 3);
    // Only at least one flag notification is required; how many the repeated and unrelated sets
    // deliver is not pinned.
    EXPECT_GE(flagChanges, 1);
}

TEST(GhostZone, ArchiveRoundTrip) {
    struct Case {
        const char* name;
        QPainterPath path;
        std::optional<VOGhostZone::IndexSet> excluded;
    };
    QPainterPath polygon;
    polygon.moveTo(10.5, 20.25);
    polygon.lineTo(300, 20);
    polygon.cubicTo(320, 40, 330, 120, 280, 200);
    polygon.lineTo(10.5, 20.25);
    polygon.closeSubpath();
    // The ellipse adds curve elements and a second subpath after the closed polygon.
    polygon.addEllipse(QRectF(400, 400, 50, 30));
    QPainterPath bowTie; // self-intersecting, even-odd
    bowTie.moveTo(0, 0);
    bowTie.lineTo(100, 100);
    bowTie.lineTo(100, 0);
    bowTie.lineTo(0, 100);
    bowTie.closeSubpath();
    bowTie.setFillRule(Qt::OddEvenFill);
    // The three cases cover an engaged set with members, nullopt and an engaged empty set, which
    // must come back distinguishable.
    const Case cases[] = {
        {"polygon with curves, two excluded", polygon, VOGhostZone::IndexSet{0, 6}},
        {"self-intersecting, none excluded", bowTie, std::nullopt},
        {"empty path, empty set", QPainterPath(), VOGhostZone::IndexSet{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto zone = VOGhostZone::ghostZone();
        zone->setPath(c.path);
        zone->setExcludedImageIndexes(c.excluded);
        const auto back = roundTrip(zone);
        ASSERT_TRUE(back);
        EXPECT_TRUE(samePath(back->path(), c.path));
        // Comparing the optionals tells nullopt from an empty set.
        EXPECT_EQ(back->excludedImageIndexes(), c.excluded);
    }
    // The self-intersecting zone still covers what it covered.
    auto zone = VOGhostZone::ghostZone();
    zone->setPath(bowTie);
    const auto back = roundTrip(zone);
    ASSERT_TRUE(back);
    // The bow tie covers a left and a right triangle meeting at (50, 50): (10, 50) and (90, 50)
    // lie inside, (50, 10), (50, 90) and (150, 50) outside.
    for (const QPointF p :
         {QPointF(50, 10), QPointF(50, 90), QPointF(10, 50), QPointF(90, 50), QPointF(150, 50)})
        EXPECT_EQ(back->path().contains(p), bowTie.contains(p)) << p.x() << "," << p.y();
    EXPECT_TRUE(back->path().contains(QPointF(90, 50)));
    EXPECT_FALSE(back->path().contains(QPointF(50, 10)));
}

// Archives are outside input: bad coordinates, element lists, fill rules, indexes and classes are
// refused with the unarchiving exception, never a crash.
TEST(GhostZone, BadArchivesAreRefused) {
    auto zone = VOGhostZone::ghostZone();
    QPainterPath square;
    square.addRect(QRectF(0, 0, 10, 10));
    zone->setPath(square);
    // Excluding image 1 makes the archive hold an index-set object with an "indexes" key for the
    // cases to tamper with.
    zone->setExcludedImageIndexes(VOGhostZone::IndexSet{1});
    const QByteArray good =
        vorla::KeyedArchiver::archivedData(std::static_pointer_cast<vorla::Archivable>(zone));
    // The untampered archive must decode, so each refusal below comes from the tampered value.
    ASSERT_TRUE(roundTrip(zone));

    struct Case {
        const char* name;
        QString key;
        QVariant value;
    };
    // A move followed by two lines, matching the three coordinate pairs it is paired with below.
    const QByteArray lineTypes("\x00\x01\x01", 3);
    // The element-type cases give five bytes, matching the five elements addRect gives the square.
    const Case cases[] = {
        {"NaN coordinate", QStringLiteral("coordinates"), littleEndianDoubles({0, 0, NAN, 1, 2, 2})},
        {"huge coordinate", QStringLiteral("coordinates"), littleEndianDoubles({0, 0, 1e300, 1, 2, 2})},
        {"truncated coordinates", QStringLiteral("coordinates"), QByteArray(7, '\0')},
        {"coordinates of the wrong type", QStringLiteral("coordinates"), QStringLiteral("0 0 1 1")},
        {"unknown element type", QStringLiteral("elementTypes"), QByteArray("\x00\x07\x01\x01\x01", 5)},
        {"curve without its data", QStringLiteral("elementTypes"), QByteArray("\x00\x02\x01\x01\x01", 5)},
        {"bad fill rule", QStringLiteral("fillRule"), QVariant(qint64(5))},
        {"negative index", QStringLiteral("indexes"), QVariantList{qint64(-1)}},
        {"index of the wrong type", QStringLiteral("indexes"), QVariantList{QStringLiteral("1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bad = tamperPath(good, c.key, c.value);
        // Ensures the key was found and something changed; otherwise the throw expectation would
        // be run on the good archive.
        ASSERT_NE(bad, good);
        EXPECT_THROW(vorla::KeyedUnarchiver::unarchivedObject(bad, VOGhostZone::archiveClasses()),
                     vorla::Exception);
    }
    // Positions where no bracket has an image are dropped; the others stay.
    {
        // Indexes 7 and 1000 are dropped silently rather than refused as -1 is, leaving {1}.
        const QByteArray beyond =
            tamperPath(good, QStringLiteral("indexes"), QVariantList{qint64(1), qint64(7), qint64(1000)});
        const auto zoneBack = std::dynamic_pointer_cast<VOGhostZone>(
            vorla::KeyedUnarchiver::unarchivedObject(beyond, VOGhostZone::archiveClasses()));
        ASSERT_TRUE(zoneBack);
        EXPECT_EQ(zoneBack->excludedImageIndexes(), VOGhostZone::IndexSet({1}));
    }
    // A line before any move is refused too.
    {
        // Types and coordinates are replaced together so their counts agree; the only difference
        // from the accepted case below is a line as first element.
        const QByteArray bad =
            tamperPath(tamperPath(good, QStringLiteral("elementTypes"), QByteArray("\x01\x01\x01", 3)),
                       QStringLiteral("coordinates"), littleEndianDoubles({0, 0, 1, 1, 2, 2}));
        EXPECT_THROW(vorla::KeyedUnarchiver::unarchivedObject(bad, VOGhostZone::archiveClasses()),
                     vorla::Exception);
        const QByteArray fine =
            tamperPath(tamperPath(good, QStringLiteral("elementTypes"), lineTypes),
                       QStringLiteral("coordinates"), littleEndianDoubles({0, 0, 1, 1, 2, 2}));
        EXPECT_NO_THROW(vorla::KeyedUnarchiver::unarchivedObject(fine, VOGhostZone::archiveClasses()));
    }
    // Garbage and a zone at a key that allows other classes only.
    EXPECT_THROW(
        vorla::KeyedUnarchiver::unarchivedObject(QByteArray("not an archive"), VOGhostZone::archiveClasses()),
        vorla::Exception);
    // The archive itself is good, but the allowed class list names only VOImage, so decoding the
    // zone is refused.
    EXPECT_THROW(vorla::KeyedUnarchiver::unarchivedObject(good, {QStringLiteral("VOImage")}),
                 vorla::Exception);
}
