#pragma once
// String methods of the library: temporary paths, four-character codes, truncation of text
// by characters or whole words, and trimming. jx_urlEncodedValue, jx_base32MD5 and jx_hexMD5
// belong to both in-house libraries with one behaviour; the foundation's implementation
// serves both and is brought in with this header.

#include "NSString+QuorBase.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Creates a new, empty, uniquely named file "<prefix>XXXXXXX.<extension>" in the private
// temporary folder (the last six X replaced by unique characters) and answers its path. Null
// when the prefix or the extension holds "/" or "..", when the path would not fit in 255
// bytes, or when the file cannot be created. The file is closed; the caller owns it.
QString jx_temporaryPathWithPrefix(const QString& prefix, const QString& extension);
// The private temporary folder with a trailing "/"; empty when it cannot be made.
QString jx_temporaryDir();

// The four bytes of the code, most significant first, read as Mac OS Roman text.
QString jx_stringWithOSType(uint32_t code);

// Shortened in the middle to at most length UTF-16 units with the ellipsis character U+2026:
// whole words are dropped from two thirds of the way along when wholeWords is set and that
// fits, else the characters around the middle. A receiver that fits comes back unchanged; a
// length of 0 or less gives the empty string.
QString jx_stringByTruncatingMiddleToLength(const QString& self, qsizetype length, bool wholeWords);
// Shortened at the end to at most length UTF-16 units, ending in the ellipsis character.
QString jx_stringByTruncatingEndToLength(const QString& self, qsizetype length, bool wholeWords);

// Without leading and trailing white space (line breaks included).
QString jx_trimWhiteSpace(const QString& self);

// The property dictionary of the first image in the file at the path (self), or std::nullopt when the
// file cannot be read as an image.
std::optional<QVariantMap> jx_propertiesOfImageFile(const QString& self);
