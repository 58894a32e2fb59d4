// Array, set, index-set and map extensions.

#include "JXMap.h"
#include "NSArray+QuorBase.h"
#include "NSIndexSet+QuorBase.h"
#include "NSSet+QuorBase.h"
#include "Printers.h"
#include "platform/core/Exception.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Turns each character into a one-letter string so cases can be written as plain text.
QStringList letters(const char* text) {
    QStringList list;
    for (const char* p = text; *p; ++p)
        list.append(QString(QLatin1Char(*p)));
    return list;
}

// Splits the list in two halves, the first taking the extra element when the count is odd, then
// alternates between them. "ABCDE" splits into ABC and DE, giving A D B E C. "ABCD" splits into AB
// and CD, giving A C B D.
TEST(ArrayExtensions, InterleavingAlternatesTheTwoHalves) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"", ""},         {"A", "A"},         {"AB", "AB"},         {"ABC", "ACB"},
        {"ABCD", "ACBD"}, {"ABCDE", "ADBEC"}, {"ABCDEF", "ADBECF"}, {"ABCDEFG", "AEBFCGD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jx_arrayBySortingInterleavedArray(letters(c.input)), letters(c.expected)) << c.input;
}

TEST(ArrayExtensions, ShortArraysAndEmptyReversalAnswerTheReceiverItself) {
    const QStringList pair = letters("AB");
    // A two-element list comes back sharing the receiver's data, so no copy was made.
    EXPECT_TRUE(jx_arrayBySortingInterleavedArray(pair).isSharedWith(pair));
    QVariantList none;
    none.reserve(4); // own (empty) data, so sharing is observable
    // Reversing an empty list likewise returns the receiver's own data.
    EXPECT_TRUE(jx_reversedArray(none).isSharedWith(none));
    EXPECT_EQ(jx_reversedArray(letters("ABC")), letters("CBA"));
}

TEST(ArrayExtensions, ApplyingABlockSkipsNilResults) {
    const QVariantList input{1, 2, 3, 4};
    // An invalid QVariant from the block drops that element. The odd values 1 and 3 are dropped,
    // and 2 and 4 become 4 and 8.
    const QVariantList doubledEven = jx_arrayByApplyingBlock(
        input, [](const QVariant& v) { return v.toInt() % 2 ? QVariant() : QVariant(v.toInt() * 2); });
    EXPECT_EQ(doubledEven, (QVariantList{4, 8}));
}

TEST(ArrayExtensions, RemovingIndexesKeepsTheRestInOrderAndRaisesBeyondTheEnd) {
    const QStringList input = letters("ABCDE");
    // Removing indexes 0, 2 and 4 from ABCDE keeps B and D in their original order.
    EXPECT_EQ(jx_arrayByRemovingObjectsAtIndexes(input, {0, 2, 4}), letters("BD"));
    EXPECT_EQ(jx_arrayByRemovingObjectAtIndex(input, 1), letters("ACDE"));
    EXPECT_EQ(jx_arrayByRemovingObjectsAtIndexes(input, {}), input);
    // Past the end (5 for five elements), negative, and far beyond any 32-bit index: each must
    // raise `RangeException`.
    for (qint64 bad : {qint64(5), qint64(-1), qint64(1) << 40}) {
        try {
            jx_arrayByRemovingObjectAtIndex(input, bad);
            FAIL() << "no exception for " << bad;
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), vorla::RangeException);
        }
    }
}

TEST(SetExtensions, SubtractAndIntersect) {
    const QSet<int> a{1, 2, 3, 4}, b{3, 4, 5};
    // Both results are new sets: a minus b is {1,2}, and a intersected with b is {3,4}.
    EXPECT_EQ(jx_setByRemovingObjectsFromSet(a, b), (QSet<int>{1, 2}));
    EXPECT_EQ(jx_setByIntersectingWithSet(a, b), (QSet<int>{3, 4}));
    EXPECT_EQ(a, (QSet<int>{1, 2, 3, 4})); // the receiver is left alone
}

TEST(IndexSetExtensions, IndexesCollapseAndBadInputRaises) {
    const qint64 indexes[] = {3, 1, 3};
    // Duplicates collapse and input order is lost: {3,1,3} gives {1,3}. A null pointer with count
    // 0 is an empty set.
    EXPECT_EQ(jx_indexSetWithIndexes(indexes, 3), (std::set<qint64>{1, 3}));
    EXPECT_TRUE(jx_indexSetWithIndexes(nullptr, 0).empty());
    const qint64 negative[] = {2, -1};
    // A negative index, a null pointer with a nonzero count, or a negative count each raise.
    EXPECT_THROW(jx_indexSetWithIndexes(negative, 2), vorla::Exception);
    EXPECT_THROW(jx_indexSetWithIndexes(nullptr, 2), vorla::Exception);
    EXPECT_THROW(jx_indexSetWithIndexes(indexes, -1), vorla::Exception);
}

TEST(JXMap, StoresReplacesAndListsKeysAndValuesInOneOrder) {
    JXMap<QString, int> map;
    // The value comes first and the key second. Setting "a" twice replaces its value, so the count
    // is 2 and "a" reads 3.
    map.setObject(1, QStringLiteral("a"));
    map.setObject(2, QStringLiteral("b"));
    map.setObject(3, QStringLiteral("a"));
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(map.objectForKey(QStringLiteral("a")), 3);
    EXPECT_FALSE(map.objectForKey(QStringLiteral("z")).has_value());
    const QList<QString> keys = map.allKeys();
    const QList<int> values = map.allValues();
    ASSERT_EQ(keys.size(), 2);
    // `allKeys` and `allValues` list entries in the same order, so the values line up with the
    // keys index by index.
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(map.objectForKey(keys[i]), values[i]);
    map.removeObjectForKey(QStringLiteral("a"));
    EXPECT_EQ(map.count(), 1);
    map.removeAllObjects();
    EXPECT_EQ(map.count(), 0);
}

// Keys that are `shared_ptr`s are held by reference, so the map keeps the int alive after the
// caller drops it. A null key raises.
TEST(JXMap, PointerKeysAreKeptAsTheSameObjectsAndNullIsRefused) {
    JXMap<std::shared_ptr<int>, QString> map;
    auto key = std::make_shared<int>(1);
    std::weak_ptr<int> watch = key;
    map.setObject(QStringLiteral("one"), key);
    key.reset();
    EXPECT_FALSE(watch.expired()); // retained, not copied
    EXPECT_EQ(map.allKeys().first(), watch.lock());
    EXPECT_THROW(map.setObject(QStringLiteral("x"), nullptr), vorla::Exception);
}

} // namespace
