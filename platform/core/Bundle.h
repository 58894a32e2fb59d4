#pragma once
// A bundle is a folder of resources with an Info.plist: the application's own tree
// (<executable dir>/../share/vorla) and the library bundles nested in its Resources folder.
// Bundles answer their info dictionary, find resources by name and type (also in the
// <lang>.lproj folders of the user's preferred languages) and read strings tables.
// One object per canonical path; every member is safe to call from any thread.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace vorla {

class Bundle {
public:
    static std::shared_ptr<Bundle>
    mainBundle(); // <executable dir>/../share/vorla; env VORLA_MAIN_BUNDLE overrides
    static void setMainBundlePath(const QString& path); // tests
    static std::shared_ptr<Bundle>
    bundleWithPath(const QString& path); // nullptr unless a directory; one object per canonical path
    // Among bundles opened so far and the main bundle's nested *.bundle resources.
    static std::shared_ptr<Bundle> bundleWithIdentifier(const QString& identifier);

    QString bundlePath() const;
    QString resourcePath() const;       // bundlePath()/Resources when it exists, else bundlePath()
    QString bundleIdentifier() const;   // "CFBundleIdentifier"
    QVariantMap infoDictionary() const; // Info.plist; empty when absent or malformed
    QVariant objectForInfoDictionaryKey(const QString& key) const;

    // Resources/<subdir>/<name>.<type>, then the preferred localisations' <lang>.lproj; empty when missing.
    // An empty type takes name as the whole file name.
    QString pathForResource(const QString& name, const QString& type, const QString& subdirectory = {}) const;
    // Every file whose extension is type (every file when type is empty), unlocalised ones first,
    // then those of the preferred localisations not already found under the same file name.
    QStringList pathsForResourcesOfType(const QString& type, const QString& subdirectory = {}) const;
    // Nested bundles among the resources (files of type "bundle").
    QStringList pathsForNestedBundles() const;

    QStringList localizations() const; // names of the <lang>.lproj folders
    QStringList
    preferredLocalizations() const; // user's languages (env VORLA_LANGUAGES, colon-separated, else
                                    // QLocale::uiLanguages) that the bundle has, else the development one
    QString developmentLocalization() const; // "CFBundleDevelopmentRegion", else "en"

    // key looked up in <first preferred localisation>.lproj/<table>.strings (table empty = "Localizable"; a
    // bundle without that folder uses Resources/<table>.strings, so a <lang>.lproj folder opened as a bundle
    // works); missing: value, or key when value is empty. No other language is tried: callers that want a
    // fallback language open <fallback>.lproj as a bundle of its own.
    QString localizedString(const QString& key, const QString& value, const QString& table) const;

    // Parses a .strings file ("key" = "value"; comments, escapes, UTF-8/UTF-16 with BOM). Malformed: empty
    // map and *error set.
    static QVariantMap readStringsFile(const QString& path, QString* error = nullptr);
    // The same on text already read (the bytes of a file, BOM and all).
    static QVariantMap parseStrings(const QByteArray& bytes, QString* error = nullptr);

    // Preferred localisations from a list of available ones for the given user languages
    // ("de-DE" matches "de"; "English" and "German" style folder names match "en"/"de").
    static QStringList preferredLocalizationsFrom(const QStringList& available,
                                                  const QStringList& userLanguages,
                                                  const QString& developmentLocalization);
    // The user's languages: env VORLA_LANGUAGES (colon-separated), else QLocale::uiLanguages().
    static QStringList userLanguages();

    explicit Bundle(const QString& canonicalPath); // use bundleWithPath

private:
    QVariantMap stringsTable(const QString& localization, const QString& table) const;
    QString findInFolder(const QString& folder, const QString& fileName) const;

    QString m_path;
    mutable std::mutex m_mutex;
    mutable bool m_infoLoaded = false;
    mutable QVariantMap m_info;
    mutable QMap<QString, QVariantMap> m_tables; // "<lang>/<table>" -> contents
};

} // namespace vorla
