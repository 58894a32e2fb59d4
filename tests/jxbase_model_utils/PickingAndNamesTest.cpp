// Picking by pick name, pick entries, the name proposer and the script runner's refusal.

#include "JXAppleScriptUtils.h"
#include "JXNameUtils.h"
#include "JXPickEntry.h"
#include "JXPicking.h"
#include "ModelUtilsSupport.h"

#include <QObject>
#include <QPointF>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A point kind with its own pick name, and a holder that hands its points out by index.
class Point : public QObject {
public:
    // A static pickName is what gives a class a non-zero JXPickNameOf, as the checks for 27 and 28
    // below show.
    static quint32 pickName() { return 28; }
};

class Holder : public JXPicking {
public:
    static quint32 pickName() { return 27; }
    QObject* childObjectWithPickName(quint32 pickName, qint32 index) const override {
        // Only Point's pick name with an index inside the vector finds a point. Any other name, a
        // negative index or an index past the end gives nullptr.
        if (pickName != JXPickNameOf<Point>() || index < 0 || index >= qint32(points.size())) return nullptr;
        // The holder keeps ownership; the caller gets a raw pointer that is valid only while the
        // holder keeps the point.
        return points[size_t(index)].get();
    }
    std::vector<std::unique_ptr<Point>> points;
};

// Implements JXPicking without declaring pickName, so both JXPickNameOf and the inherited
// pickName() give 0.
class Adopter : public JXPicking {
public:
    QObject* childObjectWithPickName(quint32, qint32) const override { return nullptr; }
};

struct Plain {};

TEST(Picking, PickNamesDefaultToZeroUnlessAClassDeclaresOne) {
    // JXPickNameOf works at compile time and gives 0 even for types unrelated to JXPicking.
    static_assert(JXPickNameOf<Plain>() == 0);
    static_assert(JXPickNameOf<QObject>() == 0);
    EXPECT_EQ(JXPickNameOf<Adopter>(), 0u);
    EXPECT_EQ(Adopter::pickName(), 0u);
    EXPECT_EQ(JXPickNameOf<Holder>(), 27u);
    EXPECT_EQ(JXPickNameOf<Point>(), 28u);

    Holder holder;
    holder.points.push_back(std::make_unique<Point>());
    holder.points.push_back(std::make_unique<Point>());
    const JXPicking& picking = holder;
    EXPECT_EQ(picking.childObjectWithPickName(28, 1), holder.points[1].get());
    EXPECT_EQ(picking.childObjectWithPickName(28, 2), nullptr);
    EXPECT_EQ(picking.childObjectWithPickName(28, -1), nullptr);
    // 27 is the holder's own pick name, not a child kind, so nothing is found.
    EXPECT_EQ(picking.childObjectWithPickName(27, 0), nullptr);
}

TEST(Picking, EntriesHoldTheirPickAndChildren) {
    // A default entry has a zero name and index, no object, the origin point and no children.
    const JXPickEntry empty;
    EXPECT_EQ(empty.name(), 0u);
    EXPECT_EQ(empty.index(), 0);
    EXPECT_EQ(empty.object(), nullptr);
    EXPECT_EQ(empty.point(), QPointF());
    EXPECT_TRUE(empty.children().empty());

    auto point = std::make_unique<Point>();
    auto root = JXPickEntry::pickEntryWithName(27, 0, nullptr, QPointF(1, 2));
    auto child = JXPickEntry::pickEntryWithName(28, 3, point.get(), QPointF(4.5, -1));
    root->addChild(child);
    // A null child is ignored, so exactly one child is stored.
    root->addChild(nullptr);
    ASSERT_EQ(root->children().size(), 1u);
    EXPECT_EQ(root->children()[0]->name(), 28u);
    EXPECT_EQ(root->children()[0]->index(), 3);
    EXPECT_EQ(root->children()[0]->object(), point.get());
    EXPECT_EQ(root->children()[0]->point(), QPointF(4.5, -1));
    // The entry does not keep a destroyed object.
    point.reset();
    // The child's object turns to nullptr once the Point is destroyed, so the entry does not own
    // it.
    EXPECT_EQ(child->object(), nullptr);
}

TEST(NameUtils, ProposesThePrefixWithTheFirstFreeNumber) {
    // Numbering starts at 1 and takes the first gap. A bare prefix, "Layer1" and the lowercase
    // "layer 1" do not take a number, because a match needs exactly the prefix, a space and a
    // number, with case counted. With an empty prefix, " 1" is taken and " 2" follows.
    const struct {
        const char* prefix;
        QStringList names;
        const char* expected;
    } cases[] = {
        {"Layer", {QStringLiteral("Layer 1"), QStringLiteral("Layer 2")}, "Layer 3"},
        {"Layer", {}, "Layer 1"},
        {"Layer", {QStringLiteral("Layer"), QStringLiteral("Layer 2")}, "Layer 1"},
        {"Layer", {QStringLiteral("Layer 1"), QStringLiteral("Layer 3")}, "Layer 2"},
        {"Layer", {QStringLiteral("Layer1"), QStringLiteral("layer 1")}, "Layer 1"},
        {"", {QStringLiteral(" 1")}, " 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JXNameUtils::proposeAvailableNameFromPrefix(QString::fromUtf8(c.prefix), c.names),
                  QString::fromUtf8(c.expected))
            << c.expected;

    // A thousand consecutive names check that the search reaches numbers above 1000.
    QStringList many;
    for (int i = 1; i <= 1000; ++i)
        many << QStringLiteral("Zone %1").arg(i);
    EXPECT_EQ(JXNameUtils::proposeAvailableNameFromPrefix(QStringLiteral("Zone"), many),
              QStringLiteral("Zone 1001"));
}

TEST(ScriptRunner, RefusesAndSaysSo) {
    // The capture is set up before the calls, so their messages are kept.
    vorla::test::CapturedLog log;
    EXPECT_FALSE(
        JXAppleScriptUtils::executeAppleScript(QString(), QStringLiteral("Import"), QStringLiteral("x")));
    EXPECT_FALSE(JXAppleScriptUtils::executeAppleScript(QStringLiteral("/opt/scripts/Export.scpt"),
                                                        QStringLiteral("ImportFile"),
                                                        QStringLiteral("/tmp/a.jpg")));
    const QStringList messages = log.messages();
    // Each call logs its script path, which is empty for a null path. A third message is a script
    // error that names the handler in lower case and in quotes.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0], QStringLiteral("Script Path: "));
    EXPECT_EQ(messages[1], QStringLiteral("Script Path: /opt/scripts/Export.scpt"));
    EXPECT_TRUE(messages[2].startsWith(QStringLiteral("script error: ")));
    EXPECT_TRUE(messages[2].contains(QStringLiteral("\"importfile\"")));
}

} // namespace
