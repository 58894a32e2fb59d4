/*
 * Runs the application's launch, start-up questions, file opening and menu actions, and takes
 * everything down at exit. applicationWillFinishLaunching makes the document controller and the
 * terminator, then decides whether a command file or the batch argument drives this launch.
 * applicationDidFinishLaunching logs the environment, warns about video memory and records the
 * version. Unless the launch is commanded, it then schedules a chain: the autosave offer, then the
 * report of command-line files that could not be opened, then the start-up window or an untitled
 * document. performAction turns menu action names into calls after validateAction approves them.
 */
#include "VOApplicationController.h"

#include "VOAppWindowSideFactory.h"
#include "VOApplicationDialogs.h"
#include "VOBatchManager.h"
#include "VOBatchWindowController.h"
#include "VOCommandProcessing.h"
#include "VOCrashLog.h"
#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VODocumentController.h"
#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VOExternalEditorChoices.h"
#include "VOSmallViews.h"

#include "JXAlertPresenter.h"
#include "JXDebug.h"
#include "JXGestalt.h"
#include "JXGPUCapabilities.h"
#include "JXLocalizeStringTransformer.h"
#include "NSString+QuorBase.h"
#include "NSWindowController+JXBase.h"
#include "VOMatcher.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/UserDefaultsController.h"
#include "platform/imageio/ImportableTypes.h"
#include "platform/ui/ApplicationTerminator.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowOwner.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <sys/resource.h>

// The desktop's default application for a web address (kept apart from the Qt headers).
bool vo_openURIWithDefaultApplication(const char* uri);

#include <chrono>
#include <mutex>
#include <utility>


using VODocumentStrings::localized;
using namespace std::chrono_literals;

namespace {

// A command file counts only when its date lies within this distance of now, before or after:
// isCommandedLaunch takes the absolute difference and compares it with a strict less-than, so a
// file 4.9 s old passes and one exactly 5 s old fails.
constexpr auto kCommandFileWindow = 5s;
// The command file is processed this long after applicationWillFinishLaunching schedules it; the
// handle is kept in m_commandCall so that tearDown can drop the call.
constexpr auto kCommandDelay = 200ms;
// Wait before the start-up chain (autosave offer, unopened-file report, start-up window) begins;
// the handle is kept in m_startupCall.
constexpr auto kStartupDelay = 100ms;

// Empty when there is no main bundle; otherwise the Examples folder inside the bundle's resources,
// which exampleTitles and openExample both read.
QString examplesFolder() {
    const auto bundle = vorla::Bundle::mainBundle();
    return bundle ? QDir(bundle->resourcePath()).filePath(QStringLiteral("Examples")) : QString();
}

// At its natural size in the middle of the primary screen's free area (once shown: showing can
// still change its size).
void centerOnScreen(QWidget* window) {
    // Sized to its natural size before centring, so the centring uses the final size and not a
    // stale one.
    window->adjustSize();
    vorla::ui::centerOnScreen(window);
}

// Shown first, then kept on a screen, raised and activated, so a window reopened after a screen
// change still comes up visible and focused.
void bringToFront(QWidget* window) {
    window->show();
    vorla::ui::keepOnScreen(window);
    window->raise();
    window->activateWindow();
}

// The modal dialogs up now (alerts raised while launching), other than except.
QList<QPointer<QDialog>> shownModalDialogs(const QWidget* except) {
    // QPointer entries become null if a dialog is destroyed before keepAbove runs, and keepAbove
    // skips those.
    QList<QPointer<QDialog>> dialogs;
    // Only top-level widgets are scanned, so modal dialogs parented inside another window are not
    // collected.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog != except && dialog->isVisible() && dialog->isModal()) dialogs << dialog;
    }
    return dialogs;
}

// A modal window shown after an alert would stand over it and take the input the alert waits for.
// Shown again, each alert goes back to the top of the modal stack: above the window, active, and
// answered by its first click.
void keepAbove(const QList<QPointer<QDialog>>& dialogs) {
    for (const QPointer<QDialog>& dialog : dialogs) {
        // A dialog deleted or already answered since it was collected is left alone.
        if (!dialog || !dialog->isVisible()) continue;
        dialog->hide();
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

} // namespace

// ---- Creation ----------------------------------------------------------------------------------

VOApplicationController::VOApplicationController() = default;

// Tearing down here also covers a controller that is destroyed without tearDown having been called
// first.
VOApplicationController::~VOApplicationController() {
    tearDown();
}

void VOApplicationController::tearDown() {
    // Nothing quits or opens from here on.
    m_quitsAfterLastDocument = false;
    // Dropping these handles takes away the pending command-file call and the start-up chain, so
    // neither can run against a half-dismantled controller.
    m_commandCall.reset();
    m_startupCall.reset();
    // The documents close without a question and go now (a deferred deletion may never come
    // after the event loop): their windows go, their views' workers stop, their renderers end.
    QList<QPointer<vorla::Document>> closing;
    // Signals are disconnected before closing, so the documentRemoved signals raised below do not
    // reach quitIfNothingIsLeft.
    if (m_documentController) {
        disconnect(m_documentController, nullptr, this, nullptr);
        for (vorla::Document* document : m_documentController->documents()) {
            closing << document;
            document->close();
        }
    }
    // A document already destroyed while closing is null in its QPointer, and deleting null does
    // nothing.
    for (const QPointer<vorla::Document>& document : closing)
        delete document.data();
    // Closing the windows below must not start quitIfNothingIsLeft through lastWindowClosed
    // either.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        disconnect(gui, &QGuiApplication::lastWindowClosed, this, nullptr);
    delete m_startupWindow;
    delete m_preferenceWindow;
    delete m_mediaBrowser;
    // The window first (it follows the manager), then the manager, which waits for its running job.
    m_batchWindowController.reset();
    m_batchManager.reset();
    m_terminator.reset();
    // Deleted last, after the terminator that was built on a reference to it.
    delete m_documentController;
    m_documentController = nullptr;
}

// Stored for a terminator made later, because applicationWillFinishLaunching passes m_quit on when
// it creates one; an existing terminator gets the function now.
void VOApplicationController::setQuitFunction(std::function<void(int status)> quit) {
    m_quit = std::move(quit);
    if (m_terminator) m_terminator->setQuitFunction(m_quit);
}

// Null when no shared controller is set, or when the one that is set is not a
// VOApplicationController.
std::shared_ptr<VOApplicationController> VOApplicationController::shared() {
    return std::dynamic_pointer_cast<VOApplicationController>(VOApplicationServices::sharedAppController());
}

// Repeated calls return the first controller, so defaults are set up and the start-up choice is
// reset to NewDocument only once; the transformers are registered before that check, and call_once
// keeps the registration single.
std::shared_ptr<VOApplicationController> VOApplicationController::create() {
    registerValueTransformers();
    if (auto existing = shared()) return existing;
    std::shared_ptr<VOApplicationController> controller(new VOApplicationController);
    VOApplicationServices::setupDefaults();
    controller->m_startupChoice = VOStartupWindow::Choice::NewDocument;
    VOApplicationServices::setSharedAppController(controller);
    return controller;
}

// call_once registers the two transformers once per process, even when create is called from
// several threads.
void VOApplicationController::registerValueTransformers() {
    static std::once_flag once;
    std::call_once(once, [] {
        JXLocalizeStringTransformer::registerByName();
        VOLocalizeStringTransformer::registerByName();
    });
}

// ---- Launch environment ------------------------------------------------------------------------

QStringList VOApplicationController::arguments() const {
    // Arguments given through setArguments win even when that list is empty; without a
    // QCoreApplication the answer is an empty list.
    if (m_argumentsSet) return m_arguments;
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

void VOApplicationController::setArguments(const QStringList& arguments) {
    m_arguments = arguments;
    m_argumentsSet = true;
}

QString VOApplicationController::defaultCommandFilePath() {
    // A fixed file under the user's Pictures folder; commandFilePath answers this unless
    // setCommandFilePath gave another path.
    return jx_pathToPicturesFolder() + QStringLiteral("/.Vorla/plugintool.vorlacmd");
}

QString VOApplicationController::commandFilePath() const {
    // An empty override, including one set explicitly, falls back to the default path.
    return m_commandFilePath.isEmpty() ? defaultCommandFilePath() : m_commandFilePath;
}

void VOApplicationController::setCommandFilePath(const QString& path) {
    m_commandFilePath = path;
}

// The batch argument alone is enough. Otherwise the file must exist and have a readable date, with
// the creation date preferred and the modification date used when the creation date is invalid.
bool VOApplicationController::isCommandedLaunch(const QStringList& arguments, const QString& commandFilePath,
                                                const vorla::Clock& clock) {
    if (arguments.contains(QStringLiteral("-batch"))) return true;
    if (!QFileInfo::exists(commandFilePath)) {
        JXLogVerbose("Resource not available: {}: no such file", commandFilePath);
        return false;
    }
    QDateTime created = clock.fileCreationDate(commandFilePath);
    if (!created.isValid()) created = clock.fileModificationDate(commandFilePath);
    if (!created.isValid()) {
        JXLogVerbose("Resource not available: {}: its date cannot be read", commandFilePath);
        return false;
    }
    JXLogWarning("command file creation date: {}", created.toString(Qt::ISODateWithMs));
    // Example: now is 12:00:03.000 and the file is dated 12:00:00.500, giving a distance of 2500
    // ms, which is below 5000 ms, so the launch is commanded.
    const qint64 distance = std::abs(clock.now().msecsTo(created));
    return distance < std::chrono::duration_cast<std::chrono::milliseconds>(kCommandFileWindow).count();
}

// ---- Launch ------------------------------------------------------------------------------------

void VOApplicationController::applicationWillFinishLaunching() {
    // First of all, so that it is the shared document controller.
    if (!m_documentController) {
        // Made only on the first call; a later call reuses the controller and its connections and
        // only repeats the command check below.
        m_documentController = new VODocumentController;
        m_terminator = std::make_unique<vorla::ApplicationTerminator>(*m_documentController);
        m_terminator->setQuitFunction(m_quit);
        // Once the documents have closed, a running batch ends its job before the program ends.
        m_terminator->setQuitGate([this](vorla::ApplicationTerminator::Proceed proceed) {
            if (m_batchManager)
                m_batchManager->requestQuit(std::move(proceed));
            else
                proceed();
        });
        // Each removed document, and below each time the last window closes, asks whether anything
        // is left; quitIfNothingIsLeft acts only while m_quitsAfterLastDocument is set.
        connect(m_documentController, &vorla::DocumentController::documentRemoved, this,
                &VOApplicationController::quitIfNothingIsLeft);
        // The start-up window (or another of ours) closed with no document open.
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(gui, &QGuiApplication::lastWindowClosed, this, &VOApplicationController::quitIfNothingIsLeft);
    }
    // The path is read once and captured by value, so a later setCommandFilePath does not change
    // which file the scheduled call processes.
    const QStringList args = arguments();
    JXLogVerbose("arguments: {}", args.join(QLatin1Char(' ')));
    const QString path = commandFilePath();
    if (isCommandedLaunch(args, path, vorla::Clock::current())) {
        setCommanded(true);
        // Commanded launches turn off document creation in the controller before the command file
        // is processed.
        m_documentController->setDisableDocumentCreation(true);
        JXLogVerbose("Batch - non-ML path");
        m_commandCall = vorla::Clock::current().callAfter(kCommandDelay, this, [path] {
            VOCommandProcessing::processCommandAtPath(path);
        });
    }
}

void VOApplicationController::applicationDidFinishLaunching() {
    JXLogVerbose("applicationDidFinishLaunching");
    if (const auto bundle = vorla::Bundle::mainBundle())
        JXLogVerbose("main bundle: {} (version {})", bundle->bundlePath(), bundleVersion());
    else
        JXLogError("the main bundle is missing: resources cannot be found");
    // Logged in KiB, or -1 when unlimited; for example, an 8388608-byte limit logs 8192.
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    JXLogVerbose("main thread stack size: {}",
                 stack.rlim_cur == RLIM_INFINITY ? qint64(-1) : qint64(stack.rlim_cur / 1024));

    // An installed m_floatTextures function replaces the GPU query; when no capabilities can be
    // read, float textures count as unsupported and only a warning is logged.
    const bool floatTextures =
        m_floatTextures ? m_floatTextures() : [] {
            const auto capabilities = JXGPUCapabilities::mainScreenCapabilities();
            return capabilities && capabilities->hasFloatTextures();
        }();
    if (!floatTextures)
        JXLogWarning("Float textures not supported by GPU, caching is disabled which can translate to "
                     "degraded performances");

    JXLogVerbose("Recognized file types: {}", supportedImageExtenstions().join(QStringLiteral(", ")));

    // m_videoMemory replaces the system query. 63 MB or less brings up a critical alert and 64 MB
    // passes; either way launching goes on.
    const quint64 vram = m_videoMemory ? m_videoMemory() : JXGestalt::vramSizeMB();
    if (vram <= 63) {
        JXAlertRequest alert;
        alert.style = JXAlertRequest::Critical;
        alert.messageText = QStringLiteral("Not Enough VRAM");
        alert.informativeText = QStringLiteral("Vorla needs at least 64MB of video memory to run. Sorry.");
        JXAlertPresenter::shared()->present(alert, nullptr);
    }

    JXLogVerbose("Checking versions");
    vorla::UserDefaults& defaults = vorla::UserDefaults::standard();
    const QString version = bundleVersion();
    // LastVersion is rewritten only when the bundle version is known and differs from the stored
    // one; a missing bundle leaves the stored value untouched.
    if (!version.isEmpty() && defaults.objectForKey(VODefaultsKeys::LastVersion).toString() != version) {
        JXLogVerbose("Detecting version change");
        defaults.setObject(version, VODefaultsKeys::LastVersion);
        defaults.synchronize();
    }

    JXLogVerbose("Setting up menus");
    setupMenus();
    // The host plug-in's installation item is left out: no host application of that kind runs
    // here. The software updater is left out too: the system's package manager updates us.
    JXLogVerbose("Checking Lightroom presence");

    // A commanded launch stops here: no crash log, no autosave offer, no unopened-file report and
    // no start-up window.
    if (commanded()) {
        JXLogVerbose("Did finish, commanded mode");
        return;
    }
    installCrashLog();
    // Each step of the chain hands the next one as its continuation, so the order is always
    // autosave offer, then unopened-file report, then start-up window.
    m_startupCall = vorla::Clock::current().callAfter(kStartupDelay, this, [this] {
        // The start-up step waits for the answer about autosaved copies.
        const QPointer<VOApplicationController> self(this);
        offerAutosavedDocuments([self] {
            if (!self) return;
            self->reportUnopenedFiles([self] {
                if (self) self->showStartupWindowIfNeeded();
            });
        });
    });
}

// Checked at the next turn of the event loop, and then again against the documents and windows
// present at that moment.
void VOApplicationController::quitIfNothingIsLeft() {
    if (!m_quitsAfterLastDocument) return;
    // Later, so that a document replacing the closed one (or a dialog) can appear first.
    QTimer::singleShot(0, this, [this] {
        if (!m_documentController || !m_documentController->documents().isEmpty()) return;
        // Any visible top-level widget, an alert or the preferences for example, keeps the program
        // running.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) return;
        terminate();
    });
}

// A folder given by the test hook wins even when it is empty, and an empty folder means no crash
// log at all.
void VOApplicationController::installCrashLog() {
    const QString folder = m_crashLogFolderSet ? m_crashLogFolder : JXDebugLogsDirectory();
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    if (!VOCrashLog::install(folder, bundleVersion()))
        JXLogVerbose("no crash log in {}", folder);
}

// The readable extensions come first in their own order, followed by the additional document types
// not already present; this duplicate check is case-sensitive.
QStringList VOApplicationController::supportedImageExtenstions() {
    QStringList extensions = vorla::imageio::readableExtensions();
    for (const QString& extra : VODocumentBase::additionalImageTypes())
        if (!extensions.contains(extra)) extensions << extra;
    return extensions;
}

VODocument* VOApplicationController::currentDocument() const {
    return m_documentController ? qobject_cast<VODocument*>(m_documentController->currentDocument()) : nullptr;
}

// Matched by pointer identity against each matcher's images, so only the very same object counts;
// the first document in the controller's order that holds it wins.
VODocument* VOApplicationController::documentContainingImage(const VOImage* image) const {
    if (!image || !m_documentController) return nullptr;
    for (vorla::Document* document : m_documentController->documents()) {
        auto* candidate = qobject_cast<VODocument*>(document);
        if (!candidate || !candidate->matcher()) continue;
        for (const auto& own : candidate->matcher()->images())
            if (own.get() == image) return candidate;
    }
    return nullptr;
}

// A failure that reports no error text is not logged.
vorla::Document* VOApplicationController::openUntitledDocument() {
    if (!m_documentController) return nullptr;
    QString error;
    vorla::Document* document = m_documentController->openUntitledDocumentAndDisplay(true, &error);
    if (!document && !error.isEmpty()) JXLogError("cannot make a new document: {}", error);
    return document;
}

void VOApplicationController::openFiles(const QStringList& paths) {
    JXLogVerbose("filenames: {}", paths.join(QStringLiteral(", ")));
    JXLogVerbose("PI filenames: {}", arguments().join(QLatin1Char(' ')));
    if (!m_documentController) return;
    const QString package = VODocument::packageExtension();
    // A single package path goes to the controller as it is. A package among several paths is not
    // a file, so the filter below drops it.
    if (paths.size() == 1 && QFileInfo(paths.first()).suffix().compare(package, Qt::CaseInsensitive) == 0) {
        // The controller tells the user why a package (or a plain file named like one) cannot be
        // opened.
        m_documentController->openDocumentWithContentsOfURL(
            QUrl::fromLocalFile(QFileInfo(paths.first()).absoluteFilePath()), true, {});
        return;
    }
    // Extensions compared without regard to case: "IMG.JPG" is a JPEG too.
    QStringList lowered;
    for (const QString& extension : supportedImageExtenstions())
        lowered << extension.toLower();
    QStringList images;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Folders fail isFile and are dropped, and so are files whose suffix is not in the list.
        if (info.isFile() && lowered.contains(info.suffix().toLower()))
            images << info.absoluteFilePath();
        else
            JXLogVerbose("not an image file, ignored: {}", path);
    }
    if (images.isEmpty()) return;
    // The first document with no images takes them. Example: with two open documents, the first
    // holding images and the second empty, the second one receives the files; only when none is
    // empty is a new untitled document made.
    VODocument* target = nullptr;
    for (vorla::Document* document : m_documentController->documents()) {
        auto* candidate = qobject_cast<VODocument*>(document);
        if (candidate && !candidate->hasImages()) {
            target = candidate;
            break;
        }
    }
    // The new document may not be a VODocument, and then the cast gives null and the images are
    // only logged.
    if (!target) target = qobject_cast<VODocument*>(openUntitledDocument());
    if (!target) {
        JXLogWarning("no document can take the images; dropped: {}", images.join(QStringLiteral(", ")));
        return;
    }
    target->addImagesWithPaths(images);
}

// An empty answer means the path can be opened. The checks run in this order: existence, a folder
// that is not a package, read permission, a package, and last a supported image suffix compared
// without case.
QString VOApplicationController::reasonFileCannotBeOpened(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("There is no such file.");
    const bool package = info.suffix().compare(VODocument::packageExtension(), Qt::CaseInsensitive) == 0;
    if (info.isDir() && !package) return QStringLiteral("It is a folder.");
    if (!info.isReadable()) return QStringLiteral("You don't have permission to read it.");
    if (package) return {};
    for (const QString& extension : supportedImageExtenstions())
        if (info.suffix().compare(extension, Qt::CaseInsensitive) == 0) return {};
    return QStringLiteral("It is neither a photograph nor a Vorla document.");
}

// Reasons are stored with native separators for reportUnopenedFiles, which the start-up chain
// shows later; the openable paths go to openFiles together.
void VOApplicationController::openCommandLineFiles(const QStringList& paths) {
    QStringList openable;
    for (const QString& path : paths) {
        const QString reason = reasonFileCannotBeOpened(path);
        if (reason.isEmpty()) {
            openable << path;
        } else {
            JXLogWarning("cannot open {}: {}", path, reason);
            m_unopenedFiles << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        }
    }
    if (!openable.isEmpty()) openFiles(openable);
}

void VOApplicationController::reportUnopenedFiles(std::function<void()> then) {
    // std::exchange empties the list, so each failure is reported once. In commanded mode the list
    // is dropped without an alert and the continuation still runs.
    const QStringList unopened = std::exchange(m_unopenedFiles, {});
    if (unopened.isEmpty() || commanded()) {
        if (then) then();
        return;
    }
    JXAlertRequest alert;
    alert.style = JXAlertRequest::Warning;
    alert.messageText = unopened.size() == 1 ? QStringLiteral("A file could not be opened.")
                                             : QStringLiteral("%1 files could not be opened.").arg(unopened.size());
    alert.informativeText = unopened.join(QLatin1Char('\n'));
    // The continuation runs whichever button answers the alert.
    JXAlertPresenter::shared()->present(alert, [then](int) {
        if (then) then();
    });
}

// Only logs the address; nothing is opened.
void VOApplicationController::getUrl(const QUrl& url) {
    JXLogVerbose("event object: [{}] {}", QStringLiteral("QUrl"), url.toString());
}

// ---- Start-up window ---------------------------------------------------------------------------

void VOApplicationController::setStartupChoice(VOStartupWindow::Choice choice) {
    // The equality check ends the loop between the start-up window and the controller: the
    // window's choiceChanged calls back here, and the window is updated only when its choice
    // differs.
    if (choice == m_startupChoice) return;
    m_startupChoice = choice;
    if (m_startupWindow && m_startupWindow->choice() != choice) m_startupWindow->setChoice(choice);
    emit startupChoiceChanged();
}

// Created on first use with the controller's current choice; later calls return the same window.
VOStartupWindow* VOApplicationController::startupWindow() {
    if (!m_startupWindow) {
        m_startupWindow = new VOStartupWindow;
        m_startupWindow->setChoice(m_startupChoice);
        connect(m_startupWindow, &VOStartupWindow::choiceChanged, this,
                [this](VOStartupWindow::Choice choice) { setStartupChoice(choice); });
        connect(m_startupWindow, &VOStartupWindow::continuePressed, this,
                &VOApplicationController::startupWindowContinue);
    }
    return m_startupWindow;
}

// Acts only while no document is open. The default decides between the start-up window and an
// untitled document.
void VOApplicationController::showStartupWindowIfNeeded() {
    if (!m_documentController || !m_documentController->documents().isEmpty()) return;
    if (vorla::UserDefaults::standard().boolForKey(VODefaultsKeys::ShowsStartupWindow)) {
        VOStartupWindow* window = startupWindow();
        // Collected before the window is shown, and excluding it, so keepAbove raises only the
        // alerts that were already up.
        const QList<QPointer<QDialog>> alerts = shownModalDialogs(window);
        window->setWindowModality(Qt::ApplicationModal);
        bringToFront(window);
        // Centred after being shown, because showing can still change its size.
        centerOnScreen(window);
        keepAbove(alerts);
        return;
    }
    openUntitledDocument();
}

// The window closes before the action. ImportPhotos relies on the untitled document just opened
// being the current one.
void VOApplicationController::startupWindowContinue() {
    if (m_startupWindow) m_startupWindow->close();
    switch (m_startupChoice) {
    case VOStartupWindow::Choice::NewDocument:
        openUntitledDocument();
        break;
    case VOStartupWindow::Choice::MediaBrowser:
        openUntitledDocument();
        showMediaBrowser();
        break;
    case VOStartupWindow::Choice::ImportPhotos:
        openUntitledDocument();
        if (VODocument* document = currentDocument()) document->importPhotos();
        break;
    }
}

// A commanded launch, or one without a controller, offers nothing and goes straight to the
// continuation.
void VOApplicationController::offerAutosavedDocuments(std::function<void()> then) {
    const QList<QUrl> leftovers =
        commanded() || !m_documentController ? QList<QUrl>() : m_documentController->autosaveLeftovers();
    if (leftovers.isEmpty()) {
        if (then) then();
        return;
    }
    JXAlertRequest alert;
    alert.style = JXAlertRequest::Warning;
    const bool one = leftovers.size() == 1;
    alert.messageText =
        localized(one ? QStringLiteral("autosave_reopen_one_title") : QStringLiteral("autosave_reopen_title"));
    alert.informativeText = one ? localized(QStringLiteral("autosave_reopen_one_msg"))
                                : localized(QStringLiteral("autosave_reopen_msg")).arg(leftovers.size());
    alert.buttons = {localized(QStringLiteral("autosave_reopen_button")),
                     localized(QStringLiteral("autosave_discard_button"))};
    // The callback goes through a QPointer; a controller deleted before the answer comes ends the
    // callback without calling the continuation.
    const QPointer<VODocumentController> controller(m_documentController);
    JXAlertPresenter::shared()->present(alert, [controller, leftovers, then](int button) {
        if (!controller) return;
        for (const QUrl& copy : leftovers) {
            // Button 0 reopens every copy and any other answer removes every copy. Example: with
            // three copies, the second button deletes all three. Each failure is only logged.
            if (button == 0) {
                controller->reopenDocumentForURL(QUrl(), copy, true,
                                                 [copy](vorla::Document* document, bool, const QString& error) {
                                                     if (!document)
                                                         JXLogError("cannot reopen {}: {}", copy.toLocalFile(), error);
                                                 });
            } else {
                QString error;
                if (!controller->removeAutosaveLeftover(copy, &error))
                    JXLogError("cannot remove {}: {}", copy.toLocalFile(), error);
            }
        }
        if (then) then();
    });
}

// ---- Actions -----------------------------------------------------------------------------------

void VOApplicationController::performAction(const QString& action, const QVariant& argument) {
    // Unknown action names, and actions that validateAction refuses, do nothing.
    if (!validateAction(action)) return;
    if (action == kNewDocumentAction) newDocument();
    else if (action == kOpenDocumentAction) openDocument();
    else if (action == kImportPhotosAction) importPhotos();
    else if (action == kShowPreferencesAction) showPreferences();
    else if (action == kChooseExternalEditorAction) chooseExternalEditor();
    else if (action == kUnsetExternalEditorAction) unsetExternalEditor();
    else if (action == kGetUserGuideAction) getUserGuide();
    else if (action == kOpenExampleAction) openExample(argument.toString());
    else if (action == kToggleAlignmentPanelAction) toggleAlignmentPanel();
    else if (action == kShowMediaBrowserAction) showMediaBrowser();
    else if (action == kShowBatchWindowAction) showBatchWindow();
    else if (action == kShowAboutAction) showAbout();
    else if (action == kShowAcknowledgmentsAction) showAcknowledgments();
    else if (action == kQuitAction) terminate();
}

// The alignment toggle needs a current document in alignment mode whose matcher has at least one
// point; every other action is always allowed.
bool VOApplicationController::validateAction(const QString& action) const {
    JXLogVerbose("anItem: {}", action);
    if (action == kToggleAlignmentPanelAction) {
        const VODocument* document = currentDocument();
        return document && document->editingMode() == VOEditingModeAlignment && document->matcher() &&
               document->matcher()->pointCount() > 0;
    }
    return true;
}

void VOApplicationController::newDocument() {
    openUntitledDocument();
}

// Nothing happens when no factory is installed or the factory offers no panels.
void VOApplicationController::openDocument() {
    if (!m_documentController) return;
    const auto factory = VOWindowSideFactory::installed();
    const std::shared_ptr<VOPanelServices> panels = factory ? factory->panels() : nullptr;
    if (!panels) return;
    VOOpenPanelRequest request;
    // Package folders are chosen as documents; a plain folder is only browsed.
    request.allowedExtensions = {VODocument::packageExtension()};
    request.packageExtension = VODocument::packageExtension();
    request.allowsMultipleSelection = true;
    request.folderKey = VODefaultsKeys::LastDocumentFolder;
    const QPointer<VOApplicationController> self(this);
    panels->runOpenPanel(request, [self](const QStringList& paths) {
        if (!self) return;
        // Each path is passed on alone, so the single-package branch of openFiles applies to each
        // chosen package.
        for (const QString& path : paths)
            self->openFiles({path});
        // Asked for from the start-up window, the panel was a sheet of it: it goes once a document
        // has opened, as after its Continue. Cancelled (or nothing opened), the start-up window
        // waits for its choice again.
        if (self->m_startupWindow && self->m_startupWindow->isVisible() && self->m_documentController &&
            !self->m_documentController->documents().isEmpty())
            self->m_startupWindow->close();
    });
}

void VOApplicationController::importPhotos() {
    // Works only while no document is open. The import runs on the next turn of the event loop,
    // through the QPointer, after the untitled document has opened.
    if (!m_documentController || !m_documentController->documents().isEmpty()) return;
    if (!openUntitledDocument()) return;
    const QPointer<VOApplicationController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (VODocument* document = self->currentDocument()) document->importPhotos();
    });
}

void VOApplicationController::showMediaBrowser() {
    // Already visible, the browser is handed to jx_toggleWindow instead of being shown again.
    if (m_mediaBrowser && m_mediaBrowser->isVisible()) {
        jx_toggleWindow(m_mediaBrowser);
        return;
    }
    if (!m_mediaBrowser) {
        // The Pictures folder; the home folder on systems that have none.
        QString root = jx_pathToPicturesFolder();
        if (!QFileInfo(root).isDir()) root = QDir::homePath();
        m_mediaBrowser = new VOMediaBrowser(root, supportedImageExtenstions());
        const QPointer<VOApplicationController> self(this);
        // Chosen files go into the current document, or, when there is none, through openFiles,
        // which reuses an empty document or makes a new one.
        m_mediaBrowser->setAddFunction([self](const QStringList& paths) {
            if (!self) return;
            if (VODocument* document = self->currentDocument())
                document->addImagesWithPaths(paths);
            else
                self->openFiles(paths);
        });
    }
    // Each time it opens it belongs to the window it was asked from and opens over it, as the
    // preferences do; it is the program's all the same, and stays when that window closes.
    QWidget* owner = windowAskingNow();
    // The browser cannot own itself, so when it is the window being acted on it gets no owner.
    if (owner == m_mediaBrowser) owner = nullptr;
    vorla::ui::setOwnerWindow(m_mediaBrowser, owner);
    bringToFront(m_mediaBrowser);
    vorla::ui::centerOverWindow(m_mediaBrowser, owner);
}

void VOApplicationController::showPreferences() {
    const bool first = !m_preferenceWindow;
    if (first) {
        const QPointer<VOApplicationController> self(this);
        // Created once. The label function reads the current editor setting each time it is
        // called, and is answered empty once the controller is gone.
        m_preferenceWindow = new VOPreferencesWindow(vorla::UserDefaultsController::shared(), [self] {
            return self ? self->externalEditorOpenLabel() : QString();
        });
        connect(m_preferenceWindow, &VOPreferencesWindow::windowWillClose, this,
                &VOApplicationController::preferencesWillClose);
    }
    // Asked for over a modal window (the start-up window waiting for its choice), the preferences
    // are modal too: a window behind a modal one takes no input. Opened otherwise, a plain window.
    // Either way they belong to the window they were asked from and open over it; they are the
    // program's all the same, and stay when that window closes.
    QWidget* modal = QApplication::activeModalWidget();
    // Example: with the start-up window up as the active modal widget, the preferences open
    // application-modal and owned by that window; with no modal widget up, they open non-modal and
    // owned by dialogParent.
    const bool overModal = modal && modal != m_preferenceWindow;
    const bool opening = !m_preferenceWindow->isVisible();
    QWidget* owner = overModal ? modal->window() : dialogParent();
    if (owner == m_preferenceWindow) owner = nullptr;
    // Modality and owner are set only when the window is not yet visible; a call while it is
    // showing just brings it to the front.
    if (opening) {
        m_preferenceWindow->setWindowModality(overModal ? Qt::ApplicationModal : Qt::NonModal);
        vorla::ui::setOwnerWindow(m_preferenceWindow, owner);
    }
    bringToFront(m_preferenceWindow);
    if (opening) {
        // Fitted to its natural size only the first time, so a size the user changed later is
        // kept.
        if (first) m_preferenceWindow->adjustSize();
        vorla::ui::centerOverWindow(m_preferenceWindow, owner);
    }
}

void VOApplicationController::preferencesWillClose() {
    JXLogVerbose("windowWillClose, _preferenceWindow");
    // Each close of the preferences saves the shared defaults.
    vorla::UserDefaultsController::shared().save();
}

void VOApplicationController::chooseExternalEditor() {
    // Deleted when closed; the path is written only on accept, only when non-empty, and only while
    // the controller still exists.
    auto* chooser = new VOExternalEditorChooser(dialogParent());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::ApplicationModal);
    const QPointer<VOApplicationController> self(this);
    connect(chooser, &QDialog::accepted, this, [self, chooser] {
        if (self && !chooser->chosenPath().isEmpty()) self->setExternalEditorPath(chooser->chosenPath());
    });
    chooser->open();
}

void VOApplicationController::setExternalEditorPath(const QString& path) {
    vorla::UserDefaultsController::shared().setValue(VODefaultsKeys::ExternalEditorPath, path);
}

// Unsetting writes the default editor path; it does not remove the key.
void VOApplicationController::unsetExternalEditor() {
    setExternalEditorPath(VOApplicationServices::defaultExternalEditorPath());
}

QString VOApplicationController::externalEditorOpenLabel() const {
    const QVariant value = vorla::UserDefaultsController::shared().value(VODefaultsKeys::ExternalEditorPath);
    const QString path = value.toString();
    // No value or an empty path gives the generic label.
    if (!value.isValid() || path.isEmpty())
        return localized(QStringLiteral("export_external_editor_generic_label"));
    QString name;
    // A .desktop entry gives the name read by vo_desktopEntryName; when that name is empty, or for
    // any other path, the base name is used, so "/opt/tools/editor.bin" becomes "editor".
    if (path.endsWith(QLatin1String(".desktop"))) name = QString::fromStdString(vo_desktopEntryName(path.toStdString()));
    if (name.isEmpty()) name = QFileInfo(path).completeBaseName();
    return localized(QStringLiteral("export_external_editor_label")).arg(name);
}

void VOApplicationController::getUserGuide() {
    JXAlertRequest alert;
    alert.style = JXAlertRequest::Informational;
    alert.messageText = localized(QStringLiteral("userguide_alert_title"));
    alert.informativeText = localized(QStringLiteral("userguide_alert_msg"));
    alert.buttons = {localized(QStringLiteral("OK")), localized(QStringLiteral("Cancel"))};
    alert.window = dialogParent();
    const QPointer<VOApplicationController> self(this);
    JXAlertPresenter::shared()->present(alert, [self](int button) {
        // Only the first button opens the guide. m_openUrl replaces the desktop call when it is
        // set.
        if (!self || button != 0) return;
        const QUrl url(localized(QStringLiteral("userguide_url")));
        const bool opened = self->m_openUrl ? self->m_openUrl(url)
                                            : vo_openURIWithDefaultApplication(url.toEncoded().constData());
        if (opened) return;
        // No web browser is set up (or it would not start): the address is said instead.
        JXAlertRequest failure;
        failure.style = JXAlertRequest::Warning;
        failure.messageText = localized(QStringLiteral("userguide_no_browser_title"));
        failure.informativeText = localized(QStringLiteral("userguide_no_browser_msg")).arg(url.toString());
        failure.buttons = {localized(QStringLiteral("OK"))};
        failure.window = self->dialogParent();
        JXAlertPresenter::shared()->present(failure, {});
    });
}

QStringList VOApplicationController::exampleTitles() const {
    QStringList titles;
    const QDir folder(examplesFolder());
    // Only folders named with the package extension count, sorted by name, and completeBaseName
    // removes just the last suffix, so "A.B.ext" becomes "A.B".
    for (const QFileInfo& entry :
         folder.entryInfoList({QStringLiteral("*.") + VODocument::packageExtension()}, QDir::Dirs, QDir::Name))
        titles << entry.completeBaseName();
    return titles;
}

bool VOApplicationController::openExample(const QString& title) {
    // The title must be non-empty, contain no slash and be one of the listed titles, so only an
    // entry of the examples folder is opened.
    if (title.isEmpty() || title.contains(QLatin1Char('/')) || !exampleTitles().contains(title)) {
        JXLogWarning("no example named \"{}\"", title);
        return false;
    }
    // An untitled copy: a save goes where the user says, never into the installed example.
    if (!m_documentController) return false;
    const QString path = QDir(examplesFolder()).filePath(title + QLatin1Char('.') + VODocument::packageExtension());
    // True only when the controller makes the untitled copy.
    return m_documentController->openUntitledCopyOfURL(QUrl::fromLocalFile(path), true) != nullptr;
}

void VOApplicationController::toggleAlignmentPanel() {
    VODocument* document = currentDocument();
    // Does nothing without a current document or without its alignment HUD.
    VOAlignmentHUDServices* hud = document ? document->matchHUDController() : nullptr;
    // Whether it shows now, not whether it was ever made: a panel hidden once shows again.
    if (hud) hud->toggleWindow();
}

void VOApplicationController::showBatchWindow() {
    // The manager and its window are made together once; later calls show the same window.
    if (!m_batchWindowController) {
        m_batchManager = std::make_unique<VOBatchManager>();
        m_batchWindowController = std::make_unique<VOBatchWindowController>(m_batchManager.get());
    }
    m_batchWindowController->showWindow();
}

void VOApplicationController::showAbout() {
    JXAlertRequest alert;
    alert.style = JXAlertRequest::Informational;
    alert.messageText = bundleName() + QLatin1Char(' ') + bundleVersion();
    alert.informativeText = localized(QStringLiteral("about_msg"));
    alert.window = dialogParent();
    JXAlertPresenter::shared()->present(alert, nullptr);
}

void VOApplicationController::showAcknowledgments() {
    JXAlertRequest alert;
    alert.style = JXAlertRequest::Informational;
    alert.messageText = localized(QStringLiteral("acknowledgments_title"));
    alert.informativeText = localized(QStringLiteral("acknowledgments_msg"));
    alert.window = dialogParent();
    JXAlertPresenter::shared()->present(alert, nullptr);
}

void VOApplicationController::terminate() {
    // Before applicationWillFinishLaunching there is no terminator, and this does nothing.
    if (m_terminator) m_terminator->terminate();
}

void VOApplicationController::endApplication(int status) {
    // Falls back in order: the terminator, then the quit function, then QCoreApplication::exit.
    if (m_terminator)
        m_terminator->end(status);
    else if (m_quit)
        m_quit(status);
    else
        QCoreApplication::exit(status);
}

QWidget* VOApplicationController::dialogParent() const {
    // A panel in front (the alignment panel) holds no questions: they go on its document window.
    return vorla::ui::windowActedOn();
}

QWidget* VOApplicationController::windowAskingNow() const {
    // The window being acted on wins while it is visible; otherwise the current document's window
    // when visible; otherwise null.
    if (QWidget* acted = dialogParent(); acted && acted->isVisible()) return acted;
    // On the way from the start-up window to a new document (its Continue): the start-up window
    // has gone and the new document's window may not have the keys yet.
    const VODocument* document = currentDocument();
    QWidget* window = document ? VOAppWindowSideFactory::windowForDocument(document) : nullptr;
    return window && window->isVisible() ? window : nullptr;
}

// ---- Menus -------------------------------------------------------------------------------------

QString VOApplicationController::bundleName() {
    // Falls back to the built-in name when there is no bundle or the key is empty.
    const auto bundle = vorla::Bundle::mainBundle();
    const QString name = bundle ? bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString() : QString();
    return name.isEmpty() ? QStringLiteral("Vorla") : name;
}

QString VOApplicationController::bundleVersion() {
    // The version users see (About, --version, crash logs): the project's, not the build counter.
    const auto bundle = vorla::Bundle::mainBundle();
    // Without a bundle the version is empty, which also keeps the version check at launch from
    // writing LastVersion.
    if (!bundle) return {};
    const QString version = bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString();
    // The short version string is used when present; otherwise the build version.
    return version.isEmpty() ? bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString() : version;
}

void VOApplicationController::replaceBundleNameInMenu(QMenu* menu, const QString& bundleName) {
    if (!menu) return;
    for (QAction* action : menu->actions()) {
        QString title = action->text();
        // Each occurrence in an action's text is replaced, and only the actions directly in this
        // menu; submenus are not visited.
        if (title.contains(QLatin1String("Vorla"))) action->setText(title.replace(QLatin1String("Vorla"), bundleName));
    }
}

void VOApplicationController::setupMenus() {
    const QString name = bundleName();
    // Only main windows that exist now and have a menu bar are visited, and of each only the first
    // menu is renamed.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(window);
        if (!main || !main->menuBar()) continue;
        const QList<QAction*> menus = main->menuBar()->actions();
        if (!menus.isEmpty()) replaceBundleNameInMenu(menus.first()->menu(), name);
    }
}
