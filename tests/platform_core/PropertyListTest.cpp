/*
 * Tests plist::read, plist::write and their file forms in both the XML and the binary format.
 * Trees from sampleTree are written, read back and compared key by key, both by value and by exact
 * type. Hand-built bytes from binaryPlist and arrayOf reach cases the writer never produces:
 * broken trailers, out-of-range references, cycles, deep chains and heavily shared objects.
 * libplist is used directly to make a foreign binary list with wide references. A failure is
 * always checked as an invalid QVariant together with a nonempty error string.
 */
#include "platform/core/PropertyList.h"

#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <clocale>
#include <limits>
#include <vector>

namespace plist = vorla::plist;

namespace {

// Covers each plist type with edge values: both qint64 extremes, reals that are inexact in
// decimal, an empty string and empty data, bytes including 0x00 and high bytes, a date in 1950,
// empty containers, and text with characters XML must escape.
QVariantMap sampleTree() {
    return QVariantMap{
        {QStringLiteral("bool"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("int"), qint64(42)},
        {QStringLiteral("negative"), qint64(-7)},
        {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("real"), 1.0 / 3.0},
        {QStringLiteral("tiny"), -2.5e-300},
        {QStringLiteral("string"), QString::fromUtf8("Grüße → 東京 😀 <&>")},
        {QStringLiteral("empty string"), QString(QLatin1String(""))},
        {QStringLiteral("data"), QByteArray("\x00\x01\xFF\x80", 4)},
        {QStringLiteral("empty data"), QByteArray("")},
        {QStringLiteral("date"), QDateTime(QDate(2012, 5, 6), QTime(10, 11, 12), Qt::UTC)},
        {QStringLiteral("old date"), QDateTime(QDate(1950, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {QStringLiteral("array"),
         QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("nested"),
         QVariantMap{{QStringLiteral("inner"), QVariantList{QVariantMap{{QStringLiteral("x"), 0.5}}}}}},
        {QString::fromUtf8("ключ"), QStringLiteral("unicode key")},
    };
}

// Nests `depth` arrays around a single integer.
QVariant nestedArrays(int depth) {
    // depth counts the lists around the integer: nestedArrays(0) is 1 and nestedArrays(2) is
    // [[1]].
    QVariant v = qint64(1);
    for (int i = 0; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

// Builds a binary plist from encoded objects, with 1-byte references and offsets unless told otherwise.
QByteArray binaryPlist(const std::vector<QByteArray>& objects, quint64 top = 0, quint64 declaredCount = 0,
                       int refSize = 1) {
    // Objects follow the eight-byte header, and each object's start offset is recorded for the
    // table.
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(quint64(out.size()));
        out.append(object);
    }
    const quint64 tableOffset = quint64(out.size());
    // Offsets take one byte while all the data written so far is under 256 bytes, otherwise two
    // bytes with the high byte first.
    const int offsetSize = out.size() < 256 ? 1 : 2;
    for (quint64 offset : offsets) {
        if (offsetSize == 2) out.append(char(offset >> 8));
        out.append(char(offset & 0xff));
    }
    // The 32-byte trailer holds the offset size at byte 6 and the reference size at byte 7, then
    // three big-endian 64-bit fields at 8, 16 and 24.
    QByteArray trailer(32, '\0');
    trailer[6] = char(offsetSize);
    trailer[7] = char(refSize);
    // Writes v big-endian into eight bytes from at; put(8, 3) gives seven zero bytes followed by
    // 0x03.
    auto put = [&](int at, quint64 v) {
        for (int i = 7; i >= 0; --i, v >>= 8)
            trailer[at + i] = char(v & 0xff);
    };
    // A declaredCount of zero means the real object count; a nonzero value lets a case declare a
    // count that does not match.
    put(8, declaredCount ? declaredCount : objects.size());
    put(16, top);
    put(24, tableOffset);
    return out + trailer;
}

QByteArray arrayOf(std::initializer_list<int> refs, int refSize = 1) {
    QByteArray a;
    // The array marker carries the element count in its low four bits, so at most 15 references
    // fit; arrayOf({1, 2}) gives A2 01 02.
    a.append(char(0xA0 | int(refs.size())));
    for (int r : refs) {
        if (refSize == 2) a.append(char(r >> 8));
        a.append(char(r & 0xff));
    }
    return a;
}

// A one-byte integer object holding 5, used as the leaf of many hand-built lists.
const QByteArray oneByteInt("\x10\x05", 2);

} // namespace

TEST(PropertyList, RoundTripsEveryTypeInBothFormats) {
    const QVariantMap tree = sampleTree();
    for (plist::Format format : {plist::Format::XML, plist::Format::Binary}) {
        QString error;
        const QByteArray data = plist::write(tree, format, &error);
        ASSERT_FALSE(data.isEmpty()) << error.toStdString();
        // Only the binary writer's output starts with "bplist00".
        EXPECT_EQ(data.startsWith("bplist00"), format == plist::Format::Binary);
        const QVariant back = plist::read(data, &error);
        ASSERT_TRUE(back.isValid()) << error.toStdString();
        const QVariantMap map = back.toMap();
        // The keys must match as a whole, so no key may be lost or added on the way through.
        EXPECT_EQ(map.keys(), tree.keys());
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            EXPECT_EQ(map.value(it.key()), it.value()) << it.key().toStdString() << " format " << int(format);
            // Values are compared by type as well, because a qint64 that comes back as a double or
            // an int would still compare equal.
            EXPECT_EQ(map.value(it.key()).metaType(), it.value().metaType()) << it.key().toStdString();
        }
    }
}

// Binary lists of the common types are read without libplist's tree; a date sends the whole list
// through libplist. Both roads give the same values, types and empty-but-not-null strings and data.
TEST(PropertyList, BinaryReadsAlikeOnBothRoads) {
    QVariantMap tree = sampleTree();
    tree.remove(QStringLiteral("date"));
    tree.remove(QStringLiteral("old date"));
    // A uid and a list stored twice add values the direct road has to handle as well.
    tree.insert(QStringLiteral("uid"), QVariant::fromValue(plist::Uid{70000}));
    const QVariantList shared{QStringLiteral("same"), qint64(3)};
    tree.insert(QStringLiteral("twice"), QVariantList{shared, shared});
    QVariantMap dated = tree;
    dated.insert(QStringLiteral("date"), QDateTime(QDate(2012, 5, 6), QTime(10, 11, 12), Qt::UTC));
    const QVariantMap direct = plist::read(plist::write(tree, plist::Format::Binary)).toMap();
    QVariantMap viaLibplist = plist::read(plist::write(dated, plist::Format::Binary)).toMap();
    ASSERT_TRUE(viaLibplist.contains(QStringLiteral("date")));
    // The date only served to choose the libplist road, so it is dropped before the key sets are
    // compared.
    viaLibplist.remove(QStringLiteral("date"));
    EXPECT_EQ(direct.keys(), tree.keys());
    EXPECT_EQ(viaLibplist.keys(), tree.keys());
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const std::string key = it.key().toStdString();
        EXPECT_EQ(direct.value(it.key()), it.value()) << key;
        EXPECT_EQ(direct.value(it.key()), viaLibplist.value(it.key())) << key;
        EXPECT_EQ(direct.value(it.key()).metaType(), viaLibplist.value(it.key()).metaType()) << key;
    }
    for (const char* key : {"empty string", "empty data"}) {
        const QVariant a = direct.value(QLatin1String(key)), b = viaLibplist.value(QLatin1String(key));
        // QVariant equality treats an empty string or array like a null one, so nullness is
        // compared on its own: both roads must agree on it.
        EXPECT_EQ(a.metaType().id() == QMetaType::QString ? a.toString().isNull() : a.toByteArray().isNull(),
                  b.metaType().id() == QMetaType::QString ? b.toString().isNull() : b.toByteArray().isNull())
            << key;
    }
}

TEST(PropertyList, WriterWidensQtTypes) {
    // Qt types with no plist counterpart come back widened: int and uint as qint64, float as
    // double, QStringList as QVariantList, QVariantHash as QVariantMap.
    const QVariantMap in{{QStringLiteral("int"), int(-3)},
                         {QStringLiteral("uint"), uint(4000000000u)},
                         {QStringLiteral("float"), 0.25f},
                         {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                         {QStringLiteral("hash"), QVariantHash{{QStringLiteral("k"), true}}}};
    const QVariantMap out = plist::read(plist::write(in, plist::Format::Binary)).toMap();
    EXPECT_EQ(out.value(QStringLiteral("int")), QVariant(qint64(-3)));
    EXPECT_EQ(out.value(QStringLiteral("uint")), QVariant(qint64(4000000000LL)));
    EXPECT_EQ(out.value(QStringLiteral("float")), QVariant(0.25));
    EXPECT_EQ(out.value(QStringLiteral("list")),
              QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(out.value(QStringLiteral("hash")), QVariant(QVariantMap{{QStringLiteral("k"), true}}));
}

TEST(PropertyList, DatesKeepMillisecondsInBinaryAndSecondsInXml) {
    const QDateTime date(QDate(2020, 2, 29), QTime(23, 59, 58, 250), Qt::UTC);
    EXPECT_EQ(plist::read(plist::write(date, plist::Format::Binary)).toDateTime(), date);
    // XML keeps whole seconds, so the 250 ms are dropped.
    EXPECT_EQ(plist::read(plist::write(date, plist::Format::XML)).toDateTime(), date.addMSecs(-250));
    // A local time is stored as the same instant.
    const QDateTime local = QDateTime(QDate(2020, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200);
    EXPECT_EQ(plist::read(plist::write(local, plist::Format::Binary)).toDateTime().toMSecsSinceEpoch(),
              local.toMSecsSinceEpoch());
}

TEST(PropertyList, ValuesAPlistCannotHoldAreRefused) {
    // Each value must be refused in both formats, with an empty result and a nonempty error.
    const std::pair<const char*, QVariant> cases[] = {
        {"null", QVariant()},
        {"point", QVariant(QPoint(1, 2))},
        {"null inside an array", QVariantList{qint64(1), QVariant()}},
        {"invalid date", QDateTime()},
        {"date beyond the plist range", QDateTime(QDate(2200, 1, 1), QTime(0, 0), Qt::UTC)},
        {"too deep", nestedArrays(plist::maximumDepth + 1)},
    };
    for (const auto& [name, value] : cases) {
        for (plist::Format format : {plist::Format::XML, plist::Format::Binary}) {
            QString error;
            EXPECT_TRUE(plist::write(value, format, &error).isEmpty()) << name;
            EXPECT_FALSE(error.isEmpty()) << name;
        }
    }
    // Exactly maximumDepth levels are still written, so the depth limit includes its bound.
    EXPECT_FALSE(plist::write(nestedArrays(plist::maximumDepth), plist::Format::Binary).isEmpty());
}

TEST(PropertyList, MalformedInputGivesAnError) {
    const QByteArray validXml = plist::write(sampleTree(), plist::Format::XML);
    std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"text", "hello world"},
        {"json", "{\"a\": 1}"},
        {"truncated xml", validXml.left(validXml.size() / 2)},
        {"unclosed element",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</dict></plist>"},
        {"unknown element", "<plist version=\"1.0\"><dict><key>a</key><foo>1</foo></dict></plist>"},
        {"xml too deep", "<plist>" + QByteArray("<array>").repeated(plist::maximumDepth + 1) +
                             QByteArray("</array>").repeated(plist::maximumDepth + 1) + "</plist>"},
        {"binary header only", "bplist00"},
        {"binary too short", QByteArray("bplist00\x08", 9)},
        {"binary bad sizes in trailer",
         [] {
             QByteArray b = binaryPlist({oneByteInt});
             // Rewrites the trailer's offset-size byte to 3, while the table was built with
             // one-byte entries.
             b[b.size() - 32 + 6] = 3;
             return b;
         }()},
        {"binary huge object count", binaryPlist({oneByteInt}, 0, quint64(1) << 62)},
        {"binary top out of range", binaryPlist({oneByteInt}, 5)},
        {"binary reference out of range", binaryPlist({arrayOf({7})})},
        {"binary cycle", binaryPlist({arrayOf({1}), arrayOf({0})})},
        {"binary self reference", binaryPlist({arrayOf({0})})},
        {"binary huge array count",
         binaryPlist({QByteArray("\xAF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)})},
        {"binary string past the end", binaryPlist({QByteArray("\x5F\x10\x7F"
                                                               "abc",
                                                               6)})},
        {"binary unknown marker", binaryPlist({QByteArray("\x70", 1)})},
        {"binary null marker", binaryPlist({QByteArray("\x00", 1)})},
        {"binary offset table out of range",
         [] {
             QByteArray b = binaryPlist({oneByteInt});
             // The trailer's last byte is the low byte of the offset table's position; setting it
             // moves the table past the end of the data.
             b[b.size() - 1] = char(0x7f);
             return b;
         }()},
    };
    // Deep nesting by references.
    {
        // A chain of maximumDepth + 10 arrays, each referring to the next and ending in an
        // integer, with two-byte references so indices above 255 fit.
        std::vector<QByteArray> deep;
        for (int i = 0; i < plist::maximumDepth + 10; ++i)
            deep.push_back(arrayOf({i + 1}, 2));
        deep.push_back(oneByteInt);
        cases.emplace_back("binary too deep", binaryPlist(deep, 0, 0, 2));
    }
    // Shared objects that would expand to 2^40 nodes when every parent gets its own copy.
    {
        // Each of 40 arrays refers to the next one twice, so only 41 objects stand for 2^40 leaves
        // if every reference were copied out.
        std::vector<QByteArray> bomb;
        for (int i = 0; i < 40; ++i)
            bomb.push_back(arrayOf({i + 1, i + 1}));
        bomb.push_back(oneByteInt);
        cases.emplace_back("binary expansion bomb", binaryPlist(bomb));
    }
    for (const auto& [name, bytes] : cases) {
        QString error;
        // Every case must fail with error text, never with a valid value.
        EXPECT_FALSE(plist::read(bytes, &error).isValid()) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
}

TEST(PropertyList, HandBuiltBinaryWithSharedObjectsReads) {
    // The same string referenced twice is a legal binary plist.
    const QByteArray data = binaryPlist({arrayOf({1, 1, 2}), QByteArray("\x52hi", 3), oneByteInt});
    QString error;
    const QVariant v = plist::read(data, &error);
    ASSERT_TRUE(v.isValid()) << error.toStdString();
    EXPECT_EQ(v, QVariant(QVariantList{QStringLiteral("hi"), QStringLiteral("hi"), qint64(5)}));
    // The deepest nesting allowed still reads.
    std::vector<QByteArray> deep;
    // Exactly maximumDepth arrays around the integer read back, which matches the writer's limit.
    for (int i = 0; i < plist::maximumDepth; ++i)
        deep.push_back(arrayOf({i + 1}, 2));
    deep.push_back(oneByteInt);
    EXPECT_TRUE(plist::read(binaryPlist(deep, 0, 0, 2), &error).isValid()) << error.toStdString();
}

TEST(PropertyList, DamagedBinaryDataNeverCrashes) {
    const QByteArray valid = plist::write(sampleTree(), plist::Format::Binary);
    ASSERT_FALSE(valid.isEmpty());
    // Every truncation fails cleanly.
    for (qsizetype n = 0; n < valid.size(); ++n) {
        QString error;
        EXPECT_FALSE(plist::read(valid.left(n), &error).isValid()) << "length " << n;
    }
    // Every single-byte change either reads or fails with an error.
    for (qsizetype i = 0; i < valid.size(); ++i) {
        // Each byte is flipped in its lowest bit, its highest bit and all bits. A damaged list may
        // still read, so only a failure is required to come with an error.
        for (int flip : {0x01, 0x80, 0xFF}) {
            QByteArray damaged = valid;
            damaged[i] = char(damaged[i] ^ flip);
            QString error;
            const QVariant v = plist::read(damaged, &error);
            if (!v.isValid()) {
                EXPECT_FALSE(error.isEmpty()) << "byte " << i;
            }
        }
    }
}

TEST(PropertyList, FilesReadAndWriteAtomically) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Presets.plist"));
    QString error;
    ASSERT_TRUE(plist::writeFile(sampleTree(), path, plist::Format::XML, &error)) << error.toStdString();
    EXPECT_EQ(plist::readFile(path, &error), QVariant(sampleTree()));
    // A value that cannot be written leaves the old file as it was.
    EXPECT_FALSE(plist::writeFile(QVariant(QPoint()), path, plist::Format::XML, &error));
    EXPECT_EQ(plist::readFile(path), QVariant(sampleTree()));

    EXPECT_FALSE(plist::readFile(dir.filePath(QStringLiteral("missing.plist")), &error).isValid());
    // The error for an unreadable file names that file.
    EXPECT_TRUE(error.contains(QStringLiteral("missing.plist")));

    // Reads a preset stored among the test data, as a file made outside the test.
    const QVariant preset = plist::readFile(vorla::test::dataPath(
        QStringLiteral("platform_core/Fixture.bundle/Resources/Presets/Default.plist")));
    EXPECT_EQ(preset.toMap().value(QStringLiteral("exposure")), QVariant(0.5));
}

TEST(PropertyList, RealsIgnoreTheNumericLocale) {
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // Switches the C numeric locale to one that uses a decimal comma, and skips the test when
    // neither locale is installed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const QByteArray xml = plist::write(QVariantList{0.5, 1.25});
    const QVariant back = plist::read(xml);
    // The locale is restored before the checks, so a failed expectation does not leave it changed.
    std::setlocale(LC_NUMERIC, old.c_str());
    // The XML text must use a decimal point whatever the locale says.
    EXPECT_TRUE(xml.contains("0.5")) << xml.toStdString();
    EXPECT_EQ(back, QVariant(QVariantList{0.5, 1.25}));
}

// Other writers use 3-byte offsets and references from 65 536 objects on; such lists read back,
// in time linear in their length. Our writer's lists of many dictionaries read back too.
TEST(PropertyList, LargeBinaryListsRead) {
    // 70000 elements pass 65 535, so libplist's writer needs three-byte references, which the
    // trailer check below confirms.
    plist_t array = plist_new_array();
    QVariantList expected;
    for (qint64 k = 0; k < 70000; ++k) {
        plist_array_append_item(array, plist_new_uint(uint64_t(k)));
        expected.append(k);
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(array, &bytes, &length);
    plist_free(array);
    const QByteArray foreign(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    ASSERT_EQ(quint8(foreign.at(foreign.size() - 32 + 7)), 3u);
    QString error;
    const QVariant back = plist::read(foreign, &error);
    ASSERT_TRUE(back.isValid()) << error.toStdString();
    EXPECT_EQ(back.toList(), expected);

    QVariantList dictionaries;
    for (qint64 k = 0; k < 70000; ++k)
        dictionaries.append(QVariantMap{{"$class", "JXTime"}, {"value", QByteArray::number(k)}, {"n", k - 35000}});
    const QByteArray ours = plist::write(dictionaries, plist::Format::Binary, &error);
    ASSERT_FALSE(ours.isEmpty()) << error.toStdString();
    // The list must read back whole and in order.
    EXPECT_EQ(plist::read(ours, &error).toList(), dictionaries) << error.toStdString();
}
