/*
 * Encodes a time value as the raw bytes of its swapped archive struct under one key, and decodes
 * it back. Decoding refuses data of the wrong length or of another type, and any finite value with
 * a non-positive scale and a non-zero count.
 */
#include "NSCoder+QuorBase.h"

#include "platform/core/Exception.h"

#include <cstring>

const QString JXTimeValueEncodingMismatchException = QStringLiteral("JXTimeValue encoding mismatch");

QByteArray jx_timeValueArchiveBytes(const _JXTimeValue& value) {
    const _JXSwappedTimeValue swapped = JXTimeValueToArchive(value);
    return QByteArray(reinterpret_cast<const char*>(&swapped), qsizetype(sizeof swapped));
}

void jx_requireArchivableTimeValue(const _JXTimeValue& value) {
    // A zero count is accepted with any scale, and special values such as infinities skip the
    // check entirely.
    if (value.special == JXTimeSpecialNone && value.timeScale <= 0 && value.timeValue != 0)
        vorla::Exception::raise(JXTimeValueEncodingMismatchException);
}

_JXTimeValue jx_timeValueFromArchiveBytes(const char* bytes, qsizetype length) {
    if (!bytes || length != qsizetype(sizeof(_JXSwappedTimeValue)))
        vorla::Exception::raise(JXTimeValueEncodingMismatchException);
    _JXSwappedTimeValue swapped;
    // Copying into a local struct avoids reading the struct through a pointer into the byte array,
    // which need not be aligned for it.
    std::memcpy(&swapped, bytes, sizeof swapped);
    const _JXTimeValue value = JXTimeValueFromArchive(swapped);
    jx_requireArchivableTimeValue(value);
    return value;
}

void jx_encodeTimeValue(vorla::KeyedArchiver& self, const _JXTimeValue& value, const QString& key) {
    self.encodeBytes(jx_timeValueArchiveBytes(value), key);
}

_JXTimeValue jx_decodeTimeValueForKey(const vorla::KeyedUnarchiver& self, const QString& key) {
    QByteArray bytes;
    try {
        bytes = self.decodeBytes(key);
    } catch (const vorla::Exception& e) {
        // A value of another type under the key: not a time value either.
        if (e.name() != vorla::InvalidUnarchiveOperationException) throw;
        vorla::Exception::raise(JXTimeValueEncodingMismatchException);
    }
    return jx_timeValueFromArchiveBytes(bytes.constData(), bytes.size());
}
