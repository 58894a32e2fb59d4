#pragma once
// The program as its entry point assembles it (VOProgram: the real window side, the close question,
// the quit path), driven as a user drives it: the start-up window's Continue, photographs handed
// over as the desktop hands them, menu items of the document window, alerts and save dialogs
// answered by their buttons. Quitting is recorded instead of ending the test process; everything
// else is the program's own.
//
// The suite runs in a home of its own (set before the application object, as the standard paths
// are read once). Journeys that must end the process (a crash at exit, the exit status) run the
// suite's own executable as a child process in a mode (AppJourneyChild.Run), which plays the
// program's main() with a script.
#include "VOApplicationController.h"
#include "VODocument.h"
#include "VODocumentController.h"
#include "VOProgram.h"
#include "VOTestBracket.h"

#include "platform/core/UserDefaults.h"
#include "platform/graphics/Geometry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ExposureFiles.h"
#include "tests/support_widgets/ModalDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class VODocumentWindow;
class VOImageView;
namespace vorla { class CIImage; }

namespace vo_journey {

// The suite's home: HOME, XDG data and config folders of its own, made before main().
QString suiteHome();

// Runs the event loop until done() or a generous 20 s (a guard against a hang only).
bool waitFor(const std::function<bool()>& done);
// The same for 120 s: merging and developing real photographs on a software renderer take a while
// (still a guard against a hang only).
bool waitLong(const std::function<bool()>& done);

// The image view's picture as it shows on screen.
QImage shownPicture(VOImageView* view);
// Waits for the view's next picture after a change (before: the image shown until then), with the
// full-resolution tiles once they are in and the view's full-resolution pass drawn, and answers it
// as the screen shows it.
QImage newPicture(VOImageView* view, const vorla::CIImage& before, const char* what);
// The first picture of the photographs just imported into document (empty: the image shown
// before them), once the window has taken its frame for them and shows the inspector, as the
// screen shows it.
QImage importedPicture(const VODocument* document, VOImageView* view, const vorla::CIImage& empty);
// Waits until the window is at rest: what was queued for it has been handled (the layout a slide's
// last step asks for, the placing of a window that has just shown) and no slide or fade of it runs.
// False when it does not come to rest (a guard against a hang only).
bool atRest(const QWidget* window);
// Gives the window the keys, as a click on its title bar does (a fatal failure when it does not
// take them).
void activate(QWidget* window);
// A frame as failure messages show it: "(x, y, w x h)".
std::string text(const vorla::Rect& r);
// The four photographs of a house in the shared test data; empty when they are not all there.
QStringList housePhotographs();
// Every file of a folder tree (a package) by its path inside it, with its bytes: two calls compare
// equal when nothing in the tree changed.
QMap<QString, QByteArray> packageFiles(const QString& folder);
// The folder tree from copied to to; false when a part could not be copied.
bool copyTree(const QString& from, const QString& to);
// The develop pane's chooser button of document's inspector titled title, clicked.
void chooseDevelopPane(VODocument* document, const char* title);

// With VORLA_JOURNEY_SCREENSHOTS naming a folder, the widget's picture is saved there as
// "<n>-<name>.png" (for notes that show what the user sees); otherwise nothing.
void screenshot(QWidget* widget, const QString& name);
// The visible message box that is the active modal widget, its button titled title clicked (its
// picture saved first, see screenshot()).
// False when no such box or button came up.
bool answerAlert(const QString& title, QString* message = nullptr);
// The visible save dialog: path chosen and accepted. False when none came up.
bool answerSaveDialog(const QString& path);
// The save panel's name field set to path and its Save button clicked, as a user does (a fatal
// failure when the panel has no such field or its button is not enabled).
void saveFromPanel(QFileDialog* panel, const QString& path);

// Photographs for the batch: jobs brackets of perJob flat photographs of one camera, each bracket
// taken ten minutes after the one before, in folder. Answers the paths in bracket order.
QStringList writeBatchPhotographs(const QString& folder, int jobs, int perJob);

class AppJourney : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VOApplicationController& app() const { return program->controller(); }
    VODocumentController& documents() const { return *app().documentController(); }
    QList<VODocument*> openDocuments() const;

    // Launches as main() does (no files), and waits for the start-up window.
    void launch();
    // Continue on the start-up window (its choice: a new document); answers the new document.
    VODocument* continueStartup();
    // File ▸ New: another untitled document.
    VODocument* newDocument();
    // Launches, continues the start-up window and imports the suite's bracket into the new document;
    // answers it once its window has its default frame with the inspector shown (null when it did not
    // come to that).
    VODocument* launchWithBracket();
    // The package opened as File ▸ Open does, its photographs read and its window shown; null when
    // it did not come to that.
    VODocument* reopen(const QString& package);
    // The photographs handed over as the desktop hands them, into the first document without
    // photographs; waits until they are in.
    void importBracket(VODocument* document);
    // The document's window.
    static VODocumentWindow* windowOf(const VODocument* document);
    // Triggers the window's menu item for action ("performClose:", "terminate:", ...), as the
    // menu does once its items are validated.
    static void chooseMenuItem(VODocumentWindow* window, const QString& action);

    std::unique_ptr<VOProgram> program;
    std::vector<int> quits;
    VOTestBracket bracket{3};
    QTemporaryDir scratch;
};

// Journeys on a desktop whose windows have a title bar: a window's frame is more than its content.
class TitledAppJourney : public AppJourney {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A user default set for the life of this object, removed again at its end.
class ScopedDefault {
public:
    ScopedDefault(const QString& key, bool value);
    ~ScopedDefault();
    ScopedDefault(const ScopedDefault&) = delete;
    ScopedDefault& operator=(const ScopedDefault&) = delete;

private:
    QString m_key;
};

// ---- Journeys run as a child process ---------------------------------------------------------------
//
// A mode names a script: prepare() runs before the program is assembled (what a host application
// does before it starts the program), run() inside the program's event loop once it is running. The
// child plays main() around them (VOProgram, launch, exec), says "journey: widgets left: ..." and
// "journey: program status N" at the end and ends as the program does. A script says what it saw
// with say() and gives up with JOURNEY_CHECK (the loop then ends with status 3).

struct ChildScript {
    std::function<bool(const QString& home)> prepare;
    std::function<bool(VOApplicationController& app, const QString& home)> run;
};
// Registers a mode's script (for a namespace-scope initialiser); answers true.
bool registerChildScript(const QByteArray& mode, ChildScript script);

// A line the child says, for the parent to read: "journey: <line>".
void say(const QString& line);

#define JOURNEY_CHECK(condition)                                                                          \
    do {                                                                                                  \
        if (!(condition)) {                                                                               \
            ::vo_journey::say(QStringLiteral("failed: " #condition));                                     \
            return false;                                                                                 \
        }                                                                                                 \
    } while (false)

// The parent's side: this executable started in a mode, in a home of its own.
class ChildJourney : public ::testing::Test {
protected:
    void start(const char* mode);
    // Waits for a line the child says, or its end.
    bool waitForLine(const QString& line);
    // Ended with status 0, having said so, with no widget left for the application object's end,
    // and without a crash log.
    void expectCleanEnd();

    QTemporaryDir home;
    std::unique_ptr<vorla::test::ChildProgram> child;
};

} // namespace vo_journey
