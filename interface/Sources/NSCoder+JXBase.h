#pragma once
// Keyed-coder methods of the library: a 2-vector stored as exactly 16 bytes under one key,
// x then y, each an IEEE-754 double in big-endian byte order whatever the machine's order.
// Reference-point archives rely on this layout.

#include "NSCoder+QuorBase.h" // the time-value coder functions: one implementation serves both libraries
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QByteArray>
#include <QString>

// The exception name raised when a stored 2-vector is not exactly 16 bytes long.
extern const QString JXVector2EncodingMismatchException; // "JXVector2 encoding mismatch"

// Stores the two doubles under the key.
void jx_encodeVector2(vorla::KeyedArchiver& self, const double* vector, const QString& key);
// Reads the two doubles stored under the key. A value of another length than 16 bytes (a
// missing key included) raises an exception named "JXVector2 encoding mismatch" with an empty
// reason and leaves the doubles unwritten.
void jx_decodeVector2(const vorla::KeyedUnarchiver& self, double* vector, const QString& key);

// The 16-byte archive value of a 2-vector, and back (raising as jx_decodeVector2 does).
QByteArray jx_vector2ArchiveValue(const double* vector);
void jx_vector2FromArchiveValue(const QByteArray& value, double* vector);
