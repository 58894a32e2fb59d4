/*
 * Stores a 2-vector under a key as 16 big-endian bytes, x first, and reads it back, checking the
 * length before any double is written.
 */
#include "NSCoder+JXBase.h"

#include "platform/core/Exception.h"

#include <QtEndian>

#include <cstring>

const QString JXVector2EncodingMismatchException = QStringLiteral("JXVector2 encoding mismatch");

QByteArray jx_vector2ArchiveValue(const double* vector) {
    QByteArray value(16, '\0');
    for (int i = 0; i < 2; ++i) {
        quint64 bits;
        // memcpy moves the double's exact bit pattern into an integer, so the byte-order
        // conversion works on the bits and not on a numeric conversion.
        std::memcpy(&bits, &vector[i], sizeof bits);
        qToBigEndian(bits, value.data() + 8 * i);
    }
    return value;
}

void jx_vector2FromArchiveValue(const QByteArray& value, double* vector) {
    // Checked before the loop, so a value of the wrong length raises without touching either
    // output double.
    if (value.size() != 16) vorla::Exception::raise(JXVector2EncodingMismatchException);
    for (int i = 0; i < 2; ++i) {
        const quint64 bits = qFromBigEndian<quint64>(value.constData() + 8 * i);
        std::memcpy(&vector[i], &bits, sizeof bits);
    }
}

void jx_encodeVector2(vorla::KeyedArchiver& self, const double* vector, const QString& key) {
    self.encodeBytes(jx_vector2ArchiveValue(vector), key);
}

void jx_decodeVector2(const vorla::KeyedUnarchiver& self, double* vector, const QString& key) {
    jx_vector2FromArchiveValue(self.decodeBytes(key), vector);
}
