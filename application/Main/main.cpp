// The program's entry point: prints its arguments, sets up logging, makes the application and its
// delegate, and hands the files named on the command line (the desktop's %F) to the delegate.
// "-key value" pairs stay where the user defaults read them (their argument domain).
#include "VOAppWindowSideFactory.h"
#include "VOApplicationController.h"
#include "VOSmallViews.h"

#include "JXDebug.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Logs the moment the first document window appears (the start-up benchmark reads that line).
class FirstWindowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched)) {
            JXLogVerbose("first document window shown");
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The arguments that name existing files: not the program, not an option, not an option's value.
QStringList fileArguments(const QStringList& arguments) {
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // "-key value": the value belongs to the option ("-batch" stands alone).
            if (argument != QLatin1String("-batch") && !argument.startsWith(QLatin1String("--")) &&
                i + 1 < arguments.size())
                ++i;
            continue;
        }
        if (QFileInfo::exists(argument)) files << QFileInfo(argument).absoluteFilePath();
    }
    return files;
}

// Answered before the graphical application is made, so that it needs no display.
constexpr const char* kUsage =
    "Usage: vorla [options] [PHOTO... | DOCUMENT.vorladoc]\n"
    "Merges a bracket of photographs into one high-dynamic-range image and develops it.\n"
    "\n"
    "  PHOTO...            photographs of one bracket to open in a new document\n"
    "  DOCUMENT.vorladoc   a saved document to open\n"
    "  -batch              commanded mode: process the command a host's plug-in left\n"
    "  -KEY VALUE          sets the user default KEY for this run (-JXExtendedLogging YES)\n"
    "  -Log...             adds a log filter\n"
    "  -h, --help          prints this text and ends\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    for (int i = 0; i < argc; ++i)
        std::printf("%d: %s\n", i, argv[i]);
    std::fflush(stdout);
    // The defaults' argument domain ("-key value") before logging reads it ("-JXExtendedLogging").
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    vorla::UserDefaults::standard().setArguments(arguments);
    JXDebugSetup(argc, argv);

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.fenwarde.Vorla"));
    QApplication::setApplicationName(QStringLiteral("Vorla"));
    QApplication::setQuitOnLastWindowClosed(false);

    FirstWindowWatcher watcher;
    app.installEventFilter(&watcher);

    VOAppWindowSideFactory::install();
    VOLocalizeStringTransformer::registerByName();
    const std::shared_ptr<VOApplicationController> delegate = VOApplicationController::create();
    delegate->setQuitsAfterLastDocument(true);

    delegate->applicationWillFinishLaunching();
    const QStringList files = fileArguments(QCoreApplication::arguments());
    QTimer::singleShot(0, delegate.get(), [delegate, files] {
        if (!files.isEmpty()) delegate->openFiles(files);
        delegate->applicationDidFinishLaunching();
    });
    const int status = app.exec();
    // Work still on the shared worker queue (a package's photographs loading when the user quits)
    // reads tables that go with the process's statics: pending work is dropped and running work
    // ends before they do. Events are handled meanwhile, so work that waits on this thread ends too.
    vorla::OperationQueue* queue = vorla::OperationQueue::globalQueue();
    queue->cancelAllOperations();
    while (queue->operationCount() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    JXDebugFlush();
    return status;
}
