// The 2-vector and 3x3 matrix objects and the 16-byte archive value of a 2-vector.

#include "JXMatrix3.h"
#include "JXVector2.h"
#include "NSCoder+JXBase.h"
#include "platform/core/Exception.h"

#include <QMap>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Compares the matrix's stored values in getValues order with the listed values, one index at a
// time. A shorter list checks only the leading values. The failure message names the index that
// differs.
void expectValues(const JXMatrix3& m, std::initializer_list<double> values) {
    int i = 0;
    for (double v : values) {
        EXPECT_DOUBLE_EQ(m.getValues()[i], v) << "element " << i;
        ++i;
    }
}

TEST(JXVector2, HoldsTwoCoordinatesAndSharesItsStorage) {
    JXVector2 zero;
    EXPECT_EQ(zero.x(), 0.0);
    EXPECT_EQ(zero.y(), 0.0);

    JXVector2 v = JXVector2::vector(1.5, -2);
    EXPECT_EQ(v.x(), 1.5);
    EXPECT_EQ(v.y(), -2.0);
    const double coords[2] = {3, 4};
    v.setCoords(coords);
    EXPECT_EQ(v.x(), 3.0);
    v.coords()[1] = 9; // the pointer is the vector's own storage
    EXPECT_EQ(v.y(), 9.0);
    // setX and coords()[0] address the same slot, so the setter and the raw pointer always agree.
    v.setX(-1);
    EXPECT_EQ(v.coords()[0], -1.0);

    // Points travel in variant lists.
    const QVariantList list{QVariant::fromValue(v)};
    // The round trip through QVariant needs JXVector2 to be a declared meta type. The comparison
    // after it needs JXVector2 to compare by value with operator==.
    ASSERT_TRUE(list[0].canConvert<JXVector2>());
    EXPECT_EQ(list[0].value<JXVector2>(), v);
}

TEST(JXMatrix3, StartsAsExactIdentityAndCopiesItsValues) {
    // Both the default constructor and matrix() give the identity in row-major order, with ones at
    // indices 0, 4 and 8.
    expectValues(JXMatrix3(), {1, 0, 0, 0, 1, 0, 0, 0, 1});
    expectValues(JXMatrix3::matrix(), {1, 0, 0, 0, 1, 0, 0, 0, 1});

    double source[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    JXMatrix3 m = JXMatrix3::matrixFrom(source);
    source[0] = 100; // the matrix holds a copy
    expectValues(m, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    m.getValues()[8] = -9; // getValues is the matrix's own storage
    EXPECT_EQ(m.getValues()[8], -9.0);
    // setValues copies the nine values of source, which now starts with 100. This replaces the -9
    // written earlier through getValues.
    m.setValues(source);
    EXPECT_EQ(m.getValues()[0], 100.0);
}

TEST(JXMatrix3, InverseAnswersNothingForSingularMatrices) {
    // inverseMatrix answers an optional: it holds a matrix when an inverse exists and is empty
    // otherwise.
    const auto identityInverse = JXMatrix3().inverseMatrix();
    ASSERT_TRUE(identityInverse.has_value());
    EXPECT_EQ(*identityInverse, JXMatrix3());

    // This permutation swaps the first two rows, so it is its own inverse.
    const double swap01[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    const auto swapInverse = JXMatrix3(swap01).inverseMatrix();
    ASSERT_TRUE(swapInverse.has_value());
    expectValues(*swapInverse, {0, 1, 0, 1, 0, 0, 0, 0, 1});

    // The middle row is all zeros, so the determinant is zero and no inverse is given.
    const double zeroRow[9] = {1, 2, 3, 0, 0, 0, 4, 5, 6};
    EXPECT_FALSE(JXMatrix3(zeroRow).inverseMatrix().has_value());

    // The bottom row is small but not zero. The check multiplies the matrix by its inverse and
    // expects the identity within 1e-12 per element.
    const double homography[9] = {1.2, 0.1, 30, -0.05, 0.9, -12, 0.0001, 0.0002, 1};
    const JXMatrix3 H(homography);
    const auto inverse = H.inverseMatrix();
    ASSERT_TRUE(inverse.has_value());
    const JXMatrix3 product = H.matrixByPostMultiplyingWith(*inverse);
    // Within 0..8, i % 4 == 0 holds only for 0, 4 and 8, the diagonal of a row-major 3x3 matrix.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(product.getValues()[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-12);
}

TEST(JXMatrix3, PostMultiplyingAppliesTheArgumentFirst) {
    const double translation[9] = {1, 0, 5, 0, 1, 0, 0, 0, 1};
    const double scaling[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    // The product is translation times scaling, so a point is scaled first and then translated.
    // The first row (1, 0, 5) times scaling gives (2, 0, 5).
    const JXMatrix3 product = JXMatrix3(translation).matrixByPostMultiplyingWith(JXMatrix3(scaling));
    expectValues(product, {2, 0, 5, 0, 2, 0, 0, 0, 1});
    // The point (1, 0) is scaled to (2, 0), then moved to (7, 0).
    const double* p = product.getValues();
    EXPECT_DOUBLE_EQ(p[0] * 1 + p[1] * 0 + p[2], 7.0);

    // In the other order the scaling also scales the translation: 2 × 5 puts 10 at index 2.
    const JXMatrix3 other = JXMatrix3(scaling).matrixByPostMultiplyingWith(JXMatrix3(translation));
    expectValues(other, {2, 0, 10, 0, 2, 0, 0, 0, 1});
}

TEST(JXMatrix3, PostMultiplyingWithNullRaises) {
    const JXMatrix3* none = nullptr;
    try {
        // Called with a null pointer, the pointer overload raises vorla::Exception. FAIL() runs
        // only if nothing was thrown.
        JXMatrix3().matrixByPostMultiplyingWith(none);
        FAIL() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("b==nil"));
    }
    const JXMatrix3 scale = JXMatrix3::matrix();
    // With a non-null pointer the same overload multiplies as usual, and identity times identity
    // is identity.
    EXPECT_EQ(JXMatrix3().matrixByPostMultiplyingWith(&scale), JXMatrix3());
}

// Writes the vectors at the top level of a keyed archive and opens the archive for reading.
std::unique_ptr<vorla::KeyedUnarchiver> archiveOf(const QMap<QString, QByteArray>& blobs,
                                                  const QMap<QString, JXVector2>& vectors = {}) {
    // Blobs are encoded first and vectors second, all as top-level keys. The unarchiver is built
    // from the finished data, so it sees both kinds.
    vorla::KeyedArchiver archiver;
    for (auto it = blobs.begin(); it != blobs.end(); ++it)
        archiver.encodeBytes(it.value(), it.key());
    for (auto it = vectors.begin(); it != vectors.end(); ++it)
        jx_encodeVector2(archiver, it->coords(), it.key());
    return std::make_unique<vorla::KeyedUnarchiver>(archiver.encodedData());
}

TEST(Vector2Archive, StoresSixteenBigEndianBytes) {
    const double v[2] = {1.5, -2};
    // The archive value is sixteen bytes: eight for x followed by eight for y, each in big-endian
    // order.
    EXPECT_EQ(jx_vector2ArchiveValue(v).toHex(' '),
              QByteArray("3f f8 00 00 00 00 00 00 c0 00 00 00 00 00 00 00"));

    const auto archive = archiveOf({}, {{QStringLiteral("VO_coords"), JXVector2(1.5, -2)}});
    // jx_encodeVector2 stores exactly the jx_vector2ArchiveValue bytes, so the same key also reads
    // back as plain bytes.
    EXPECT_EQ(archive->decodeBytes(QStringLiteral("VO_coords")), jx_vector2ArchiveValue(v));
    double back[2] = {0, 0};
    jx_decodeVector2(*archive, back, QStringLiteral("VO_coords"));
    EXPECT_EQ(back[0], 1.5);
    EXPECT_EQ(back[1], -2.0);
}

TEST(Vector2Archive, RoundTripsEveryBitPattern) {
    // The values cover both zeros, a subnormal, the largest finite double, an infinity and a NaN
    // with a payload. memcmp is used instead of ==, because it tells -0.0 from 0.0 and lets a NaN
    // match itself.
    const double values[] = {0.0,
                             -0.0,
                             1e-310 /* subnormal */,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::infinity(),
                             std::nan("0x5"),
                             123456.789};
    QMap<QString, JXVector2> vectors;
    for (double x : values)
        vectors[QString::number(vectors.size())] = JXVector2(x, -x);
    const auto archive = archiveOf({}, vectors);
    for (auto it = vectors.begin(); it != vectors.end(); ++it) {
        double back[2];
        jx_decodeVector2(*archive, back, it.key());
        // Streaming x into the message identifies which value failed to round-trip bit for bit.
        EXPECT_EQ(std::memcmp(back, it->coords(), sizeof back), 0) << it->x();
    }
}

TEST(Vector2Archive, WrongLengthOrMissingKeyRaisesAndWritesNothing) {
    QMap<QString, QByteArray> blobs;
    // These blobs have every tested length except the required sixteen, including zero and twice
    // sixteen, filled with one repeated byte.
    for (int length : {0, 8, 15, 17, 32})
        blobs[QString::number(length)] = QByteArray(length, '\x11');
    const auto archive = archiveOf(blobs);
    QStringList keys = blobs.keys();
    // A key with nothing stored under it must fail the same way as a blob of the wrong length.
    keys << QStringLiteral("missing");
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        double out[2] = {7, 8};
        try {
            jx_decodeVector2(*archive, out, key);
            ADD_FAILURE() << "no exception";
        } catch (const vorla::Exception& e) {
            // Every bad input raises the same exception name, with an empty reason.
            EXPECT_EQ(e.name(), QStringLiteral("JXVector2 encoding mismatch"));
            EXPECT_TRUE(e.reason().isEmpty());
        }
        // The buffer still holds its prior 7 and 8. So the length is checked before anything is
        // written.
        EXPECT_EQ(out[0], 7.0);
        EXPECT_EQ(out[1], 8.0);
    }
}

} // namespace
