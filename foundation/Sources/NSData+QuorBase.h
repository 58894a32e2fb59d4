#pragma once
// Data extensions: hexadecimal, base32 and base64 text, MD5 digests, a mapped copy on disk and
// the vCard charset rewrite.

#include <QByteArray>
#include <QString>

// Two lower-case hexadecimal digits per byte; empty data gives an empty string.
QString jx_hexString(const QByteArray& self);
// RFC 4648 base32 ("A".."Z", "2".."7") without "=" padding: ceil(8n / 5) characters, the last
// group filled with zero bits. Empty data gives a null string; data longer than 2^28 bytes an
// empty one.
QString jx_base32String(const QByteArray& self);
// The bytes of base32 text. Blanks, tabs, line breaks and "-" are skipped; either case is
// read; "0", "1" and "8" are read as O, L and B. A null QByteArray for an empty text or any
// other character.
QByteArray jx_dataWithBase32String(const QString& text);
// Standard base64 with "=" padding.
QString jx_base64String(const QByteArray& self);
// The 16-byte MD5 digest, and its hexadecimal (32 characters) and base32 (26 characters) text.
QByteArray jx_MD5(const QByteArray& self);
QString jx_hexMD5(const QByteArray& self);
QString jx_base32MD5(const QByteArray& self);
// Writes the data to a new file with a fresh identifier as name in the folder and answers the
// file's contents read back; the file stays. Failures are logged and give a null QByteArray.
QByteArray jx_mappedDataByWritingToDirectoryAtPath(const QByteArray& self, const QString& directory);
// The data read as UTF-8 with every "TITLE:", "ORG:", "N:" and "FN:" line marked as UTF-8
// ("TITLE;CHARSET=utf-8:...").
QByteArray jx_vCardDataWithFullySpecifiedUTF8Encoding(const QByteArray& self);
