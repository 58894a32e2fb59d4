/*
 * Archives object graphs of Node and Bag into binary property lists with KeyedArchiver and reads
 * them back with KeyedUnarchiver. The tests check field values, shared objects, conditional back
 * pointers, class versions and missing keys. The helpers craft, ref and record build archive
 * containers by hand, so the unarchiver can be fed malformed input; each such read must raise an
 * exception named NSInvalidUnarchiveOperationException whose reason names the fault. Tests that
 * decode through the global class registry call registerTestClasses first, and values the archiver
 * cannot write must raise NSInvalidArchiveOperationException.
 */
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include "platform/core/Exception.h"
#include "platform/core/PropertyList.h"

#include <QPoint>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using vorla::ArchivablePtr;
using vorla::Exception;
using vorla::KeyedArchiver;
using vorla::KeyedUnarchiver;

namespace {

// A tree node with every kind of field, a shared "favourite" and a back pointer to its parent.
class Node : public vorla::Archivable {
public:
    QString name;
    bool flag = false;
    qint32 count = 0;
    qint64 big = 0;
    double weight = 0;
    QByteArray blob;
    QStringList tags;
    QVariantMap attributes;
    // children and favourite are strong references, while parent is weak, so a child does not keep
    // its parent alive; parent is written conditionally in encode.
    std::vector<std::shared_ptr<Node>> children;
    std::shared_ptr<Node> favourite;
    std::weak_ptr<Node> parent;
    // Stays -1 unless decode runs; decode copies classVersion into it, so a decoded Node reports
    // the 3 that archiveClassVersion wrote.
    int decodedVersion = -1;

    QString archiveClassName() const override { return QStringLiteral("Node"); }
    int archiveClassVersion() const override { return 3; }
    void encode(KeyedArchiver& a) const override {
        a.encodeString(name, QStringLiteral("name"));
        a.encodeBool(flag, QStringLiteral("flag"));
        a.encodeInt32(count, QStringLiteral("count"));
        a.encodeInt64(big, QStringLiteral("big"));
        a.encodeDouble(weight, QStringLiteral("weight"));
        a.encodeBytes(blob, QStringLiteral("blob"));
        a.encodeValue(tags, QStringLiteral("tags"));
        a.encodeValue(attributes, QStringLiteral("attributes"));
        // Children are wrapped with archivableValue into a plain QVariantList so they go through
        // encodeValue like any list; decode reverses this with decodeArray and
        // archivableFromValue.
        QVariantList list;
        for (const auto& child : children)
            list << vorla::archivableValue(child);
        a.encodeValue(list, QStringLiteral("children"));
        a.encodeObject(favourite, QStringLiteral("favourite"));
        // parent.lock() is null once the parent is gone; the conditional reference resolves on
        // decoding only if the parent is also archived unconditionally somewhere in the graph.
        a.encodeConditionalObject(parent.lock(), QStringLiteral("parent"));
    }
    void decode(KeyedUnarchiver& u) override {
        // Passed as the allowed-class list to every object decode below; an object of any other
        // class at these keys makes the unarchiver raise ("Bag is not allowed" in the test for
        // malformed archives).
        const QStringList nodes{QStringLiteral("Node")};
        decodedVersion = u.classVersion();
        name = u.decodeString(QStringLiteral("name"));
        flag = u.decodeBool(QStringLiteral("flag"));
        count = u.decodeInt32(QStringLiteral("count"));
        big = u.decodeInt64(QStringLiteral("big"));
        weight = u.decodeDouble(QStringLiteral("weight"));
        blob = u.decodeBytes(QStringLiteral("blob"));
        tags = u.decodeStringArray(QStringLiteral("tags"));
        attributes = u.decodeDictionary(QStringLiteral("attributes"));
        for (const QVariant& v : u.decodeArray(QStringLiteral("children"), nodes))
            children.push_back(std::dynamic_pointer_cast<Node>(vorla::archivableFromValue(v)));
        favourite = u.decodeObjectOfClass<Node>(QStringLiteral("favourite"), nodes);
        // The decoded object is owned elsewhere in the graph; storing it in the weak_ptr adds no
        // ownership, so back pointers create no reference cycle.
        parent = u.decodeConditionalObjectOfClass<Node>(QStringLiteral("parent"), nodes);
    }
};

// An archivable whose fields are given by the test: used to write archives of any shape.
class Bag : public vorla::Archivable {
public:
    QVariantMap fields;
    QString archiveClassName() const override { return QStringLiteral("Bag"); }
    // Writes every field under its own key, so a test can produce an archive of any shape; decode
    // reads back only "inner" and allows only Bag objects inside it.
    void encode(KeyedArchiver& a) const override {
        for (auto it = fields.begin(); it != fields.end(); ++it)
            a.encodeValue(it.value(), it.key());
    }
    void decode(KeyedUnarchiver& u) override {
        fields.insert(QStringLiteral("inner"),
                      u.decodeValue(QStringLiteral("inner"), {QStringLiteral("Bag")}));
    }
};

// Registration is on KeyedUnarchiver itself, not on one instance, so it affects every unarchiver
// in the process, including those made by unarchivedObject.
void registerTestClasses() {
    KeyedUnarchiver::registerClass(QStringLiteral("Node"), [] { return std::make_shared<Node>(); });
    KeyedUnarchiver::registerClass(QStringLiteral("Bag"), [] { return std::make_shared<Bag>(); });
}

std::shared_ptr<Node> makeNode(const QString& name) {
    auto node = std::make_shared<Node>();
    node->name = name;
    return node;
}

// An archive container with the given top level and object table, as the archiver lays it out.
QByteArray craft(const QVariantMap& top, const QVariantList& objects,
                 const QString& archiver = QStringLiteral("VorlaKeyedArchiver"), qint64 version = 1) {
    // Lays out the four top-level keys the archiver writes; the defaults match what the unarchiver
    // accepts, and the "foreign archiver" and "future version" cases change only these two.
    QVariantMap archive{{QStringLiteral("$archiver"), archiver},
                        {QStringLiteral("$version"), version},
                        {QStringLiteral("$top"), top},
                        {QStringLiteral("$objects"), objects}};
    // Written in binary form because the unarchiver refuses XML property lists (the "xml plist"
    // case).
    return vorla::plist::write(archive, vorla::plist::Format::Binary);
}

QVariant ref(quint64 index) {
    // A Uid is an index into $objects; index 0 is the "$null" entry, so ref(0) stands for a null
    // object.
    return QVariant::fromValue(vorla::plist::Uid{index});
}

// Each object entry holds its class name, class version and a dictionary of its encoded keys.
QVariantMap record(const QString& className, const QVariantMap& values, qint64 version = 0) {
    return {{QStringLiteral("$class"), className},
            {QStringLiteral("$version"), version},
            {QStringLiteral("$values"), values}};
}

// Must be entry 0 of every crafted object table; the "no null object" case shows a table starting
// with anything else is refused.
const QVariant nullObject = QStringLiteral("$null");

// Runs f and answers the reason of the unarchive exception it raises ("" when it raises none).
QString unarchiveFailure(const std::function<void()>& f) {
    // Only vorla::Exception is caught; any other exception escapes and fails the test, so a read
    // that breaks in another way is not taken as a clean refusal.
    try {
        f();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("NSInvalidUnarchiveOperationException")) << e.what();
        EXPECT_FALSE(e.reason().isEmpty());
        return e.reason();
    }
    // An empty result means nothing was raised, which callers test with isEmpty.
    return {};
}

} // namespace

TEST(KeyedArchiver, GraphRoundTripKeepsValuesSharingAndBackPointers) {
    registerTestClasses();
    auto root = makeNode(QStringLiteral("root"));
    root->flag = true;
    // Extreme values check that widths survive: the smallest qint32, the largest qint64, and
    // -0.125, which a double holds exactly, so EXPECT_EQ can compare it.
    root->count = std::numeric_limits<qint32>::min();
    root->big = std::numeric_limits<qint64>::max();
    root->weight = -0.125;
    // The explicit length 2 keeps the zero byte; without it construction would stop at the first
    // byte and give an empty array.
    root->blob = QByteArray("\x00\xFF", 2);
    root->tags = {QStringLiteral("a"), QString::fromUtf8("ü")};
    root->attributes = {{QStringLiteral("n"), qint64(1)},
                        {QStringLiteral("list"), QVariantList{true, 2.5, QStringLiteral("x")}}};
    auto a = makeNode(QStringLiteral("a"));
    auto b = makeNode(QStringLiteral("b"));
    a->parent = root;
    b->parent = root;
    b->favourite = a; // shared: a is referenced from root's children and from b
    root->children = {a, b};
    root->favourite = a;

    const QByteArray data = KeyedArchiver::archivedData(ArchivablePtr(root));
    // "bplist00" is the binary property list header, so the archive is written in binary form.
    ASSERT_TRUE(data.startsWith("bplist00"));
    auto back =
        std::dynamic_pointer_cast<Node>(KeyedUnarchiver::unarchivedObject(data, {QStringLiteral("Node")}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, QStringLiteral("root"));
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->count, std::numeric_limits<qint32>::min());
    EXPECT_EQ(back->big, std::numeric_limits<qint64>::max());
    EXPECT_EQ(back->weight, -0.125);
    EXPECT_EQ(back->blob, root->blob);
    EXPECT_EQ(back->tags, root->tags);
    EXPECT_EQ(back->attributes, root->attributes);
    EXPECT_EQ(back->decodedVersion, 3);
    ASSERT_EQ(back->children.size(), 2u);
    EXPECT_EQ(back->children[0]->name, QStringLiteral("a"));
    // One object per archived object, wherever it is referenced.
    EXPECT_EQ(back->favourite, back->children[0]);
    EXPECT_EQ(back->children[1]->favourite, back->children[0]);
    // The back pointer resolves to the decoded root because the root itself is archived; the
    // root's own parent was empty, hence the null on the next check.
    EXPECT_EQ(back->children[0]->parent.lock(), back);
    EXPECT_EQ(back->parent.lock(), nullptr);
}

TEST(KeyedArchiver, ConditionalObjectNotArchivedElsewhereIsNull) {
    registerTestClasses();
    auto owner = makeNode(QStringLiteral("owner"));
    auto child = makeNode(QStringLiteral("child"));
    child->parent = owner; // the owner itself is not in the archive
    auto back = std::dynamic_pointer_cast<Node>(KeyedUnarchiver::unarchivedObject(
        KeyedArchiver::archivedData(ArchivablePtr(child)), {QStringLiteral("Node")}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->parent.lock(), nullptr);
}

TEST(KeyedArchiver, TopLevelKeysMissingKeysAndVersions) {
    registerTestClasses();
    KeyedArchiver archiver;
    archiver.encodeInt32(-5, QStringLiteral("i"));
    archiver.encodeDouble(2.0, QStringLiteral("d"));
    archiver.encodeValue(
        QVariantMap{{QStringLiteral("node"), vorla::archivableValue(makeNode(QStringLiteral("n")))},
                    {QStringLiteral("none"), QVariant()}},
        QStringLiteral("dict"));
    // A null object still stores the key, so containsValueForKey("null") is true while
    // decodeObject returns nullptr.
    archiver.encodeObject(nullptr, QStringLiteral("null"));
    archiver.encodeString(QString(), QStringLiteral("emptyString"));
    const QByteArray data = archiver.encodedData();
    // encodedData finishes the archive; any encode call after it throws.
    EXPECT_THROW(archiver.encodeBool(true, QStringLiteral("late")), Exception);

    KeyedUnarchiver u(data);
    EXPECT_TRUE(u.containsValueForKey(QStringLiteral("i")));
    EXPECT_TRUE(u.containsValueForKey(QStringLiteral("null")));
    EXPECT_FALSE(u.containsValueForKey(QStringLiteral("absent")));
    EXPECT_EQ(u.decodeInt32(QStringLiteral("i")), -5);
    // The same stored -5 reads as int32, int64 and double.
    EXPECT_EQ(u.decodeInt64(QStringLiteral("i")), -5);
    EXPECT_EQ(u.decodeDouble(QStringLiteral("i")), -5.0); // integers read as reals
    EXPECT_EQ(u.decodeDouble(QStringLiteral("d")), 2.0);
    EXPECT_EQ(u.decodeObject(QStringLiteral("null"), {QStringLiteral("Node")}), nullptr);
    // An empty string written as a null QString reads back as empty but not null, unlike the
    // absent key two lines below, which gives a null string.
    EXPECT_EQ(u.decodeString(QStringLiteral("emptyString")), QString(QLatin1String("")));
    // Missing keys give empty values.
    EXPECT_FALSE(u.decodeBool(QStringLiteral("absent")));
    EXPECT_EQ(u.decodeInt32(QStringLiteral("absent")), 0);
    EXPECT_TRUE(u.decodeString(QStringLiteral("absent")).isNull());
    EXPECT_TRUE(u.decodeBytes(QStringLiteral("absent")).isNull());
    EXPECT_EQ(u.decodeObject(QStringLiteral("absent"), {}), nullptr);
    EXPECT_TRUE(u.decodeArray(QStringLiteral("absent")).isEmpty());

    // Objects nested in a dictionary are decoded too, so the allowed classes must be given here;
    // the invalid QVariant under "none" survives as a key with an invalid value.
    const QVariantMap dict = u.decodeDictionary(QStringLiteral("dict"), {QStringLiteral("Node")});
    auto node =
        std::dynamic_pointer_cast<Node>(vorla::archivableFromValue(dict.value(QStringLiteral("node"))));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->name, QStringLiteral("n"));
    EXPECT_TRUE(dict.contains(QStringLiteral("none")));
    EXPECT_FALSE(dict.value(QStringLiteral("none")).isValid());
    // classVersion at the top level is 0, since no class is being decoded; versionForClassName
    // reports the version stored with Node records, and -1 for a class absent from the archive.
    EXPECT_EQ(u.classVersion(), 0);
    EXPECT_EQ(u.versionForClassName(QStringLiteral("Node")), 3);
    EXPECT_EQ(u.versionForClassName(QStringLiteral("Other")), -1);
}

TEST(KeyedArchiver, ValuesThatCannotBeArchivedRaise) {
    // Each value is outside what the archive format holds: a QPoint, also when nested in a list,
    // the largest quint64, and a null QDateTime.
    const std::pair<const char*, QVariant> cases[] = {
        {"point", QVariant(QPoint(1, 2))},
        {"point in a list", QVariantList{qint64(1), QPoint()}},
        {"huge unsigned", QVariant(std::numeric_limits<quint64>::max())},
        {"invalid date", QVariant(QDateTime())},
    };
    for (const auto& [name, value] : cases) {
        try {
            KeyedArchiver::archivedData(value);
            // Reached only if archivedData returned normally.
            ADD_FAILURE() << name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("NSInvalidArchiveOperationException")) << name;
        }
    }
}

TEST(KeyedArchiver, HostileArchivesRaiseAClearError) {
    registerTestClasses();
    const QStringList nodes{QStringLiteral("Node")};
    const QByteArray valid = KeyedArchiver::archivedData(ArchivablePtr(makeNode(QStringLiteral("n"))));

    struct Case {
        const char* name;
        QByteArray data;
        // Run on an unarchiver built from data; construction itself may already throw, and
        // unarchiveFailure catches either.
        std::function<void(KeyedUnarchiver&)> read; // what the reader does
        const char* reasonContains;
    };
    auto readRootNode = [nodes](KeyedUnarchiver& u) { u.decodeObject(QStringLiteral("root"), nodes); };
    auto readRootInt = [](KeyedUnarchiver& u) { u.decodeInt32(QStringLiteral("root")); };
    // Builds a Node record at index 1, referenced from "root", with name "x" plus the given keys
    // overriding or adding to it.
    auto nodeWith = [](const QVariantMap& values) {
        QVariantMap all{{QStringLiteral("name"), QStringLiteral("x")}};
        for (auto it = values.begin(); it != values.end(); ++it)
            all.insert(it.key(), it.value());
        return craft({{QStringLiteral("root"), ref(1)}}, {nullObject, record(QStringLiteral("Node"), all)});
    };
    QByteArray hugeCount = valid;
    for (int i = 0; i < 8; ++i)
        hugeCount[hugeCount.size() - 24 + i] = char(i == 0 ? 0x40 : 0);
    QVariantList chain{nullObject};
    for (int i = 1; i <= 300; ++i)
        chain << record(QStringLiteral("Node"), {{QStringLiteral("favourite"), ref(quint64(i + 1))}});
    chain << record(QStringLiteral("Node"), {});

    // Reasons are matched by substring, so rewording an unarchiver message can break a case.
    // "unknown class" allows Evil but registers no factory, while "class not allowed" registers
    // Bag but allows only Node. The cycle cases are entries 1 and 2 favouring each other, and
    // entry 1 listing itself among its children.
    const Case cases[] = {
        {"empty data", QByteArray(), readRootNode, "empty"},
        {"not a plist", "definitely not an archive", readRootNode, "binary property list"},
        {"xml plist", vorla::plist::write(QVariantMap{}, vorla::plist::Format::XML), readRootNode, "binary"},
        {"truncated", valid.left(valid.size() - 10), readRootNode, "property list"},
        {"huge declared object count", hugeCount, readRootNode, "objects"},
        {"root is an array", vorla::plist::write(QVariantList{}, vorla::plist::Format::Binary), readRootNode,
         "dictionary"},
        {"foreign archiver", craft({}, {nullObject}, QStringLiteral("Other")), readRootNode, "archiver"},
        {"future version", craft({}, {nullObject}, QStringLiteral("VorlaKeyedArchiver"), 99), readRootNode,
         "version"},
        {"no null object", craft({}, {QStringLiteral("x")}), readRootNode, "null"},
        {"string where an int is expected",
         craft({{QStringLiteral("root"), QStringLiteral("12")}}, {nullObject}), readRootInt,
         "not an integer"},
        {"int32 out of range", craft({{QStringLiteral("root"), qint64(1) << 40}}, {nullObject}), readRootInt,
         "range"},
        {"real where a bool is expected", craft({{QStringLiteral("root"), 1.0}}, {nullObject}),
         [](KeyedUnarchiver& u) { u.decodeBool(QStringLiteral("root")); }, "not a boolean"},
        {"int where data is expected", craft({{QStringLiteral("root"), qint64(1)}}, {nullObject}),
         [](KeyedUnarchiver& u) { u.decodeBytes(QStringLiteral("root")); }, "not data"},
        {"string where an object is expected",
         craft({{QStringLiteral("root"), QStringLiteral("1")}}, {nullObject}), readRootNode,
         "not an object reference"},
        {"number in a string array",
         craft({{QStringLiteral("root"), QVariantList{QStringLiteral("a"), qint64(2)}}}, {nullObject}),
         [](KeyedUnarchiver& u) { u.decodeStringArray(QStringLiteral("root")); }, "only strings"},
        {"reference out of range", craft({{QStringLiteral("root"), ref(7)}}, {nullObject}), readRootNode,
         "points past"},
        {"unknown class",
         craft({{QStringLiteral("root"), ref(1)}}, {nullObject, record(QStringLiteral("Evil"), {})}),
         [](KeyedUnarchiver& u) { u.decodeObject(QStringLiteral("root"), {QStringLiteral("Evil")}); },
         "unknown class Evil"},
        {"class not allowed at the key",
         craft({{QStringLiteral("root"), ref(1)}}, {nullObject, record(QStringLiteral("Bag"), {})}),
         readRootNode, "not allowed"},
        {"record is not a dictionary", craft({{QStringLiteral("root"), ref(1)}}, {nullObject, qint64(3)}),
         readRootNode, "not an object record"},
        {"record without class", craft({{QStringLiteral("root"), ref(1)}}, {nullObject, QVariantMap{}}),
         readRootNode, "no class name"},
        {"values not a dictionary",
         craft({{QStringLiteral("root"), ref(1)}},
               {nullObject, QVariantMap{{QStringLiteral("$class"), QStringLiteral("Node")},
                                        {QStringLiteral("$version"), qint64(0)},
                                        {QStringLiteral("$values"), QVariantList{}}}}),
         readRootNode, "no value dictionary"},
        {"wrong type inside an object", nodeWith({{QStringLiteral("count"), QStringLiteral("many")}}),
         readRootNode, "\"count\""},
        {"reference cycle",
         craft({{QStringLiteral("root"), ref(1)}},
               {nullObject, record(QStringLiteral("Node"), {{QStringLiteral("favourite"), ref(2)}}),
                record(QStringLiteral("Node"), {{QStringLiteral("favourite"), ref(1)}})}),
         readRootNode, "cycle"},
        {"object that is its own child", nodeWith({{QStringLiteral("children"), QVariantList{ref(1)}}}),
         readRootNode, "cycle"},
        {"objects nested too deeply", craft({{QStringLiteral("root"), ref(1)}}, chain), readRootNode,
         "deeper"},
        {"value of another class inside an object's array",
         craft({{QStringLiteral("root"), ref(1)}},
               {nullObject,
                record(QStringLiteral("Node"), {{QStringLiteral("children"), QVariantList{ref(2)}}}),
                record(QStringLiteral("Bag"), {})}),
         readRootNode, "Bag is not allowed"},
    };
    for (const Case& c : cases) {
        const QString reason = unarchiveFailure([&] {
            KeyedUnarchiver u(c.data);
            c.read(u);
        });
        EXPECT_FALSE(reason.isEmpty()) << c.name << ": no exception";
        // Printed with the full reason so that a changed message shows what the unarchiver now
        // says.
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reasonContains)))
            << c.name << ": " << reason.toStdString();
    }
}

TEST(KeyedArchiver, FailedObjectIsNotDecodedTwice) {
    registerTestClasses();
    // The root's children refer twice to an object whose field has the wrong type.
    const QByteArray data =
        craft({{QStringLiteral("first"), ref(1)},
               {QStringLiteral("second"), ref(1)},
               {QStringLiteral("n"), qint64(4)}},
              {nullObject, record(QStringLiteral("Node"), {{QStringLiteral("count"), 1.5}})});
    KeyedUnarchiver u(data);
    EXPECT_FALSE(unarchiveFailure([&] {
                     u.decodeObject(QStringLiteral("first"), {QStringLiteral("Node")});
                 }).isEmpty());
    // The second reference reports the earlier failure instead of running decode on the same entry
    // again.
    EXPECT_TRUE(unarchiveFailure([&] {
                    u.decodeObject(QStringLiteral("second"), {QStringLiteral("Node")});
                }).contains(QStringLiteral("could not be decoded")));
    // The reader is back at the top level and still usable.
    EXPECT_EQ(u.decodeInt32(QStringLiteral("n")), 4);
}

TEST(KeyedArchiver, ClassesOfOneUnarchiverOnly) {
    auto bag = std::make_shared<Bag>();
    bag->fields.insert(QStringLiteral("inner"), QVariantList{qint64(1), QStringLiteral("x")});
    const QByteArray data = KeyedArchiver::archivedData(ArchivablePtr(bag));
    KeyedUnarchiver u(data);
    int made = 0;
    // setClass registers a factory on this unarchiver only; made counts its calls, and 1 shows a
    // single Bag was created for the root.
    u.setClass(QStringLiteral("Bag"), [&made] {
        ++made;
        return std::make_shared<Bag>();
    });
    auto back =
        std::dynamic_pointer_cast<Bag>(u.decodeObject(QStringLiteral("root"), {QStringLiteral("Bag")}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(back->fields.value(QStringLiteral("inner")),
              QVariant(QVariantList{qint64(1), QStringLiteral("x")}));
    // Asking for the object as an unrelated C++ type raises.
    KeyedUnarchiver again(data);
    again.setClass(QStringLiteral("Bag"), [] { return std::make_shared<Bag>(); });
    EXPECT_FALSE(unarchiveFailure([&] {
                     // The record is a Bag and the factory makes a Bag, so asking for it as a Node
                     // cannot cast and must raise instead of returning null.
                     again.decodeObjectOfClass<Node>(QStringLiteral("root"), {QStringLiteral("Bag")});
                 }).isEmpty());
}

TEST(KeyedArchiver, DamagedArchivesRaiseOrReadButNeverCrash) {
    registerTestClasses();
    auto root = makeNode(QStringLiteral("root"));
    auto child = makeNode(QStringLiteral("child"));
    child->parent = root;
    child->count = 7;
    root->children = {child};
    root->favourite = child;
    root->tags = {QStringLiteral("t")};
    const QByteArray valid = KeyedArchiver::archivedData(ArchivablePtr(root));
    // A damaged archive may still decode to some object; the test only requires that any exception
    // is the unarchive one, and any other exception or a crash fails it.
    auto attempt = [](const QByteArray& data) {
        try {
            KeyedUnarchiver::unarchivedObject(data, {QStringLiteral("Node")});
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("NSInvalidUnarchiveOperationException")) << e.what();
        }
    };
    // Every prefix of the archive is tried, from empty data up to all bytes but the last.
    for (qsizetype n = 0; n < valid.size(); ++n)
        attempt(valid.left(n));
    for (qsizetype i = 0; i < valid.size(); ++i)
        for (int flip : {0x01, 0x10, 0xFF}) {
            QByteArray damaged = valid;
            damaged[i] = char(damaged[i] ^ flip);
            attempt(damaged);
        }
}
