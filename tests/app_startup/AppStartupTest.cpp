// The application's delegate at launch and after: the commanded decision, the start-up window,
// files handed over, autosaved copies, the external editor's label, action validation, the video
// memory check, menus, the crash log (in child processes) and the program itself run out of
// process. Documents get the recording window side of the document suites; time is a fake clock.
#include "TestController.h"
#include "VOApplicationController.h"
#include "VOCommandProcessing.h"
#include "VOCrashLog.h"
#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VODocumentController.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOTestBracket.h"
#include "VOTestWindowSide.h"

#include "JXAlertPresenter.h"
#include "platform/core/Bundle.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/UserDefaultsController.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QMainWindow>
#include <QItemSelectionModel>
#include <QDialogButtonBox>
#include <QMap>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// The whole suite runs in a home of its own: no desktop entries, no default image viewer, no
// user folders of the machine.
struct PrivateHome {
    // Kept by the function-static object in privateHome for the whole process, so the environment
    // variables set below keep pointing at a folder that exists for every test; QTemporaryDir
    // removes the folder when static objects are destroyed at exit.
    QTemporaryDir dir;
    // The folders are made before HOME and the XDG variables point at them, so anything that reads
    // those variables finds the folders already there. data/applications holds desktop entries,
    // config holds settings, system is the only entry of both system-wide search lists, and
    // Pictures is the root the media browser test expects.
    PrivateHome() {
        QDir(dir.path()).mkpath(QStringLiteral("data/applications"));
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QDir(dir.path()).mkpath(QStringLiteral("system"));
        QDir(dir.path()).mkpath(QStringLiteral("Pictures"));
        // An editor the desktop knows for a type of our own (so that it is nobody's default viewer).
        QFile entry(dir.filePath(QStringLiteral("data/applications/vorla-test-editor.desktop")));
        // The entry claims only the made-up type image/x-vorla-test, so no real image type gets it
        // as a handler. Exec=true runs a command that ignores the file it is given.
        if (entry.open(QIODevice::WriteOnly))
            entry.write("[Desktop Entry]\nType=Application\nName=Test Editor\nExec=true %f\n"
                        "MimeType=image/x-vorla-test;\n");
        // The desktop's registry finds applications by type through this index.
        QFile index(dir.filePath(QStringLiteral("data/applications/mimeinfo.cache")));
        // This one index line maps the made-up type to the entry above. The chooser test expects
        // exactly one application for that type, and this line supplies it.
        if (index.open(QIODevice::WriteOnly))
            index.write("[MIME Cache]\nimage/x-vorla-test=vorla-test-editor.desktop;\n");
        // HOME is replaced before Qt's standard paths or the desktop's registry have read it.
        // Settings and defaults written by the tests therefore land inside the temporary folder
        // and not in the user's real home.
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        // Both system-wide lists name the same empty folder, so no desktop entries, viewers or
        // configuration from the machine reach the tests.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("system"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("system"))));
    }
};
// Built on the first call and reused by every later call, once per process. The external-editor
// and media-browser tests reach the private home's paths through it.
PrivateHome& privateHome() {
    static PrivateHome home;
    return home;
}
// Before main(): GIO and the standard paths read these once.
const bool homeReady = (privateHome(), true);

// Runs the event loop until done() or 20 s have passed.
bool spinUntil(const std::function<bool()>& done) {
    // QTest::qWaitFor processes events between checks. It returns true as soon as done() holds, at
    // once if it already holds, and false after 20000 ms.
    return QTest::qWaitFor(done, 20000);
}

// Each test gets its own controller and temporary folder. Members are built in declaration order
// and destroyed in reverse, so the clock, folder, bracket, window side and alert presenter outlive
// the controller. TearDown releases the controller first.
class AppStartup : public ::testing::Test {
protected:
    // homeReady is checked so the static initializer that replaced HOME has surely run. The exit
    // callback records each status instead of ending the process. The start-up window is switched
    // off, so launch() alone opens an untitled document; tests that want the window set the key to
    // true again after SetUp.
    void SetUp() override {
        ASSERT_TRUE(homeReady);
        app = makeTestController(QDir(dir.path()), [this](int status) { exits.push_back(status); });
        vorla::UserDefaults::standard().setBool(false, VODefaultsKeys::ShowsStartupWindow);
    }

    void TearDown() override {
        // Documents are closed before the controller goes. Closing queues deferred deletions, and
        // sendPostedEvents runs them now, so no document object is left over for the next test.
        if (app->documentController())
            for (vorla::Document* document : app->documentController()->documents())
                document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The controller is released, then the process-wide registration and exit function are
        // cleared. Tests that call TearDown and SetUp inside a loop rely on this to start each
        // pass from a fresh controller.
        app.reset();
        VOApplicationServices::setSharedAppController(nullptr);
        VOCommandProcessing::setExitFunction(nullptr);
        // A package's images load on the process-wide queue and outlive their document; left
        // running, one of them reads image metadata while the process exits and its tables go.
        vorla::OperationQueue::globalQueue()->waitUntilAllOperationsAreFinished();
    }

    // Launches as the program does: will-finish, did-finish, the start-up step 0.1 s later.
    void launch() {
        // Calls the steps in the program's order: will-finish, then did-finish. Advancing the fake
        // clock by 100 ms runs the start-up step that did-finish scheduled. Without the advance no
        // untitled document and no start-up window appear, because the scheduled step waits on the
        // fake clock.
        app->applicationWillFinishLaunching();
        app->applicationDidFinishLaunching();
        clock.advance(100ms);
    }

    // Only documents that are VODocument are kept. qobject_cast returns null for any other kind of
    // document, and those are skipped.
    QList<VODocument*> documents() const {
        QList<VODocument*> list;
        for (vorla::Document* document : app->documentController()->documents())
            if (auto* vo = qobject_cast<VODocument*>(document)) list << vo;
        return list;
    }

    // A package of two photographs, saved by a headless document.
    QString makePackage(const QString& path) {
        // true makes a document with no window. The document is destroyed when this function
        // returns, after prepareForDeallocation, so only the saved package remains at path.
        VODocument document(true);
        // Only the first two of the three bracket photographs go in, so a package made here
        // reopens with an image count of 2, which the autosave test waits for.
        document.addImagesWithPaths(bracket.paths().mid(0, 2));
        // The save waits until both images are counted and the import has ended, so the package
        // holds both images.
        EXPECT_TRUE(spinUntil([&] { return document.matcher()->imageCount() == 2 && !document.isImporting(); }));
        QString error;
        // If saving fails, the error text is printed with the failed expectation. The path is
        // returned either way, and the caller fails later at its own checks.
        EXPECT_TRUE(document.saveTo(QUrl::fromLocalFile(path), &error)) << error.toStdString();
        document.prepareForDeallocation();
        return path;
    }

    // Every timer the controller schedules runs on this clock, including the 0.1 s start-up step
    // and the 0.2 s command-file step. Tests move time with advance().
    vorla::test::FakeClock clock;
    QTemporaryDir dir;
    // Three test photographs on disk. The thumbnail checks rely on the first one being 96 x 64, as
    // the copy in the replaced-photograph test notes.
    VOTestBracket bracket{3};
    // Gives document windows recording panels. Tests read testPanels().openRequests to see whether
    // an import panel was asked for.
    VOScopedTestWindowSide side;
    // Records each alert in shown and answers it with the next queued index from answers. Tests
    // clear and fill both lists.
    std::shared_ptr<JXRecordingAlertPresenter> alerts = std::make_shared<JXRecordingAlertPresenter>();
    // Installs the recording presenter for the fixture's lifetime. A test can put its own
    // presenter over it with a second guard, as the autosave-waiting test does.
    JXScopedAlertPresenter alertGuard{alerts};
    std::shared_ptr<VOApplicationController> app;
    // Exit statuses the controller asked for, in order. Empty means no exit was requested.
    std::vector<int> exits;
};

// ---- The delegate ----------------------------------------------------------------------------------

TEST_F(AppStartup, TheDelegateIsOnePerProcessAndIsTheSharedController) {
    // The test expects create() to return the controller already registered, not a second one.
    EXPECT_EQ(VOApplicationServices::sharedAppController().get(), app.get());
    EXPECT_EQ(VOApplicationController::create().get(), app.get());
    // A fresh controller starts with NewDocument chosen and does not ask for an untitled file on
    // its own.
    EXPECT_EQ(app->startupChoice(), VOStartupWindow::Choice::NewDocument);
    EXPECT_FALSE(app->applicationShouldOpenUntitledFile());
    // The registered defaults are there (the start-up window's key, the editor's default).
    vorla::UserDefaults scratch(dir.filePath(QStringLiteral("scratch.ini")));
    VOApplicationServices::setupDefaults(&scratch);
    EXPECT_TRUE(scratch.boolForKey(VODefaultsKeys::ShowsStartupWindow));
}

// ---- Commanded decision ----------------------------------------------------------------------------

TEST_F(AppStartup, CommandedDecisionFollowsTheArgumentAndTheCommandFileTimes) {
    // The command file lives in the test folder. Each case removes it first, so a file left by one
    // case cannot decide the next.
    const QString command = dir.filePath(QStringLiteral("plugintool.vorlacmd"));
    struct Case {
        const char* name;
        QStringList arguments;
        bool fileExists;
        int createdSecondsFromNow;
        bool commanded;
    };
    // From the cases: -batch makes a launch commanded even with no file. Without -batch the file
    // decides. A file made 3 s ago or 3 s ahead counts. A file made 5 s or 6 s ago does not, so an
    // age of 5 s is already too old.
    const Case cases[] = {
        {"-batch without a file", {QStringLiteral("vorla"), QStringLiteral("-batch")}, false, 0, true},
        {"made 3 s ago", {QStringLiteral("vorla")}, true, -3, true},
        {"made 6 s ago", {QStringLiteral("vorla")}, true, -6, false},
        {"made 3 s ahead", {QStringLiteral("vorla")}, true, 3, true},
        {"made 5 s ago", {QStringLiteral("vorla")}, true, -5, false},
        {"no file", {QStringLiteral("vorla")}, false, 0, false},
    };
    for (const Case& c : cases) {
        QFile::remove(command);
        if (c.fileExists) {
            QFile file(command);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The dates are taken from the fake clock, so the file's age is exactly
            // createdSecondsFromNow however long the test takes. The second date is set 100 s
            // before the first.
            const QDateTime when = clock.now().addSecs(c.createdSecondsFromNow);
            clock.setFileDates(command, when, when.addSecs(-100));
        }
        // The same fake clock is passed to the check, so both the dates and "now" come from it.
        EXPECT_EQ(VOApplicationController::isCommandedLaunch(c.arguments, command, clock), c.commanded) << c.name;
    }
}

TEST_F(AppStartup, AMissingCommandFileIsLogged) {
    // Collects log messages for the test. Exactly one message with the phrase must appear, so
    // logging it twice also fails.
    vorla::test::LogCapture log(true);
    EXPECT_FALSE(VOApplicationController::isCommandedLaunch({QStringLiteral("vorla")},
                                                            dir.filePath(QStringLiteral("none.vorlacmd")), clock));
    EXPECT_TRUE(log.messages().filter(QStringLiteral("Resource not available")).size() == 1) << log.messages().join('\n').toStdString();
}

TEST_F(AppStartup, ACommandedLaunchProcessesTheCommandFileLaterAndMakesNoDocumentOfItsOwn) {
    // -batch makes this launch commanded even though no command file exists, as in the first case
    // of the decision test.
    app->setArguments({QStringLiteral("vorla"), QStringLiteral("-batch")});
    // The start-up window is switched on to show that a commanded launch still keeps it hidden.
    vorla::UserDefaults::standard().setBool(true, VODefaultsKeys::ShowsStartupWindow);
    app->applicationWillFinishLaunching();
    EXPECT_TRUE(app->commanded());
    // Will-finish already turns document creation off. That is why the files handed over below
    // leave no document.
    EXPECT_TRUE(app->documentController()->disableDocumentCreation());
    app->applicationDidFinishLaunching();
    // 199 ms is just short of the command step and one more millisecond reaches it, so the step
    // runs at exactly 200 ms of fake time.
    clock.advance(199ms);
    EXPECT_TRUE(exits.empty());
    // 0.2 s after launch: the command file (missing here) is refused with status 1.
    clock.advance(1ms);
    // Status 1 goes to the recording exit callback, so the test process keeps running.
    EXPECT_EQ(exits, std::vector<int>{1});
    // No start-up window, no untitled document, files given to it are dropped.
    EXPECT_FALSE(app->startupWindow()->isVisible());
    EXPECT_TRUE(documents().isEmpty());
    app->openFiles({bracket.paths().first()});
    EXPECT_TRUE(documents().isEmpty());
    // Clears the commanded flag before TearDown closes documents and releases the controller.
    app->setCommanded(false);
}

// ---- Start-up window -------------------------------------------------------------------------------

TEST_F(AppStartup, WithoutTheStartupWindowLaunchOpensOneUntitledDocument) {
    // With the start-up window off, the 100 ms step makes one empty, untitled document.
    launch();
    ASSERT_EQ(documents().size(), 1);
    EXPECT_FALSE(documents().first()->hasImages());
    EXPECT_TRUE(documents().first()->fileURL().isEmpty());
    EXPECT_FALSE(app->startupWindow()->isVisible());
}

TEST_F(AppStartup, TheStartupWindowsChoicesEachOpenOneDocument) {
    // Inside the loop, SetUp writes false again, so the key is set to true once more after each
    // SetUp.
    vorla::UserDefaults::standard().setBool(true, VODefaultsKeys::ShowsStartupWindow);
    using Choice = VOStartupWindow::Choice;
    struct Case {
        Choice choice;
        bool importPanel;
        bool mediaBrowser;
    };
    // Each choice runs against a fresh controller. Calling TearDown and then SetUp drops the
    // previous pass's document and window, so the counts start at zero.
    for (const Case c : {Case{Choice::NewDocument, false, false}, Case{Choice::ImportPhotos, true, false},
                         Case{Choice::MediaBrowser, false, true}}) {
        TearDown();
        SetUp();
        vorla::UserDefaults::standard().setBool(true, VODefaultsKeys::ShowsStartupWindow);
        // Cleared so the check below counts only this launch's import panel request.
        side->testPanels().openRequests.clear();
        launch();
        VOStartupWindow* window = app->startupWindow();
        ASSERT_TRUE(window->isVisible()) << int(c.choice);
        // The start-up window is modal, and no document exists while it waits.
        EXPECT_EQ(QApplication::activeModalWidget(), window);
        EXPECT_TRUE(documents().isEmpty());
        // Whatever an earlier pass chose, a fresh window starts on NewDocument.
        EXPECT_EQ(window->choice(), Choice::NewDocument);
        if (c.choice == Choice::NewDocument) {
            // Centred on the screen, on a light grey background (white 0.9).
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            // A Manhattan distance of at most 1 between the two centres allows one pixel of
            // rounding.
            EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 1);
            const QImage shot = window->grab().toImage();
            QDir().mkpath(QCoreApplication::applicationDirPath() + "/../test-output");
            // The grab is written into test-output beside the build so it can be looked at;
            // nothing reads it back.
            shot.save(QCoreApplication::applicationDirPath() + "/../test-output/app_startup_window.png");
            // Pixel (2, 2) lies inside the window's background. 0.9 of 255 is 229.5, so 230 within
            // 1 accepts either rounding.
            const QColor corner = shot.pixelColor(2, 2);
            EXPECT_NEAR(corner.red(), 230, 1);
            EXPECT_NEAR(corner.blue(), 230, 1);
        }
        // The controller's startupChoice reflects setChoice at once, before Continue is clicked.
        window->setChoice(c.choice);
        EXPECT_EQ(app->startupChoice(), c.choice);
        window->continueButton()->click();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(documents().size(), 1) << int(c.choice);
        // Of the three choices, only ImportPhotos asks the recording side for an open panel.
        // MediaBrowser instead leaves the controller's browser visible.
        EXPECT_EQ(side->testPanels().openRequests.size(), c.importPanel ? 1u : 0u) << int(c.choice);
        EXPECT_EQ(app->mediaBrowser() && app->mediaBrowser()->isVisible(), c.mediaBrowser) << int(c.choice);
        // Hidden so that no visible browser carries over into the next pass.
        if (app->mediaBrowser()) app->mediaBrowser()->hide();
    }
}

// Files handed over between will-finish and did-finish become the launch's document. The start-up
// step then finds a document and leaves its window hidden.
TEST_F(AppStartup, FilesOpenedDuringLaunchKeepTheStartupWindowAway) {
    vorla::UserDefaults::standard().setBool(true, VODefaultsKeys::ShowsStartupWindow);
    app->applicationWillFinishLaunching();
    app->openFiles(bracket.paths());
    app->applicationDidFinishLaunching();
    clock.advance(100ms);
    EXPECT_FALSE(app->startupWindow()->isVisible());
    ASSERT_EQ(documents().size(), 1);
    // The images are added in the background, so the test spins the event loop until all three are
    // counted.
    EXPECT_TRUE(spinUntil([&] { return documents().first()->matcher()->imageCount() == 3; }));
}

// ---- Open files ------------------------------------------------------------------------------------

TEST_F(AppStartup, OpenFilesTakesImagesAndPackages) {
    // A real package with two images. Plain.vorladoc below has the same extension but is an empty
    // plain file.
    const QString package = makePackage(dir.filePath(QStringLiteral("Kept.vorladoc")));
    const QString upper = dir.filePath(QStringLiteral("IMG.JPG"));
    // An upper-case .JPG copy checks that matching the extension ignores case.
    ASSERT_TRUE(QFile::copy(bracket.paths()[0], upper));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    // Opening the temporary QFile for writing creates an empty file, which is closed when the
    // temporary is destroyed; the same is done for the fake package below.
    QFile(text).open(QIODevice::WriteOnly);
    const QString fakePackage = dir.filePath(QStringLiteral("Plain.vorladoc"));
    QFile(fakePackage).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        bool emptyDocumentFirst;
        bool creationRefused;
        QStringList files;
        int documents;           // open afterwards
        QList<int> imageCounts;  // of the documents, in order (package documents: -1, not counted)
    };
    const QStringList images = bracket.paths();
    // A package handed over together with an image gives a single document holding only the image,
    // so the package is not opened in that case.
    const Case cases[] = {
        {"two images into the empty document", true, false, images.mid(0, 2), 1, {2}},
        {"one package", false, false, {package}, 1, {-1}},
        {"a package with an image: the image only", false, false, {package, images[2]}, 1, {1}},
        {"upper-case extension", false, false, {upper}, 1, {1}},
        {"unsupported and missing files", false, false, {text, dir.filePath(QStringLiteral("gone.jpg"))}, 0, {}},
        {"a folder", false, false, {dir.path()}, 0, {}},
        {"a package that is a plain file", false, false, {fakePackage}, 0, {}},
        {"creation refused: dropped", false, true, images.mid(0, 2), 0, {}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh controller, because documents left from an earlier case would
        // change the count.
        TearDown();
        SetUp();
        app->applicationWillFinishLaunching();
        // The empty document made here lets openFiles put the two images into it instead of making
        // a second document.
        if (c.emptyDocumentFirst) app->newDocument();
        // With creation refused, openFiles drops the files and opens nothing, as the last case
        // expects.
        app->documentController()->setDisableDocumentCreation(c.creationRefused);
        app->openFiles(c.files);
        const QList<VODocument*> open = documents();
        ASSERT_EQ(open.size(), c.documents) << c.name;
        for (int i = 0; i < open.size(); ++i) {
            // A negative count marks the package's document. It is checked by path against the
            // canonical path, so links inside the temporary folder's path do not cause a mismatch.
            if (c.imageCounts[i] < 0) {
                EXPECT_EQ(open[i]->fileURL().toLocalFile(), QFileInfo(package).canonicalFilePath()) << c.name;
                continue;
            }
            // Documents made from images are untitled and have no file URL.
            EXPECT_TRUE(open[i]->fileURL().isEmpty()) << c.name;
            EXPECT_TRUE(spinUntil([&] {
                return open[i]->matcher()->imageCount() == c.imageCounts[i] && !open[i]->isImporting();
            })) << c.name << ": " << open[i]->matcher()->imageCount();
        }
    }
}

// ---- Autosaved copies ------------------------------------------------------------------------------

TEST_F(AppStartup, AnAutosavedUntitledCopyIsOfferedAtLaunchAndReopenedOrDiscarded) {
    // Answer 0 picks Reopen and 1 picks Discard, the button order checked below.
    for (const int answer : {0, 1}) {
        TearDown();
        SetUp();
        // The copy is written into the autosave folder before launch, so the launch finds it and
        // asks about it.
        const QString copy = makePackage(vorla::Document::autosaveDirectory(true) + QStringLiteral("/Untitled.vorladoc"));
        alerts->shown.clear();
        // The recording presenter answers the next alert with this index.
        alerts->answers = {answer};
        launch();
        ASSERT_EQ(alerts->shown.size(), 1u);
        EXPECT_EQ(alerts->shown[0].buttons, (QStringList{QStringLiteral("Reopen"), QStringLiteral("Discard")}));
        EXPECT_EQ(alerts->shown[0].messageText, QStringLiteral("A document was not saved when Vorla last quit."));
        EXPECT_EQ(alerts->shown[0].informativeText,
                  QStringLiteral("An untitled document can be reopened as it was. If you discard it, it is deleted."));
        // Both answers end with one document: either the reopened copy or the usual untitled
        // document.
        ASSERT_EQ(documents().size(), 1);
        VODocument* document = documents().first();
        EXPECT_TRUE(document->fileURL().isEmpty());
        if (answer == 0) {
            // Reopened as an edited untitled document, its images back.
            EXPECT_TRUE(document->isDocumentEdited());
            EXPECT_TRUE(spinUntil([&] { return document->matcher()->imageCount() == 2; }));
        } else {
            // Removed; the launch goes on to its usual untitled document.
            EXPECT_FALSE(QFileInfo::exists(copy));
            EXPECT_FALSE(document->hasImages());
        }
        document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The autosave folder is removed so the next pass and later tests find no copy. Otherwise
        // they would be asked the same question.
        QDir(vorla::Document::autosaveDirectory()).removeRecursively();
    }
}

// Keeps the completion of each alert until the test answers it.
struct HeldAlerts : JXAlertPresenter {
    // Keeps the completion without calling it, so the code that asked stays waiting until the test
    // calls a pending entry itself.
    void present(const JXAlertRequest&, std::function<void(int)> completion) override {
        pending.push_back(std::move(completion));
    }
    std::vector<std::function<void(int)>> pending;
};

TEST_F(AppStartup, TheStartupStepWaitsForTheAnswerAboutAutosavedCopies) {
    // Because the copy exists before launch, the launch has a question to ask.
    makePackage(vorla::Document::autosaveDirectory(true) + QStringLiteral("/Untitled.vorladoc"));
    auto held = std::make_shared<HeldAlerts>();
    // For this test's scope, the holding presenter is installed over the fixture's recording one.
    JXScopedAlertPresenter guard(held);
    vorla::UserDefaults::standard().setBool(true, VODefaultsKeys::ShowsStartupWindow);
    launch();
    // One question is waiting, and the start-up step has neither shown its window nor made a
    // document, so the step waits for the answer.
    ASSERT_EQ(held->pending.size(), 1u);
    EXPECT_FALSE(app->startupWindow()->isVisible());
    EXPECT_TRUE(documents().isEmpty());
    // Reopened: the document is there, so no start-up window either.
    held->pending.front()(0);
    EXPECT_EQ(documents().size(), 1);
    EXPECT_FALSE(app->startupWindow()->isVisible());
    QDir(vorla::Document::autosaveDirectory()).removeRecursively();
}

TEST_F(AppStartup, NoAutosavedCopyMeansNoQuestion) {
    // Removed first in case an earlier test left a copy, so the launch has nothing to ask about.
    QDir(vorla::Document::autosaveDirectory()).removeRecursively();
    launch();
    EXPECT_TRUE(alerts->shown.empty());
}

// ---- External editor -------------------------------------------------------------------------------

TEST_F(AppStartup, TheExternalEditorsLabelNamesTheChosenApplication) {
    // Written into the private home's applications folder, the one XDG_DATA_HOME points at.
    const QString desktopFile = privateHome().dir.filePath(QStringLiteral("data/applications/vorla-test-viewer.desktop"));
    {
        QFile file(desktopFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Image Viewer\nExec=true %f\n");
    }
    // For a .desktop path the label uses the entry's Name, here "Image Viewer".
    app->setExternalEditorPath(desktopFile);
    EXPECT_EQ(app->externalEditorOpenLabel(), QStringLiteral("Open in Image Viewer"));
    // An executable: its file name without extension.
    app->setExternalEditorPath(QStringLiteral("/opt/tools/photo-fixer.sh"));
    EXPECT_EQ(app->externalEditorOpenLabel(), QStringLiteral("Open in photo-fixer"));
    // Unset with no default image viewer on this desktop: the generic label.
    app->performAction(VOApplicationServices::kUnsetExternalEditorAction);
    EXPECT_EQ(app->externalEditorOpenLabel(), QStringLiteral("Open in the default image viewer"));
}

TEST_F(AppStartup, TheChooserListsTheDesktopsApplicationsAndTakesOnlyExecutableFiles) {
    // Listing applications for image/x-vorla-test finds only the one entry that the private home's
    // index names.
    VOExternalEditorChooser listing(nullptr, QStringLiteral("image/x-vorla-test"));
    ASSERT_EQ(listing.list()->count(), 1);
    EXPECT_EQ(listing.list()->item(0)->text(), QStringLiteral("Test Editor"));
    // Nothing is selected yet, so choosing fails. After row 0 is selected, choosing succeeds and
    // gives that entry's file path.
    EXPECT_FALSE(listing.chooseSelected());
    listing.list()->setCurrentRow(0);
    ASSERT_TRUE(listing.chooseSelected());
    EXPECT_TRUE(listing.chosenPath().endsWith(QStringLiteral("/applications/vorla-test-editor.desktop")));

    VOExternalEditorChooser chooser;
    // A folder is refused.
    EXPECT_FALSE(chooser.chooseExecutable(dir.path()));
    const QString script = dir.filePath(QStringLiteral("editor.sh"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A plain file without the owner's execute bit is refused. The same file is accepted once that
    // bit is added.
    EXPECT_FALSE(chooser.chooseExecutable(script));
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    EXPECT_TRUE(chooser.chooseExecutable(script));
    EXPECT_EQ(chooser.chosenPath(), script);
}

// ---- Actions ---------------------------------------------------------------------------------------

TEST_F(AppStartup, TheAlignmentPanelIsEnabledOnlyInAlignmentModeWithPoints) {
    app->applicationWillFinishLaunching();
    // With no document the action has nothing to act on, so it is disabled.
    EXPECT_FALSE(app->validateAction(VOApplicationServices::kToggleAlignmentPanelAction)); // no document
    app->openFiles(bracket.paths().mid(0, 2));
    ASSERT_EQ(documents().size(), 1);
    VODocument* document = documents().first();
    ASSERT_TRUE(spinUntil([&] { return document->matcher()->imageCount() == 2 && !document->isImporting(); }));
    // Both conditions are needed: image mode with points, and alignment mode without points, both
    // leave the action disabled.
    document->setEditingMode(VOEditingModeImage);
    EXPECT_FALSE(app->validateAction(VOApplicationServices::kToggleAlignmentPanelAction));
    document->setEditingMode(VOEditingModeAlignment);
    // Points are removed so alignment mode starts with none. A single reference point at the
    // centre (0.5, 0.5) then enables the action.
    document->matcher()->removeAllPoints(nullptr);
    EXPECT_FALSE(app->validateAction(VOApplicationServices::kToggleAlignmentPanelAction));
    document->matcher()->addReferencePoint(0.5, 0.5);
    EXPECT_TRUE(app->validateAction(VOApplicationServices::kToggleAlignmentPanelAction));
    // The document holding a photograph is found by it.
    EXPECT_EQ(app->documentContainingImage(document->matcher()->imageAt(1).get()), document);
    EXPECT_EQ(app->documentContainingImage(nullptr), nullptr);
    // Every other action is enabled.
    EXPECT_TRUE(app->validateAction(VOApplicationServices::kShowPreferencesAction));
    EXPECT_TRUE(app->validateAction(VOApplicationServices::kNewDocumentAction));
}

TEST_F(AppStartup, ImportPhotosMakesADocumentOnlyWhenThereIsNone) {
    app->applicationWillFinishLaunching();
    // No document exists yet, so the action makes one.
    app->performAction(VOApplicationServices::kImportPhotosAction);
    ASSERT_EQ(documents().size(), 1);
    // The document's open panel comes a moment later, on the main thread.
    EXPECT_TRUE(side->testPanels().openRequests.empty());
    EXPECT_TRUE(spinUntil([&] { return side->testPanels().openRequests.size() == 1; }));
    // With a document open, the action neither makes a second document nor, after events are
    // processed, asks for a second panel.
    app->performAction(VOApplicationServices::kImportPhotosAction);
    QCoreApplication::processEvents();
    EXPECT_EQ(documents().size(), 1);
    EXPECT_EQ(side->testPanels().openRequests.size(), 1u);
}

TEST_F(AppStartup, PreferencesAreBoundToTheSharedDefaultsController) {
    // The preferences window binds to this shared controller. Setting false first gives the check
    // box a known starting state.
    auto& controller = vorla::UserDefaultsController::shared();
    controller.setValue(VODefaultsKeys::AutomaticallyAlignImages, false);
    app->performAction(VOApplicationServices::kShowPreferencesAction);
    VOPreferencesWindow* window = app->preferenceWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("VOPreferences"));
    EXPECT_TRUE(window->isVisible());
    auto* box = qobject_cast<QAbstractButton*>(window->controlForKey(VODefaultsKeys::AutomaticallyAlignImages));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked());
    // Clicking the box writes true through the controller, and setting false through the
    // controller unchecks the box, so the binding works both ways.
    box->click();
    EXPECT_TRUE(controller.value(VODefaultsKeys::AutomaticallyAlignImages).toBool());
    controller.setValue(VODefaultsKeys::AutomaticallyAlignImages, false);
    EXPECT_FALSE(box->isChecked());
    // The external editor's row follows the chosen editor; its "Use Default" resets it.
    auto* editorLabel = window->findChild<QLabel*>(QStringLiteral("externalEditorLabel"));
    ASSERT_TRUE(editorLabel);
    app->setExternalEditorPath(QStringLiteral("/opt/tools/photo-fixer.sh"));
    EXPECT_EQ(editorLabel->text(), QStringLiteral("Open in photo-fixer"));
    // Buttons are found by their text. Clicking "Use Default" unsets the editor, and the label
    // returns to the generic wording.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Use Default")) button->click();
    EXPECT_EQ(editorLabel->text(), QStringLiteral("Open in the default image viewer"));
    // Closing saves: an edit pending in a controller that does not apply at once reaches the defaults.
    controller.setAppliesImmediately(false);
    controller.setValue(VODefaultsKeys::ShowsProSettings, true);
    window->close();
    controller.setAppliesImmediately(true);
    EXPECT_FALSE(controller.hasUnappliedChanges());
    EXPECT_TRUE(vorla::UserDefaults::standard().boolForKey(VODefaultsKeys::ShowsProSettings));
    // Set back so later tests see the default false.
    vorla::UserDefaults::standard().setBool(false, VODefaultsKeys::ShowsProSettings);
}

TEST_F(AppStartup, TheUserGuideOpensOnlyAfterOK) {
    QList<QUrl> opened;
    // The opener records each URL instead of starting a browser and reports success.
    app->setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    // Answers are used in order. 1 declines the first alert and 0 accepts the second, so only the
    // second action opens the guide.
    alerts->answers = {1, 0};
    app->performAction(VOApplicationServices::kGetUserGuideAction);
    EXPECT_TRUE(opened.isEmpty());
    app->performAction(VOApplicationServices::kGetUserGuideAction);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));
    EXPECT_EQ(alerts->shown.size(), 2u);

    // Without a browser, an alert gives the address.
    app->setUrlOpener([](const QUrl&) { return false; });
    alerts->answers = {0, 0};
    app->performAction(VOApplicationServices::kGetUserGuideAction);
    ASSERT_EQ(alerts->shown.size(), 4u);
    EXPECT_TRUE(alerts->shown.back().informativeText.contains(opened.first().toString()))
        << alerts->shown.back().informativeText.toStdString();
}

TEST_F(AppStartup, TheShippedExampleIsListedAndOpensAsADocument) {
    app->applicationWillFinishLaunching();
    const QString title = QStringLiteral("Garden at Night");
    // The titles found are printed on failure, which shows what was listed instead.
    ASSERT_TRUE(app->exampleTitles().contains(title)) << app->exampleTitles().join(',').toStdString();
    const QString installed = QDir(vorla::Bundle::mainBundle()->resourcePath())
                                  .filePath(QStringLiteral("Examples/") + title + QStringLiteral(".vorladoc"));
    // Hashes the sorted paths of everything under root together with each file's bytes. Any
    // change, addition or removal inside the installed example changes the digest.
    auto digest = [](const QString& root) {
        QStringList entries;
        QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) entries << it.next();
        entries.sort();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QString& entry : entries) {
            hash.addData(entry.toUtf8());
            QFile file(entry);
            if (QFileInfo(entry).isFile() && file.open(QIODevice::ReadOnly)) hash.addData(file.readAll());
        }
        return hash.result();
    };
    const QByteArray before = digest(installed);
    // Kept to check that opening the example adds nothing to the recent documents.
    const QList<QUrl> recent = app->documentController()->recentDocumentURLs();

    // An untitled copy named after the example: Save asks where to put it.
    app->performAction(VOApplicationServices::kOpenExampleAction, title);
    ASSERT_EQ(documents().size(), 1);
    VODocument* document = documents().first();
    // The example opens as an untitled copy named after it. Plain save has no location, so it
    // returns false.
    EXPECT_TRUE(document->fileURL().isEmpty());
    EXPECT_EQ(document->displayName(), title);
    EXPECT_EQ(app->documentController()->recentDocumentURLs(), recent);
    ASSERT_TRUE(spinUntil([&] { return !document->isLoadingDocumentImages(); }));
    ASSERT_TRUE(document->matcher()->hasImages());
    EXPECT_FALSE(document->save());

    const QString copy = dir.filePath(QStringLiteral("My Garden.vorladoc"));
    // After saveAs, every image's sourcePath lies inside the new package, and the installed
    // example's digest is unchanged. The images were therefore copied and the original was left
    // alone.
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(copy)));
    EXPECT_EQ(document->displayName(), QStringLiteral("My Garden"));
    for (const auto& image : document->matcher()->images())
        EXPECT_TRUE(image->sourcePath().startsWith(copy + QLatin1Char('/'))) << image->sourcePath().toStdString();
    EXPECT_EQ(digest(installed), before);
}

TEST_F(AppStartup, AnExampleThatIsNotThereOpensNothing) {
    app->applicationWillFinishLaunching();
    // A name that climbs out of the examples folder is refused, as is a name with no example
    // behind it.
    EXPECT_FALSE(app->openExample(QStringLiteral("../../etc")));
    EXPECT_FALSE(app->openExample(QStringLiteral("No Such Example")));
    EXPECT_TRUE(documents().isEmpty());
}

TEST_F(AppStartup, TheMediaBrowserAddsTheChosenImagesToTheCurrentDocument) {
    app->applicationWillFinishLaunching();
    app->newDocument();
    // The browser is rooted at the bracket's folder and lists only files with the supported
    // extensions.
    VOMediaBrowser browser(bracket.folder(), VOApplicationController::supportedImageExtenstions());
    QStringList added;
    // The add function receives the chosen paths. With nothing selected, addSelection returns
    // false.
    browser.setAddFunction([&added](const QStringList& paths) { added = paths; });
    EXPECT_FALSE(browser.addSelection());
    browser.show();
    QListView* view = browser.view();
    // The model fills once the browser is shown. The wait ends when three rows are listed under
    // the root.
    ASSERT_TRUE(spinUntil([&] { return view->model()->rowCount(view->rootIndex()) == 3; }));
    // Each photograph gets its thumbnail as its icon (64 pixels at most, the picture's shape).
    const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
    auto thumbnailSize = [&] {
        const QIcon icon = view->model()->data(first, Qt::DecorationRole).value<QIcon>();
        return icon.availableSizes().isEmpty() ? QSize() : icon.availableSizes().first();
    };
    // A 96 x 64 photograph scaled so its longer side is 64 becomes 64 x 42.67, which rounds to 64
    // x 43.
    EXPECT_TRUE(spinUntil([&] { return thumbnailSize() == QSize(64, 43); })) << thumbnailSize().width();
    view->selectAll();
    EXPECT_TRUE(browser.addSelection());
    // Both lists are sorted, so the order in which the view hands over its selection does not
    // matter.
    added.sort();
    QStringList expected = bracket.paths();
    expected.sort();
    EXPECT_EQ(added, expected);
    // The delegate's browser toggles and hands its files to the current document.
    app->showMediaBrowser();
    ASSERT_TRUE(app->mediaBrowser());
    EXPECT_TRUE(app->mediaBrowser()->isVisible());
    EXPECT_EQ(app->mediaBrowser()->rootPath(), QDir(privateHome().dir.path()).filePath(QStringLiteral("Pictures")));
    app->showMediaBrowser();
    EXPECT_FALSE(app->mediaBrowser()->isVisible());
}

namespace {

// Gives the first column's text for each row under folder, in the model's row order, so the
// model's sorting shows in the result.
QStringList listedNames(const QAbstractItemModel* model, const QModelIndex& folder) {
    QStringList names;
    for (int row = 0; row < model->rowCount(folder); ++row)
        names << model->index(row, 0, folder).data().toString();
    return names;
}

// Finds the browser's button box and returns its first button with the given role, or null if
// there is none. The up button is the one with ActionRole.
QPushButton* mediaBrowserButton(VOMediaBrowser& browser, QDialogButtonBox::ButtonRole role) {
    auto* box = browser.findChild<QDialogButtonBox*>();
    if (!box) return nullptr;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == role) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

} // namespace

TEST_F(AppStartup, TheMediaBrowserListsFoldersAndImagesByNameAsSoonAsItIsMade) {
    QTemporaryDir root;
    QDir folder(root.path());
    // Names with a dot become files, and so does no-extension. Every other name becomes a folder.
    for (const char* name : {"img10.jpg", "img9.JPG", "Beach", "notes.txt", ".hidden.jpg", "archive",
                             "raw.NEF", "a.tiff", "no-extension", "Album"})
        if (QString::fromLatin1(name).contains(QLatin1Char('.')) || QString::fromLatin1(name) == QStringLiteral("no-extension")) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(folder.mkdir(QString::fromLatin1(name)));
        }
    VOMediaBrowser browser(root.path(), VOApplicationController::supportedImageExtenstions());
    const QAbstractItemModel* model = browser.view()->model();
    // Read while the browser is made: nothing waits for a background listing.
    EXPECT_EQ(listedNames(model, browser.view()->rootIndex()),
              (QStringList{"Album", "archive", "Beach", "a.tiff", "img9.JPG", "img10.jpg", "raw.NEF"}));
    // The browser reports its root path cleaned.
    EXPECT_EQ(browser.rootPath(), QDir::cleanPath(root.path()));
}

TEST_F(AppStartup, TheMediaBrowserGoesIntoFoldersAndBackUpToItsRootOnly) {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("Trip/Day 1"));
    QDir(root.path()).mkpath(QStringLiteral("Empty"));
    // The bracket is copied two folders below the root.
    for (const QString& path : bracket.paths())
        ASSERT_TRUE(QFile::copy(path, QDir(root.path()).filePath(QStringLiteral("Trip/Day 1/") + QFileInfo(path).fileName())));
    VOMediaBrowser browser(root.path(), VOApplicationController::supportedImageExtenstions());
    QStringList added;
    browser.setAddFunction([&added](const QStringList& paths) { added = paths; });
    browser.show();
    QListView* view = browser.view();
    const QAbstractItemModel* model = view->model();
    QPushButton* up = mediaBrowserButton(browser, QDialogButtonBox::ActionRole);
    ASSERT_TRUE(up);
    // Finds a row by the name shown and activates it as a double click would. A failed ASSERT
    // inside the lambda returns from the lambda only.
    auto enter = [&](const QString& name) {
        const QStringList names = listedNames(model, view->rootIndex());
        const int row = int(names.indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString() << " in " << names.join(',').toStdString();
        emit view->activated(model->index(row, 0, view->rootIndex()));
    };
    // The line above the photographs names the folder shown, from the root's name down.
    auto* location = browser.findChild<QLabel*>(QStringLiteral("mediaBrowserLocation"));
    ASSERT_NE(location, nullptr);
    const QString rootName = QFileInfo(root.path()).fileName();
    EXPECT_EQ(location->text(), rootName);
    // Up at the root stays there.
    up->click();
    EXPECT_EQ(listedNames(model, view->rootIndex()), (QStringList{"Empty", "Trip"}));
    EXPECT_EQ(location->text(), rootName);
    enter(QStringLiteral("Empty"));
    EXPECT_TRUE(listedNames(model, view->rootIndex()).isEmpty());
    up->click();
    enter(QStringLiteral("Trip"));
    enter(QStringLiteral("Day 1"));
    EXPECT_EQ(listedNames(model, view->rootIndex()), (QStringList{"b0.jpg", "b1.jpg", "b2.jpg"}));
    // Levels are joined by a spaced U+203A sign, starting from the root folder's own name.
    EXPECT_EQ(location->text(), rootName + QStringLiteral(" \u203A Trip \u203A Day 1"));
    // Thumbnails reach files two folders down.
    const QModelIndex first = model->index(0, 0, view->rootIndex());
    auto thumbnailSize = [&] {
        const QIcon icon = model->data(first, Qt::DecorationRole).value<QIcon>();
        return icon.availableSizes().isEmpty() ? QSize() : icon.availableSizes().first();
    };
    // The same 96 x 64 to 64 x 43 scaling holds two folders down.
    EXPECT_TRUE(spinUntil([&] { return thumbnailSize() == QSize(64, 43); })) << thumbnailSize().width();
    // Activating a photograph adds the selection: the photographs only, never a folder.
    view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
    emit view->activated(first);
    EXPECT_EQ(added, QStringList{QDir(root.path()).filePath(QStringLiteral("Trip/Day 1/b0.jpg"))});
    up->click();
    up->click();
    EXPECT_EQ(listedNames(model, view->rootIndex()), (QStringList{"Empty", "Trip"}));
    EXPECT_EQ(location->text(), rootName);
    // At the root only folders are listed. Selecting all of them adds nothing, and addSelection
    // returns false.
    view->selectAll();
    EXPECT_FALSE(browser.addSelection());
    up->click();
    EXPECT_EQ(listedNames(model, view->rootIndex()), (QStringList{"Empty", "Trip"}));
}

TEST_F(AppStartup, TheMediaBrowserShowsWhatChangedInAFolderWhenTheFolderIsShownAgain) {
    QTemporaryDir root;
    QDir folder(root.path());
    // Creates an empty file and answers whether it could be opened.
    auto touch = [&folder](const QString& name) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(folder.mkdir(QStringLiteral("Trip")));
    ASSERT_TRUE(touch(QStringLiteral("a.jpg")));
    VOMediaBrowser browser(root.path(), VOApplicationController::supportedImageExtenstions());
    browser.show();
    QListView* view = browser.view();
    const QAbstractItemModel* model = view->model();
    EXPECT_EQ(listedNames(model, view->rootIndex()), (QStringList{"Trip", "a.jpg"}));
    // Hidden meanwhile: a photograph added, one removed; shown again, the folder is read anew.
    browser.hide();
    ASSERT_TRUE(touch(QStringLiteral("b.jpg")));
    ASSERT_TRUE(folder.remove(QStringLiteral("a.jpg")));
    browser.show();
    EXPECT_EQ(listedNames(model, view->rootIndex()), (QStringList{"Trip", "b.jpg"}));
    // A folder is read anew each time it is entered, and its parent when the view goes back up.
    emit view->activated(model->index(0, 0, view->rootIndex()));
    EXPECT_TRUE(listedNames(model, view->rootIndex()).isEmpty());
    ASSERT_TRUE(touch(QStringLiteral("c.jpg")));
    QPushButton* up = mediaBrowserButton(browser, QDialogButtonBox::ActionRole);
    ASSERT_TRUE(up);
    up->click();
    // c.jpg, made while Trip was shown, appears when the view goes back up.
    EXPECT_EQ(listedNames(model, view->rootIndex()), (QStringList{"Trip", "b.jpg", "c.jpg"}));
    ASSERT_TRUE(touch(QStringLiteral("Trip/d.jpg")));
    // Entering Trip again finds d.jpg, which was made while the root was shown.
    emit view->activated(model->index(0, 0, view->rootIndex()));
    EXPECT_EQ(listedNames(model, view->rootIndex()), QStringList{"d.jpg"});
}

TEST_F(AppStartup, APhotographReplacedUnderItsNameGetsItsOwnThumbnail) {
    QTemporaryDir root;
    const QString photo = QDir(root.path()).filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(QFile::copy(bracket.paths().first(), photo)); // 96 x 64
    VOMediaBrowser browser(root.path(), VOApplicationController::supportedImageExtenstions());
    browser.show();
    QListView* view = browser.view();
    const QAbstractItemModel* model = view->model();
    auto thumbnailSize = [&] {
        const QIcon icon = model->data(model->index(0, 0, view->rootIndex()), Qt::DecorationRole).value<QIcon>();
        return icon.availableSizes().isEmpty() ? QSize() : icon.availableSizes().first();
    };
    // The 96 x 64 original gives a 64 x 43 thumbnail.
    EXPECT_TRUE(spinUntil([&] { return thumbnailSize() == QSize(64, 43); })) << thumbnailSize().width();
    // Replaced by an upright photograph while the browser is hidden: shown again, it shows the new one.
    browser.hide();
    // An upright 48 x 96 photograph: its longer side of 96 scales to 64, which gives 32 x 64. A
    // stale thumbnail would still read 64 x 43.
    const VOTestBracket upright(1, 48, 96);
    // The file is removed before copying because QFile::copy does not replace an existing file.
    ASSERT_TRUE(QFile::remove(photo));
    ASSERT_TRUE(QFile::copy(upright.paths().first(), photo));
    browser.show();
    EXPECT_EQ(listedNames(model, view->rootIndex()), QStringList{"photo.jpg"});
    EXPECT_TRUE(spinUntil([&] { return thumbnailSize() == QSize(32, 64); })) << thumbnailSize().width();
}

TEST_F(AppStartup, AMediaBrowserOnAFolderThatIsGoneListsNothing) {
    QString path;
    {
        // The temporary folder is deleted when this scope ends, leaving a path that leads nowhere.
        QTemporaryDir gone;
        path = gone.path();
    }
    VOMediaBrowser browser(path, VOApplicationController::supportedImageExtenstions());
    browser.show();
    EXPECT_EQ(browser.view()->model()->rowCount(browser.view()->rootIndex()), 0);
    browser.view()->selectAll();
    EXPECT_FALSE(browser.addSelection());
}

// ---- Video memory, versions, menus -----------------------------------------------------------------

TEST_F(AppStartup, TooLittleVideoMemoryIsReportedAndLaunchGoesOn) {
    // With 64 MiB there is no alert; with 63 MiB the "Not Enough VRAM" alert shows. In both cases
    // the launch still makes its untitled document.
    for (const quint64 mib : {quint64(64), quint64(63)}) {
        TearDown();
        SetUp();
        alerts->shown.clear();
        app->setVideoMemoryQuery([mib] { return mib; });
        launch();
        const QStringList messages = alerts->messages();
        EXPECT_EQ(messages.contains(QStringLiteral("Not Enough VRAM")), mib == 63) << mib;
        EXPECT_EQ(documents().size(), 1) << mib;
    }
}

TEST_F(AppStartup, LaunchRecordsTheBundleVersion) {
    // An older value is written first, so the check proves that launch overwrites it.
    vorla::UserDefaults::standard().setObject(QStringLiteral("0.0.1"), VODefaultsKeys::LastVersion);
    launch();
    EXPECT_EQ(vorla::UserDefaults::standard().objectForKey(VODefaultsKeys::LastVersion).toString(),
              VOApplicationController::bundleVersion());
    EXPECT_FALSE(VOApplicationController::bundleVersion().isEmpty());
}

// About names the version the program prints for --version (the project's version, not a build
// counter).
TEST_F(AppStartup, AboutShowsTheProgramsVersion) {
    launch();
    alerts->shown.clear();
    app->performAction(VOApplicationServices::kShowAboutAction);
    ASSERT_EQ(alerts->shown.size(), 1u);
    // The alert's title is the program's name followed by VORLA_PROJECT_VERSION, the version fixed
    // at build time, and bundleVersion gives the same string.
    EXPECT_EQ(alerts->shown[0].messageText, QStringLiteral("Vorla ") + QStringLiteral(VORLA_PROJECT_VERSION));
    EXPECT_EQ(VOApplicationController::bundleVersion(), QStringLiteral(VORLA_PROJECT_VERSION));
}

TEST_F(AppStartup, MenuTitlesCarryTheBundleName) {
    QMenu menu;
    menu.addAction(QStringLiteral("About Vorla"));
    menu.addAction(QStringLiteral("Hide Vorla"));
    menu.addAction(QStringLiteral("Preferences…"));
    // Each title that holds the old name gets the new one. "Preferences…" holds no name and stays
    // as it is.
    VOApplicationController::replaceBundleNameInMenu(&menu, QStringLiteral("Vorla Studio"));
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("About Vorla Studio"), QStringLiteral("Hide Vorla Studio"),
                                   QStringLiteral("Preferences…")}));
    EXPECT_EQ(VOApplicationController::bundleName(), QStringLiteral("Vorla"));
    // Launch renames the application menu (the menu bar's first) of the windows there are.
    QMainWindow window;
    QMenu* first = window.menuBar()->addMenu(QStringLiteral("Vorla"));
    first->addAction(QStringLiteral("About Vorla"));
    window.show();
    // setupMenus renames the first menu of the shown window's menu bar, so its About item now ends
    // with bundleName().
    app->setupMenus();
    EXPECT_EQ(first->actions().first()->text(), QStringLiteral("About ") + VOApplicationController::bundleName());
}

// ---- Desktop entry ---------------------------------------------------------------------------------

TEST_F(AppStartup, TheDesktopEntryOpensFilesAndListsTheImportableTypes) {
    // The entry is read from the source tree at a path fixed at build time.
    QFile file(QStringLiteral(VORLA_SOURCE_DIR "/application/Desktop/com.fenwarde.Vorla.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> entry;
    // A minimal key=value parse. Each line is split at its first '='. Lines with no '=' or
    // starting with one are skipped, and a later key with the same name replaces an earlier one.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) entry.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("vorla %F"));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), QStringLiteral("com.fenwarde.Vorla"));
    QStringList listed = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList expected;
    // One MIME type per supported extension. Extensions with no type are skipped, and a type
    // shared by several extensions is counted once.
    for (const QString& extension : VOApplicationController::supportedImageExtenstions()) {
        const QString mime = vorla::uti::mimeType(vorla::uti::identifierForExtension(extension));
        if (!mime.isEmpty() && !expected.contains(mime)) expected << mime;
    }
    // Both lists are sorted, so the order of types in the file does not matter.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
}

// ---- Crash log (child processes) -------------------------------------------------------------------

// Run as a child by the tests below: launches as the mode says, then crashes or returns.
TEST(AppStartupChild, Run) {
    // Without the variable this test is skipped, so a normal run of the suite passes over it. The
    // crash-log test starts this same binary filtered to it.
    const QByteArray mode = qgetenv("VORLA_APP_STARTUP_CHILD");
    if (mode.isEmpty()) GTEST_SKIP() << "only run as a child process";
    // Exit requests are ignored, so the child goes on to its crash or its return.
    VOCommandProcessing::setExitFunction([](int) {});
    vorla::test::FakeClock clock;
    VOScopedTestWindowSide side;
    JXScopedAlertPresenter alerts(std::make_shared<JXRecordingAlertPresenter>());
    auto app = VOApplicationController::create();
    QStringList arguments{QStringLiteral("vorla")};
    if (mode.startsWith("commanded")) arguments << QStringLiteral("-batch");
    app->setArguments(arguments);
    // The command file is under /nonexistent, so a commanded launch never finds one.
    app->setCommandFilePath(QStringLiteral("/nonexistent/plugintool.vorlacmd"));
    // Enough video memory and float textures, so launch shows no alert about them.
    app->setVideoMemoryQuery([] { return quint64(1024); });
    app->setFloatTexturesQuery([] { return true; });
    app->setCrashLogFolder(QString::fromLocal8Bit(qgetenv("VORLA_APP_STARTUP_CRASH_FOLDER")));
    app->applicationWillFinishLaunching();
    app->applicationDidFinishLaunching();
    // Modes ending in "crash" raise SIGSEGV after launch. The "exit" mode just returns.
    if (mode.endsWith("crash")) std::raise(SIGSEGV);
}

using vorla::test::crashLogs;

TEST(AppStartupCrashLog, ACrashAfterLaunchLeavesALogNamingTheSignalWithABacktrace) {
    // Skipped when crash logs are not supported, as in sanitizer builds.
    if (!VOCrashLog::isSupported()) GTEST_SKIP() << "sanitizer build: no crash log";
    struct Case {
        const char* mode;
        bool crashes;
        bool leavesLog;
    };
    // commanded-crash crashes yet must leave no log, so a commanded launch writes none. The exit
    // mode neither crashes nor leaves a log.
    for (const Case c : {Case{"crash", true, true}, Case{"commanded-crash", true, false}, Case{"exit", false, false}}) {
        QTemporaryDir folder;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VORLA_APP_STARTUP_CHILD"), QString::fromLatin1(c.mode));
        environment.insert(QStringLiteral("VORLA_APP_STARTUP_CRASH_FOLDER"), folder.path());
        // offscreen lets the child start its widgets without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        // The child is this same test binary, run with a filter so that only the child test runs.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AppStartupChild.Run")});
        ASSERT_TRUE(child.waitForFinished(60000)) << c.mode;
        EXPECT_EQ(child.exitStatus() == QProcess::CrashExit, c.crashes) << c.mode;
        const QStringList logs = crashLogs(folder.path());
        ASSERT_EQ(logs.size(), c.leavesLog ? 1 : 0) << c.mode;
        if (!c.leavesLog) continue;
        QFile log(QDir(folder.path()).filePath(logs.first()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("SIGSEGV"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Version: ") + VOApplicationController::bundleVersion()));
        // Everything after the "Backtrace:" line counts as the backtrace, and it must not be
        // blank.
        const QString backtrace = text.section(QStringLiteral("Backtrace:\n"), 1);
        EXPECT_FALSE(backtrace.trimmed().isEmpty()) << text.toStdString();
    }
}

// ---- The program, out of process -------------------------------------------------------------------

// Runs a vorla executable in a fresh home on the sample bracket until its log names the three
// photographs it adds (or 90 s pass), then stops it. Answers the log's text.
QString runProgramOnSample(const QString& program, const QString& home, bool* crashLogLeft) {
    // Runs the given executable with home as its home folder.
    vorla::test::ChildProgram child(program, home);
    // These variables are removed, so the child does not inherit them from this test process.
    child.environment().remove(QStringLiteral("VORLA_MAIN_BUNDLE"));
    child.environment().remove(QStringLiteral("VORLA_TEST_MODE"));
    const QString samples = QStringLiteral(VORLA_SOURCE_DIR "/samples/kebun_samsung_note9/");
    // Command-line defaults turn the start-up window off and extended logging on, so the log names
    // the images the program adds.
    EXPECT_TRUE(child.start({QStringLiteral("-VOShowsStartupWindow"), QStringLiteral("NO"),
                             QStringLiteral("-JXExtendedLogging"), QStringLiteral("YES"), samples + "5.jpg",
                             samples + "7.jpg", samples + "9.jpg"}));
    // Waits up to 90 s for the line and stops early if the program exits; the next check expects
    // it to be running still.
    const bool added = QTest::qWaitFor(
        [&] { return child.logText().contains(QStringLiteral("images to add:")) || !child.isRunning(); }, 90000);
    EXPECT_TRUE(added);
    EXPECT_TRUE(child.isRunning()) << child.output().toStdString();
    child.stop();
    *crashLogLeft = !child.crashLogs().isEmpty();
    return child.logText();
}

TEST(AppStartupProgram, TheProgramAddsTheSampleBracketAndLeavesNoCrashLog) {
    QTemporaryDir home;
    bool crashLog = true;
    const QString log = runProgramOnSample(QStringLiteral(VORLA_APP_PATH), home.path(), &crashLog);
    // The rest of the line after "images to add:" must name all three sample files.
    const QString line = log.section(QStringLiteral("images to add:"), 1).section(QLatin1Char('\n'), 0, 0);
    for (const char* name : {"5.jpg", "7.jpg", "9.jpg"})
        EXPECT_TRUE(line.contains(QLatin1String(name))) << line.toStdString();
    EXPECT_FALSE(crashLog);
}

TEST(AppStartupProgram, AnInstalledProgramFindsItsResources) {
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // Installs the build into a temporary prefix with cmake --install; the output is merged so a
    // failure prints it.
    install.start(QStringLiteral(VORLA_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(VORLA_BINARY_DIR), QStringLiteral("--prefix"),
                   prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const QDir root(prefix.path());
    EXPECT_TRUE(root.exists(QStringLiteral("share/applications/com.fenwarde.Vorla.desktop")));
    // The desktop entry as the desktop's own checker reads it (scripts/setup-deps installs it).
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator fails the test instead of skipping the check.
    if (validator.isEmpty()) {
        ADD_FAILURE() << "desktop-file-validate is missing (package desktop-file-utils)";
    } else {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {root.filePath(QStringLiteral("share/applications/com.fenwarde.Vorla.desktop"))});
        ASSERT_TRUE(validate.waitForFinished(60000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }
    EXPECT_TRUE(root.exists(QStringLiteral("share/icons/hicolor/scalable/apps/com.fenwarde.Vorla.svg")));
    // Resource files the installed program needs under share, including the shipped example's
    // data.
    EXPECT_TRUE(root.exists(QStringLiteral("share/vorla/Info.plist")));
    EXPECT_TRUE(root.exists(QStringLiteral("share/vorla/Resources/JXBaseResources.bundle/Info.plist")));
    EXPECT_TRUE(root.exists(QStringLiteral("share/vorla/Resources/Examples/Garden at Night.vorladoc/data")));

    QTemporaryDir home;
    bool crashLog = true;
    const QString log = runProgramOnSample(root.filePath(QStringLiteral("bin/vorla")), home.path(), &crashLog);
    // The share folder is compared as a canonical path, since the log must name the installed
    // folder itself.
    const QString bundle = QFileInfo(root.filePath(QStringLiteral("share/vorla"))).canonicalFilePath();
    // The log's main bundle line must name the installed share folder, and the missing-bundle
    // message must not appear.
    EXPECT_TRUE(log.contains(QStringLiteral("main bundle: ") + bundle + QStringLiteral(" (version ")))
        << log.left(2000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("the main bundle is missing")));
    EXPECT_TRUE(log.contains(QStringLiteral("images to add:")));
}

} // namespace
