// A launch commanded by a host application's plug-in: the version check with its alerts and exit
// status, the refusals of command files that cannot be used, the document a command opens, and its
// export back to the host. Documents with the recording window side; alerts answered by a
// recording presenter; the program's exit and termination recorded.
#include "tests/commanded_mode/CommandedModeFixture.h"

#include "VODocumentStrings.h"

#include "JXAlertPresenter.h"
#include "platform/core/Bundle.h"
#include "platform/core/PropertyList.h"
#include "platform/imageio/ImageSource.h"
#include "tests/support/LogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <optional>
#include <vector>

namespace vo_test {
namespace {

// A controller whose documents cannot be made.
class FailingDocumentController : public VODocumentController {
public:
    // Sets the error text only when a pointer is given and then returns no document. The test of
    // an unmakeable document looks for this text in the captured error log.
    std::unique_ptr<vorla::Document> makeUntitledDocumentOfType(const QString&, QString* error) override {
        if (error) *error = QStringLiteral("out of memory");
        return nullptr;
    }
};

// Builds on the commanded fixture. It records the URLs the command processing would open, and the
// recording presenter answers alerts for as long as the test object lives.
class CommandedModeTest : public CommandedFixture {
protected:
    void SetUp() override {
        CommandedFixture::SetUp();
        // URLs are collected rather than opened, so the old plug-in alert's website button can be
        // counted and its scheme checked.
        VOCommandProcessing::setURLOpener([this](const QUrl& url) { opened.push_back(url); });
    }
    void TearDown() override {
        // Cleared before the fixture's teardown, the reverse of the order in which SetUp installed
        // it.
        VOCommandProcessing::setURLOpener(nullptr);
        CommandedFixture::TearDown();
    }

    QStringList alertTitles() const { return alerts->messages(); }

    // Gives null unless there is exactly one document. ASSERT_TRUE on the result therefore fails
    // both when the command opened none and when it opened extra ones.
    VODocument* onlyDocument() const {
        return controller->documents().size() == 1
                   ? qobject_cast<VODocument*>(controller->documents().first())
                   : nullptr;
    }

    // Must stay declared before alertGuard, because members are built in declaration order and the
    // guard is built from this pointer. The guard is also destroyed first.
    std::shared_ptr<JXRecordingAlertPresenter> alerts = std::make_shared<JXRecordingAlertPresenter>();
    JXScopedAlertPresenter alertGuard{alerts};
    std::vector<QUrl> opened;
};

// Calls the pure comparison with explicit bounds. The lower bound is included, the upper excluded,
// and components compare as numbers. Twenty-digit components neither overflow into acceptance nor
// wrap around.
TEST_F(CommandedModeTest, ThePlugInsVersionMustLieWithinTheBundlesBounds) {
    struct Case {
        QString version;
        VOCommandProcessing::VersionCheck expected;
    };
    using V = VOCommandProcessing::VersionCheck;
    // For example, "2.10" lies below "3.0" and is accepted. "2.0b1", like a null version, is
    // treated the same as one below 2.0.
    const std::vector<Case> cases{
        {QStringLiteral("2.0"), V::Accepted},
        {QStringLiteral("2.9.1"), V::Accepted},
        {QStringLiteral("2.10"), V::Accepted},
        {QStringLiteral("3.0"), V::AppTooOld},
        {QStringLiteral("3.0.1"), V::AppTooOld},
        {QStringLiteral("12.0"), V::AppTooOld},
        {QStringLiteral("2.99999999999999999999"), V::Accepted},
        {QStringLiteral("2.0.99999999999999999999"), V::Accepted},
        {QStringLiteral("99999999999999999999.0"), V::AppTooOld},
        {QStringLiteral("1.9"), V::PluginTooOld},
        {QStringLiteral("2.0b1"), V::PluginTooOld},
        {QString(), V::PluginTooOld},
    };
    // Each failure is streamed with its version, so the report names the case that broke.
    for (const Case& c : cases)
        EXPECT_EQ(VOCommandProcessing::checkVersion(c.version, QStringLiteral("2.0"), QStringLiteral("3.0")),
                  c.expected)
            << c.version.toStdString();
}

// Runs the whole command path for each case. Accepted means no alert, no exit and exactly one new
// document. Refused means one translated alert, exit status 1 and no new document.
TEST_F(CommandedModeTest, EachVersionIsAcceptedOrRefusedWithItsAlertAndStatusOne) {
    const QStringList photos = bracket(QStringLiteral("v"), 2);
    struct Case {
        QString version;
        // A null key marks a version the check accepts.
        const char* alert; // null: accepted
    };
    const std::vector<Case> cases{
        {QStringLiteral("2.0"), nullptr},
        {QStringLiteral("2.9.1"), nullptr},
        {QStringLiteral("3.0"), "plugincheck_app_too_old_title"},
        {QStringLiteral("1.9"), "plugincheck_plugin_too_old_title"},
        {QString(), "plugincheck_plugin_too_old_title"},
    };
    // All cases share one fixture, so documents from earlier accepted cases remain. That is why
    // the count is taken relative to documentsBefore.
    for (const Case& c : cases) {
        // A null version would print as an empty string, so it is labelled instead.
        SCOPED_TRACE(c.version.isNull() ? std::string("no version") : c.version.toStdString());
        // Alerts and exits are cleared so that each case sees only its own.
        alerts->shown.clear();
        exits.clear();
        const qsizetype documentsBefore = controller->documents().size();
        const bool accepted = VOCommandProcessing::processCommandAtPath(writeCommand(photos, 0, c.version));
        EXPECT_EQ(accepted, c.alert == nullptr);
        if (!c.alert) {
            EXPECT_TRUE(alertTitles().isEmpty());
            EXPECT_TRUE(exits.empty());
            EXPECT_EQ(controller->documents().size(), documentsBefore + 1);
            continue;
        }
        EXPECT_EQ(alertTitles(), QStringList{VODocumentStrings::localized(QString::fromLatin1(c.alert))});
        // Fails if the lookup merely handed back the key, which shows a translation was really
        // found.
        EXPECT_NE(alertTitles().value(0), QString::fromLatin1(c.alert)) << "the title is translated";
        EXPECT_EQ(exits, std::vector<int>{1});
        EXPECT_EQ(controller->documents().size(), documentsBefore);
    }
    // After each accepted command, no other document can be made.
    EXPECT_TRUE(controller->disableDocumentCreation());
}

// Every command file that cannot be used gets the same result as an old plug-in. That means the
// plug-in-too-old alert, exit status 1 and no document.
TEST_F(CommandedModeTest, CommandsThatCannotBeUsedAreTurnedAwayAsFromAnOldPlugIn) {
    const QStringList photos = bracket(QStringLiteral("r"), 2);
    // Reads the plist, applies one change and writes it back in place. It returns the same path so
    // the result can serve as the command file.
    auto rewrite = [&](const QString& path, const std::function<void(QVariantMap&)>& change) {
        QVariantMap root = vorla::plist::readFile(path).toMap();
        change(root);
        EXPECT_TRUE(vorla::plist::writeFile(root, path));
        return path;
    };
    struct Case {
        const char* name;
        std::function<QString()> commandFile;
    };
    const std::vector<Case> cases{
        {"started with -batch but no command file",
         [&] { return dir.filePath(QStringLiteral("none.vorlacmd")); }},
        {"the output file is gone",
         [&] {
             // Format 2 with version 2.5 would be accepted. Each case breaks exactly one thing in
             // such a command.
             const QString path = writeCommand(photos, 2, QStringLiteral("2.5"));
             // writeCommand has just made host.tif, so removing it leaves the command naming an
             // output that no longer exists.
             QFile::remove(dir.filePath(QStringLiteral("host.tif")));
             return path;
         }},
        {"format 7",
         [&] {
             return rewrite(writeCommand(photos, 2, QStringLiteral("2.5")),
                            [](QVariantMap& root) { root[QStringLiteral("format")] = qint64(7); });
         }},
        {"a relative photograph",
         [&] {
             return rewrite(writeCommand(photos, 2, QStringLiteral("2.5")), [](QVariantMap& root) {
                 // Replaces the input bookmarks with one bare file name, which carries no
                 // directory.
                 root[QStringLiteral("inputBookmarks")] = QVariantList{QByteArray("v0.jpg")};
             });
         }},
        {"the output names a folder",
         [&] {
             return rewrite(writeCommand(photos, 2, QStringLiteral("2.5")), [&](QVariantMap& root) {
                 // Points the output bookmark at the test directory itself.
                 root[QStringLiteral("outputBookmark")] = dir.path().toUtf8();
             });
         }},
        {"not a property list", [&] { return writeBytes(QStringLiteral("text.vorlacmd"), "format=2\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->shown.clear();
        exits.clear();
        // The case's lambda runs only here, so its file is written just before processing.
        EXPECT_FALSE(VOCommandProcessing::processCommandAtPath(c.commandFile()));
        EXPECT_EQ(alertTitles(), QStringList{VODocumentStrings::localized(
                                     QStringLiteral("plugincheck_plugin_too_old_title"))});
        EXPECT_EQ(exits, std::vector<int>{1});
        // Holds across all cases, since none of them may open a document.
        EXPECT_TRUE(controller->documents().isEmpty());
    }
}

TEST_F(CommandedModeTest, TheOldPlugInAlertOffersTheWebSiteAndTheOtherOnlyOK) {
    const QStringList photos = bracket(QStringLiteral("w"), 2);
    // The recorder answers with button index 0, which here is the website button.
    alerts->answers = {0};
    VOCommandProcessing::processCommandAtPath(writeCommand(photos, 0, QStringLiteral("1.0")));
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].buttons,
              (QStringList{VODocumentStrings::localized(QStringLiteral("button_go_to_website")),
                           VODocumentStrings::localized(QStringLiteral("Cancel"))}));
    EXPECT_EQ(alerts->shown[0].informativeText,
              VODocumentStrings::localized(QStringLiteral("plugincheck_plugin_too_old_msg")));
    // Exactly one URL went to the opener.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));

    // Index 1 is Cancel, so no further URL is opened.
    alerts->answers = {1};
    VOCommandProcessing::processCommandAtPath(writeCommand(photos, 0, QStringLiteral("1.0")));
    EXPECT_EQ(opened.size(), 1u);

    // 4.0 lies above the 3.0 upper bound, which gives the app-too-old alert.
    VOCommandProcessing::processCommandAtPath(writeCommand(photos, 0, QStringLiteral("4.0")));
    // Two old-plug-in alerts came before this one, so it is shown[2].
    ASSERT_EQ(alerts->shown.size(), 3u);
    EXPECT_EQ(alerts->shown[2].buttons, QStringList{VODocumentStrings::localized(QStringLiteral("OK"))});
    EXPECT_EQ(alerts->shown[2].informativeText,
              VODocumentStrings::localized(QStringLiteral("plugincheck_app_too_old_msg")));
    // Every refusal exits with status 1, whichever button was chosen.
    EXPECT_EQ(exits, (std::vector<int>{1, 1, 1}));
}

TEST_F(CommandedModeTest, ACommandOfThreePhotographsOpensOneDocumentThatRendersForTheHost) {
    const QStringList photos = bracket(QStringLiteral("p"), 3);
    // Version 2.1 lies within [2.0, 3.0), so the command is accepted and opens the document.
    ASSERT_TRUE(VOCommandProcessing::processCommandAtPath(writeCommand(photos, 2, QStringLiteral("2.1"))));
    EXPECT_TRUE(exits.empty());
    VODocument* document = onlyDocument();
    ASSERT_TRUE(document);
    EXPECT_TRUE(controller->disableDocumentCreation());
    EXPECT_EQ(document->hostApplicationName(), QStringLiteral("Lightroom"));
    const QString host = dir.filePath(QStringLiteral("host.tif"));
    // The host's format 2 and its output path are set before the import ends.
    EXPECT_EQ(document->renderer()->outputType(), 2);
    EXPECT_EQ(document->renderer()->requestedOutputPath(), host);
    EXPECT_EQ(document->renderer()->outputPath(), host);
    // spinUntil reports whether the import ended in time. The image count is only reliable after
    // that.
    ASSERT_TRUE(spinUntil([&] { return !document->isImporting(); }));
    EXPECT_EQ(document->matcher()->imageCount(), 3);
    // The output name is the host file's base name without its suffix.
    EXPECT_EQ(document->renderer()->outputName(), QStringLiteral("host"));

    // Save in the window exports to the host: the settings sheet, then the render into the host's
    // file, then the end of the program with status 0.
    document->exportToHostApplication();
    // Export first shows the settings sheet, and nothing terminates yet. Only continueExport
    // renders and reports status 0 through the recorded termination handler.
    ASSERT_FALSE(parts(*document).exportSettings->log.isEmpty());
    EXPECT_EQ(parts(*document).exportSettings->log.last(), QStringLiteral("showSheet"));
    EXPECT_TRUE(terminations.empty());
    document->continueExport();
    EXPECT_EQ(terminations, std::vector<int>{0});
    EXPECT_EQ(document->renderer()->outputPath(), host);
    auto source = vorla::imageio::ImageSource::createWithPath(host);
    ASSERT_TRUE(source);
    const QVariantMap properties = source->properties(0);
    // Orientation defaults to 1 when the key is absent, so a file without it counts as upright.
    EXPECT_EQ(properties.value(QStringLiteral("Depth")).toInt(), 16);
    const vorla::Size reference = document->hiresRenderSize();
    EXPECT_EQ(properties.value(QStringLiteral("PixelWidth")).toInt(), int(reference.width));
    EXPECT_EQ(properties.value(QStringLiteral("PixelHeight")).toInt(), int(reference.height));
    EXPECT_EQ(properties.value(QStringLiteral("Orientation"), 1).toInt(), 1);
}

TEST_F(CommandedModeTest, TurnedPhotographsAreDeliveredUprightAtTheirTurnedSize) {
    QStringList photos;
    for (int i = 0; i < 2; ++i)
        photos << writeJpeg(QStringLiteral("turned%1").arg(i), 64, 48, 40 + 40 * i, std::exp2(i) / 250.0, 6);
    ASSERT_TRUE(VOCommandProcessing::processCommandAtPath(writeCommand(photos, 2, QStringLiteral("2.0"))));
    VODocument* document = onlyDocument();
    ASSERT_TRUE(document);
    ASSERT_TRUE(spinUntil([&] { return !document->isImporting(); }));
    ASSERT_EQ(document->matcher()->imageCount(), 2);
    document->exportToHostApplication();
    document->continueExport();
    EXPECT_EQ(terminations, std::vector<int>{0});
    auto source = vorla::imageio::ImageSource::createWithPath(dir.filePath(QStringLiteral("host.tif")));
    ASSERT_TRUE(source);
    const QVariantMap properties = source->properties(0);
    // The delivered image is 48 wide and 64 high, the written width and height swapped.
    EXPECT_EQ(properties.value(QStringLiteral("PixelWidth")).toInt(), 48);
    EXPECT_EQ(properties.value(QStringLiteral("PixelHeight")).toInt(), 64);
    EXPECT_EQ(properties.value(QStringLiteral("Orientation"), 1).toInt(), 1);
}

TEST_F(CommandedModeTest, ACommandWithoutHostLeavesTheDocumentWithoutHostName) {
    const QStringList photos = bracket(QStringLiteral("n"), 2);
    // The host is passed as a null string rather than the default "Lightroom".
    ASSERT_TRUE(
        VOCommandProcessing::processCommandAtPath(writeCommand(photos, 0, QStringLiteral("2.0"), QString())));
    VODocument* document = onlyDocument();
    ASSERT_TRUE(document);
    // The name stays null, not empty.
    EXPECT_TRUE(document->hostApplicationName().isNull());
    EXPECT_EQ(document->renderer()->outputType(), 0);
}

TEST_F(CommandedModeTest, ADocumentThatCannotBeMadeEndsTheProgramWithStatusOne) {
    // The command file is written while the fixture's controller still exists.
    const QString command = writeCommand(bracket(QStringLiteral("f"), 2), 1, QStringLiteral("2.0"));
    vorla::test::LogCapture log;
    // Destroying the fixture's controller lets the failing one become the shared controller, as
    // the ASSERT below confirms. It also makes TearDown skip the import wait.
    controller.reset();
    {
        FailingDocumentController failing;
        failing.setDisableDocumentCreation(true);
        ASSERT_EQ(VODocumentController::sharedDocumentController(), &failing);
        EXPECT_FALSE(VOCommandProcessing::processCommandAtPath(command));
        // Creation stays disabled even though making the document failed.
        EXPECT_TRUE(failing.disableDocumentCreation());
    }
    EXPECT_EQ(exits, std::vector<int>{1});
    // A failed document ends the program with status 1, logs the error and shows no alert.
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(
        log.messages(JXLogFlagError).join(QLatin1Char('\n')).contains(QStringLiteral("out of memory")));

    // Without any document controller the same.
    exits.clear();
    // Once the failing controller's scope has ended there is no controller at all, and the command
    // still exits with status 1.
    EXPECT_FALSE(VOCommandProcessing::processCommandAtPath(command));
    EXPECT_EQ(exits, std::vector<int>{1});
}

TEST_F(CommandedModeTest, TheApplicationsBundleCarriesTheVersionBounds) {
    // Clearing the test bounds makes the processing fall back to the main bundle's values, 1.0 and
    // 2.0.
    VOCommandProcessing::setPluginVersionBounds(QString(), QString());
    EXPECT_EQ(VOCommandProcessing::minimumPluginVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(VOCommandProcessing::maximumPluginVersion(), QStringLiteral("2.0"));
    const std::vector<std::pair<QString, const char*>> versions{
        {QStringLiteral("1.0"), nullptr},
        {QStringLiteral("1.99.1"), nullptr},
        {QStringLiteral("2.0.99999999999999999999"), "plugincheck_app_too_old_title"},
        {QStringLiteral("0.9"), "plugincheck_plugin_too_old_title"},
    };
    const QStringList photos = bracket(QStringLiteral("b"), 2);
    for (const auto& [version, alert] : versions) {
        SCOPED_TRACE(version.toStdString());
        alerts->shown.clear();
        exits.clear();
        EXPECT_EQ(VOCommandProcessing::processCommandAtPath(writeCommand(photos, 1, version)),
                  alert == nullptr);
        EXPECT_EQ(alertTitles(), alert ? QStringList{VODocumentStrings::localized(QString::fromLatin1(alert))}
                                       : QStringList());
        EXPECT_EQ(exits, alert ? std::vector<int>{1} : std::vector<int>{});
    }
    // The library bundles share the Info.plist template but not these keys.
    const auto mainBundle = vorla::Bundle::mainBundle();
    ASSERT_TRUE(mainBundle);
    // Each nested bundle is opened and checked so that none carries the minimum-version key.
    for (const QString& nested : mainBundle->pathsForNestedBundles()) {
        const auto bundle = vorla::Bundle::bundleWithPath(nested);
        ASSERT_TRUE(bundle);
        EXPECT_FALSE(bundle->infoDictionary().contains(QStringLiteral("FEMinVorlaPluginVersion")))
            << nested.toStdString();
    }
}

#ifdef VORLA_PLUGIN_PATH
// The example program that plays a plug-in writes a command this launch takes.
TEST_F(CommandedModeTest, TheExamplePlugInWritesACommandTheApplicationTakes) {
    const QStringList photos = bracket(QStringLiteral("e"), 2);
    const QString commandPath = dir.filePath(QStringLiteral("folder/cmd.vorlacmd"));
    const QString output = dir.filePath(QStringLiteral("out.exr"));
    // Runs the example program for up to 60 seconds. It returns the exit code, or -1 if the
    // program did not exit normally.
    auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(VORLA_PLUGIN_PATH), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const QStringList common{QStringLiteral("--no-launch"), QStringLiteral("--command"), commandPath};
    // Format 9 makes the example program exit with 2.
    EXPECT_EQ(run(common + QStringList{QStringLiteral("-f"), QStringLiteral("9"), output} + photos), 2);
    // A missing photograph gives exit code 1.
    EXPECT_EQ(run(common + QStringList{output, dir.filePath(QStringLiteral("missing.jpg"))}), 1);
    // Neither failed run leaves a command file behind.
    EXPECT_FALSE(QFileInfo::exists(commandPath));
    ASSERT_EQ(run(common +
                  QStringList{QStringLiteral("-f"), QStringLiteral("3"), QStringLiteral("--host"),
                              QStringLiteral("Aperture"), QStringLiteral("--plugin-version"),
                              QStringLiteral("2.2"), output} +
                  photos),
              0);
    // The example program leaves the output file in place but empty, as a plug-in does.
    EXPECT_EQ(QFileInfo(output).size(), 0);
    // The command it wrote opens one document with its host, format 3 and output path.
    ASSERT_TRUE(VOCommandProcessing::processCommandAtPath(commandPath));
    VODocument* document = onlyDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->hostApplicationName(), QStringLiteral("Aperture"));
    EXPECT_EQ(document->renderer()->outputType(), 3);
    EXPECT_EQ(document->renderer()->requestedOutputPath(), output);
}
#endif

} // namespace
} // namespace vo_test
