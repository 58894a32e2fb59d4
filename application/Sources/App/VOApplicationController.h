#pragma once
// The application's delegate: the launch sequence (commanded-mode decision, video-memory check,
// version record, menus, crash log, autosaved copies, start-up window), files handed over at
// launch or later, and the application-level actions the windows send by name
// (VOApplicationServices::performAction / validateAction).
//
// One per process: create() answers the shared instance when there is one, else makes it,
// registers the defaults and installs it with VOApplicationServices::setSharedAppController.
// It owns the document controller, made first thing at will-finish-launching, so that it is the
// application's shared document controller. Windows come from the installed window-side factory;
// the delegate builds only its own small windows (start-up, preferences, editor chooser, media
// browser) and the batch window with its manager.
//
// Quitting goes one way (terminate(), the Quit action, the window system's quit request and the
// last document closing): every document is asked to close, then a running batch ends its job,
// then the application quits. A host application's document that has answered ends the program
// through endApplication() instead, without a further question. Whatever way the event loop ends,
// tearDown() then lets every document, window and the batch go while the application object and
// the threads they need still exist; the shared delegate itself may outlive it harmlessly.
//
// What tests replace: the process arguments, the command file's path, the video-memory and
// float-texture queries, the crash-log folder, the URL opener; delays and file times come from
// vorla::Clock::current().
//
// Threads: the main thread.
#include "VOApplicationDialogs.h"
#include "VOApplicationServices.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QDialog;
class QMenu;
class QWidget;
class VODocument;
class VOImage;
class VOBatchManager;
class VOBatchWindowController;
class VODocumentController;

namespace vorla {
class ApplicationTerminator;
class Clock;
class DelayedCall;
class Document;
} // namespace vorla

class VOApplicationController : public QObject, public VOApplicationServices {
    Q_OBJECT
    Q_PROPERTY(VOStartupWindow::Choice startupChoice READ startupChoice WRITE setStartupChoice NOTIFY
                   startupChoiceChanged)
    // Always true, for the interface's bindings.
    Q_PROPERTY(bool canUseGPU READ canUseGPU CONSTANT)
    Q_PROPERTY(bool isMediaBrowserAvailable READ isMediaBrowserAvailable CONSTANT)

public:
    // The shared delegate when one is installed, else a new one made shared: defaults registered,
    // value transformers registered (once per process), startupChoice NewDocument.
    static std::shared_ptr<VOApplicationController> create();
    // The installed delegate when it is one of ours; else null.
    static std::shared_ptr<VOApplicationController> shared();
    ~VOApplicationController() override;

    // The interface bindings' value transformers, registered by name once per process.
    static void registerValueTransformers();

    // ---- Launch environment (tests replace these) --------------------------------------------
    // The process arguments (default: the application's).
    QStringList arguments() const;
    void setArguments(const QStringList& arguments);
    // The user's Pictures folder followed by "/.Vorla/plugintool.vorlacmd".
    static QString defaultCommandFilePath();
    QString commandFilePath() const;
    void setCommandFilePath(const QString& path);
    // The video memory in MiB (default: JXGestalt) and whether float textures are there (default:
    // the main display's GPU capabilities).
    void setVideoMemoryQuery(std::function<quint64()> query) { m_videoMemory = std::move(query); }
    void setFloatTexturesQuery(std::function<bool()> query) { m_floatTextures = std::move(query); }
    // Where the crash log goes (default: JXDebugLogsDirectory()); empty: no crash log.
    void setCrashLogFolder(const QString& folder) { m_crashLogFolder = folder; m_crashLogFolderSet = true; }
    // Whether the application quits once its last document has closed and no window is left
    // (the program sets it; off by default).
    void setQuitsAfterLastDocument(bool quits) { m_quitsAfterLastDocument = quits; }
    // Opens web addresses (default: QDesktopServices).
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    // What quitting finally does (default QCoreApplication::exit(status)); tests record it.
    void setQuitFunction(std::function<void(int status)> quit);

    // Commanded when the arguments hold "-batch", or when the command file exists and was created
    // (else modified) less than 5 seconds from the clock's now, in either direction.
    static bool isCommandedLaunch(const QStringList& arguments, const QString& commandFilePath,
                                  const vorla::Clock& clock);

    // ---- Launch ----------------------------------------------------------------------------
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationShouldOpenUntitledFile() const { return false; }
    // Files handed over by the system or the command line (application:openFiles:).
    void openFiles(const QStringList& paths);
    // What openFiles takes as images: the image reader's types plus "pef" and "PEF".
    static QStringList supportedImageExtenstions();
    // Files named on the command line: those that can be opened go to openFiles; the others are
    // named, each with its reason, in one alert before the start-up step (see reasonFileCannotBeOpened).
    void openCommandLineFiles(const QStringList& paths);
    // Why openFiles cannot take the file at path (missing, a folder, unreadable, not a photograph
    // or document); empty when it can.
    static QString reasonFileCannotBeOpened(const QString& path);
    // The command-line files refused so far, each "path: reason", in the order given.
    QStringList unopenedCommandLineFiles() const { return m_unopenedFiles; }
    // An address handed over that is not a file (a web address, another scheme's URL): logs
    // "event object: [QUrl] <address>" at verbose level and does nothing else.
    void getUrl(const QUrl& url);
    // Nothing to do: the program's end is tearDown()'s, the document windows are its main
    // windows, and it has no debug menu.
    void applicationWillTerminate() {}
    void showMainApplicationWindow() {}
    void addDebugMenu() {}
    // Always true (bindings).
    bool canUseGPU() const { return true; }
    bool isMediaBrowserAvailable() const { return true; }

    VODocumentController* documentController() const { return m_documentController; }
    // The document controller's current document, when it is one of ours.
    VODocument* currentDocument() const;
    // The first open document whose photographs include image; null for a null image or none.
    VODocument* documentContainingImage(const VOImage* image) const;

    // ---- Start-up window -------------------------------------------------------------------
    VOStartupWindow::Choice startupChoice() const { return m_startupChoice; }
    void setStartupChoice(VOStartupWindow::Choice choice);
    // Made on first use.
    VOStartupWindow* startupWindow();
    // The step run 0.1 s after launch: nothing when documents are open; else the start-up window
    // (application-modal) when "VOShowsStartupWindow" is on, else one new document.
    void showStartupWindowIfNeeded();
    void startupWindowContinue();

    // The untitled copies a crash left in the autosave folder: offered in one dialog, "Reopen"
    // (as edited untitled documents) or "Discard" (removed). Nothing when there are none (and in
    // commanded mode). `then` runs once the question is answered, or at once without one.
    void offerAutosavedDocuments(std::function<void()> then = {});

    // ---- Actions ---------------------------------------------------------------------------
    void performAction(const QString& action, const QVariant& argument = {}) override;
    bool validateAction(const QString& action) const override;
    QStringList exampleTitles() const override;

    void newDocument();
    void openDocument();
    void importPhotos();
    void showMediaBrowser();
    VOMediaBrowser* mediaBrowser() const { return m_mediaBrowser; }
    void showPreferences();
    VOPreferencesWindow* preferenceWindow() const { return m_preferenceWindow; }
    void chooseExternalEditor();
    // Stores a chosen editor (a desktop file or an executable) as "externalEditorPath".
    void setExternalEditorPath(const QString& path);
    // Back to the default image viewer (none: empty).
    void unsetExternalEditor();
    // "Open in <Name>" for the chosen editor (its desktop entry's Name, else its file name without
    // extension), the generic label when none is set.
    QString externalEditorOpenLabel() const;
    void getUserGuide();
    // Opens the example package of that title from the main bundle's "Examples" folder.
    bool openExample(const QString& title);
    void toggleAlignmentPanel();
    void showBatchWindow();
    // The batch window's controller and its manager, once the window was shown.
    VOBatchWindowController* batchWindowController() const { return m_batchWindowController.get(); }
    VOBatchManager* batchManager() const { return m_batchManager.get(); }
    void showAbout();
    void showAcknowledgments();
    // Quits once every document agreed to close and a running batch job has ended.
    void terminate();
    // Ends the program with status without asking the documents again: they close as they stand
    // (a host application's document once it was sent back, or not to be sent).
    void endApplication(int status);
    // Lets go of everything the delegate holds, in order: the documents close as they stand and
    // go, then its windows, the batch window and its manager (a running job ends first), the quit
    // path and the document controller. For the end of the program, after its event loop, before
    // the application object goes; safe to call twice.
    void tearDown();

    // ---- Menus -----------------------------------------------------------------------------
    // Replaces "Vorla" by the bundle name in the titles of the menu's items.
    static void replaceBundleNameInMenu(QMenu* menu, const QString& bundleName);
    // The same for the first menu of every top-level window's menu bar.
    void setupMenus();
    static QString bundleName();
    static QString bundleVersion();

signals:
    void startupChoiceChanged();

private:
    VOApplicationController();
    void preferencesWillClose();
    // With setQuitsAfterLastDocument: quits once no document and no window is left.
    void quitIfNothingIsLeft();
    vorla::Document* openUntitledDocument();
    void installCrashLog();
    QWidget* dialogParent() const;
    // The window a window asked for now belongs to: the window acted on, else the current
    // document's window when it shows; null when neither.
    QWidget* windowAskingNow() const;

    VODocumentController* m_documentController = nullptr;
    std::unique_ptr<vorla::ApplicationTerminator> m_terminator;
    VOStartupWindow::Choice m_startupChoice = VOStartupWindow::Choice::NewDocument;
    QPointer<VOStartupWindow> m_startupWindow;
    QPointer<VOPreferencesWindow> m_preferenceWindow;
    QPointer<VOMediaBrowser> m_mediaBrowser;
    std::unique_ptr<VOBatchManager> m_batchManager;
    std::unique_ptr<VOBatchWindowController> m_batchWindowController;
    std::function<void(int)> m_quit;
    QStringList m_arguments;
    bool m_argumentsSet = false;
    QString m_commandFilePath;
    std::function<quint64()> m_videoMemory;
    std::function<bool()> m_floatTextures;
    QString m_crashLogFolder;
    bool m_crashLogFolderSet = false;
    bool m_quitsAfterLastDocument = false;
    std::function<bool(const QUrl&)> m_openUrl;
    std::shared_ptr<vorla::DelayedCall> m_commandCall;
    std::shared_ptr<vorla::DelayedCall> m_startupCall;
    // Command-line files that could not be opened, "path: reason", until the alert names them.
    QStringList m_unopenedFiles;
    void reportUnopenedFiles(std::function<void()> then);
};
