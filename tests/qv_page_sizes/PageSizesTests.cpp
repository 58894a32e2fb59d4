// Page sizes: the table, the descriptive names, the unit and default chosen from the user's first
// language (decided once per process, so each language runs in a child process of this binary).
#include "JXPageDimensionController.h"

#include "platform/core/Exception.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// This variable marks a child run. Report skips itself without it, so an ordinary run only starts
// the children.
const char* kChildKey = "VORLA_PAGE_SIZES_CHILD";

// Runs this binary's child test with the given environment changes; answers its "RESULT " line.
QString runChild(const QMap<QString, QString>& set, const QStringList& unset) {
    QProcess child;
    // The child starts from this process's environment. Names in unset are removed first and then
    // set is applied, so a name in both lists ends up set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset) env.remove(name);
    for (auto it = set.begin(); it != set.end(); ++it) env.insert(it.key(), it.value());
    env.insert(QString::fromLatin1(kChildKey), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The child reruns this same executable, filtered down to the one Report test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PageSizesChild.Report")});
    // After 60 seconds the child is given up as "timeout". A non-zero exit returns "failed: " with
    // its output.
    if (!child.waitForFinished(60000)) return QStringLiteral("timeout");
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    if (child.exitCode() != 0) return QStringLiteral("failed: ") + out;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("RESULT "))) return line.mid(7);
    return QStringLiteral("no result: ") + out;
}

} // namespace

// The child: eight threads ask for the table at once, then the choices are printed.
TEST(PageSizesChild, Report) {
    // In the parent run this test is skipped, so it passes without doing anything.
    if (!std::getenv(kChildKey)) GTEST_SKIP() << "runs in a child process only";
    std::vector<QVariantList> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[size_t(i)] = JXPageDimensionController::pageDefinitions(); });
    for (auto& t : threads) t.join();
    bool one = true;
    // The table counts as one only if all eight copies point at the same shared QList data and
    // each has 8 entries. This shows concurrent first calls produced a single table.
    for (const QVariantList& l : seen) one = one && l.constData() == seen[0].constData() && l.size() == 8;
    // The fields are the default identifier, the default index, A4's descriptive name (which
    // carries the chosen unit), and the verdict on the table.
    const QString line = QStringLiteral("RESULT %1 %2 %3 %4\n")
                             .arg(JXPageDimensionController::defaultPageIdentifierForCurrentLocale())
                             .arg(JXPageDimensionController::defaultPageIndexForCurrentLocale())
                             .arg(JXPageDimensionController::localizedDescriptiveNameForIdentifier(
                                 QStringLiteral("A4")))
                             .arg(one ? QStringLiteral("one-table") : QStringLiteral("several-tables"));
    std::fputs(line.toUtf8().constData(), stdout);
    // Flushing makes sure the line reaches the parent's pipe before the process ends.
    std::fflush(stdout);
}

TEST(PageSizes, TableOrderSizesAndNames) {
    struct Row {
        const char* id;
        double width, height;
        const char* name;
        const char* shortName;
    };
    const Row rows[] = {{"A3", 297, 420, "A3", "A3"},
                        {"A4", 210, 297, "A4", "A4"},
                        {"A5", 148, 210, "A5", "A5"},
                        {"JB5", 182, 257, "JIS B5", "B5"},
                        {"USLetter", 216, 279, "US Letter", "Letter"},
                        {"USLegal", 216, 356, "US Legal", "Legal"},
                        {"Photo4x6", 101.6, 152.4, "Photo 4 x 6", "4 x 6"},
                        {"BCard", 85, 55, "Business Card", "Card"}};
    const QVariantList defs = JXPageDimensionController::pageDefinitions();
    ASSERT_EQ(defs.size(), 8);
    QStringList ids;
    for (size_t i = 0; i < 8; ++i) {
        const QVariantMap d = defs[int(i)].toMap();
        const Row& r = rows[i];
        ids << QString::fromLatin1(r.id);
        EXPECT_EQ(d.value("identifier").toString(), QString::fromLatin1(r.id));
        EXPECT_EQ(d.value("width").toDouble(), r.width);
        EXPECT_EQ(d.value("height").toDouble(), r.height);
        EXPECT_EQ(d.value("localizedName").toString(), QString::fromUtf8(r.name));
        EXPECT_EQ(d.value("localizedShortName").toString(), QString::fromUtf8(r.shortName));
        // Only the prefix is compared, because the unit in the parentheses depends on the locale
        // and is checked in the child runs.
        EXPECT_TRUE(d.value("localizedDescriptiveName").toString().startsWith(QString::fromUtf8(r.name) + " ("));
        EXPECT_EQ(JXPageDimensionController::pageDefinitionForIdentifier(ids.last()), d);
    }
    EXPECT_EQ(JXPageDimensionController::pageDefinitionIdentifiers(), ids);

    const vorla::Size photo = JXPageDimensionController::pageSizeForIdentifier(QStringLiteral("Photo4x6"));
    // The size passes through float, so the width equals double(101.6f) exactly and only comes
    // within 1e-5 of 101.6.
    EXPECT_EQ(photo.width, double(101.6f));
    EXPECT_EQ(photo.height, double(152.4f));
    EXPECT_NEAR(photo.width, 101.6, 1e-5);
    const vorla::Size card = JXPageDimensionController::pageSizeForIdentifier(QStringLiteral("BCard"));
    // The business card, at 85 x 55, is the one wider-than-tall entry in the table.
    EXPECT_GT(card.width, card.height);
}

TEST(PageSizes, DescriptiveNameFormatter) {
    // Millimetres become one-decimal centimetres: 210 gives 21.0. With the flag true they become
    // inches: 210 / 25.4 = 8.27 shows as 8.3, and 297 / 25.4 = 11.69 shows as 11.7.
    EXPECT_EQ(JXPageDimensionController::localizedDescriptiveNameFromLocalizedName(QStringLiteral("A4"), 210, 297,
                                                                                   false),
              QStringLiteral("A4 (21.0 x 29.7 cm)"));
    EXPECT_EQ(JXPageDimensionController::localizedDescriptiveNameFromLocalizedName(QStringLiteral("A4"), 210, 297,
                                                                                   true),
              QStringLiteral("A4 (8.3 x 11.7 in)"));
}

TEST(PageSizes, UnknownIdentifiers) {
    // An identifier missing from the table and a null string behave alike: an empty map, a null
    // name, and an InvalidArgumentException with reason "1".
    for (const QString& id : {QStringLiteral("A7"), QString()}) {
        EXPECT_TRUE(JXPageDimensionController::pageDefinitionForIdentifier(id).isEmpty());
        EXPECT_TRUE(JXPageDimensionController::localizedDescriptiveNameForIdentifier(id).isNull());
        try {
            JXPageDimensionController::pageSizeForIdentifier(id);
            ADD_FAILURE() << "no exception";
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
            EXPECT_EQ(e.reason(), QStringLiteral("1"));
        }
    }
}

TEST(PageSizes, UserLanguageDecidesUnitsAndDefault) {
    // The default index is the identifier's position in the table: A4 at 1 and USLetter at 4. Only
    // the first language, fr, counts in "fr:en".
    EXPECT_EQ(runChild({{"VORLA_LANGUAGES", "fr:en"}}, {}), QStringLiteral("A4 1 A4 (21.0 x 29.7 cm) one-table"));
    EXPECT_EQ(runChild({{"VORLA_LANGUAGES", "en-US"}}, {}),
              QStringLiteral("USLetter 4 A4 (8.3 x 11.7 in) one-table"));
    // Without the variable, the process locale decides.
    const QStringList cleared = {"VORLA_LANGUAGES", "LANGUAGE", "LC_MESSAGES", "LANG"};
    EXPECT_EQ(runChild({{"LC_ALL", "de_DE.UTF-8"}}, cleared), QStringLiteral("A4 1 A4 (21.0 x 29.7 cm) one-table"));
    EXPECT_EQ(runChild({{"LC_ALL", "en_GB.UTF-8"}}, cleared),
              QStringLiteral("USLetter 4 A4 (8.3 x 11.7 in) one-table"));
}
