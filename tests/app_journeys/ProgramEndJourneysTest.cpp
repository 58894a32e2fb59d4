// Journeys that end the program, run as child processes (this executable in a mode, playing the
// program's main() with a script inside its event loop): the preferences opened and closed before
// quitting, the host application's road in commanded mode (export, or closing the window and
// each answer of the plug-in question), and quitting while a batch of two jobs runs. The parent
// sees what the host and the user would: the exit status, a crash log or none, the files left.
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

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace vo_journey {
namespace {

QString localized(const char* key) {
    return VODocumentStrings::localized(QString::fromLatin1(key));
}

void say(const QString& line) {
    std::printf("journey: %s\n", qPrintable(line));
    std::fflush(stdout);
}

QString childHome() {
    return QString::fromLocal8Bit(qgetenv("VORLA_JOURNEY_HOME"));
}

QString hostFile(const QString& home) {
    return QDir(home).filePath(QStringLiteral("host.tif"));
}

// ---- The child's scripts: each answers false (said) where the program did not do what it should.

#define JOURNEY_CHECK(condition)                                                                          \
    do {                                                                                                  \
        if (!(condition)) {                                                                               \
            say(QStringLiteral("failed: " #condition));                                                   \
            return false;                                                                                 \
        }                                                                                                 \
    } while (false)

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

// Plays main(): the program assembled and launched, the mode's script run inside its event loop
// (a failed script ends the loop with status 3), the loop's status said at the end. The process
// then ends as the program's does: the application object goes, then the statics.
TEST(AppJourneyChild, Run) {
    const QByteArray mode = qgetenv("VORLA_JOURNEY_CHILD");
    if (mode.isEmpty()) GTEST_SKIP() << "only run as a child process";
    const QString home = childHome();
    VOTestBracket bracket(3);
    if (mode.startsWith("commanded-")) {
        ASSERT_TRUE(writeHostCommand(home, bracket.paths()));
    }
    VOProgram program;
    program.launch({});
    QTimer::singleShot(0, &program.controller(), [&] {
        bool done = false;
        if (mode == "preferences-quit")
            done = preferencesThenQuit(program.controller());
        else if (mode.startsWith("commanded-"))
            done = commandedRoad(program.controller(), mode.mid(int(qstrlen("commanded-"))));
        else if (mode == "batch-quit")
            done = quitDuringBatch(program.controller(), home);
        if (!done) QCoreApplication::exit(3);
    });
    const int status = program.exec();
    // What is left for the application object's end and the exit handlers: no widget of the
    // program may outlive the application object.
    QStringList widgets;
    for (QWidget* widget : QApplication::allWidgets())
        widgets << QString::fromLatin1(widget->metaObject()->className());
    say(QStringLiteral("widgets left: %1").arg(widgets.join(QLatin1Char(' '))));
    say(QStringLiteral("program status %1").arg(status));
    EXPECT_EQ(status, 0);
}

// ---- The parent's side ------------------------------------------------------------------------------

class ProgramEnd : public ::testing::Test {
protected:
    // Starts this executable in mode with a home of its own.
    void start(const char* mode) {
        child = std::make_unique<vorla::test::ChildProgram>(QCoreApplication::applicationFilePath(), home.path());
        child->environment().insert(QStringLiteral("VORLA_JOURNEY_CHILD"), QString::fromLatin1(mode));
        child->environment().insert(QStringLiteral("VORLA_JOURNEY_HOME"), home.path());
        ASSERT_TRUE(child->start({QStringLiteral("--gtest_filter=AppJourneyChild.Run")}));
    }
    // Waits for a line the child says, or its end.
    bool waitForLine(const QString& line) {
        return QTest::qWaitFor(
            [&] { return child->output().contains(QStringLiteral("journey: ") + line) || !child->isRunning(); },
            120000);
    }
    // Ended with status 0, having said so, with no widget left for the exit handlers, and left
    // no crash log.
    void expectCleanEnd() {
        EXPECT_TRUE(child->exitedWith(0)) << child->output().toStdString();
        EXPECT_TRUE(child->output().contains(QStringLiteral("journey: widgets left: \n")))
            << child->output().toStdString();
        EXPECT_TRUE(child->output().contains(QStringLiteral("journey: program status 0")))
            << child->output().toStdString();
        EXPECT_TRUE(child->crashLogs().isEmpty()) << child->crashLogText().toStdString();
    }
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

    QTemporaryDir home;
    std::unique_ptr<vorla::test::ChildProgram> child;
};

TEST_F(ProgramEnd, PreferencesOpenedAndClosedThenQuitEndsCleanly) {
    start("preferences-quit");
    ASSERT_TRUE(child->waitForFinished(120000));
    expectCleanEnd();
}

TEST_F(ProgramEnd, TheHostsRoadEndsTheProgramSoonAfterTheExport) {
    start("commanded-export");
    ASSERT_TRUE(waitForLine(QStringLiteral("exporting")));
    // The host waits for the program's end; it comes within seconds of the export.
    EXPECT_TRUE(child->waitForFinished(10000)) << "still running 10 s after the export";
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

} // namespace
} // namespace vo_journey
