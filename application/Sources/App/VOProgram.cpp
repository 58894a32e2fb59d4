#include "VOProgram.h"

#include "VOAppWindowSideFactory.h"
#include "VOApplicationController.h"
#include "VOApplicationKeys.h"
#include "VODocument.h"
#include "VOHistogramView.h"
#include "VOSmallViews.h"

#include "JXDebug.h"
#include "platform/core/Document.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/DocumentCloseQuestion.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Logs the moment the first document window appears (the start-up benchmark reads that line).
class FirstWindowWatcher : public QObject {
public:
    FirstWindowWatcher() {
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~FirstWindowWatcher() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched)) {
            JXLogVerbose("first document window shown");
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void VOProgram::prepareProcess(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        std::printf("%d: %s\n", i, argv[i]);
    std::fflush(stdout);
    // The defaults' argument domain ("-key value") before logging reads it ("-JXExtendedLogging").
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    vorla::UserDefaults::standard().setArguments(arguments);
    JXDebugSetup(argc, argv);
}

namespace {

// The arguments that are neither the program, nor an option, nor an option's value.
QStringList operandArguments(const QStringList& arguments) {
    QStringList operands;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // "-key value": the value belongs to the option ("-batch" stands alone).
            if (argument != QLatin1String("-batch") && !argument.startsWith(QLatin1String("--")) &&
                i + 1 < arguments.size())
                ++i;
            continue;
        }
        operands << argument;
    }
    return operands;
}

// An operand that is no existing file read as a URL with a scheme (of two letters or more, so
// that nothing like a drive letter counts); an invalid URL otherwise.
QUrl operandUrl(const QString& operand) {
    if (QFileInfo::exists(operand)) return {};
    const QUrl url(operand, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 ? url : QUrl();
}

} // namespace

QStringList VOProgram::fileArguments(const QStringList& arguments) {
    QStringList files;
    for (const QString& operand : operandArguments(arguments)) {
        const QUrl url = operandUrl(operand);
        // Another scheme's address is not a file (see urlArguments).
        if (url.isValid() && !url.isLocalFile()) continue;
        // Kept also when missing: the program says which files it could not open.
        files << QFileInfo(url.isLocalFile() ? url.toLocalFile() : operand).absoluteFilePath();
    }
    return files;
}

QList<QUrl> VOProgram::urlArguments(const QStringList& arguments) {
    QList<QUrl> urls;
    for (const QString& operand : operandArguments(arguments))
        if (const QUrl url = operandUrl(operand); url.isValid() && !url.isLocalFile()) urls << url;
    return urls;
}

VOProgram::VOProgram() {
    QGuiApplication::setDesktopFileName(QStringLiteral("com.fenwarde.Vorla"));
    QApplication::setApplicationName(QStringLiteral("Vorla"));
    QApplication::setQuitOnLastWindowClosed(false);
    m_firstWindowWatcher = std::make_unique<FirstWindowWatcher>();

    m_previousWindowSide = VOWindowSideFactory::installed();
    VOAppWindowSideFactory::install();
    VOApplicationController::registerValueTransformers();
    m_controller = VOApplicationController::create();
    m_controller->setQuitsAfterLastDocument(true);
    // New, Open, Preferences and Quit from every window, not only from a document's menus.
    m_applicationKeys = std::make_unique<VOApplicationKeys>();
    // An edited document asks "Save", "Don't Save" or "Cancel" before it closes.
    // Save of an untitled document asks where with the program's save panel (the folder last used
    // for documents, or Pictures).
    vorla::installDocumentCloseQuestion(std::make_unique<vorla::MessageBoxClosePresenter>(
        [](vorla::Document& document, QWidget*, std::function<void(const QUrl&)> done) {
            auto* target = qobject_cast<VODocument*>(&document);
            if (!target) return done(QUrl());
            target->runDocumentSavePanel([done](const QString& path) {
                done(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
            });
        }));
    // A host application's document ends the program through the delegate's quit path, so the
    // documents close while the event loop runs.
    const std::weak_ptr<VOApplicationController> weak = m_controller;
    VODocument::setTerminationHandler([weak](int status) {
        if (const auto controller = weak.lock())
            controller->endApplication(status);
        else
            QCoreApplication::exit(status);
    });
}

VOProgram::~VOProgram() {
    tearDown();
}

void VOProgram::launch(const QStringList& files, const QList<QUrl>& urls) {
    // Private temporary folders of earlier runs that ended without clearing them (a crash, or a
    // mail attachment kept for the mail client): gone once nothing has touched them for two days.
    const int stale = vorla::files::removeStalePrivateTemporaryDirectories(qint64(2) * 24 * 3600);
    if (stale > 0) JXLogVerbose("removed {} temporary folders of earlier runs", stale);
    // Saves and exports note where they write while they run; what those of an earlier run that
    // was killed left beside their files goes (those of another instance still writing stay).
    const QString dataFolder = vorla::files::standardFolder(vorla::files::StandardFolder::ApplicationSupport);
    if (!dataFolder.isEmpty())
        vorla::files::setWriteRecordFolder(dataFolder + QLatin1Char('/') +
                                           QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
                                           QStringLiteral("/Writes"));
    const int leftovers = vorla::files::removeLeftoversOfEndedWrites();
    if (leftovers > 0) JXLogVerbose("removed {} files left by writes of earlier runs", leftovers);
    // Saved versions kept for Revert to Saved whose document is gone or was written since.
    const int versions = vorla::Document::removeUnneededSavedVersions();
    if (versions > 0) JXLogVerbose("removed {} saved versions no document needs", versions);
    m_controller->applicationWillFinishLaunching();
    const QPointer<VOApplicationController> controller(m_controller.get());
    QTimer::singleShot(0, m_controller.get(), [controller, files, urls] {
        if (!controller) return;
        for (const QUrl& url : urls) controller->getUrl(url);
        if (!files.isEmpty()) controller->openCommandLineFiles(files);
        controller->applicationDidFinishLaunching();
    });
}

int VOProgram::exec() {
    const int status = QCoreApplication::exec();
    tearDown();
    return status;
}

void VOProgram::tearDown() {
    if (m_tornDown) return;
    m_tornDown = true;
    VODocument::setTerminationHandler(nullptr);
    m_controller->tearDown();
    // Work still on the shared worker queue (a package's photographs loading when the user quits)
    // and the histogram workers of the closed documents' views (a pass still counting pixels)
    // use the renderer's graphics and tables that go with the process's statics: pending work is
    // dropped and running work ends before they do. Events are handled meanwhile, so work that
    // waits on this thread ends too.
    // A worker that has not ended within a minute is left (logged) rather than keeping the
    // process alive for ever.
    vorla::OperationQueue* queue = vorla::OperationQueue::globalQueue();
    queue->cancelAllOperations();
    QDeadlineTimer deadline(std::chrono::minutes(1));
    while (queue->operationCount() > 0 || VOHistogramView::runningWorkerCount() > 0) {
        if (deadline.hasExpired()) {
            JXLogError("ending with {} queued operations and {} histogram workers still running",
                       queue->operationCount(), VOHistogramView::runningWorkerCount());
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Deletions deferred by what ran meanwhile: no event loop will run them any more.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vorla::Document::setCloseQuestion({});
    // The private temporary folder goes when nothing is left in it (a mail attachment that a mail
    // program still has to read keeps it).
    vorla::files::removePrivateTemporaryDirectoryIfEmpty();
    if (VOApplicationServices::sharedAppController() == m_controller)
        VOApplicationServices::setSharedAppController(nullptr);
    m_controller.reset();
    VOWindowSideFactory::install(m_previousWindowSide);
    m_previousWindowSide.reset();
    m_firstWindowWatcher.reset();
    m_applicationKeys.reset();
    JXDebugFlush();
}
