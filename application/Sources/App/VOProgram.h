#pragma once
// The program as its entry point assembles it, in one place, so that the program and the suites
// that drive it whole (app_journeys) run the same assembly.
//
// prepareProcess() runs before the application object: it prints the arguments, gives the user
// defaults their argument domain ("-key value") and sets up logging. A VOProgram is then made on
// the running QApplication: the application's names, the window side (VOAppWindowSideFactory),
// the value transformers, the shared delegate (VOApplicationController, quitting after the last
// document), the keys of the application's commands in every window (VOApplicationKeys), the
// question asked before an edited document closes, and the end of a host application's export
// (VODocument's termination goes through the delegate's quit path).
// launch() runs will-finish-launching at once and, on the first turn of the event loop, opens the
// files named on the command line and runs did-finish-launching.
//
// exec() runs the event loop and then tearDown(): every document, window and batch of the
// delegate goes, and the work on the shared worker queue ends, while the application object and
// the threads they need still exist (never in the exit handlers). The destructor tears down too.
//
// Threads: the main thread.

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QObject;
class VOApplicationController;
class VOApplicationKeys;
class VOWindowSideFactory;

class VOProgram {
public:
    // Before the QApplication: arguments printed as "%d: %s", the defaults' argument domain,
    // logging.
    static void prepareProcess(int argc, char** argv);
    // The arguments that name files, as absolute paths, also those that do not exist (they are
    // reported): not the program, not an option, not an option's value (the desktop's %F); a
    // "file:" URL counts as its path.
    static QStringList fileArguments(const QStringList& arguments);
    // The arguments that are URLs of something other than a file ("https://...", "vorla:..."),
    // neither an existing file nor an option or its value.
    static QList<QUrl> urlArguments(const QStringList& arguments);

    // Assembles the program on the running application (see above).
    VOProgram();
    ~VOProgram();
    VOProgram(const VOProgram&) = delete;
    VOProgram& operator=(const VOProgram&) = delete;

    VOApplicationController& controller() const { return *m_controller; }

    // Will-finish-launching now; the URLs (to the delegate's getUrl, which only logs them), the
    // files and did-finish-launching on the loop's first turn.
    void launch(const QStringList& files, const QList<QUrl>& urls = {});
    // Runs the event loop, then tears down; answers the loop's status.
    int exec();
    // Ends the delegate's documents, windows and batch, and the shared queue's work; then lets go
    // of the delegate and of what was installed. Safe to call twice.
    void tearDown();

private:
    std::shared_ptr<VOApplicationController> m_controller;
    std::shared_ptr<VOWindowSideFactory> m_previousWindowSide;
    std::unique_ptr<QObject> m_firstWindowWatcher;
    std::unique_ptr<VOApplicationKeys> m_applicationKeys;
    bool m_tornDown = false;
};
