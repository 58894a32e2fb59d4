/*
 * Locates resource bundles (folders with an optional Info.plist), resolves resource paths and
 * localisation folders, and reads .strings tables. A process-wide registry maps each canonical
 * folder path to one shared Bundle, so bundleWithPath, mainBundle and bundleWithIdentifier all
 * return the same object for the same folder. Each Bundle lazily loads its info dictionary and
 * caches parsed strings tables under its own mutex. Localised lookups rank the folder's
 * <lang>.lproj names against the user's languages through preferredLocalizationsFrom. Strings
 * files are decoded by BOM into text and parsed by StringsParser into a key-to-value map.
 */
#include "platform/core/Bundle.h"

#include "platform/core/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>

namespace vorla {

namespace {

// Upper bound of 16 MiB checked against the file size before any bytes are read.
constexpr qint64 maximumStringsFileSize = 16 * 1024 * 1024;

// Holds shared pointers, so a bundle, once opened, stays in memory for the rest of the process;
// the mutex guards both the map and the main path override.
struct BundleRegistry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<Bundle>> byPath;
    QString mainPathOverride;
};

BundleRegistry& bundleRegistry() {
    static BundleRegistry* r = new BundleRegistry; // bundles stay valid during exit
    return *r;
}

// Without a QCoreApplication it follows the /proc/self/exe link, which gives the running binary's
// path on Linux.
QString executableDirectory() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// Resource names and folders stay inside the bundle: no ".." component and no absolute folder.
bool confined(const QString& part) {
    // Only an exact ".." piece is refused: "a/../b" fails, while "..x" and the empty string pass.
    if (part.startsWith(QLatin1Char('/'))) return false;
    const QStringList pieces = part.split(QLatin1Char('/'));
    return !pieces.contains(QStringLiteral(".."));
}

QString joinPath(const QString& a, const QString& b) {
    // Empty parts are dropped so no doubled or trailing '/' appears, e.g. ("Resources", "") gives
    // "Resources".
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    return a + QLatin1Char('/') + b;
}

// Language tags compared in one form: lower case with '-' ("de_DE" and "de-de" are "de-de").
QString normalizedLanguage(const QString& tag) {
    return tag.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Folder names of the older, English-named style.
QString languageCodeForName(const QString& name) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("english"), QStringLiteral("en")}, {QStringLiteral("german"), QStringLiteral("de")},
        {QStringLiteral("french"), QStringLiteral("fr")},  {QStringLiteral("spanish"), QStringLiteral("es")},
        {QStringLiteral("italian"), QStringLiteral("it")}, {QStringLiteral("japanese"), QStringLiteral("ja")},
        {QStringLiteral("dutch"), QStringLiteral("nl")},
    };
    // Known English names map to their codes; any other name is only normalised, e.g. "pt_BR"
    // becomes "pt-br".
    const QString lower = name.toLower();
    return names.value(lower, normalizedLanguage(name));
}

// ---- strings table parser ----------------------------------------------------------------------

class StringsParser {
public:
    // Keeps a reference to the text, so the parser must not outlive the string it was given.
    explicit StringsParser(const QString& text) : m_text(text) {}

    // Reads entries of the form key = value; until the text ends; a later duplicate key replaces
    // the earlier one because QVariantMap::insert overwrites.
    bool parse(QVariantMap& out, QString* error) {
        for (;;) {
            if (!skipSpaceAndComments(error)) return false;
            if (atEnd()) return true;
            QString key, value;
            if (!readString(key, error)) return false;
            if (!skipSpaceAndComments(error)) return false;
            if (!atEnd() && peek() == QLatin1Char('=')) {
                ++m_pos;
                if (!skipSpaceAndComments(error)) return false;
                if (!readString(value, error)) return false;
                if (!skipSpaceAndComments(error)) return false;
            } else {
                value = key; // "key"; alone stands for "key" = "key";
            }
            if (atEnd() || peek() != QLatin1Char(';')) return fail(error, QStringLiteral("expected ';'"));
            ++m_pos;
            out.insert(key, value);
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text.at(m_pos + ahead) : QChar();
    }

    bool fail(QString* error, const QString& what) {
        if (error) {
            const qsizetype line = m_text.left(m_pos).count(QLatin1Char('\n')) + 1;
            *error = QStringLiteral("%1 on line %2").arg(what).arg(line);
        }
        return false;
    }

    bool skipSpaceAndComments(QString* error) {
        while (!atEnd()) {
            const QChar c = peek();
            // A U+FEFF byte-order mark anywhere is skipped like whitespace.
            if (c.isSpace() || c == QChar(0xFEFF)) {
                ++m_pos;
            } else if (c == QLatin1Char('/') && peek(1) == QLatin1Char('*')) {
                const qsizetype end = m_text.indexOf(QStringLiteral("*/"), m_pos + 2);
                if (end < 0) return fail(error, QStringLiteral("unterminated comment"));
                m_pos = end + 2;
            } else if (c == QLatin1Char('/') && peek(1) == QLatin1Char('/')) {
                // The newline itself is left to be eaten as whitespace on the next pass.
                while (!atEnd() && peek() != QLatin1Char('\n'))
                    ++m_pos;
            } else {
                break;
            }
        }
        return true;
    }

    // Returns -1 for a non-hex character, which ends a \U escape early.
    static int hexValue(QChar c) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        if (u >= 'A' && u <= 'F') return u - 'A' + 10;
        return -1;
    }

    static bool isUnquotedCharacter(QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
               c == QLatin1Char('$') || c == QLatin1Char(':') || c == QLatin1Char('/') ||
               c == QLatin1Char('-');
    }

    bool readString(QString& out, QString* error) {
        if (atEnd()) return fail(error, QStringLiteral("unexpected end of text"));
        if (peek() != QLatin1Char('"')) {
            const qsizetype start = m_pos;
            while (!atEnd() && isUnquotedCharacter(peek())) {
                // Stops an unquoted word before a comment opener, so key//note yields the key
                // "key".
                if (peek() == QLatin1Char('/') &&
                    (peek(1) == QLatin1Char('/') || peek(1) == QLatin1Char('*')))
                    break;
                ++m_pos;
            }
            if (m_pos == start) return fail(error, QStringLiteral("expected a string"));
            out = m_text.mid(start, m_pos - start);
            return true;
        }
        ++m_pos;
        out.clear();
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('"')) return true;
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            // A backslash as the last character leaves the loop and reports an unterminated
            // string.
            if (atEnd()) break;
            const QChar e = m_text.at(m_pos++);
            switch (e.unicode()) {
            case 'n':
                out.append(QLatin1Char('\n'));
                break;
            case 't':
                out.append(QLatin1Char('\t'));
                break;
            case 'r':
                out.append(QLatin1Char('\r'));
                break;
            case 'a':
                out.append(QChar(7));
                break;
            case 'b':
                out.append(QChar(8));
                break;
            case 'f':
                out.append(QChar(12));
                break;
            case 'v':
                out.append(QChar(11));
                break;
            case 'U':
            case 'u': {
                uint code = 0;
                int digits = 0;
                // Reads at most four hex digits, so the code always fits in 16 bits: "\U00e9"
                // gives 0xE9; fewer digits are accepted, none is an error.
                while (digits < 4 && !atEnd()) {
                    const int d = hexValue(peek());
                    if (d < 0) break;
                    code = code * 16 + uint(d);
                    ++m_pos;
                    ++digits;
                }
                if (digits == 0) return fail(error, QStringLiteral("bad \\U escape"));
                out.append(QChar(char16_t(code)));
                break;
            }
            default:
                // Up to three octal digits: "\101" gives 65 ('A'); the largest, "\777", gives 511.
                if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                    uint code = uint(e.unicode() - '0');
                    for (int i = 0;
                         i < 2 && !atEnd() && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('7'); ++i)
                        code = code * 8 + uint(m_text.at(m_pos++).unicode() - '0');
                    out.append(QChar(char16_t(code)));
                } else {
                    out.append(e); // \" \\ \' and anything else stand for themselves
                }
            }
        }
        return fail(error, QStringLiteral("unterminated string"));
    }

    const QString& m_text;
    qsizetype m_pos = 0;
};

} // namespace

// ---- bundle lookup -----------------------------------------------------------------------------

Bundle::Bundle(const QString& canonicalPath) : m_path(canonicalPath) {}

// Precedence is the override set by setMainBundlePath, then VORLA_MAIN_BUNDLE, then <executable
// dir>/../share/vorla.
std::shared_ptr<Bundle> Bundle::mainBundle() {
    QString path;
    {
        BundleRegistry& r = bundleRegistry();
        std::lock_guard lock(r.mutex);
        // The path is copied out and the lock released before bundleWithPath, which locks the same
        // non-recursive mutex again.
        path = r.mainPathOverride;
    }
    if (path.isEmpty()) path = qEnvironmentVariable("VORLA_MAIN_BUNDLE");
    if (path.isEmpty()) path = executableDirectory() + QStringLiteral("/../share/vorla");
    return bundleWithPath(path);
}

void Bundle::setMainBundlePath(const QString& path) {
    BundleRegistry& r = bundleRegistry();
    std::lock_guard lock(r.mutex);
    r.mainPathOverride = path;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const QString& path) {
    if (path.isEmpty()) return nullptr;
    const QFileInfo info(path);
    if (!info.isDir()) return nullptr;
    // Canonicalising resolves symlinks and ".." so two spellings of one folder share a registry
    // entry; it is empty when the folder cannot be resolved.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) return nullptr;
    BundleRegistry& r = bundleRegistry();
    // The lock covers both the lookup and the insert, so two threads opening the same folder get
    // the same object.
    std::lock_guard lock(r.mutex);
    auto it = r.byPath.find(canonical);
    if (it != r.byPath.end()) return it.value();
    auto bundle = std::make_shared<Bundle>(canonical);
    r.byPath.insert(canonical, bundle);
    return bundle;
}

std::shared_ptr<Bundle> Bundle::bundleWithIdentifier(const QString& identifier) {
    if (identifier.isEmpty()) return nullptr;
    // Snapshots the open bundles so identifiers, which may read Info.plist from disk, are compared
    // without holding the registry lock.
    std::vector<std::shared_ptr<Bundle>> opened;
    {
        BundleRegistry& r = bundleRegistry();
        std::lock_guard lock(r.mutex);
        for (const auto& bundle : std::as_const(r.byPath))
            opened.push_back(bundle);
    }
    for (const auto& bundle : opened)
        if (bundle->bundleIdentifier() == identifier) return bundle;
    // After already-open bundles, only the main bundle and its nested *.bundle folders are tried;
    // those nested folders get registered as a side effect.
    if (auto main = mainBundle()) {
        if (main->bundleIdentifier() == identifier) return main;
        for (const QString& nested : main->pathsForNestedBundles()) {
            auto bundle = bundleWithPath(nested);
            if (bundle && bundle->bundleIdentifier() == identifier) return bundle;
        }
    }
    return nullptr;
}

QString Bundle::bundlePath() const {
    return m_path;
}

QString Bundle::resourcePath() const {
    // Checked on disk at every call, so a Resources folder created later is picked up.
    const QString resources = m_path + QStringLiteral("/Resources");
    return QFileInfo(resources).isDir() ? resources : m_path;
}

QVariantMap Bundle::infoDictionary() const {
    std::lock_guard lock(m_mutex);
    if (!m_infoLoaded) {
        // Set before reading, so a missing or unreadable Info.plist is not retried; the dictionary
        // stays empty for the bundle's lifetime.
        m_infoLoaded = true;
        const QString file = m_path + QStringLiteral("/Info.plist");
        if (QFileInfo::exists(file)) m_info = plist::readFile(file).toMap();
    }
    // Returns a copy, so the caller holds no reference into the mutex-guarded member.
    return m_info;
}

QString Bundle::bundleIdentifier() const {
    return infoDictionary().value(QStringLiteral("CFBundleIdentifier")).toString();
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const {
    return infoDictionary().value(key);
}

QString Bundle::developmentLocalization() const {
    const QString region = infoDictionary().value(QStringLiteral("CFBundleDevelopmentRegion")).toString();
    return region.isEmpty() ? QStringLiteral("en") : region;
}

QStringList Bundle::localizations() const {
    QStringList result;
    const QDir dir(resourcePath());
    for (const QString& name :
         dir.entryList({QStringLiteral("*.lproj")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        result << name.chopped(6);
    return result;
}

QStringList Bundle::userLanguages() {
    const QString fromEnvironment = qEnvironmentVariable("VORLA_LANGUAGES");
    // Empty pieces are skipped: "de::en" gives ["de", "en"].
    if (!fromEnvironment.isEmpty()) return fromEnvironment.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return QLocale().uiLanguages();
}

QStringList Bundle::preferredLocalizationsFrom(const QStringList& available, const QStringList& userLanguages,
                                               const QString& developmentLocalization) {
    QStringList result;
    auto add = [&](const QString& name) {
        if (!result.contains(name)) result << name;
    };
    // Each user language adds its exact match and then its base-language match, keeping the user's
    // order: available ["English", "de"] with languages ["de-AT", "en-US"] gives ["de",
    // "English"].
    for (const QString& language : userLanguages) {
        const QString wanted = normalizedLanguage(language);
        const QString base = wanted.section(QLatin1Char('-'), 0, 0);
        QString exact, general;
        for (const QString& name : available) {
            const QString code = languageCodeForName(name);
            if (code == wanted && exact.isEmpty()) exact = name;
            if (code == base && general.isEmpty()) general = name;
        }
        if (!exact.isEmpty()) add(exact);
        if (!general.isEmpty()) add(general);
    }
    // Never returns an empty list: with no match, the development localisation is used, replaced
    // by the last available name with the same code (development "en" with folder "English" gives
    // "English").
    if (result.isEmpty()) {
        QString development = developmentLocalization;
        for (const QString& name : available)
            if (languageCodeForName(name) == languageCodeForName(developmentLocalization)) development = name;
        result << development;
    }
    return result;
}

QStringList Bundle::preferredLocalizations() const {
    return preferredLocalizationsFrom(localizations(), userLanguages(), developmentLocalization());
}

QString Bundle::findInFolder(const QString& folder, const QString& fileName) const {
    const QString candidate = joinPath(folder, fileName);
    return QFileInfo::exists(candidate) ? candidate : QString();
}

QString Bundle::pathForResource(const QString& name, const QString& type, const QString& subdirectory) const {
    QString extension = type;
    // A leading dot is dropped, so ".png" and "png" name the same extension.
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    // Refusing absolute paths and ".." pieces keeps every candidate path under the resource
    // folder.
    if (name.isEmpty() || !confined(name) || !confined(extension) || !confined(subdirectory)) return {};
    const QString fileName = extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
    const QString resources = resourcePath();
    QString found = findInFolder(joinPath(resources, subdirectory), fileName);
    if (!found.isEmpty()) return found;
    QStringList languages = preferredLocalizations();
    // The development localisation is tried last even when the user's languages did not select it.
    if (!languages.contains(developmentLocalization())) languages << developmentLocalization();
    // With name "icon", type "png", subdirectory "img", the order is Resources/img/icon.png, then
    // Resources/<lang>.lproj/img/icon.png for each language.
    for (const QString& language : languages) {
        found = findInFolder(
            joinPath(resources + QLatin1Char('/') + language + QStringLiteral(".lproj"), subdirectory),
            fileName);
        if (!found.isEmpty()) return found;
    }
    return {};
}

QStringList Bundle::pathsForResourcesOfType(const QString& type, const QString& subdirectory) const {
    QString extension = type;
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    if (!confined(extension) || !confined(subdirectory)) return {};
    // An empty filter list lets every entry through.
    const QStringList filters =
        extension.isEmpty() ? QStringList() : QStringList{QStringLiteral("*.") + extension};
    QStringList result, names;
    auto collect = [&](const QString& folder) {
        const QDir dir(folder);
        for (const QFileInfo& entry :
             dir.entryInfoList(filters, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            // Without an extension every directory is skipped; with one, directories matching
            // *.ext are kept, which is how folders named *.bundle are found.
            if (extension.isEmpty() && entry.isDir()) continue;
            // A file name already collected hides later copies, so unlocalised files win over
            // localised ones and earlier languages over later ones.
            if (names.contains(entry.fileName())) continue;
            names << entry.fileName();
            result << entry.filePath();
        }
    };
    const QString resources = resourcePath();
    collect(joinPath(resources, subdirectory));
    for (const QString& language : preferredLocalizations())
        collect(joinPath(resources + QLatin1Char('/') + language + QStringLiteral(".lproj"), subdirectory));
    return result;
}

QStringList Bundle::pathsForNestedBundles() const {
    QStringList result;
    // Keeps only directories, dropping plain files that happen to end in .bundle.
    for (const QString& path : pathsForResourcesOfType(QStringLiteral("bundle")))
        if (QFileInfo(path).isDir()) result << path;
    return result;
}

// ---- strings tables ----------------------------------------------------------------------------

QVariantMap Bundle::stringsTable(const QString& localization, const QString& table) const {
    // Cache key such as "de/Localizable"; a missing file is cached as an empty map, so repeated
    // misses do not touch the disk and file changes are not seen afterwards.
    const QString cacheKey = localization + QLatin1Char('/') + table;
    std::lock_guard lock(m_mutex);
    auto it = m_tables.constFind(cacheKey);
    if (it != m_tables.constEnd()) return *it;
    const QString fileName = table + QStringLiteral(".strings");
    const QString resources = resourcePath();
    QString path =
        findInFolder(resources + QLatin1Char('/') + localization + QStringLiteral(".lproj"), fileName);
    // A bundle made of a localisation folder itself holds its tables directly.
    if (path.isEmpty()) path = findInFolder(resources, fileName);
    QVariantMap contents;
    if (!path.isEmpty()) contents = readStringsFile(path);
    m_tables.insert(cacheKey, contents);
    return contents;
}

QString Bundle::localizedString(const QString& key, const QString& value, const QString& table) const {
    const QString tableName = table.isEmpty() ? QStringLiteral("Localizable") : table;
    // An unconfined table name or an empty key skips the lookup and goes straight to the fallback.
    if (confined(tableName) && !key.isEmpty()) {
        const QStringList languages = preferredLocalizations();
        // Only the first preferred localisation is read; preferredLocalizations never returns an
        // empty list.
        const QVariantMap contents = stringsTable(languages.value(0, developmentLocalization()), tableName);
        auto it = contents.constFind(key);
        if (it != contents.constEnd()) return it->toString();
    }
    return value.isEmpty() ? key : value;
}

QVariantMap Bundle::readStringsFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return {};
    }
    if (file.size() > maximumStringsFileSize) {
        if (error) *error = QStringLiteral("%1: strings file too large").arg(path);
        return {};
    }
    QString reason;
    // parseStrings clears reason on success, so *error ends empty when the file parsed.
    QVariantMap result = parseStrings(file.readAll(), &reason);
    if (error) *error = reason.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(path, reason);
    return result;
}

QVariantMap Bundle::parseStrings(const QByteArray& bytes, QString* error) {
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    qsizetype skip = 0;
    // A UTF-16 BOM selects that byte order; a UTF-8 BOM is only skipped, and text without a BOM is
    // decoded as UTF-8.
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        skip = 2;
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    }
    // An odd byte count after the BOM cannot be whole UTF-16 units and is refused before decoding.
    if (encoding != QStringDecoder::Utf8 && (bytes.size() - skip) % 2 != 0) {
        if (error) *error = QStringLiteral("truncated UTF-16 text");
        return {};
    }
    // Stateless decoding of the whole buffer in one call, so hasError reflects every byte.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.constData() + skip, bytes.size() - skip));
    if (decoder.hasError()) {
        if (error)
            *error = encoding == QStringDecoder::Utf8 ? QStringLiteral("text is not valid UTF-8")
                                                      : QStringLiteral("text is not valid UTF-16");
        return {};
    }
    QVariantMap result;
    QString reason;
    StringsParser parser(text);
    if (!parser.parse(result, &reason)) {
        if (error) *error = reason;
        return {};
    }
    if (error) error->clear();
    return result;
}

} // namespace vorla
