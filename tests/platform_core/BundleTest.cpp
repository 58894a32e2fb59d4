/*
 * Tests Bundle, which opens a folder as a bundle, reads its Info.plist and finds resources by
 * name, type, subfolder and localisation. Bundles are shared: one object per canonical folder
 * path, and none for a path that is not a folder. The user's languages come from VORLA_LANGUAGES,
 * which LanguagesScope sets per test. The same bundle object gives different localised results
 * under different scopes, so the languages are read when a lookup is made. Further tests cover the
 * .strings parser, finding bundles by identifier through the main bundle's nested bundles, and
 * many threads using one bundle at once.
 */
#include "platform/core/Bundle.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using vorla::Bundle;

namespace {

// A test-data bundle with Info.plist, a Resources folder, de and en localisations, a Presets
// subfolder and nested bundles.
QString fixturePath() {
    return vorla::test::dataPath(QStringLiteral("platform_core/Fixture.bundle"));
}

// Sets the user's languages for one test and restores them afterwards.
class LanguagesScope {
public:
    // Records whether the variable was set at all, so the destructor can unset it rather than
    // leave an empty value behind.
    explicit LanguagesScope(const char* languages)
        : m_old(qgetenv("VORLA_LANGUAGES")), m_had(qEnvironmentVariableIsSet("VORLA_LANGUAGES")) {
        qputenv("VORLA_LANGUAGES", languages);
    }
    ~LanguagesScope() {
        if (m_had)
            qputenv("VORLA_LANGUAGES", m_old);
        else
            qunsetenv("VORLA_LANGUAGES");
    }

private:
    QByteArray m_old;
    bool m_had;
};

// Creates the parent folders first. If opening fails, the ASSERT returns only from this helper, so
// the calling test goes on and fails on its own checks.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Info values are read by their plist keys. Version strings come back as strings, for example
// "34".
TEST(Bundle, InfoDictionaryAndIdentityOfOneObjectPerPath) {
    auto bundle = Bundle::bundleWithPath(fixturePath());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundleIdentifier(), QStringLiteral("com.fenwarde.Fixture"));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString(),
              QStringLiteral("Fixture"));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString(),
              QStringLiteral("1.2"));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString(),
              QStringLiteral("34"));
    EXPECT_EQ(bundle->developmentLocalization(), QStringLiteral("en"));
    EXPECT_TRUE(bundle->resourcePath().endsWith(QStringLiteral("/Resources")));

    // The same folder named differently is the same object.
    EXPECT_EQ(Bundle::bundleWithPath(fixturePath() + QStringLiteral("/Resources/..")), bundle);
    EXPECT_EQ(Bundle::bundleWithPath(fixturePath() + QStringLiteral("/")), bundle);
    // Not a folder: no bundle.
    EXPECT_EQ(Bundle::bundleWithPath(fixturePath() + QStringLiteral("/Info.plist")), nullptr);
    EXPECT_EQ(Bundle::bundleWithPath(fixturePath() + QStringLiteral("/Missing")), nullptr);
    EXPECT_EQ(Bundle::bundleWithPath(QString()), nullptr);
}

// An unparsable plist and a folder with no plist both still open as bundles. Each gets an empty
// info dictionary and "en" as its development localisation. With no Resources folder, resources
// are looked up in the bundle folder itself.
TEST(Bundle, MissingOrMalformedInfoGivesEmptyDictionary) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("Broken/Info.plist")), "<plist><dict><key>a</key>");
    QDir().mkpath(dir.filePath(QStringLiteral("Bare")));
    for (const char* name : {"Broken", "Bare"}) {
        auto bundle = Bundle::bundleWithPath(dir.filePath(QString::fromLatin1(name)));
        ASSERT_NE(bundle, nullptr) << name;
        EXPECT_TRUE(bundle->infoDictionary().isEmpty()) << name;
        EXPECT_TRUE(bundle->bundleIdentifier().isEmpty()) << name;
        EXPECT_EQ(bundle->developmentLocalization(), QStringLiteral("en")) << name;
        EXPECT_EQ(bundle->resourcePath(), bundle->bundlePath()) << name; // no Resources folder
    }
}

TEST(Bundle, ResourcesByNameTypeSubfolderAndLocalisation) {
    // A colon-separated list in order of preference.
    LanguagesScope languages("de-DE:en");
    auto bundle = Bundle::bundleWithPath(fixturePath());
    ASSERT_NE(bundle, nullptr);
    const QString resources = bundle->resourcePath();

    struct Case {
        const char* name;
        const char* type;
        const char* subdirectory;
        QString expected; // relative to Resources; empty = not found
    };
    // The type may carry a leading dot, or the extension may be part of the name. A file in a
    // subfolder is found only when that subfolder is named. Credits resolves to de.lproj because
    // de-DE matches de before en. A name or subfolder that leaves the bundle, or an empty name,
    // finds nothing.
    const Case cases[] = {
        {"image", "png", "", QStringLiteral("image.png")},
        {"image", ".png", "", QStringLiteral("image.png")},
        {"image.png", "", "", QStringLiteral("image.png")},
        {"Default", "plist", "Presets", QStringLiteral("Presets/Default.plist")},
        {"Credits", "txt", "", QStringLiteral("de.lproj/Credits.txt")}, // preferred localisation first
        {"Nested", "bundle", "", QStringLiteral("Nested.bundle")},
        {"image", "jpg", "", QString()},
        {"Default", "plist", "", QString()},
        {"missing", "png", "", QString()},
        // Names that would leave the bundle are refused.
        {"../Info", "plist", "", QString()},
        {"Info", "plist", "..", QString()},
        {"passwd", "", "/etc", QString()},
        {"", "png", "", QString()},
    };
    for (const Case& c : cases) {
        const QString found = bundle->pathForResource(QString::fromUtf8(c.name), QString::fromUtf8(c.type),
                                                      QString::fromUtf8(c.subdirectory));
        // An empty expected value means not found. Otherwise the expected path is built under the
        // Resources folder.
        const QString expected = c.expected.isEmpty() ? QString() : resources + QLatin1Char('/') + c.expected;
        EXPECT_EQ(found, expected) << c.name << "." << c.type << " in " << c.subdirectory;
    }

    const QStringList pngs = bundle->pathsForResourcesOfType(QStringLiteral("png"));
    EXPECT_EQ(pngs, (QStringList{resources + QStringLiteral("/image.png"),
                                 resources + QStringLiteral("/other.png")}));
    // Localised files come from the preferred localisations, one per file name.
    const QStringList texts = bundle->pathsForResourcesOfType(QStringLiteral("txt"));
    EXPECT_EQ(texts, QStringList{resources + QStringLiteral("/de.lproj/Credits.txt")});
    // Both nested bundles are listed, including Scanned.bundle, which the identifier test later
    // finds without opening it first.
    EXPECT_EQ(bundle->pathsForNestedBundles(), (QStringList{resources + QStringLiteral("/Nested.bundle"),
                                                            resources + QStringLiteral("/Scanned.bundle")}));
}

TEST(Bundle, EnglishUserFindsEnglishResources) {
    // The region is dropped to match the plain en folder.
    LanguagesScope languages("en-GB");
    auto bundle = Bundle::bundleWithPath(fixturePath());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->pathForResource(QStringLiteral("Credits"), QStringLiteral("txt")),
              bundle->resourcePath() + QStringLiteral("/en.lproj/Credits.txt"));
}

TEST(Bundle, LocalisationsAndPreferredOnes) {
    auto bundle = Bundle::bundleWithPath(fixturePath());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->localizations(), (QStringList{QStringLiteral("de"), QStringLiteral("en")}));

    struct Case {
        QStringList available;
        QStringList user;
        QString development;
        QStringList expected;
    };
    const QStringList deEn{QStringLiteral("de"), QStringLiteral("en")};
    // Trace of the cases: de-DE matches de, and de_AT (with an underscore) and en-US give both, in
    // the user's order. fr-FR or no languages at all fall back to the development en. pt-BR lists
    // pt-BR before pt. The older names map de to German, and ja falls back to en, found as
    // English. With nothing available, the development value fr is returned as is.
    const Case cases[] = {
        {deEn, {QStringLiteral("de-DE")}, QStringLiteral("en"), {QStringLiteral("de")}},
        {deEn, {QStringLiteral("de_AT"), QStringLiteral("en-US")}, QStringLiteral("en"), deEn},
        {deEn, {QStringLiteral("fr-FR")}, QStringLiteral("en"), {QStringLiteral("en")}},
        {deEn, {}, QStringLiteral("en"), {QStringLiteral("en")}},
        // A region folder wins over the language alone when the user names that region.
        {{QStringLiteral("pt"), QStringLiteral("pt-BR")},
         {QStringLiteral("pt-BR")},
         QStringLiteral("en"),
         {QStringLiteral("pt-BR"), QStringLiteral("pt")}},
        // Folders named in the older English style.
        {{QStringLiteral("English"), QStringLiteral("German")},
         {QStringLiteral("de")},
         QStringLiteral("en"),
         {QStringLiteral("German")}},
        {{QStringLiteral("English")},
         {QStringLiteral("ja")},
         QStringLiteral("en"),
         {QStringLiteral("English")}},
        // Nothing available: the development localisation.
        {{}, {QStringLiteral("de")}, QStringLiteral("fr"), {QStringLiteral("fr")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bundle::preferredLocalizationsFrom(c.available, c.user, c.development), c.expected)
            << c.user.join(QLatin1Char(',')).toStdString();

    // fr is not available, so only de is chosen, and no development fallback is appended.
    LanguagesScope languages("fr:de");
    EXPECT_EQ(bundle->preferredLocalizations(), QStringList{QStringLiteral("de")});
}

// Only the first preferred localisation's table is searched. A missing key gives the key itself,
// or the given default when one is passed, and a missing table also gives the key.
TEST(Bundle, LocalizedStringLooksInTheFirstPreferredTableOnly) {
    auto bundle = Bundle::bundleWithPath(fixturePath());
    ASSERT_NE(bundle, nullptr);
    const QString table = QStringLiteral("translate");
    {
        LanguagesScope languages("de");
        EXPECT_EQ(bundle->localizedString(QStringLiteral("imagePrefix"), QString(), table),
                  QStringLiteral("Bild"));
        EXPECT_EQ(bundle->localizedString(QStringLiteral("unicode"), QString(), table),
                  QString::fromUtf8("Café → ü"));
        // Present only in English: the German lookup misses; callers fall back themselves.
        EXPECT_EQ(bundle->localizedString(QStringLiteral("onlyEnglish"), QString(), table),
                  QStringLiteral("onlyEnglish"));
        EXPECT_EQ(bundle->localizedString(QStringLiteral("onlyEnglish"), QStringLiteral("dflt"), table),
                  QStringLiteral("dflt"));
    }
    {
        LanguagesScope languages("en");
        EXPECT_EQ(bundle->localizedString(QStringLiteral("imagePrefix"), QString(), table),
                  QStringLiteral("Image"));
        EXPECT_EQ(bundle->localizedString(QStringLiteral("missing"), QString(), table),
                  QStringLiteral("missing"));
        EXPECT_EQ(
            bundle->localizedString(QStringLiteral("imagePrefix"), QString(), QStringLiteral("NoSuchTable")),
            QStringLiteral("imagePrefix"));
    }
    // A localisation folder opened as a bundle of its own reads its tables directly.
    LanguagesScope languages("de");
    // The localisation folder, opened as a bundle, holds its tables directly. So even with de
    // preferred, it answers from its own English table.
    auto english = Bundle::bundleWithPath(bundle->resourcePath() + QStringLiteral("/en.lproj"));
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->localizedString(QStringLiteral("onlyEnglish"), QString(), table),
              QStringLiteral("English only"));
}

TEST(Bundle, StringsFileSyntax) {
    // The error is preset to "stale" to prove that a successful read clears it.
    QString error = QStringLiteral("stale");
    const QVariantMap table =
        Bundle::readStringsFile(vorla::test::dataPath(QStringLiteral(
                                    "platform_core/Fixture.bundle/Resources/en.lproj/translate.strings")),
                                &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(table.value(QStringLiteral("quoted")).toString(), QStringLiteral("say \"hi\"\\now"));
    EXPECT_EQ(table.value(QStringLiteral("lines")).toString(), QStringLiteral("one\ntwo\tthree"));
    EXPECT_EQ(table.value(QStringLiteral("unicode")).toString(), QString::fromUtf8("café →"));
    EXPECT_EQ(table.value(QStringLiteral("unquoted_key")).toString(), QStringLiteral("unquoted.value"));
    EXPECT_EQ(table.value(QStringLiteral("selfValued")).toString(), QStringLiteral("selfValued"));
    // The fixture table holds exactly eight entries.
    EXPECT_EQ(table.size(), 8);

    struct Case {
        const char* name;
        QByteArray bytes;
        QVariantMap expected;
    };
    const QVariantMap ab{{QStringLiteral("a"), QStringLiteral("b")}};
    // UTF-16 big-endian text: the FE FF byte-order mark, then a zero byte before each ASCII byte.
    QByteArray utf16be("\xFE\xFF", 2);
    for (char c : QByteArray("\"a\"=\"b\";"))
        utf16be.append('\0').append(c);
    // An empty input or comments alone give an empty table without error. A UTF-8 or UTF-16
    // byte-order mark is honoured, and a repeated key keeps its last value. Octal \101 gives A,
    // and the \U surrogate pair joins into the single character in the expected value. Comments
    // may sit between any tokens.
    const Case good[] = {
        {"empty", QByteArray(), {}},
        {"comments only", "/* x */ // y\n", {}},
        {"utf-8 bom", "\xEF\xBB\xBF\"a\" = \"b\";", ab},
        {"utf-16 be bom", utf16be, ab},
        {"no spaces", "\"a\"=\"b\";", ab},
        {"later key wins", "\"a\" = \"x\"; \"a\" = \"b\";", ab},
        {"octal and surrogates",
         "\"a\" = \"\\101\\UD83D\\UDE00\";",
         {{QStringLiteral("a"), QString::fromUtf8("A\xF0\x9F\x98\x80")}}},
        {"comment between tokens", "\"a\" /* c */ = // d\n \"b\" ;", ab},
    };
    for (const Case& c : good) {
        QString e = QStringLiteral("stale");
        EXPECT_EQ(Bundle::parseStrings(c.bytes, &e), c.expected) << c.name;
        EXPECT_TRUE(e.isEmpty()) << c.name << ": " << e.toStdString();
    }

    // Each malformed input gives an empty table and an error, so no partial table survives one bad
    // token.
    const std::pair<const char*, QByteArray> bad[] = {
        {"missing semicolon", "\"a\" = \"b\"\n\"c\" = \"d\";"},
        {"unterminated string", "\"a\" = \"b;"},
        {"unterminated comment", "\"a\" = \"b\"; /* never closed"},
        {"missing value", "\"a\" = ;"},
        {"stray text", "\"a\" = \"b\"; }"},
        {"dangling escape", "\"a\" = \"b\\"},
        {"bad unicode escape", "\"a\" = \"\\Uzz\";"},
        {"invalid utf-8", "\"a\" = \"\xC3\x28\";"},
        {"odd utf-16", QByteArray("\xFF\xFE\x22\x00\x61", 5)},
        {"binary garbage", QByteArray("\x00\x01\x02\xFF", 4)},
    };
    for (const auto& [name, bytes] : bad) {
        QString e;
        EXPECT_TRUE(Bundle::parseStrings(bytes, &e).isEmpty()) << name;
        EXPECT_FALSE(e.isEmpty()) << name;
    }

    // The error names the line.
    QString lineError;
    Bundle::parseStrings("\"a\" = \"b\";\n\n\"c\" = \"d\"\n", &lineError);
    EXPECT_TRUE(lineError.contains(QStringLiteral("line 4"))) << lineError.toStdString();

    QString missingError;
    // An unreadable file gives an empty table with an error, the same as malformed text.
    EXPECT_TRUE(Bundle::readStringsFile(QStringLiteral("/nonexistent/x.strings"), &missingError).isEmpty());
    EXPECT_FALSE(missingError.isEmpty());
}

TEST(Bundle, MalformedTableInABundleGivesKeys) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The value is followed by "oops" instead of a semicolon, so the whole table fails to parse.
    writeFile(dir.filePath(QStringLiteral("B.bundle/Resources/en.lproj/t.strings")), "\"k\" = \"v\" oops");
    LanguagesScope languages("en");
    auto bundle = Bundle::bundleWithPath(dir.filePath(QStringLiteral("B.bundle")));
    ASSERT_NE(bundle, nullptr);
    // The lookup does not throw: it falls back to the key, as for a missing table.
    EXPECT_EQ(bundle->localizedString(QStringLiteral("k"), QString(), QStringLiteral("t")),
              QStringLiteral("k"));
}

TEST(Bundle, IdentifierLookupScansTheMainBundlesNestedBundles) {
    // Overrides the main bundle path. It is set back to an empty path at the end so the override
    // does not carry into other tests.
    Bundle::setMainBundlePath(fixturePath());
    auto main = Bundle::mainBundle();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->bundleIdentifier(), QStringLiteral("com.fenwarde.Fixture"));

    // Never opened before: found among the main bundle's nested bundles.
    auto scanned = Bundle::bundleWithIdentifier(QStringLiteral("com.fenwarde.Scanned"));
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(scanned->bundlePath(), main->resourcePath() + QStringLiteral("/Scanned.bundle"));
    EXPECT_EQ(Bundle::bundleWithIdentifier(QStringLiteral("com.fenwarde.Scanned")), scanned);

    auto nested =
        Bundle::bundleWithPath(main->pathForResource(QStringLiteral("Nested"), QStringLiteral("bundle")));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(Bundle::bundleWithIdentifier(QStringLiteral("com.fenwarde.Nested")), nested);
    EXPECT_EQ(nested->pathForResource(QStringLiteral("kernel"), QStringLiteral("txt")),
              nested->resourcePath() + QStringLiteral("/kernel.txt"));
    // The main bundle is found by its own identifier. Unknown and empty identifiers give null.
    EXPECT_EQ(Bundle::bundleWithIdentifier(QStringLiteral("com.fenwarde.Fixture")), main);
    EXPECT_EQ(Bundle::bundleWithIdentifier(QStringLiteral("com.fenwarde.NoSuchThing")), nullptr);
    EXPECT_EQ(Bundle::bundleWithIdentifier(QString()), nullptr);
    Bundle::setMainBundlePath(QString());
}

TEST(Bundle, MainBundleOfTheBuildTree) {
    // Tests run from <build>/bin, so the main bundle is <build>/share/vorla.
    auto main = Bundle::mainBundle();
    ASSERT_NE(main, nullptr);
    // Compared with the canonical path, since bundle paths are held in canonical form, as the
    // identity test shows.
    EXPECT_EQ(main->bundlePath(),
              QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vorla"))
                  .canonicalFilePath());
    EXPECT_FALSE(
        main->objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString().isEmpty());
    // Skips the rest when the library bundles are absent from this build tree.
    if (!QFileInfo(main->resourcePath() + QStringLiteral("/JXBaseResources.bundle")).isDir())
        GTEST_SKIP() << "library bundles not built in this tree";
    auto library = Bundle::bundleWithIdentifier(QStringLiteral("com.fenwarde.JXBaseResources"));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->bundlePath(), main->resourcePath() + QStringLiteral("/JXBaseResources.bundle"));
}

// Eight threads each do 200 lookups of the shared bundle, a translated string and the identifier.
TEST(Bundle, ConcurrentLookupsAgree) {
    LanguagesScope languages("de");
    // Mismatches are counted atomically across threads and checked once after every thread has
    // joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto bundle = Bundle::bundleWithPath(fixturePath());
                if (!bundle ||
                    bundle->localizedString(QStringLiteral("Point"), QString(),
                                            QStringLiteral("translate")) != QStringLiteral("Punkt") ||
                    bundle->bundleIdentifier() != QStringLiteral("com.fenwarde.Fixture"))
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
