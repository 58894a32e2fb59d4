// Journeys that end the program, run as child processes (this executable in a mode, playing the
// program's main() with a script inside its event loop): the start-up window closed by its title
// bar's button and by Ctrl+W, the preferences opened and closed before quitting, the host application's road in commanded mode (export, or closing the window and
// each answer of the plug-in question), quitting while a batch of two jobs runs, and a Save As
// killed part way, then the next start. The parent sees what the host and the user would: the exit
// status, a crash log or none, the files left.
#include "tests/app_journeys/AppJourney.h"

#include "VOAppWindowSideFactory.h"
#include "VOApplicationDialogs.h"
#include "VOBatchManager.h"
#include "VOBatchWindowController.h"
#include "VOCommand.h"
#include "VOCommandProcessing.h"
#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VOMatcher.h"

#include "platform/core/FileUtilities.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <unistd.h>

namespace vo_journey {
namespace {

QString localized(const char* key) {
    return VODocumentStrings::localized(QString::fromLatin1(key));
}

QString hostFile(const QString& home) {
    return QDir(home).filePath(QStringLiteral("host.tif"));
}

// ---- The child's scripts: each answers false (said) where the program did not do what it should.

VODocument* onlyDocument(VOApplicationController& app) {
    const QList<vorla::Document*> documents = app.documentController()->documents();
    return documents.size() == 1 ? qobject_cast<VODocument*>(documents.first()) : nullptr;
}

// A new document from the start-up window.
VODocumentWindow* startWithNewDocument(VOApplicationController& app) {
    if (!waitFor([&] { return app.startupWindow()->isVisible(); })) return nullptr;
    QTest::mouseClick(app.startupWindow()->continueButton(), Qt::LeftButton);
    VODocumentWindow* window = nullptr;
    waitFor([&] {
        VODocument* document = app.documentController() ? onlyDocument(app) : nullptr;
        window = document ? VOAppWindowSideFactory::windowForDocument(document) : nullptr;
        return window && window->isVisible();
    });
    return window;
}

bool choose(VODocumentWindow* window, const char* action) {
    QAction* item = window->actionNamed(QString::fromLatin1(action));
    if (!item) return false;
    window->validateMenus();
    if (!item->isEnabled()) return false;
    item->trigger();
    return true;
}

bool preferencesThenQuit(VOApplicationController& app) {
    VODocumentWindow* window = startWithNewDocument(app);
    JOURNEY_CHECK(window);
    JOURNEY_CHECK(choose(window, "showPreferences:"));
    JOURNEY_CHECK(waitFor([&] { return app.preferenceWindow() && app.preferenceWindow()->isVisible(); }));
    app.preferenceWindow()->close();
    JOURNEY_CHECK(waitFor([&] { return !app.preferenceWindow()->isVisible(); }));
    JOURNEY_CHECK(choose(window, "terminate:"));
    return true;
}

// The start-up window, waiting for its choice, closed by the window system's close request (its
// title bar's button) or by Ctrl+W typed into it. Nothing else is open: the program ends as it does
// once its last window has gone.
bool closeStartupWindow(VOApplicationController& app, bool byKey) {
    VOStartupWindow* startup = app.startupWindow();
    JOURNEY_CHECK(waitFor([&] { return startup->isVisible(); }));
    JOURNEY_CHECK(waitFor([&] {
        if (QApplication::activeWindow() != startup) {
            startup->raise();
            startup->activateWindow();
            QApplication::setActiveWindow(startup);
        }
        return QApplication::activeWindow() == startup;
    }));
    if (byKey)
        QTest::keyClick(startup->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    else
        startup->windowHandle()->close();
    JOURNEY_CHECK(waitFor([&] { return !startup->isVisible(); }));
    say(QStringLiteral("start-up window closed"));
    return true;
}

// The host's command: the three photographs into a 16-bit TIFF, written as a plug-in writes it
// just before it starts the program.
bool writeHostCommand(const QString& home, const QStringList& photographs) {
    QList<QUrl> inputs;
    for (const QString& path : photographs) inputs << QUrl::fromLocalFile(path);
    const QString path = VOApplicationController::defaultCommandFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const VOCommand command(inputs, QUrl::fromLocalFile(hostFile(home)), 2, QStringLiteral("TestHost"),
                            VOCommandProcessing::minimumPluginVersion());
    return command.writePlistRepresentationAtPath(path);
}

// Export on the settings sheet the window's Save opened.
bool exportOnTheSheet() {
    auto* sheet = vorla::test::activeModalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"));
    JOURNEY_CHECK(sheet);
    auto* button = sheet->findChild<QPushButton*>(QStringLiteral("continueButton"));
    JOURNEY_CHECK(button && button->isEnabled());
    say(QStringLiteral("exporting"));
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool commandedRoad(VOApplicationController& app, const QByteArray& road) {
    VODocument* document = nullptr;
    JOURNEY_CHECK(waitFor([&] {
        document = onlyDocument(app);
        return document && document->matcher()->imageCount() == 3 && !document->isImporting();
    }));
    VODocumentWindow* window = VOAppWindowSideFactory::windowForDocument(document);
    JOURNEY_CHECK(window && window->isVisible());
    if (road == "export") {
        JOURNEY_CHECK(choose(window, "saveDocument:"));
        return exportOnTheSheet();
    }
    const QString answer = road == "close-save"     ? localized("Save")
                           : road == "close-cancel" ? localized("Cancel")
                                                    : localized("Don't Save");
    window->close();
    QString message;
    JOURNEY_CHECK(answerAlert(answer, &message));
    JOURNEY_CHECK(message == localized("alert_pluginexit_msg"));
    if (road == "close-save") return exportOnTheSheet();
    if (road == "close-cancel") {
        vorla::test::spinFor(300);
        JOURNEY_CHECK(window->isVisible() && !document->isClosed());
        say(QStringLiteral("window kept"));
        // Then the user closes it for good.
        window->close();
        JOURNEY_CHECK(answerAlert(localized("Don't Save")));
    }
    return true;
}

bool quitDuringBatch(VOApplicationController& app, const QString& home) {
    VODocumentWindow* window = startWithNewDocument(app);
    JOURNEY_CHECK(window);
    JOURNEY_CHECK(choose(window, "showBatchWindow:"));
    VOBatchWindowController* batch = app.batchWindowController();
    JOURNEY_CHECK(batch && waitFor([&] { return batch->window()->isVisible(); }));
    VOBatchManager* manager = app.batchManager();
    // Add: the folder of photographs, chosen in the add dialog.
    const QString photographs = QDir(home).filePath(QStringLiteral("shots"));
    JOURNEY_CHECK(writeBatchPhotographs(photographs, 2, 2).size() == 4);
    QTest::mouseClick(batch->addButton(), Qt::LeftButton);
    JOURNEY_CHECK(batch->openDialog());
    batch->openDialog()->setDirectory(home);
    batch->openDialog()->selectFile(QStringLiteral("shots"));
    static_cast<QDialog*>(batch->openDialog())->accept();
    JOURNEY_CHECK(waitFor([&] { return manager->jobs().size() == 2 && !manager->importing(); }));
    // The add dialog gone, as it is by the time a user reaches the next button.
    JOURNEY_CHECK(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !batch->openDialog();
    }));
    // Quit as soon as the first job runs.
    VOBatchJob* first = manager->jobs()[0].get();
    QObject::connect(first, &VOBatchJob::stateChanged, window, [first, window] {
        if (first->processing() && choose(window, "terminate:")) say(QStringLiteral("quit while the first job runs"));
    });
    // Go: the output folder, chosen in its dialog.
    const QString out = QDir(home).filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QTest::mouseClick(batch->actionButton(), Qt::LeftButton);
    JOURNEY_CHECK(batch->openDialog());
    batch->openDialog()->setDirectory(home);
    batch->openDialog()->selectFile(QStringLiteral("out"));
    static_cast<QDialog*>(batch->openDialog())->accept();
    JOURNEY_CHECK(waitFor([&] { return manager->processing() || first->finished(); }));
    return true;
}

// The staging folders that saves of the package name left in folder (".<name>.saving-XXXXXX").
QStringList stagingFolders(const QString& folder, const QString& name) {
    return QDir(folder).entryList({QLatin1Char('.') + name + QStringLiteral(".saving-*")},
                                  QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A new document holding a bracket of three photographs (written into the home for this instance).
VODocument* documentWithPhotographs(VOApplicationController& app, const QString& home, const QString& shots) {
    if (!startWithNewDocument(app)) return nullptr;
    VODocument* document = onlyDocument(app);
    const QStringList photographs = writeBatchPhotographs(QDir(home).filePath(shots), 1, 3);
    if (!document || photographs.size() != 3) return nullptr;
    app.openFiles(photographs);
    if (!waitFor([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); })) return nullptr;
    return document;
}

// File ▸ Save As… to name in the home, held once the new package is complete beside it: the
// instance says so and stays right there, the save unfinished, until it is killed.
bool saveAsHeldPartWay(VOApplicationController& app, const QString& home, const QString& name) {
    VODocument* document = documentWithPhotographs(app, home, QStringLiteral("shots-") + name);
    JOURNEY_CHECK(document);
    vorla::files::PackageWriteOptions options;
    options.stepHook = [](vorla::files::PackageWriteStep step) {
        if (step != vorla::files::PackageWriteStep::Staged) return true;
        say(QStringLiteral("staged"));
        for (;;) ::pause();
    };
    document->setPackageWriteOptions(options);
    JOURNEY_CHECK(choose(VOAppWindowSideFactory::windowForDocument(document), "saveDocumentAs:"));
    JOURNEY_CHECK(answerSaveDialog(QDir(home).filePath(name)));
    return true;
}

// The next start: says which staging folders are left in the home once the program runs, then
// saves a document of its own there and quits.
bool startThenSaveBeside(VOApplicationController& app, const QString& home) {
    say(QStringLiteral("left at start: %1")
            .arg((stagingFolders(home, QStringLiteral("Killed.vorladoc")) +
                  stagingFolders(home, QStringLiteral("Running.vorladoc")))
                     .join(QLatin1Char(' '))));
    VODocument* document = documentWithPhotographs(app, home, QStringLiteral("shots-other"));
    JOURNEY_CHECK(document);
    VODocumentWindow* window = VOAppWindowSideFactory::windowForDocument(document);
    JOURNEY_CHECK(choose(window, "saveDocumentAs:"));
    JOURNEY_CHECK(answerSaveDialog(QDir(home).filePath(QStringLiteral("Other.vorladoc"))));
    JOURNEY_CHECK(waitFor([&] { return !document->isDocumentEdited(); }));
    JOURNEY_CHECK(choose(window, "terminate:"));
    return true;
}

// The photographs of the host's command, made in the child before the program starts.
const VOTestBracket& hostPhotographs() {
    static const VOTestBracket bracket(3);
    return bracket;
}

ChildScript commandedScript(const QByteArray& road) {
    return {[](const QString& home) { return writeHostCommand(home, hostPhotographs().paths()); },
            [road](VOApplicationController& app, const QString&) { return commandedRoad(app, road); }};
}

const bool registered =
    registerChildScript("startup-close-button",
                        {{}, [](VOApplicationController& app, const QString&) { return closeStartupWindow(app, false); }}) &&
    registerChildScript("startup-close-key",
                        {{}, [](VOApplicationController& app, const QString&) { return closeStartupWindow(app, true); }}) &&
    registerChildScript("preferences-quit",
                        {{}, [](VOApplicationController& app, const QString&) { return preferencesThenQuit(app); }}) &&
    registerChildScript("commanded-export", commandedScript("export")) &&
    registerChildScript("commanded-close-dontsave", commandedScript("close-dontsave")) &&
    registerChildScript("commanded-close-cancel", commandedScript("close-cancel")) &&
    registerChildScript("commanded-close-save", commandedScript("close-save")) &&
    registerChildScript("batch-quit", {{}, quitDuringBatch}) &&
    registerChildScript("save-as-killed",
                        {{},
                         [](VOApplicationController& app, const QString& home) {
                             return saveAsHeldPartWay(app, home, QStringLiteral("Killed.vorladoc"));
                         }}) &&
    registerChildScript("save-as-running",
                        {{},
                         [](VOApplicationController& app, const QString& home) {
                             return saveAsHeldPartWay(app, home, QStringLiteral("Running.vorladoc"));
                         }}) &&
    registerChildScript("start-then-save", {{}, startThenSaveBeside});

// ---- The parent's side ------------------------------------------------------------------------------

class ProgramEnd : public ChildJourney {
protected:
    void SetUp() override { ASSERT_TRUE(registered); }

    // The file the host finds: a 16-bit TIFF of the photographs' size.
    void expectHostFileIsTheRender() {
        const auto source = vorla::imageio::ImageSource::createWithPath(hostFile(home.path()));
        ASSERT_TRUE(source && source->count() > 0) << "no picture for the host";
        EXPECT_EQ(source->type(), QStringLiteral("public.tiff"));
        const QVariantMap properties = source->properties(0);
        EXPECT_EQ(properties.value(QStringLiteral("Depth")).toInt(), 16);
        EXPECT_EQ(properties.value(QStringLiteral("PixelWidth")).toInt(), 96);
        EXPECT_EQ(properties.value(QStringLiteral("PixelHeight")).toInt(), 64);
    }
};

// Ctrl+W closes the start-up window as its title bar's button does, and the program ends the same
// way: cleanly, with status 0, no document left to ask about.
TEST_F(ProgramEnd, ClosingTheStartupWindowByItsButtonOrByCtrlWEndsTheProgram) {
    for (const char* mode : {"startup-close-button", "startup-close-key"}) {
        SCOPED_TRACE(mode);
        start(mode);
        ASSERT_TRUE(child->waitForFinished(120000)) << "still running 2 minutes after";
        EXPECT_TRUE(child->output().contains(QStringLiteral("journey: start-up window closed")))
            << child->output().toStdString();
        expectCleanEnd();
    }
}

TEST_F(ProgramEnd, PreferencesOpenedAndClosedThenQuitEndsCleanly) {
    start("preferences-quit");
    ASSERT_TRUE(child->waitForFinished(120000));
    expectCleanEnd();
}

TEST_F(ProgramEnd, TheHostsRoadEndsTheProgramSoonAfterTheExport) {
    start("commanded-export");
    ASSERT_TRUE(waitForLine(QStringLiteral("exporting")));
    // The host waits for the program's end; it comes after the export by itself (the wait is a
    // guard against a program that stays, not a measure of its speed).
    EXPECT_TRUE(child->waitForFinished(120000)) << "still running 2 minutes after the export";
    expectCleanEnd();
    expectHostFileIsTheRender();
}

TEST_F(ProgramEnd, ClosingTheHostsWindowAsksAndEachAnswerIsKept) {
    struct Case {
        const char* mode;
        bool sendsPicture;
    };
    for (const Case c : {Case{"commanded-close-dontsave", false}, Case{"commanded-close-cancel", false},
                         Case{"commanded-close-save", true}}) {
        SCOPED_TRACE(c.mode);
        QFile::remove(hostFile(home.path()));
        start(c.mode);
        ASSERT_TRUE(child->waitForFinished(120000));
        expectCleanEnd();
        if (QByteArray(c.mode).endsWith("cancel")) {
            EXPECT_TRUE(child->output().contains(QStringLiteral("journey: window kept")));
        }
        if (c.sendsPicture) {
            expectHostFileIsTheRender();
        } else {
            EXPECT_EQ(QFileInfo(hostFile(home.path())).size(), 0) << "the host's file stays empty";
        }
    }
}

TEST_F(ProgramEnd, QuitDuringABatchWaitsForTheRunningJob) {
    start("batch-quit");
    ASSERT_TRUE(child->waitForFinished(120000));
    expectCleanEnd();
    EXPECT_TRUE(child->output().contains(QStringLiteral("journey: quit while the first job runs")));
    // The first job's picture whole; nothing of the second, and no temporary file.
    const QDir out(home.filePath(QStringLiteral("out")));
    const QStringList left = out.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    const auto picture = vorla::imageio::ImageSource::createWithPath(out.filePath(left.first()));
    ASSERT_TRUE(picture && picture->count() > 0) << left.first().toStdString();
    EXPECT_EQ(picture->properties(0).value(QStringLiteral("PixelWidth")).toInt(), 96);
    QString error;
    const vorla::imageio::PixelData pixels = picture->image(0, &error);
    EXPECT_EQ(pixels.width, 96) << "the picture decodes whole: " << error.toStdString();
}

// A Save As killed part way leaves its staging folder (the new package, whole or not) beside the
// package it was to make. The next start removes it; the staging folder of a save another instance
// is still making stays, through that start and through a save into the same folder.
TEST_F(ProgramEnd, TheNextStartRemovesWhatAKilledSaveAsLeftButNotARunningSave) {
    const QString folder = home.path();
    start("save-as-killed");
    ASSERT_TRUE(waitForLine(QStringLiteral("staged"))) << child->output().toStdString();
    ASSERT_EQ(stagingFolders(folder, QStringLiteral("Killed.vorladoc")).size(), 1);
    child->process().kill(); // SIGKILL: nothing of the program runs any more
    ASSERT_TRUE(child->waitForFinished(20000));
    const std::unique_ptr<vorla::test::ChildProgram> killed = std::move(child);
    const QStringList leftover = stagingFolders(folder, QStringLiteral("Killed.vorladoc"));
    ASSERT_EQ(leftover.size(), 1);
    ASSERT_FALSE(packageFiles(QDir(folder).filePath(leftover.first())).isEmpty());

    start("save-as-running");
    ASSERT_TRUE(waitForLine(QStringLiteral("staged"))) << child->output().toStdString();
    const std::unique_ptr<vorla::test::ChildProgram> running = std::move(child);
    const QStringList runningStaging = stagingFolders(folder, QStringLiteral("Running.vorladoc"));
    ASSERT_EQ(runningStaging.size(), 1);
    const QString runningPath = QDir(folder).filePath(runningStaging.first());
    const QMap<QString, QByteArray> runningFiles = packageFiles(runningPath);
    ASSERT_FALSE(runningFiles.isEmpty());

    start("start-then-save");
    ASSERT_TRUE(child->waitForFinished(120000));
    expectCleanEnd();
    EXPECT_TRUE(child->output().contains(QStringLiteral("journey: left at start: %1\n").arg(runningStaging.first())))
        << child->output().toStdString();
    EXPECT_TRUE(stagingFolders(folder, QStringLiteral("Killed.vorladoc")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Killed.vorladoc"))));
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("Other.vorladoc"))).isDir());
    // The running save's folder is as it left it, and that save is still running.
    EXPECT_TRUE(running->isRunning());
    EXPECT_EQ(packageFiles(runningPath), runningFiles);
}

} // namespace
} // namespace vo_journey
