// The localisation lookup with its fallback language and the cached resource-bundle lookup.

#include "LogCapture.h"
#include "NSBundle+QuorBase.h"
#include "NSString+QuorBase.h"
#include "tests/support/TestSupport.h"

#include "platform/core/Bundle.h"

#include <gtest/gtest.h>

namespace {

// Sets VORLA_LANGUAGES for one scope and then restores it. m_had tells an unset variable apart
// from an empty one, since qgetenv returns empty bytes for both.
class Languages {
public:
    explicit Languages(const char* languages) {
        m_had = qEnvironmentVariableIsSet("VORLA_LANGUAGES");
        m_old = qgetenv("VORLA_LANGUAGES");
        qputenv("VORLA_LANGUAGES", languages);
    }
    ~Languages() {
        if (m_had)
            qputenv("VORLA_LANGUAGES", m_old);
        else
            qunsetenv("VORLA_LANGUAGES");
    }

private:
    QByteArray m_old;
    bool m_had = false;
};

std::shared_ptr<vorla::Bundle> fixtureBundle() {
    return vorla::Bundle::bundleWithPath(
        vorla::test::dataPath(QStringLiteral("quorbase_basics/Localized.bundle")));
}

// Builds the expected warning prefix. The caller also requires the source marker " @
// NSString+QuorBase:" to follow it.
QString missingWarning(const char* language, const char* key) {
    return QStringLiteral(
               "WARNING: Missing translation for language \"%1\" for key \"%2\", fallback to \"en\"")
        .arg(QString::fromUtf8(language), QString::fromUtf8(key));
}

} // namespace

// A warning is expected only when a non-English request is answered from English or by echoing the
// key. "On" and "OK" are exempt, and a missing key under "en" is echoed silently. A table that
// exists only in English still warns for "de".
TEST(NSStringLocalization, FallsBackToEnglishWithAWarningExceptForExemptKeys) {
    const struct {
        const char* languages;
        const char* key;
        const char* table;
        const char* expected;
        bool warns;
    } cases[] = {
        {"de", "greeting", "", "Hallo", false},
        {"en", "greeting", "", "Hello", false},
        {"en", "missing", "", "missing", false},
        {"de", "On", "", "On", false}, // exempt, though English has a text for it
        {"de", "OK", "", "OK", false},
        {"de", "only_en", "", "Only in English", true},
        {"de", "missing", "", "missing", true},
        {"de-AT:fr", "only_en", "", "Only in English", true},
        {"en", "greeting", "other", "Hello from the other table", false},
        {"de", "greeting", "other", "Hello from the other table", true}, // no German "other" table
    };
    const auto bundle = fixtureBundle();
    ASSERT_TRUE(bundle);
    for (const auto& c : cases) {
        // Each case gets its own scope, so the capture holds only this call's records.
        // JXDebugFlush runs before the capture is read.
        vorla::test::LogScope scope;
        Languages languages(c.languages);
        const QString result =
            jx_localizedStringFrom(QString::fromUtf8(c.key), bundle, QString::fromUtf8(c.table));
        JXDebugFlush();
        const std::string label = std::string(c.languages) + " " + c.key + " " + c.table;
        EXPECT_EQ(result, QString::fromUtf8(c.expected)) << label;
        const QStringList logged = scope.capture->texts();
        if (c.warns) {
            ASSERT_EQ(logged.size(), 1) << label;
            // The warning names the bundle's first preferred localization, not the raw environment
            // value. For "de-AT:fr" that may differ from what was set.
            const QString language = bundle->preferredLocalizations().value(0);
            EXPECT_TRUE(logged[0].startsWith(missingWarning(language.toUtf8().constData(), c.key) +
                                             QStringLiteral(" @ NSString+QuorBase:")))
                << logged[0].toStdString();
        } else {
            EXPECT_TRUE(logged.isEmpty()) << label << ": " << logged.join(QLatin1Char('|')).toStdString();
        }
    }
}

// With "fr" as the fallback, the English-only text is not used and the key comes back. With no
// bundle at all, the key is also returned unchanged.
TEST(NSStringLocalization, OtherFallbackLanguageAndNoBundle) {
    vorla::test::LogScope scope;
    Languages languages("de");
    EXPECT_EQ(
        jx_localizedStringFrom(QStringLiteral("only_en"), fixtureBundle(), QString(), QStringLiteral("fr")),
        QStringLiteral("only_en"));
    EXPECT_EQ(jx_localizedStringFrom(QStringLiteral("greeting"), nullptr), QStringLiteral("greeting"));
}

// A hit returns the same pointer on the second call. Misses, including an empty name, return null
// and are not cached.
TEST(NSBundleQuorBase, NamedBundlesAreCachedAndMissesAreNot) {
    const auto first = jx_bundleNamed(QStringLiteral("JXBaseResources"));
    ASSERT_TRUE(first) << "the build tree's main bundle holds JXBaseResources.bundle";
    EXPECT_EQ(jx_bundleNamed(QStringLiteral("JXBaseResources")), first);
    EXPECT_EQ(first->bundleIdentifier(), QStringLiteral("com.fenwarde.JXBaseResources"));

    EXPECT_EQ(jx_bundleNamed(QStringLiteral("NoSuchBundleAnywhere")), nullptr);
    EXPECT_EQ(jx_bundleNamed(QStringLiteral("NoSuchBundleAnywhere")), nullptr);
    EXPECT_EQ(jx_bundleNamed(QString()), nullptr);

    // A miss is looked up again: once a bundle with the maker's identifier is open, it is found.
    // (Once opened, the bundle stays open and cached for the life of the process.)
    static bool opened = false;
    // The static flag limits the pre-open miss check to the first run. Late.bundle stays open for
    // the rest of the process, so a repeated run would otherwise find it here.
    if (!opened) {
        EXPECT_EQ(jx_bundleNamed(QStringLiteral("QuorBasicsLate")), nullptr);
    }
    opened = true;
    const auto late =
        vorla::Bundle::bundleWithPath(vorla::test::dataPath(QStringLiteral("quorbase_basics/Late.bundle")));
    ASSERT_TRUE(late);
    EXPECT_EQ(jx_bundleNamed(QStringLiteral("QuorBasicsLate")), late);
}

// The fixture's versions come from its own info dictionary. The argument-free forms must match the
// main bundle's CFBundleShortVersionString and CFBundleVersion keys.
TEST(NSBundleQuorBase, VersionsAndName) {
    const auto bundle = fixtureBundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(jx_marketingVersion(*bundle), QStringLiteral("2.5"));
    EXPECT_EQ(jx_buildVersion(*bundle), QStringLiteral("77"));
    const auto main = vorla::Bundle::mainBundle();
    ASSERT_TRUE(main);
    EXPECT_EQ(jx_marketingVersion(),
              main->objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString());
    EXPECT_FALSE(jx_marketingVersion().isEmpty());
    EXPECT_EQ(jx_buildVersion(),
              main->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString());
    EXPECT_EQ(jx_name(), QStringLiteral("Vorla"));
}
