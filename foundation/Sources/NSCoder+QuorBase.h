#pragma once
// Keyed-coder methods for time values: a _JXTimeValue stored under one key as exactly 16 bytes,
// the archive form of JXTimeValueToArchive (timeValue, timeScale, special, little-endian). The
// interface library offers the same two methods under the same names; they are these.

#include "JXTimeValue.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QByteArray>
#include <QString>

// The exception name raised when a stored time value cannot be read back.
extern const QString JXTimeValueEncodingMismatchException; // "JXTimeValue encoding mismatch"

// Writes the 16 archive bytes of the value for the key.
void jx_encodeTimeValue(vorla::KeyedArchiver& self, const _JXTimeValue& value, const QString& key);

// Reads the value stored for the key. Raises an exception named "JXTimeValue encoding mismatch"
// with an empty reason, and returns nothing, when the key is missing, holds something other
// than data, holds another length than 16 bytes, or holds a finite value whose scale is 0 or
// negative with a count other than 0 (a value no function could divide by).
_JXTimeValue jx_decodeTimeValueForKey(const vorla::KeyedUnarchiver& self, const QString& key);

// The 16 archive bytes of a value, and back (raising as jx_decodeTimeValueForKey does).
QByteArray jx_timeValueArchiveBytes(const _JXTimeValue& value);
_JXTimeValue jx_timeValueFromArchiveBytes(const char* bytes, qsizetype length);

// Raises "JXTimeValue encoding mismatch" for a finite value whose scale is not positive and
// whose count is not 0; the check every time value read from an archive passes.
void jx_requireArchivableTimeValue(const _JXTimeValue& value);
