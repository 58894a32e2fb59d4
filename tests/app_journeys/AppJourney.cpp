/*
 * Drives the real program through its windows, dialogs and menus for journey tests, and runs
 * scripted journeys in a child copy of the same executable. A namespace-scope initialiser points
 * HOME and the XDG folders at a private home before main(), and the child is told to reuse that
 * home through an environment variable. The AppJourney fixture builds a VOProgram per test and
 * records each quit status. Its helpers wait for document counts, images and window visibility
 * rather than sleeping. The child registry maps a mode to a ChildScript; AppJourneyChild.Run plays
 * that script inside the event loop and prints "journey:" lines, which ChildJourney reads back
 * from the child's output.
 */
#include "tests/app_journeys/AppJourney.h"

#include "VOAppWindowSideFactory.h"
#include "VOApplicationDialogs.h"
#include "VODefaultsKeys.h"
#include "VODocumentWindow.h"
#include "VOImageView.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"

#include "platform/ui/WindowMetrics.h"
#include "tests/support/TestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <map>

#include <cmath>

namespace vo_journey {

namespace {

// A child process keeps the home its parent gave it.
struct Home {
    // The fallback folder is made even when an inherited path is used; it lives as long as the
    // static Home, so until the process ends.
    QTemporaryDir dir;
    QString path;
    Home() {
        path = QString::fromLocal8Bit(qgetenv("VORLA_JOURNEY_HOME"));
        if (path.isEmpty()) path = dir.path();
        // mkpath succeeds on folders that already exist, so a child that reuses its parent's home
        // finds them in place; results are not checked.
        for (const char* folder : {"data", "config", "Pictures", "Desktop"})
            QDir(path).mkpath(QString::fromLatin1(folder));
        qputenv("HOME", QFile::encodeName(path));
        qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(path).filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(path).filePath(QStringLiteral("config"))));
    }
};

Home& home() {
    // One Home per process, built on the first call, so the environment is changed only once.
    static Home h;
    return h;
}

// Before main(): the standard paths are read once.
const bool homeReady = (home(), true);

} // namespace

QString suiteHome() {
    // During another translation unit's static initialisation homeReady can still be its zero
    // value, false, and the answer is then empty; SetUp asserts against that.
    return homeReady ? home().path : QString();
}

bool waitFor(const std::function<bool()>& done) {
    // qWaitFor keeps handling events and returns done()'s value at the end, so a timeout answers
    // false rather than failing.
    return QTest::qWaitFor(done, 20000);
}

void screenshot(QWidget* widget, const QString& name) {
    const QString folder = QString::fromLocal8Bit(qgetenv("VORLA_JOURNEY_SCREENSHOTS"));
    if (folder.isEmpty() || !widget) return;
    QDir().mkpath(folder);
    // The counter is shared by every call in the process, so files sort in call order: the third
    // call with "alert" saves "003-alert.png".
    static int count = 0;
    widget->grab().save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(++count, 3, 10, QLatin1Char('0')).arg(name)));
}

bool answerAlert(const QString& title, QString* message) {
    auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    if (!box) return false;
    // The text is copied before any button is looked for, so the caller gets it even when the
    // answer is false.
    if (message) *message = box->text();
    screenshot(box, QStringLiteral("alert"));
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    return false;
}

bool answerSaveDialog(const QString& path) {
    auto* dialog = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
    // An open panel or any other dialog is left untouched and answers false.
    if (!dialog || dialog->acceptMode() != QFileDialog::AcceptSave) return false;
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

void saveFromPanel(QFileDialog* panel, const QString& path) {
    ASSERT_NE(panel, nullptr);
    // Found by object name; with no such child the ASSERT returns only from this helper, so
    // callers must check for a fatal failure themselves.
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    auto* buttons = panel->findChild<QDialogButtonBox*>();
    QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
    // The Save button is checked as enabled, so a name the panel rejects fails here instead of
    // clicking a dead button.
    ASSERT_TRUE(save && save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
}

QStringList writeBatchPhotographs(const QString& folder, int jobs, int perJob) {
    QDir().mkpath(folder);
    // A fixed start makes every run write the same dates.
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0, 0));
    QStringList paths;
    for (int j = 0; j < jobs; ++j)
        for (int i = 0; i < perJob; ++i) {
            const QString path = QDir(folder).filePath(QStringLiteral("j%1_%2.jpg").arg(j).arg(i));
            // The first argument doubles per photograph: i = 0 gives 1/250 s, i = 1 gives 1/125 s,
            // i = 2 gives 4/250 s.
            QVariantMap exif = vorla::test::exposureExif(std::exp2(i) / 250.0, 8.0, 100);
            exif.insert(QStringLiteral("DateTimeOriginal"),
                        start.addSecs(j * 600 + i).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
            const QVariantMap properties{{QStringLiteral("{TIFF}"), QVariantMap{{QStringLiteral("Model"), QStringLiteral("Cam")}}}};
            // Only photographs that were written are listed, so the list can be shorter than jobs
            // × perJob.
            if (vorla::test::writeExposureJpeg(path, vorla::test::flatPicture(96, 64, 60 + 60 * i), exif, properties))
                paths << path;
        }
    return paths;
}

void AppJourney::SetUp() {
    ASSERT_FALSE(suiteHome().isEmpty());
    // The program's own first-launch settings: the start-up window shows.
    vorla::UserDefaults::standard().removeObjectForKey(VODefaultsKeys::ShowsStartupWindow);
    program = std::make_unique<VOProgram>();
    // Quitting records its status instead of ending the test process; tests inspect quits.
    app().setQuitFunction([this](int status) { quits.push_back(status); });
}

void AppJourney::TearDown() {
    // A question still up is dismissed before its window goes.
    for (int i = 0; i < 4 && QApplication::activeModalWidget(); ++i) {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        QCoreApplication::processEvents();
    }
    // The program goes only after its questions are gone.
    program.reset();
}

QList<VODocument*> AppJourney::openDocuments() const {
    QList<VODocument*> list;
    // documents() dereferences the controller, so a missing one answers an empty list.
    if (!app().documentController()) return list;
    for (vorla::Document* document : documents().documents())
        if (auto* vo = qobject_cast<VODocument*>(document)) list << vo;
    return list;
}

void AppJourney::launch() {
    program->launch({});
    ASSERT_TRUE(waitFor([&] { return app().startupWindow()->isVisible(); }));
}

VODocument* AppJourney::continueStartup() {
    VOStartupWindow* startup = app().startupWindow();
    if (!startup->isVisible()) return nullptr;
    // Counts, not identities: the click must add exactly one document, e.g. 0 → 1, and the new one
    // is taken to be last.
    const qsizetype before = openDocuments().size();
    QTest::mouseClick(startup->continueButton(), Qt::LeftButton);
    if (!waitFor([&] { return openDocuments().size() == before + 1; })) return nullptr;
    VODocument* document = openDocuments().last();
    return waitFor([&] { return windowOf(document) && windowOf(document)->isVisible(); }) ? document : nullptr;
}

VODocument* AppJourney::newDocument() {
    const QList<VODocument*> before = openDocuments();
    // File ▸ New is sent through an existing document window's menu, so with no document there is
    // nothing to send it through.
    if (before.isEmpty()) return nullptr;
    chooseMenuItem(windowOf(before.first()), QStringLiteral("newDocument:"));
    if (!waitFor([&] { return openDocuments().size() == before.size() + 1; })) return nullptr;
    VODocument* document = openDocuments().last();
    return waitFor([&] { return windowOf(document) && windowOf(document)->isVisible(); }) ? document : nullptr;
}

VODocument* AppJourney::reopen(const QString& package) {
    app().openFiles({package});
    VODocument* found = nullptr;
    waitLong([&] {
        // A match needs the same file URL, images present and loading finished; when several
        // match, the last one wins.
        for (VODocument* open : openDocuments())
            if (open->fileURL() == QUrl::fromLocalFile(package) && open->matcher()->hasImages() &&
                !open->isLoadingDocumentImages())
                found = open;
        return found && windowOf(found) && windowOf(found)->isVisible();
    });
    return found;
}

void AppJourney::importBracket(VODocument* document) {
    ASSERT_FALSE(document->hasImages());
    app().openFiles(bracket.paths());
    // The fixture's bracket is built with three photographs, hence the count of 3.
    ASSERT_TRUE(waitFor([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }));
}

VODocumentWindow* AppJourney::windowOf(const VODocument* document) {
    return VOAppWindowSideFactory::windowForDocument(document);
}

void AppJourney::chooseMenuItem(VODocumentWindow* window, const QString& action) {
    ASSERT_NE(window, nullptr);
    QAction* item = window->actionNamed(action);
    ASSERT_NE(item, nullptr) << action.toStdString();
    // Validation runs before the enabled check, so the item's state reflects the window as it is
    // now.
    window->validateMenus();
    ASSERT_TRUE(item->isEnabled()) << action.toStdString();
    item->trigger();
}

// ---- Journeys run as a child process ---------------------------------------------------------------

namespace {

std::map<QByteArray, ChildScript>& childScripts() {
    // Built on first use, so registerChildScript can run from another file's namespace-scope
    // initialiser whatever the initialisation order.
    static std::map<QByteArray, ChildScript> scripts;
    return scripts;
}

} // namespace

bool registerChildScript(const QByteArray& mode, ChildScript script) {
    // A mode registered twice keeps its last script.
    childScripts()[mode] = std::move(script);
    return true;
}

void say(const QString& line) {
    // Flushed at once, because the parent polls the output while the child is still running.
    std::printf("journey: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// Plays main(): the program assembled and launched, the mode's script run inside its event loop
// (a failed script ends the loop with status 3), the loop's status said at the end. The process
// then ends as the program's does: the application object goes, then the statics.
TEST(AppJourneyChild, Run) {
    const QByteArray mode = qgetenv("VORLA_JOURNEY_CHILD");
    // In an ordinary run the variable is unset and the test is skipped.
    if (mode.isEmpty()) GTEST_SKIP() << "only run as a child process";
    const auto found = childScripts().find(mode);
    ASSERT_NE(found, childScripts().end()) << mode.constData();
    const ChildScript& script = found->second;
    const QString home = suiteHome();
    // prepare runs before VOProgram is constructed, so it can set up files and defaults the
    // program reads when it starts.
    if (script.prepare) {
        ASSERT_TRUE(script.prepare(home));
    }
    VOProgram program;
    program.launch({});
    // A zero-delay timer runs the script once exec() has started the loop; its context object
    // drops the call if the controller is gone first.
    QTimer::singleShot(0, &program.controller(), [&] {
        if (!script.run(program.controller(), home)) QCoreApplication::exit(3);
    });
    const int status = program.exec();
    // What is left for the application object's end and the exit handlers: no widget of the
    // program may outlive the application object.
    QStringList widgets;
    // Every widget still alive after exec(); expectCleanEnd wants this list empty, so the line
    // ends right after "widgets left: ".
    for (QWidget* widget : QApplication::allWidgets())
        widgets << QString::fromLatin1(widget->metaObject()->className());
    say(QStringLiteral("widgets left: %1").arg(widgets.join(QLatin1Char(' '))));
    say(QStringLiteral("program status %1").arg(status));
    EXPECT_EQ(status, 0);
}

void ChildJourney::start(const char* mode) {
    child = std::make_unique<vorla::test::ChildProgram>(QCoreApplication::applicationFilePath(), home.path());
    child->environment().insert(QStringLiteral("VORLA_JOURNEY_CHILD"), QString::fromLatin1(mode));
    child->environment().insert(QStringLiteral("VORLA_JOURNEY_HOME"), home.path());
    // The filter makes the child run only AppJourneyChild.Run.
    ASSERT_TRUE(child->start({QStringLiteral("--gtest_filter=AppJourneyChild.Run")}));
}

bool ChildJourney::waitForLine(const QString& line) {
    // True also when the child has ended without the line, so callers must still check the output.
    return QTest::qWaitFor(
        [&] { return child->output().contains(QStringLiteral("journey: ") + line) || !child->isRunning(); },
        120000);
}

void ChildJourney::expectCleanEnd() {
    EXPECT_TRUE(child->exitedWith(0)) << child->output().toStdString();
    EXPECT_TRUE(child->output().contains(QStringLiteral("journey: widgets left: \n")))
        << child->output().toStdString();
    EXPECT_TRUE(child->output().contains(QStringLiteral("journey: program status 0")))
        << child->output().toStdString();
    EXPECT_TRUE(child->crashLogs().isEmpty()) << child->crashLogText().toStdString();
}

bool waitLong(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 120000);
}

QImage shownPicture(VOImageView* view) {
    // Pending paints are handled first, so the grab shows the current picture.
    QApplication::processEvents();
    const QImage grab = view->grab().toImage();
    const double dpr = grab.devicePixelRatio();
    const QRectF up = view->viewSpaceFrame();
    // The frame's y counts from the bottom: view height 400, y 20, height 300 → bottom 320 → top
    // row 80, or 160 at a device pixel ratio of 2.
    const QRect frame(int(std::lround(up.x() * dpr)), int(std::lround((view->height() - up.bottom()) * dpr)),
                      int(std::lround(up.width() * dpr)), int(std::lround(up.height() * dpr)));
    // Clipped to the grab, so rounding past its edge cannot ask for pixels outside it.
    return grab.copy(frame.intersected(grab.rect()));
}

QImage newPicture(VOImageView* view, const vorla::CIImage& before, const char* what) {
    // The three waits run in order: a changed image, then its full-resolution tiles, then the
    // view's full-resolution pass.
    EXPECT_TRUE(waitLong([&] { return !view->image().isNull() && view->image() != before; }))
        << "no new picture: " << what;
    // A slow machine takes its time over the sharper tiles: a picture compared before they are
    // in is the coarser preview.
    EXPECT_TRUE(waitLong([&] { return VOImageView::isFocusedImage(view->image()); }))
        << "no full-resolution picture: " << what;
    // The view draws a preview of it first and its full-resolution pass a moment later.
    EXPECT_TRUE(waitLong([&] { return !view->isHiresPassPending(); })) << "no full-resolution pass: " << what;
    return shownPicture(view);
}

QImage importedPicture(const VODocument* document, VOImageView* view, const vorla::CIImage& empty) {
    EXPECT_TRUE(waitLong([&] {
        // Also waits for the inspector, which shows once the window has taken its frame for the
        // photographs.
        return !view->image().isNull() && view->image() != empty && document->isInspectorVisible();
    })) << "no picture of the imported photographs";
    return shownPicture(view);
}

void chooseDevelopPane(VODocument* document, const char* title) {
    auto* inspector = dynamic_cast<VOInspectorViewController*>(document->inspectorViewController());
    ASSERT_NE(inspector, nullptr);
    QPushButton* found = nullptr;
    // Buttons are matched by exact text; when several match, the last one found is clicked.
    for (QPushButton* button : inspector->outlets().viewV3DevelopChooser->findChildren<QPushButton*>())
        if (button->text() == QString::fromLatin1(title)) found = button;
    ASSERT_NE(found, nullptr) << title;
    QTest::mouseClick(found, Qt::LeftButton);
    QApplication::processEvents();
}

VODocument* AppJourney::launchWithBracket() {
    launch();
    VODocument* document = continueStartup();
    if (!document) return nullptr;
    importBracket(document);
    // An ASSERT inside importBracket returns only from it, so the failure is checked here.
    if (::testing::Test::HasFatalFailure()) return nullptr;
    return waitFor([&] { return document->isInspectorVisible(); }) ? document : nullptr;
}

ScopedDefault::ScopedDefault(const QString& key, bool value) : m_key(key) {
    vorla::UserDefaults::standard().setBool(value, key);
}

ScopedDefault::~ScopedDefault() {
    // The key is removed, not restored: a value set before this object is not put back.
    vorla::UserDefaults::standard().removeObjectForKey(m_key);
}

bool atRest(const QWidget* window) {
    return waitFor([&] {
        // Each poll handles what is queued before checking for a running animation.
        vorla::test::spinFor(0);
        return !vorla::test::animationRunning(window);
    });
}

void activate(QWidget* window) {
    window->raise();
    window->activateWindow();
    // The active window is set directly as well, then confirmed; a window that never becomes
    // active is a fatal failure.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
}

std::string text(const vorla::Rect& r) {
    // Origin 10, 20 with size 300 × 200 reads "(10, 20, 300 x 200)".
    return QStringLiteral("(%1, %2, %3 x %4)")
        .arg(r.origin.x)
        .arg(r.origin.y)
        .arg(r.size.width)
        .arg(r.size.height)
        .toStdString();
}

void TitledAppJourney::SetUp() {
    AppJourney::SetUp();
    // Titled journeys use a 28-pixel title bar; it is set after the program is built.
    vorla::ui::setStandardTitlebarHeight(28);
}

void TitledAppJourney::TearDown() {
    AppJourney::TearDown();
    // The base TearDown runs first, so the program is destroyed while the height is still 28.
    vorla::ui::setStandardTitlebarHeight(0);
}

QStringList housePhotographs() {
    const QDir house(vorla::test::sharedDataPath(QStringLiteral("house_mertens")));
    QStringList photographs;
    for (const char* name : {"A.jpg", "B.jpg", "C.jpg", "D.jpg"})
        if (house.exists(QString::fromLatin1(name))) photographs << house.filePath(QString::fromLatin1(name));
    // All four or none: a partial set answers an empty list.
    return photographs.size() == 4 ? photographs : QStringList();
}

QMap<QString, QByteArray> packageFiles(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Hidden and system files and subfolders count too, so any change anywhere in the package
    // shows up.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Keys are relative to the folder and QMap keeps them sorted, so two trees compare key by
        // key; an unreadable file still appears, with a marker instead of its bytes.
        files.insert(QDir(folder).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    // Hidden entries are copied; "." and ".." are skipped so the recursion cannot loop.
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        // Folders recurse and files are copied one by one; the first failure stops the copy and
        // leaves what was already copied in place.
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) return false;
    }
    return true;
}

} // namespace vo_journey
