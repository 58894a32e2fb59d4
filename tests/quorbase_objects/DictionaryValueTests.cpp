// Typed dictionary entries, geometry dictionaries and wrapped geometry values.

#include "NSDictionary+QuorBase.h"
#include "NSValue+QuorBase.h"
#include "Printers.h"
#include "platform/core/Exception.h"

#include <QRectF>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(GeometryDictionaries, RoundTripAndKeys) {
    const vorla::Rect rect(1.5, -2, 3.25, 4);
    const QVariantMap encoded = jx_dictionaryWithCGRect(rect);
    // QVariantMap orders keys alphabetically, so the listed order is h, w, x, y.
    EXPECT_EQ(encoded.keys(), (QStringList{"h", "w", "x", "y"}));
    EXPECT_EQ(jx_CGRect(encoded), rect);
    EXPECT_EQ(jx_CGSize(jx_dictionaryWithCGSize({3, 4})), vorla::Size(3, 4));
    EXPECT_EQ(jx_CGPoint(jx_dictionaryWithCGPoint({5, 6})), vorla::Point(5, 6));
    // Each component is stored as a double.
    EXPECT_EQ(encoded.value("w").metaType(), QMetaType::fromType<double>());
}

// Missing "h" raises `InvalidArgumentException` whose reason quotes the failing check,
// `contains("h")`.
TEST(GeometryDictionaries, MissingKeyRaisesWithTheFailedTest) {
    const QVariantMap partial{{"x", 1}, {"y", 2}, {"w", 3}};
    try {
        jx_CGRect(partial);
        FAIL() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_TRUE(e.reason().contains(QStringLiteral("contains(\"h\")"))) << e.reason().toStdString();
    }
    // The size and point readers likewise raise when any component key is absent.
    EXPECT_THROW(jx_CGSize(QVariantMap{{"w", 1}}), vorla::Exception);
    EXPECT_THROW(jx_CGPoint(QVariantMap{{"y", 1}}), vorla::Exception);
}

// Absent entries read as zero geometry without raising. An entry that is present but not a
// dictionary raises.
TEST(GeometryDictionaries, EntryReadersGiveZeroForMissingEntriesAndRaiseForMalformedOnes) {
    QVariantMap map;
    EXPECT_EQ(jx_rectForKey(map, "frame"), vorla::Rect());
    EXPECT_EQ(jx_sizeForKey(map, "size"), vorla::Size());
    EXPECT_EQ(jx_pointForKey(map, "origin"), vorla::Point());
    EXPECT_EQ(jx_rectFromStringForKey(map, "frame"), vorla::Rect());
    EXPECT_EQ(jx_rectFromValueForKey(map, "frame"), vorla::Rect());
    jx_setRect(map, {1, 2, 3, 4}, "frame");
    jx_setSize(map, {7, 8}, "size");
    jx_setPoint(map, {9, 10}, "origin");
    EXPECT_EQ(jx_rectForKey(map, "frame"), vorla::Rect(1, 2, 3, 4));
    EXPECT_EQ(jx_sizeForKey(map, "size"), vorla::Size(7, 8));
    EXPECT_EQ(jx_pointForKey(map, "origin"), vorla::Point(9, 10));
    map.insert("text", QStringLiteral("not a dictionary"));
    EXPECT_THROW(jx_rectForKey(map, "text"), vorla::Exception);
}

TEST(TypedEntries, NumbersAndTextReadAsPropertyListsDo) {
    const QVariantMap map{
        {"yes", QStringLiteral("YES")},
        {"no", QStringLiteral("NO")},
        {"true", true},
        {"digits", QStringLiteral(" 12abc")},
        {"float", QStringLiteral("3.5e2x")},
        {"zeros", QStringLiteral("007")},
        {"word", QStringLiteral("abc")},
        {"double", 2.9},
        {"negative", -2.9},
        {"huge", 1e300},
    };
    // Booleans accept "YES"/"NO" text, but "YES" reads as integer 0. Text parses from a leading
    // number after whitespace: " 12abc" gives 12, "3.5e2x" gives 350 as a double and 3 as an
    // integer, and "007" gives 7. Doubles truncate toward zero, so −2.9 gives −2, and 1e300
    // saturates at the qint64 maximum. Missing keys and words give zero/false.
    const struct {
        const char* key;
        bool b;
        qint64 i;
        double d;
    } cases[] = {
        {"yes", true, 0, 0.0},
        {"no", false, 0, 0.0},
        {"true", true, 1, 1.0},
        {"digits", true, 12, 12.0},
        {"float", true, 3, 350.0},
        {"zeros", true, 7, 7.0},
        {"word", false, 0, 0.0},
        {"double", true, 2, 2.9},
        {"negative", true, -2, -2.9},
        {"missing", false, 0, 0.0},
        {"huge", true, std::numeric_limits<qint64>::max(), 1e300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jx_boolForKey(map, c.key), c.b) << c.key;
        EXPECT_EQ(jx_integerForKey(map, c.key), c.i) << c.key;
        EXPECT_DOUBLE_EQ(jx_doubleForKey(map, c.key), c.d) << c.key;
    }
}

TEST(TypedEntries, SettersStoreNumbersAndKeysFormASet) {
    QVariantMap map;
    jx_setBool(map, true, "b");
    // 2^40 checks that integers wider than 32 bits are kept exactly.
    jx_setInteger(map, 1LL << 40, "i");
    jx_setDouble(map, 0.25, "d");
    EXPECT_TRUE(jx_boolForKey(map, "b"));
    EXPECT_EQ(jx_integerForKey(map, "i"), 1LL << 40);
    EXPECT_EQ(jx_doubleForKey(map, "d"), 0.25);
    // Gives the map's keys as a set.
    EXPECT_EQ(jx_allKeysSet(map), (QSet<QString>{"b", "i", "d"}));
}

TEST(RectStrings, TextFormRoundTripsExactlyAndParsesLeniently) {
    QVariantMap map;
    const vorla::Rect rect(0.1, -2.5, 1e-7, 12345678.875);
    jx_setRectAsString(map, rect, "r");
    // Each number is written in the shortest form that reads back exactly, such as 1e-07 and
    // 12345678.875, so parsing returns an equal rect.
    EXPECT_EQ(map.value("r").toString(), QStringLiteral("{{0.1, -2.5}, {1e-07, 12345678.875}}"));
    EXPECT_EQ(jx_rectFromStringForKey(map, "r"), rect);
    // A missing height is read as 0, and unparsable text gives the zero rect instead of raising.
    EXPECT_EQ(jx_rectFromString(QStringLiteral("{{1, 2}, {3}}")), vorla::Rect(1, 2, 3, 0));
    EXPECT_EQ(jx_rectFromString(QStringLiteral("garbage")), vorla::Rect());
    jx_setRectAsValue(map, rect, "v");
    EXPECT_EQ(jx_rectFromValueForKey(map, "v"), rect);
}

TEST(WrappedValues, GeometryRoundTripsAndForeignTypesReadAsZero) {
    EXPECT_EQ(jx_CGRectValue(jx_valueWithCGRect({1, 2, 3, 4})), vorla::Rect(1, 2, 3, 4));
    EXPECT_EQ(jx_CGSizeValue(jx_valueWithCGSize({3, 4})), vorla::Size(3, 4));
    EXPECT_EQ(jx_CGPointValue(jx_valueWithCGPoint({5, 6})), vorla::Point(5, 6));
    // A plain QRectF variant is accepted too. A string reads as the zero rect.
    EXPECT_EQ(jx_CGRectValue(QVariant(QRectF(1, 2, 3, 4))), vorla::Rect(1, 2, 3, 4));
    EXPECT_EQ(jx_CGRectValue(QVariant(QStringLiteral("x"))), vorla::Rect());
}

// Unlike the rect reader, the transform reader is strict. A rect value, a plain double and an
// invalid QVariant each raise `InvalidArgumentException` with the reason "value type mismatch".
TEST(WrappedValues, AffineTransformRoundTripsAndAnyOtherValueIsATypeMismatch) {
    const vorla::AffineTransform t(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(jx_CGAffineTransformValue(jx_valueWithCGAffineTransform(t)), t);
    for (const QVariant& other : {jx_valueWithCGRect({1, 2, 3, 4}), QVariant(1.0), QVariant()}) {
        try {
            jx_CGAffineTransformValue(other);
            FAIL() << "no exception";
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
            EXPECT_EQ(e.reason(), QStringLiteral("value type mismatch"));
        }
    }
}

} // namespace
