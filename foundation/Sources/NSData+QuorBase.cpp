/*
 * Converts byte data to and from text encodings and digests. Base32 is done by hand with a bit
 * buffer: encoding emits one character per 5 bits, and decoding packs 5-bit values back into
 * bytes. The other functions wrap Qt's hexadecimal, base64 and MD5 support, write data to a new
 * file and read it back, and rewrite vCard name lines.
 */
#include "NSData+QuorBase.h"

#include "JXDebug.h"
#include "NSString+QuorBase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr qsizetype kBase32MaximumLength = qsizetype(1) << 28;

// The 5-bit value of a base32 character; -1 for a skipped character, -2 for an invalid one.
int base32Value(char c) {
    // Look-alike digits are remapped before the alphabet tests, so "0" reads as O (14), "1" as L
    // (11) and "8" as B (1).
    switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '-':
        return -1;
    case '0':
        c = 'O';
        break;
    case '1':
        c = 'L';
        break;
    case '8':
        c = 'B';
        break;
    default:
        break;
    }
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return 26 + (c - '2');
    return -2;
}

} // namespace

QString jx_hexString(const QByteArray& self) {
    return QString::fromLatin1(self.toHex());
}

QString jx_base32String(const QByteArray& self) {
    if (self.isEmpty()) return QString();
    if (self.size() > kBase32MaximumLength) return QStringLiteral("");
    QByteArray out;
    out.reserve((self.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : self) {
        // At most 4 unconsumed bits remain before each byte is added, so the buffer never holds
        // more than 12 meaningful bits and the mask picks each 5-bit group. For the single byte
        // 0xFF the loop emits index 31, "7", with 3 bits left.
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            out += kBase32Alphabet[(buffer >> (bits - 5)) & 0x1f];
            bits -= 5;
        }
    }
    // Leftover bits are shifted up and zero-filled: the 3 bits 111 of 0xFF become 11100 (28), "4",
    // so 0xFF encodes as "74".
    if (bits > 0) out += kBase32Alphabet[(buffer << (5 - bits)) & 0x1f];
    return QString::fromLatin1(out);
}

QByteArray jx_dataWithBase32String(const QString& text) {
    if (text.isEmpty()) return QByteArray();
    const QByteArray ascii = text.toLatin1();
    // Each character carries 5 bits, so n characters hold at most 5n / 8 whole bytes, and stopping
    // at that count drops the zero-filled tail bits. For "74" the capacity is 1, and the second
    // character completes the byte 0xFF.
    const qsizetype capacity = 5 * ascii.size() / 8;
    QByteArray out;
    out.reserve(capacity);
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < ascii.size() && out.size() < capacity; ++i) {
        // A character outside Latin-1 became '?' above, which is invalid as it should be.
        const int value = base32Value(ascii[i]);
        if (value == -1) continue;
        // Any invalid character discards everything read so far and answers null.
        if (value < 0) return QByteArray();
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    // Text holding only skipped characters thus gives empty, non-null data, which differs from the
    // null answer for failure.
    if (out.isNull()) out = QByteArray("");
    return out;
}

QString jx_base64String(const QByteArray& self) {
    return QString::fromLatin1(self.toBase64());
}

QByteArray jx_MD5(const QByteArray& self) {
    return QCryptographicHash::hash(self, QCryptographicHash::Md5);
}

QString jx_hexMD5(const QByteArray& self) {
    return jx_hexString(jx_MD5(self));
}

QString jx_base32MD5(const QByteArray& self) {
    return jx_base32String(jx_MD5(self));
}

QByteArray jx_mappedDataByWritingToDirectoryAtPath(const QByteArray& self, const QString& directory) {
    const QString path = QDir(directory).filePath(jx_stringWithNewUUID());
    QFile file(path);
    // NewOnly refuses an existing file, so the fresh name never overwrites anything; a short write
    // counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(self) != self.size()) {
        JXLogError("Could not write mapped data at path: {}", path);
        return QByteArray();
    }
    file.close();
    if (!file.open(QIODevice::ReadOnly)) {
        JXLogError("Could not read back mapped data at path: {}, error: {}", path, file.errorString());
        return QByteArray();
    }
    QByteArray data = file.readAll();
    // A read-back of another length than what was written is treated as failure.
    if (data.size() != self.size()) {
        JXLogError("Could not read back mapped data at path: {}, error: {}", path, file.errorString());
        return QByteArray();
    }
    // Empty input that succeeded is made non-null, so callers can tell it apart from the null
    // failure answer.
    if (data.isNull()) data = QByteArray("");
    return data;
}

QByteArray jx_vCardDataWithFullySpecifiedUTF8Encoding(const QByteArray& self) {
    // With MultilineOption, ^ and $ match at every line break, so each property line is examined.
    // Only lines whose name is followed directly by ":" match, so a line that already has
    // parameters is left alone. "FN:x" becomes "FN;CHARSET=utf-8:x".
    static const QRegularExpression line(QStringLiteral("^(TITLE|ORG|N|FN):(.*)$"),
                                         QRegularExpression::MultilineOption);
    QString text = QString::fromUtf8(self);
    text.replace(line, QStringLiteral("\\1;CHARSET=utf-8:\\2"));
    return text.toUtf8();
}
