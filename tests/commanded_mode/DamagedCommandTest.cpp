// Command files that cannot be used: the refusal keeps the old plug-in alert's title and buttons
// and names the file and the reason after its text; the plug-in program says why it could not
// leave a command on standard error.
#include "tests/commanded_mode/CommandedModeFixture.h"

#include "VODocumentStrings.h"

#include "JXAlertPresenter.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>
#include <vector>

namespace vo_test {
namespace {

class DamagedCommandTest : public CommandedFixture {
protected:
    std::shared_ptr<JXRecordingAlertPresenter> alerts = std::make_shared<JXRecordingAlertPresenter>();
    JXScopedAlertPresenter alertGuard{alerts};
};

// Each case builds its damaged command file only when the loop calls it, so the building happens
// after the recorded alerts and exits have been cleared for that case.
TEST_F(DamagedCommandTest, TheAlertNamesTheCommandFileAndTheReason) {
    const QStringList photos = bracket(QStringLiteral("d"), 3);
    struct Case {
        const char* name;
        std::function<QString()> commandFile;
        // Only part of the reason is checked: the parser's phrase for a cut file, or the path that
        // is gone.
        QString reasonNames; // a part of the reason the alert must show
    };
    const std::vector<Case> cases{
        {"a truncated command",
         [&] {
             const QString path = writeCommand(photos, 2, QStringLiteral("2.5"));
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::ReadWrite));
             // Halving the size cuts the property list in the middle of its structure. For
             // example, a 900-byte command keeps its first 450 bytes.
             EXPECT_TRUE(file.resize(file.size() / 2));
             return path;
         },
         QStringLiteral("not a property list")},
        {"a missing photograph",
         [&] {
             const QString path = writeCommand(photos, 2, QStringLiteral("2.5"));
             // The photograph is removed after the command naming it has been written, so the
             // command is well formed but points at a file that is no longer there.
             EXPECT_TRUE(QFile::remove(photos[1]));
             return path;
         },
         photos[1]},
        {"a missing output folder",
         [&] {
             // The folder must exist while the command is written with an output inside it. It is
             // then removed, so only the output's folder is missing when the command is processed.
             EXPECT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("host")));
             const QString path =
                 writeCommand(photos.mid(0, 1), 2, QStringLiteral("2.5"), QStringLiteral("Lightroom"),
                              QStringLiteral("host/out.tif"));
             EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("host"))).removeRecursively());
             return path;
         },
         dir.filePath(QStringLiteral("host/out.tif"))},
    };
    // The refusal reuses the old plug-in alert's text as the start of its informative text. The
    // file and the reason come after it.
    const QString message = VODocumentStrings::localized(QStringLiteral("plugincheck_plugin_too_old_msg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recordings are shared by every pass of the loop and must be emptied for each case.
        alerts->shown.clear();
        exits.clear();
        const QString path = c.commandFile();
        EXPECT_FALSE(VOCommandProcessing::processCommandAtPath(path));
        ASSERT_EQ(alerts->shown.size(), 1u);
        const JXAlertRequest& alert = alerts->shown[0];
        EXPECT_EQ(alert.messageText,
                  VODocumentStrings::localized(QStringLiteral("plugincheck_plugin_too_old_title")));
        EXPECT_EQ(alert.buttons, (QStringList{VODocumentStrings::localized(QStringLiteral("button_go_to_website")),
                                              VODocumentStrings::localized(QStringLiteral("Cancel"))}));
        EXPECT_TRUE(alert.informativeText.startsWith(message)) << alert.informativeText.toStdString();
        // Searching only after the message makes sure the path is appended, and not merely found
        // inside the message text.
        EXPECT_TRUE(alert.informativeText.mid(message.size()).contains(path)) << alert.informativeText.toStdString();
        EXPECT_TRUE(alert.informativeText.contains(c.reasonNames)) << alert.informativeText.toStdString();
        // Exactly one exit is recorded, and its code is 1. No document is left open.
        EXPECT_EQ(exits, std::vector<int>{1});
        EXPECT_TRUE(controller->documents().isEmpty());
    }
}

TEST_F(DamagedCommandTest, AReadableCommandOfAnOldPlugInShowsTheAlertAsItIs) {
    const QStringList photos = bracket(QStringLiteral("o"), 2);
    // The command is readable but comes from an old plug-in. Its result is not checked; only the
    // alert matters here.
    VOCommandProcessing::processCommandAtPath(writeCommand(photos, 0, QStringLiteral("1.0")));
    ASSERT_EQ(alerts->shown.size(), 1u);
    // With nothing to append, the informative text equals the message exactly, with no file name
    // or reason.
    EXPECT_EQ(alerts->shown[0].informativeText,
              VODocumentStrings::localized(QStringLiteral("plugincheck_plugin_too_old_msg")));
}

TEST_F(DamagedCommandTest, ThePlugInProgramSaysOnStandardErrorWhyItWroteNoCommand) {
#ifndef VORLA_PLUGIN_PATH
    GTEST_SKIP() << "vorla-plugin is not built";
#else
    const QStringList photos = bracket(QStringLiteral("p"), 1);
    // The output's folder does not exist, so the plug-in program cannot leave its command there.
    const QString output = dir.filePath(QStringLiteral("no such folder/out.tif"));
    QProcess plugin;
    plugin.start(QStringLiteral(VORLA_PLUGIN_PATH),
                 {QStringLiteral("--no-launch"), QStringLiteral("--command"),
                  dir.filePath(QStringLiteral("cmd/plugintool.vorlacmd")), output, photos[0]});
    // The test waits at most 60000 ms (one minute); a program still running after that fails the
    // test.
    ASSERT_TRUE(plugin.waitForFinished(60000));
    EXPECT_EQ(plugin.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(plugin.readAllStandardError());
    EXPECT_TRUE(errors.contains(output)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("No such file or directory"))) << errors.toStdString();
    // The error output must give the reason itself: the output path and the system's reason text,
    // and not the word "log".
    EXPECT_FALSE(errors.contains(QStringLiteral("log"))) << errors.toStdString();
#endif
}

} // namespace
} // namespace vo_test
