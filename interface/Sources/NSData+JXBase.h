#pragma once
// Data methods of the library: deciphering of the kernel resources, a byte scrambler, COBS
// framing and gzip compression. Each answers a new value; failures answer a null QByteArray
// (isNull()).

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// Deciphers AES-256-CBC cipher text with PKCS #7 padding, key and initialisation vector
// derived from the password's UTF-8 bytes by EVP_BytesToKey (MD5, no salt, one iteration): the
// format of the kernel resources. This keeps kernel texts from being read at a glance and
// protects nothing; never use it for secrets. Null for empty data (not logged) and on any
// failure, which goes to the system log ("EVP_DecryptFinal() failed!" for a wrong password or
// damaged data). All deciphering is serialised by one process-wide lock.
QByteArray jx_decryptedDataWithPassword(const QByteArray& self, const QString& password);

// A time-keyed byte scrambler, not encryption: the key travels with the data. The scrambled
// copy holds every byte with its 4-bit halves exchanged and exclusive-or the key, followed by
// the key byte (the sum of the current hour, minute and second).
QByteArray jx_encryptedData(const QByteArray& self);
// Undoes jx_encryptedData; null for fewer than two bytes.
QByteArray jx_decryptedData(const QByteArray& self);

// Consistent Overhead Byte Stuffing: blocks of a code byte 1..255 followed by code - 1
// non-zero bytes (code 255: 254 bytes with no zero after them), then one 0x00 delimiter.
// Empty data comes back as it is.
QByteArray jx_encodeCOBS(const QByteArray& self);
// Decodes up to the first delimiter (or the end of the data). A block that announces more
// bytes than remain makes the frame malformed: the answer is null. Empty data comes back as
// it is.
QByteArray jx_decodeCOBS(const QByteArray& self);

// The largest output jx_gzipInflate produces by default: 1 GiB.
inline constexpr qsizetype JXGzipInflateDefaultMaximumLength = qsizetype(1) << 30;

// Inflates a gzip or zlib stream (the header is detected). Null for damaged or truncated data
// and for output that would exceed maximumLength. Empty data comes back as it is.
QByteArray jx_gzipInflate(const QByteArray& self,
                          qsizetype maximumLength = JXGzipInflateDefaultMaximumLength);
// Deflates into a gzip stream (default level). Empty data comes back as it is. When zlib cannot
// be initialised, logs "gzip version mismatch" and raises an internal-inconsistency exception
// with the reason "1".
QByteArray jx_gzipDeflate(const QByteArray& self);

// The property dictionary of the first image in the data (an image source made on it, with the type
// identifier as hint when one is given; logs the verbose line "image count in data: <n>"), or
// std::nullopt when the data holds no image that can be read.
std::optional<QVariantMap> jx_propertiesOfImageDataWithUTI(const QByteArray& self, const QString& uti);
std::optional<QVariantMap> jx_propertiesOfImageData(const QByteArray& self);

namespace jx_detail {
// The deciphering with the cipher named; jx_decryptedDataWithPassword uses "aes-256-cbc".
QByteArray decipher(const QByteArray& data, const QByteArray& keyMaterial, const char* cipherName);
// The scrambler with a given key byte.
QByteArray scramble(const QByteArray& data, quint8 key);
} // namespace jx_detail
