/*
 * String utilities, mostly thin wrappers over Qt and the platform's folder, type-identifier and
 * bundle services; empty answers from those services are turned into null strings. Version strings
 * are split into runs of digits, letters and single separators by jx_splitVersionString, which
 * jx_compareToVersionString then compares part by part, numbers by value through compareNumbers.
 * The localisation lookup reads strings tables through one process-wide cache guarded by a mutex
 * and looks the key up in the preferred localisation's folder, then the resource folder, then the
 * fallback language's folder.
 */
#include "NSString+QuorBase.h"

#include "JXDebug.h"
#include "NSData+QuorBase.h"

#include "platform/core/Bundle.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/TypeIdentifiers.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QUrl>
#include <QUuid>

#include <mutex>

QString jx_urlEncodedValue(const QString& self) {
    // toPercentEncoding works on the UTF-8 bytes and leaves unreserved characters alone; the
    // second argument lists the extra characters kept as they are. The output is pure ASCII, so
    // reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(self, QByteArrayLiteral("!$'()*,;:/@")));
}

QString jx_stringWithNewUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString jx_base32MD5(const QString& self) {
    return jx_base32MD5(self.toUtf8());
}

QString jx_hexMD5(const QString& self) {
    return jx_hexMD5(self.toUtf8());
}

namespace {

QString folder(vorla::files::StandardFolder which) {
    const QString path = vorla::files::standardFolder(which);
    // A service answer that is empty but not null becomes a null string, the "none" answer of this
    // file.
    return path.isEmpty() ? QString() : path;
}

QString standardLocation(QStandardPaths::StandardLocation location) {
    const QStringList paths = QStandardPaths::standardLocations(location);
    // Qt lists the locations in order of preference; only the first is used.
    return paths.isEmpty() ? QString() : paths.first();
}

QStringList pathComponents(const QString& path) {
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A leading "/" marker keeps an absolute path from ever sharing its first component with a
    // relative one; repeated or trailing slashes give no empty components ("/a//b/" gives "/",
    // "a", "b").
    if (path.startsWith(QLatin1Char('/'))) components.prepend(QStringLiteral("/"));
    return components;
}

} // namespace

QString jx_documentsFolderPath() {
    return folder(vorla::files::StandardFolder::Documents);
}

QString jx_cachesFolderPath() {
    return folder(vorla::files::StandardFolder::Caches);
}

QString jx_libraryFolderPath() {
    return folder(vorla::files::StandardFolder::ApplicationSupport);
}

QString jx_applicationSupportFolderPath() {
    return folder(vorla::files::StandardFolder::ApplicationSupport);
}

QString jx_pathToMoviesFolder() {
    return standardLocation(QStandardPaths::MoviesLocation);
}

QString jx_pathToPicturesFolder() {
    return folder(vorla::files::StandardFolder::Pictures);
}

QString jx_pathToDesktopFolder() {
    return folder(vorla::files::StandardFolder::Desktop);
}

QString jx_relativePathFrom(const QString& self, const QString& base) {
    const QStringList a = pathComponents(self);
    const QStringList b = pathComponents(base);
    // Stopping one short of the receiver's length keeps its last component. Example, "/a/b/c" from
    // "/a/x": a is "/", "a", "b", "c"; b is "/", "a", "x"; limit 3, common 2; one ".." for "x",
    // then "b", "c", giving "../b/c".
    const qsizetype limit = std::min(b.size(), a.size() - 1);
    qsizetype common = 0;
    while (common < limit && a.at(common) == b.at(common))
        ++common;
    QStringList result;
    for (qsizetype i = common; i < b.size(); ++i)
        result << QStringLiteral("..");
    for (qsizetype i = common; i < a.size(); ++i)
        result << a.at(i);
    return result.join(QLatin1Char('/'));
}

bool jx_containsString(const QString& self, const QString& string) {
    return self.contains(string, Qt::CaseSensitive);
}

QString jx_stringByRemovingWhiteSpaceAndNewLines(const QString& self) {
    QStringList pieces;
    QString current;
    for (const QChar c : self) {
        // QChar::isSpace covers tabs and line breaks too, so "  a \n b " gives "a b".
        if (c.isSpace()) {
            if (!current.isEmpty()) pieces << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) pieces << current;
    return pieces.join(QLatin1Char(' '));
}

QString jx_stringByRemovingPrefix(const QString& self, const QString& prefix) {
    // An empty prefix or suffix returns the receiver unchanged.
    return !prefix.isEmpty() && self.startsWith(prefix) ? self.mid(prefix.size()) : self;
}

QString jx_stringByRemovingSuffix(const QString& self, const QString& suffix) {
    return !suffix.isEmpty() && self.endsWith(suffix) ? self.left(self.size() - suffix.size()) : self;
}

QByteArray jx_safe_dataUsingEncoding(const QString& self, QStringConverter::Encoding encoding,
                                     bool allowLossyConversion) {
    if (encoding == QStringConverter::Latin1) {
        // The Latin-1 encoder replaces characters above U+00FF silently; check them here.
        if (!allowLossyConversion)
            for (const QChar c : self)
                if (c.unicode() > 0xff) return QByteArray();
        QByteArray data = self.toLatin1();
        // Encoding an empty string yields a null array; it is returned as an empty non-null one,
        // because a null array is kept to mean that encoding failed.
        return data.isNull() ? QByteArray("") : data;
    }
    // A one-shot encoder with only the stateless flag set, so no byte-order mark is requested.
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    if (!encoder.isValid()) return QByteArray();
    QByteArray data = encoder.encode(self);
    // With lossy conversion allowed, the encoder's output, substitutions included, is returned.
    if (encoder.hasError() && !allowLossyConversion) return QByteArray();
    return data.isNull() ? QByteArray("") : data;
}

bool jx_isEqualToStringIgnoringCase(const QString& self, const QString& other) {
    return self.compare(other, Qt::CaseInsensitive) == 0;
}

bool jx_conformsToUTI(const QString& self, const QString& identifier) {
    return vorla::uti::conformsTo(self, identifier);
}

bool jx_conformsToUTIInArray(const QString& self, const QStringList& identifiers) {
    for (const QString& identifier : identifiers)
        if (jx_conformsToUTI(self, identifier)) return true;
    return false;
}

QString jx_preferredUTIForExtension(const QString& extension) {
    const QString identifier = vorla::uti::identifierForExtension(extension);
    return identifier.isEmpty() ? QString() : identifier;
}

QString jx_preferredExtensionForUTI(const QString& identifier) {
    const QString extension = vorla::uti::preferredExtension(identifier);
    return extension.isEmpty() ? QString() : extension;
}

QString jx_preferredUTIForMIME(const QString& mimeType) {
    if (mimeType.isEmpty()) return QString();
    // Scans every identifier conforming to "public.data" and returns the first whose MIME type
    // matches case-insensitively, so the answer depends on the order the platform lists them in.
    for (const QString& identifier : vorla::uti::identifiersConformingTo(QStringLiteral("public.data")))
        if (vorla::uti::mimeType(identifier).compare(mimeType, Qt::CaseInsensitive) == 0) return identifier;
    return QString();
}

QString jx_preferredMIMEForUTI(const QString& identifier) {
    const QString mime = vorla::uti::mimeType(identifier);
    return mime.isEmpty() ? QString() : mime;
}

namespace {

int typeOfCharacter(QChar c) {
    // Digits are tested first. Symbols such as "+" are neither space nor punctuation, so they
    // count as letters.
    if (c.isDigit()) return JXVersionCharacterNumber;
    if (c == QLatin1Char('.') || c.isSpace() || c.isPunct()) return JXVersionCharacterSeparator;
    return JXVersionCharacterString;
}

// The decimal digits of a run without leading zeros, as ASCII.
QString normalizedNumber(const QString& digits) {
    QString out;
    out.reserve(digits.size());
    for (const QChar c : digits) {
        const int value = c.digitValue();
        // Leading zeros are skipped, so "007" gives "7" and "000" gives an empty string, which
        // equals any other run of zeros.
        if (out.isEmpty() && value == 0) continue;
        // A negative digit value is taken as 0.
        out += QChar(u'0' + std::max(value, 0));
    }
    return out;
}

// Digit runs compare by value, however long: a longer run without leading zeros is larger,
// runs of one length compare digit by digit. Never overflows.
std::strong_ordering compareNumbers(const QString& a, const QString& b) {
    const QString x = normalizedNumber(a);
    const QString y = normalizedNumber(b);
    // Example: "10" against "9" has two digits against one, so it is greater; "0010" against "10"
    // is equal.
    if (x.size() != y.size()) return x.size() <=> y.size();
    const int c = x.compare(y);
    return c <=> 0;
}

} // namespace

int jx_typeOfCharacter(const QString& character) {
    // An empty part counts as letters.
    if (character.isEmpty()) return JXVersionCharacterString;
    return typeOfCharacter(character.at(0));
}

QStringList jx_splitVersionString(const QString& version) {
    QStringList parts;
    if (version.isEmpty()) return parts;
    QString current(version.at(0));
    int previousType = typeOfCharacter(version.at(0));
    for (qsizetype i = 1; i < version.size(); ++i) {
        const QChar c = version.at(i);
        const int type = typeOfCharacter(c);
        // A separator never extends its run, so "1..2" splits into "1", ".", ".", "2".
        if (type != previousType || previousType == JXVersionCharacterSeparator) {
            parts << current;
            current = c;
        } else {
            current += c;
        }
        previousType = type;
    }
    parts << current;
    return parts;
}

std::strong_ordering jx_compareToVersionString(const QString& self, const QString& other) {
    const QStringList a = jx_splitVersionString(self);
    const QStringList b = jx_splitVersionString(other);
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int ta = jx_typeOfCharacter(a.at(i));
        const int tb = jx_typeOfCharacter(b.at(i));
        // Parts of one type: letters compare by UTF-16 code units and case-sensitively, numbers by
        // value; two separators always match, so "1.2" equals "1-2".
        if (ta == tb) {
            if (ta == JXVersionCharacterString) {
                const int c = a.at(i).compare(b.at(i), Qt::CaseSensitive);
                if (c != 0) return c <=> 0;
            } else if (ta == JXVersionCharacterNumber) {
                const std::strong_ordering c = compareNumbers(a.at(i), b.at(i));
                if (c != 0) return c;
            }
            continue;
        }
        // Letters are older than a number or a separator, as in "1b" against "1.1".
        if (ta != JXVersionCharacterString && tb == JXVersionCharacterString)
            return std::strong_ordering::greater;
        if (ta == JXVersionCharacterString && tb != JXVersionCharacterString)
            return std::strong_ordering::less;
        // A number against a separator: the number is newer.
        return ta == JXVersionCharacterNumber ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (a.size() == b.size()) return std::strong_ordering::equal;
    // Example: "1.0b1" against "1.0" leaves "b" as the first extra part, letters, so the receiver
    // is older; "1.0.1" leaves ".", so it is newer.
    if (a.size() > b.size())
        return jx_typeOfCharacter(a.at(n)) == JXVersionCharacterString ? std::strong_ordering::less
                                                                       : std::strong_ordering::greater;
    return jx_typeOfCharacter(b.at(n)) == JXVersionCharacterString ? std::strong_ordering::greater
                                                                   : std::strong_ordering::less;
}

QString jx_sanitizedFileNameWithReplacementString(const QString& self, const QString& replacement) {
    static const QString forbidden = QStringLiteral("/\\?%*|\"<>");
    QString out;
    out.reserve(self.size());
    for (const QChar c : self) {
        // Each forbidden character becomes the whole replacement string; an empty replacement
        // simply removes it.
        if (forbidden.contains(c))
            out += replacement;
        else
            out += c;
    }
    return out;
}

QString jx_spacerOfLength(int n) {
    // Zero or a negative count still gives one blank.
    return QString(std::max(n, 1), QLatin1Char(' '));
}

QString jx_stringByPaddingToLength(const QString& self, int length, QChar character, int alignment) {
    // The difference is taken in qsizetype. Example, "ab" centred to 7: d is 5, so 2 characters go
    // before and 3 after.
    const qsizetype d = qsizetype(length) - self.size();
    if (d <= 0) return self;
    switch (alignment) {
    case JXPaddingAlignLeft:
        return self + QString(d, character);
    case JXPaddingAlignRight:
        return QString(d, character) + self;
    case JXPaddingAlignCenter:
        return QString(d / 2, character) + self + QString((d + 1) / 2, character);
    default:
        return self;
    }
}

QString jx_stringByPrePaddingToLength(const QString& self, int length) {
    return jx_stringByPaddingToLength(self, length, QLatin1Char(' '), JXPaddingAlignRight);
}

QString jx_stringByPostPaddingToLength(const QString& self, int length) {
    return jx_stringByPaddingToLength(self, length, QLatin1Char(' '), JXPaddingAlignLeft);
}

QString jx_stringByCenteredPaddingToLength(const QString& self, int length) {
    return jx_stringByPaddingToLength(self, length, QLatin1Char(' '), JXPaddingAlignCenter);
}

namespace {

// Strings tables by file path, read once: tables do not change while the program runs.
QVariantMap stringsTable(const QString& path) {
    static std::mutex mutex;
    static QHash<QString, QVariantMap> tables;
    std::lock_guard lock(mutex);
    const auto it = tables.constFind(path);
    // The table is returned as a copy, so callers never touch the cache itself.
    if (it != tables.constEnd()) return it.value();
    // A missing file is cached as an empty table and not looked for again while the program runs.
    const QVariantMap table = QFileInfo::exists(path) ? vorla::Bundle::readStringsFile(path) : QVariantMap();
    tables.insert(path, table);
    return table;
}

// The key's entry in the table of one folder; a null string when missing.
QString lookUp(const QString& folder, const QString& table, const QString& key) {
    // The table file is "<folder>/<table>.strings".
    const QVariantMap entries = stringsTable(QDir(folder).filePath(table + QStringLiteral(".strings")));
    const auto it = entries.constFind(key);
    return it == entries.constEnd() ? QString() : it.value().toString();
}

bool isExempt(const QString& key) {
    static const QSet<QString> exemptions{QStringLiteral("OK"), QStringLiteral("On"), QStringLiteral("Off"),
                                          QStringLiteral("Auto")};
    // Keys for which a missing translation is neither warned about nor looked up in the fallback
    // language.
    return exemptions.contains(key);
}

} // namespace

QString jx_localizedStringFrom(const QString& key, const std::shared_ptr<vorla::Bundle>& bundle,
                               const QString& tableName, const QString& fallbackLanguage) {
    // A null bundle returns the key untranslated.
    if (!bundle) return key;
    const QString table = tableName.isEmpty() ? QStringLiteral("translate") : tableName;
    const QString fallback = fallbackLanguage.isEmpty() ? QStringLiteral("en") : fallbackLanguage;
    const QString resources = bundle->resourcePath();
    const QStringList preferred = bundle->preferredLocalizations();

    // The table of the first preferred localisation, then the unlocalised table.
    QString value;
    if (!preferred.isEmpty())
        value = lookUp(QDir(resources).filePath(preferred.first() + QStringLiteral(".lproj")), table, key);
    // The resource folder is tried only when the key is absent from the preferred table. An entry
    // equal to the key counts as untranslated, so the check below goes on to the fallback
    // language.
    if (value.isNull()) value = lookUp(resources, table, key);
    if (!value.isNull() && value != key) return value;

    // The test is against "en" itself, not against the fallback language. Without any preferred
    // localisation the key is returned with no warning.
    if (!preferred.isEmpty() && preferred.first() != QLatin1String("en") && !isExempt(key)) {
        JXLogWarning("Missing translation for language \"{}\" for key \"{}\", fallback to \"en\"",
                     preferred.first(), key);
        const QString translated =
            lookUp(QDir(resources).filePath(fallback + QStringLiteral(".lproj")), table, key);
        // Whatever the fallback table holds is returned as it is, even when it equals the key.
        return translated.isNull() ? key : translated;
    }
    return key;
}

QString jx_nibNameForCurrentDevice(const QString& self) {
    // Always the receiver: there is one interface name for every device.
    return self;
}
