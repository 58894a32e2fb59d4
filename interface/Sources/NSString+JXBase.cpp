/*
 * Provides string helpers over Qt and POSIX. It creates temporary files confined to a private
 * folder and turns four-character codes into text through a Mac OS Roman table. It also shortens
 * text with an ellipsis by characters or whole words, and reads image file properties.
 */
#include "NSString+JXBase.h"

#include "platform/core/FileUtilities.h"
#include "platform/imageio/ImageSource.h"

#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr QChar kEllipsis(0x2026);

// Mac OS Roman, bytes 0x80 to 0xFF (the lower half is ASCII).
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool isUnsafePathPart(const QString& part) {
    // Any slash or two consecutive dots refuses the part, so a name like "a..b" is refused as
    // well.
    return part.contains(QLatin1Char('/')) || part.contains(QLatin1String(".."));
}

} // namespace

QString jx_temporaryDir() {
    const QString folder = vorla::files::privateTemporaryDirectory();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/');
}

QString jx_temporaryPathWithPrefix(const QString& prefix, const QString& extension) {
    // Outside text must not lead the file out of the private folder.
    if (isUnsafePathPart(prefix) || isUnsafePathPart(extension)) return QString();
    const QString folder = jx_temporaryDir();
    if (folder.isEmpty()) return QString();

    const QByteArray suffix = "." + QFile::encodeName(extension);
    // mkstemps replaces only the six X next to the suffix, so the first of the seven stays
    // literal: prefix "img", extension "png" gives "<folder>/imgX", six unique characters, then
    // ".png".
    QByteArray path = QFile::encodeName(folder) + QFile::encodeName(prefix) + "XXXXXXX" + suffix;
    if (path.size() >= 256) return QString(); // the path and its terminator must fit in 256 bytes

    // The suffix length counts the dot, so the whole ".extension" is left untouched; an empty
    // extension still leaves a trailing dot.
    const int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return QString();
    ::close(fd);
    return QFile::decodeName(path);
}

QString jx_stringWithOSType(uint32_t code) {
    QString text;
    text.reserve(4);
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<uint8_t>(code >> shift);
        // Bytes below 0x80, control bytes included, map to the same code point: 0x41424344 gives
        // "ABCD".
        text.append(byte < 0x80 ? QChar(byte) : QChar(kMacRomanHigh[byte - 0x80]));
    }
    return text;
}

QString jx_stringByTruncatingMiddleToLength(const QString& self, qsizetype length, bool wholeWords) {
    // Signed arithmetic throughout: lengths below three make the budgets negative.
    const qsizetype n = self.size();
    if (n <= length) return self;
    if (length <= 0) return QString(QLatin1String(""));

    if (wholeWords) {
        QStringList words = self.split(QLatin1Char(' '));
        qsizetype running = n;
        while (words.size() >= 2) {
            // Two thirds of the current count, at least 1 while two words remain, so the removed
            // word always has a predecessor to carry the ellipsis.
            const qsizetype d = (2 * words.size()) / 3;
            running -= words[d].size() + 1;
            words.removeAt(d);
            // running is the length of the remaining words joined. Example: "alpha beta gamma
            // delta" (22) to 15 drops gamma (16, still too long), then delta (10), and answers
            // "alpha beta …".
            if (running <= length - 3) {
                words[d - 1] += QLatin1Char(' ');
                words[d - 1] += kEllipsis;
                return words.join(QLatin1Char(' '));
            }
        }
    }
    const qsizetype c = (length - 3) / 3; // truncates toward zero
    // Example: length 10 gives c = 2, keeping 7 leading units, the ellipsis and 2 trailing; length
    // 2 gives c = 0, one unit and the ellipsis.
    return self.left(length - 1 - c) + kEllipsis + self.right(c);
}

QString jx_stringByTruncatingEndToLength(const QString& self, qsizetype length, bool wholeWords) {
    const qsizetype n = self.size();
    if (n <= length) return self;
    if (length <= 0) return QString(QLatin1String(""));

    if (wholeWords) {
        QStringList words = self.split(QLatin1Char(' '));
        qsizetype running = n;
        while (words.size() >= 2) {
            running -= words.last().size() + 1;
            words.removeLast();
            // The ellipsis joins the last kept word without a space, giving running + 1 units:
            // "alpha beta gamma" to 12 drops gamma and answers "alpha beta…" (11).
            if (running <= length - 1) {
                words.last() += kEllipsis;
                return words.join(QLatin1Char(' '));
            }
        }
    }
    return self.left(length - 1) + kEllipsis;
}

QString jx_trimWhiteSpace(const QString& self) {
    return self.trimmed();
}

std::optional<QVariantMap> jx_propertiesOfImageFile(const QString& self) {
    const auto source = vorla::imageio::ImageSource::createWithPath(self);
    if (!source || source->count() == 0) return std::nullopt;
    return source->properties(0);
}
