// The program's windows on the screens of real desktops: every window opens with its whole frame
// (title bar included) on the screen's free area, new document windows cascade, a saved document
// opens whole on the screen by every road, a document window on a small screen keeps every control
// whole and reachable in every mode, every alert shows its whole text, and an alert raised while
// launching stands above the start-up window.
//
// CTest runs these journeys on offscreen screens of 1600 x 1000, 1366 x 768, 1280 x 800,
// 1024 x 768 and 3840 x 2160 whose windows have frames (on the platform's default screen, narrower than any
// desktop's, they are skipped). The offscreen frames are thin borders without a title bar: the
// journeys set one of 28 pixels, as a desktop's is.
#include "tests/app_journeys/AppJourney.h"

#include "VOAppWindowSideFactory.h"
#include "VOApplicationDialogs.h"
#include "VOBatchWindowController.h"
#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VOImageView.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VOThumbView.h"

#include "JXAlertPresenter.h"
#include "platform/ui/WindowMetrics.h"
#include "tests/support/TestSupport.h"
#include "tests/support_widgets/WholeTitles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QToolButton>

#include <cmath>

namespace vo_journey {
namespace {

using vorla::ui::frameRect;

constexpr double kTitlebar = 28;

QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString describe(const QRect& r) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window's whole frame lies on the screen's free area; the message says where it is.
::testing::AssertionResult frameOnScreen(const QWidget* window) {
    const QRect frame = frameRect(window);
    if (available().contains(frame)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window->metaObject()->className() << " frame "
                                         << describe(frame).toStdString() << " outside "
                                         << describe(available()).toStdString();
}

// The document window's whole frame on the screen's free area, and its thumbnail strip whole
// inside the window.
::testing::AssertionResult wholeOnScreen(VODocumentWindow* window) {
    if (::testing::AssertionResult onScreen = frameOnScreen(window); !onScreen) return onScreen;
    const QList<VOThumbView*> strips =
        window->editorArea() ? window->editorArea()->findChildren<VOThumbView*>() : QList<VOThumbView*>();
    if (strips.isEmpty()) return ::testing::AssertionFailure() << "no thumbnail strip";
    for (const VOThumbView* strip : strips) {
        const QRect inWindow(strip->mapTo(window, QPoint(0, 0)), strip->size());
        if (strip->height() <= 0 || !window->rect().contains(inWindow))
            return ::testing::AssertionFailure() << "the strip " << describe(inWindow).toStdString()
                                                 << " in the window " << describe(window->rect()).toStdString();
    }
    return ::testing::AssertionSuccess();
}

// The thumbnail strip whole under the picture: its centre within 3 pixels of the picture's, and the
// whole strip (every thumbnail in it) inside the window, inside the picture's area and clear of the
// inspector. The message says where each is.
::testing::AssertionResult stripUnderPicture(VODocumentWindow* window, qsizetype thumbnails) {
    QWidget* area = window->editorArea();
    auto* strip = area ? area->findChild<VOThumbView*>() : nullptr;
    auto* view = area ? area->findChild<VOImageView*>() : nullptr;
    if (!strip || !view) return ::testing::AssertionFailure() << "no strip or picture";
    const auto inWindow = [&](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    const QRect stripRect = inWindow(strip);
    const QRect areaRect = inWindow(area);
    // The picture's frame is y up in the view: its centre across is the same either way.
    const double pictureCentre = view->mapTo(window, QPoint(0, 0)).x() + view->viewSpaceFrame().center().x();
    const double stripCentre = stripRect.x() + stripRect.width() / 2.0;
    QWidget* inspector = window->isInspectorVisible() ? window->inspectorView() : nullptr;
    const QRect inspectorRect = inspector ? inWindow(inspector) : QRect();
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (strip->thumbnails().size() != thumbnails || !strip->isVisible() || strip->height() <= 0)
        result = ::testing::AssertionFailure() << strip->thumbnails().size() << " thumbnails shown";
    else if (std::abs(stripCentre - pictureCentre) > 3)
        result = ::testing::AssertionFailure() << "the strip's centre at " << stripCentre << ", the picture's at "
                                               << pictureCentre;
    else if (!window->rect().contains(stripRect) || !areaRect.contains(stripRect))
        result = ::testing::AssertionFailure() << "the strip out of the window or the picture's area";
    else if (inspector && inspectorRect.intersects(stripRect))
        result = ::testing::AssertionFailure() << "the inspector " << describe(inspectorRect).toStdString()
                                               << " covers the strip";
    if (!result)
        result << "; strip " << describe(stripRect).toStdString() << ", picture's area "
               << describe(areaRect).toStdString() << ", window " << describe(window->rect()).toStdString();
    return result;
}

// The visible open dialog: path chosen (its name typed into the name field, which has the
// keyboard) and accepted. False when none came up.
bool answerOpenDialog(const QString& path) {
    auto* dialog = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
    if (!dialog || dialog->acceptMode() != QFileDialog::AcceptOpen) return false;
    dialog->setDirectory(QFileInfo(path).absolutePath());
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) return false;
    name->setText(QFileInfo(path).fileName());
    if (!waitFor([&] { return dialog->selectedFiles() == QStringList{path}; })) return false;
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

// What a label cannot show of its text (its lines as it lays them out against its contents
// rectangle); empty when the text shows whole.
QString cutText(const QLabel* label) {
    if (!label || label->text().isEmpty()) return {};
    const QRect room = label->contentsRect();
    const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags, label->text());
    if (needed.width() <= room.width() && needed.height() <= room.height()) return {};
    return QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
        .arg(label->text().left(60))
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

class ScreenFit : public AppJourney {
protected:
    void SetUp() override {
        // The document window's layout needs more than the offscreen platform's default screen of
        // 800 points across: these journeys run on the screens of desktops.
        if (available().width() < 1024) GTEST_SKIP() << "a screen narrower than a desktop's";
        AppJourney::SetUp();
        vorla::ui::setStandardTitlebarHeight(kTitlebar);
    }
    void TearDown() override {
        AppJourney::TearDown();
        vorla::ui::setStandardTitlebarHeight(0);
    }

    // A document of photographs saved as package, without the program.
    void savePackage(const QStringList& photographs, const QString& package) {
        VODocument saved(true);
        saved.addImagesWithPaths(photographs);
        ASSERT_TRUE(waitFor([&] { return saved.matcher()->imageCount() == photographs.size() && !saved.isImporting(); }));
        ASSERT_TRUE(saved.saveTo(QUrl::fromLocalFile(package)));
        saved.prepareForDeallocation();
    }

    // The document which answers, once it is open with its photographs read and its window shown
    // in the frame of a document with photographs (the inspector shown) and at rest; null when it
    // does not come.
    VODocument* opened(const std::function<bool(const VODocument*)>& which) {
        VODocument* found = nullptr;
        const bool shown = waitLong([&] {
            for (VODocument* open : openDocuments())
                if (which(open) && open->hasImages() && !open->isLoadingDocumentImages() && windowOf(open) &&
                    windowOf(open)->isVisible() && open->isInspectorVisible())
                    found = open;
            return found != nullptr;
        });
        return shown && atRest(windowOf(found)) ? found : nullptr;
    }

    // The photographs in, and the window grown to its default frame with the inspector shown and at
    // rest (the frame's animation and the inspector's slide ended).
    void importAndSettle(VODocument* document) {
        importBracket(document);
        ASSERT_TRUE(waitFor([&] { return document->isInspectorVisible(); }));
        ASSERT_TRUE(atRest(windowOf(document))) << "the window does not come to rest";
    }
};

TEST_F(ScreenFit, DocumentWindowsCascadeWithTheirTitleBarsOnTheScreen) {
    launch();
    VODocument* first = continueStartup();
    ASSERT_TRUE(first);
    VODocumentWindow* firstWindow = windowOf(first);
    EXPECT_TRUE(frameOnScreen(firstWindow)) << "the empty window";
    importAndSettle(first);
    EXPECT_TRUE(frameOnScreen(firstWindow)) << "after the import";
    EXPECT_GE(firstWindow->geometry().top(), available().top() + int(kTitlebar)) << "the title bar is on the screen";

    // Each new window steps down and right from the last one; an import keeps its place in the
    // cascade, and none covers another exactly.
    VODocument* second = newDocument();
    ASSERT_TRUE(second);
    VODocumentWindow* secondWindow = windowOf(second);
    EXPECT_TRUE(frameOnScreen(secondWindow));
    EXPECT_EQ(frameRect(secondWindow).topLeft(), frameRect(firstWindow).topLeft() + QPoint(22, 22));
    importAndSettle(second);
    EXPECT_TRUE(frameOnScreen(secondWindow));
    // Frames that fill the whole free area have no room to step (a small screen).
    const auto fills = [](const QWidget* w) { return frameRect(w).size() == available().size(); };
    if (!fills(firstWindow) || !fills(secondWindow)) {
        EXPECT_NE(frameRect(secondWindow).topLeft(), frameRect(firstWindow).topLeft());
    }

    QList<VODocumentWindow*> windows{firstWindow, secondWindow};
    for (int i = 0; i < 4; ++i) {
        VODocument* next = newDocument();
        ASSERT_TRUE(next);
        windows << windowOf(next);
    }
    for (qsizetype i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(frameOnScreen(windows[i]));
        if (i > 0 && !(fills(windows[i]) && fills(windows[i - 1]))) {
            EXPECT_NE(frameRect(windows[i]).topLeft(), frameRect(windows[i - 1]).topLeft());
        }
    }
}

TEST_F(ScreenFit, TheProgramsOtherWindowsOpenOnTheScreen) {
    launch();
    VOStartupWindow* startup = app().startupWindow();
    EXPECT_TRUE(frameOnScreen(startup)) << "the start-up window";
    VODocument* document = continueStartup();
    ASSERT_TRUE(document);

    app().performAction(VOApplicationServices::kShowBatchWindowAction);
    QWidget* batch = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QStringLiteral("VOBatchWindowController")) batch = w;
        return batch != nullptr;
    }));
    EXPECT_TRUE(frameOnScreen(batch)) << "the batch window";
    batch->close();

    app().performAction(VOApplicationServices::kShowPreferencesAction);
    QWidget* preferences = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<VOPreferencesWindow*>(w)) preferences = w;
        return preferences != nullptr;
    }));
    EXPECT_TRUE(frameOnScreen(preferences)) << "the preferences";
    preferences->close();

    app().performAction(VOApplicationServices::kShowAboutAction);
    auto* about = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    ASSERT_TRUE(atRest(about));
    EXPECT_TRUE(frameOnScreen(about)) << "the about box";
    about->reject();
}

// Every control of the document window whole and reachable, in every editing mode: the top bar's
// buttons with their whole titles, the thumbnail strip and editor inside the window, the
// inspector inside the window with its column as wide as its viewport (it scrolls only up and
// down) and every title of its controls whole.
TEST_F(ScreenFit, EveryControlOfEachModeIsWholeAndReachable) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_TRUE(document);
    importAndSettle(document);
    VODocumentWindow* window = windowOf(document);
    const QRect screen = available();
    SCOPED_TRACE("screen " + describe(screen).toStdString());
    EXPECT_TRUE(frameOnScreen(window));
    // The minimum size lets the window be made as small as the screen.
    EXPECT_LE(window->minimumWidth(), screen.width());
    EXPECT_LE(window->minimumHeight() + int(kTitlebar), screen.height());

    auto* inspector = dynamic_cast<VOInspectorViewController*>(document->inspectorViewController());
    ASSERT_TRUE(inspector);
    const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    const std::pair<VOEditingMode, const char*> modes[] = {{VOEditingModeImage, "prepare"},
                                                          {VOEditingModeAlignment, "align"},
                                                          {VOEditingModeCropFrame, "crop"},
                                                          {VOEditingModeGhosts, "ghosts"},
                                                          {VOEditingModeDevelop, "develop"}};
    for (const auto& [mode, name] : modes) {
        SCOPED_TRACE(name);
        document->setEditingMode(mode);
        // The mode's panes and the editor's tools laid out: the switch done and every slide or
        // fade it started ended.
        ASSERT_TRUE(waitFor([&] { return document->editingMode() == mode; }));
        ASSERT_TRUE(atRest(window));
        EXPECT_TRUE(frameOnScreen(window));

        QToolButton* exportButton = window->exportButton();
        EXPECT_GE(exportButton->width(), exportButton->sizeHint().width()) << "the Export button";
        EXPECT_GE(exportButton->width(), exportButton->fontMetrics().horizontalAdvance(exportButton->text()));
        const QStringList topBar = vorla::test::cutTitles(window->topEmbossBar(), window->topEmbossBar()->rect());
        EXPECT_TRUE(topBar.isEmpty()) << topBar.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(window->rect().contains(inWindow(window->topEmbossBar())));
        EXPECT_TRUE(window->rect().contains(inWindow(exportButton)));

        QWidget* editor = window->editorArea();
        ASSERT_TRUE(editor);
        EXPECT_TRUE(window->rect().contains(inWindow(editor))) << describe(inWindow(editor)).toStdString();
        for (VOThumbView* strip : editor->findChildren<VOThumbView*>()) {
            EXPECT_GT(strip->height(), 0);
            EXPECT_TRUE(window->rect().contains(inWindow(strip))) << "strip " << describe(inWindow(strip)).toStdString();
        }

        QWidget* panel = window->inspectorView();
        ASSERT_TRUE(panel && panel->isVisible());
        EXPECT_TRUE(window->rect().contains(inWindow(panel))) << "inspector " << describe(inWindow(panel)).toStdString();
        QScrollArea* scroll = inspector->scrollArea();
        EXPECT_TRUE(window->rect().contains(inWindow(scroll->viewport())));
        QWidget* content = scroll->widget();
        EXPECT_LE(content->width(), scroll->viewport()->width()) << "the inspector's column";
        const QStringList cut = vorla::test::cutTitles(content, content->rect());
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    }
}

// The thumbnail strip lies whole under the picture, as the user shows and hides the inspector
// (View > Show Inspector) and the photograph list (a double click on its divider), in each of the
// four ways, and when the window is made as small as it goes.
TEST_F(ScreenFit, TheThumbnailStripLiesWholeUnderThePicture) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_TRUE(document);
    importAndSettle(document);
    VODocumentWindow* window = windowOf(document);
    SCOPED_TRACE("screen " + describe(available()).toStdString());
    QSplitterHandle* divider = window->leftColumnSV()->handle(1);
    ASSERT_TRUE(divider);
    const auto showInspector = [&](bool shown) {
        if (document->isInspectorVisible() != shown) chooseMenuItem(window, QStringLiteral("showInspector:"));
        ASSERT_TRUE(waitFor([&] { return document->isInspectorVisible() == shown; }));
    };
    const auto showList = [&](bool shown) {
        if (window->isLeftColumnCollapsed() == shown) QTest::mouseDClick(divider, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return window->isLeftColumnCollapsed() != shown; }));
    };
    for (const bool inspector : {true, false})
        for (const bool list : {true, false}) {
            SCOPED_TRACE(std::string("inspector ") + (inspector ? "shown" : "hidden") + ", photograph list " +
                         (list ? "shown" : "hidden"));
            showInspector(inspector);
            showList(list);
            ASSERT_FALSE(HasFatalFailure());
            waitFor([&] { return bool(stripUnderPicture(window, 3)); });
            EXPECT_TRUE(stripUnderPicture(window, 3));
            screenshot(window, QStringLiteral("strip"));
        }

    // The window made as small as it goes, with both the inspector and the list shown.
    showInspector(true);
    showList(true);
    ASSERT_FALSE(HasFatalFailure());
    window->resize(window->minimumSize());
    waitFor([&] { return bool(stripUnderPicture(window, 3)); });
    EXPECT_TRUE(stripUnderPicture(window, 3)) << "the smallest window";
}

// A window manager that draws another frame once the window has shown (a taller title bar here;
// openbox adds a grip along the bottom edge once the window can be resized), without moving or
// resizing the window: the frame is fitted to the screen at once, and the minimum size follows
// it. A frame the user then sizes and places by hand is left as it is when the frame changes
// again and still fits.
TEST_F(ScreenFit, AFrameDrawnAfterTheWindowShowsIsFittedToTheScreen) {
    // Named apart from the other journeys' packages: the recent documents outlive a journey.
    const QString package = scratch.filePath(QStringLiteral("Framed.vorladoc"));
    savePackage(bracket.paths(), package);
    ASSERT_FALSE(HasFatalFailure());
    program->launch({package});
    VODocument* document = opened([&](const VODocument* open) { return open->fileURL() == QUrl::fromLocalFile(package); });
    ASSERT_TRUE(document);
    VODocumentWindow* window = windowOf(document);
    ASSERT_TRUE(waitFor([&] { return bool(wholeOnScreen(window)); }));

    vorla::ui::setTitlebarHeight(window, kTitlebar + 40);
    EXPECT_TRUE(waitFor([&] { return bool(wholeOnScreen(window)); }));
    EXPECT_TRUE(wholeOnScreen(window)) << "framed late";
    EXPECT_LE(window->minimumHeight() + vorla::ui::frameMargins(window).top() + vorla::ui::frameMargins(window).bottom(),
              available().height());

    // Made narrower and moved right by hand, then framed again with a lower title bar: the window
    // keeps the place across and the width the user gave it (its height follows the minimum, a
    // frame taller than these screens).
    const QRect byHand(window->geometry().left() + 30, window->geometry().top(), window->minimumWidth(),
                       window->geometry().height());
    window->setGeometry(byHand);
    ASSERT_TRUE(waitFor([&] { return window->geometry() == byHand; }));

    ASSERT_TRUE(frameOnScreen(window));
    vorla::ui::setTitlebarHeight(window, kTitlebar + 10);
    QCoreApplication::sendPostedEvents(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->geometry().left(), byHand.left()) << describe(window->geometry()).toStdString();
    EXPECT_EQ(window->width(), byHand.width());
    EXPECT_TRUE(frameOnScreen(window));
}

// A saved document opened again, by each road that opens one: its window takes the frame of a
// document with photographs (larger than the small screens hold), and the whole of it, title bar
// and borders included, lies on the screen's free area with the thumbnail strip whole.
TEST_F(ScreenFit, ASavedDocumentOpensWholeOnTheScreenByEveryRoad) {
    const QString package = scratch.filePath(QStringLiteral("Saved.vorladoc"));
    savePackage(bracket.paths(), package);
    ASSERT_FALSE(HasFatalFailure());

    const auto isSaved = [&](const VODocument* open) { return open->fileURL() == QUrl::fromLocalFile(package); };

    // Named on the command line.
    program->launch({package});
    VODocument* document = opened(isSaved);
    ASSERT_TRUE(document) << "the command line";
    EXPECT_TRUE(wholeOnScreen(windowOf(document))) << "the command line";
    // A new document keeps the program running while the saved one is closed and opened again.
    VODocument* holder = newDocument();
    ASSERT_TRUE(holder);
    EXPECT_TRUE(frameOnScreen(windowOf(holder))) << "a new document";

    struct Road {
        const char* name;
        std::function<void()> open;
        std::function<bool(const VODocument*)> which;
    };
    const std::vector<Road> roads = {
        {"handed over by the desktop", [&] { app().openFiles({package}); }, isSaved},
        {"File > Open",
         [&] {
             chooseMenuItem(windowOf(holder), QStringLiteral("openDocument:"));
             ASSERT_TRUE(answerOpenDialog(package));
         },
         isSaved},
        {"File > Open Recent",
         [&] {
             auto* recent = windowOf(holder)->findChild<QMenu*>(QStringLiteral("openRecent"));
             ASSERT_TRUE(recent);
             QAction* item = nullptr;
             for (QAction* action : recent->actions())
                 if (action->text() == QStringLiteral("Saved.vorladoc")) item = action;
             ASSERT_TRUE(item) << "listed";
             item->trigger();
         },
         isSaved},
        // An untitled copy of the first example.
        {"Help > Examples",
         [&] {
             auto* examples = windowOf(holder)->findChild<QMenu*>(QStringLiteral("examples"));
             ASSERT_TRUE(examples && !examples->actions().isEmpty()) << "the examples are installed";
             examples->actions().first()->trigger();
         },
         [&](const VODocument* open) { return open->fileURL().isEmpty() && open != holder; }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QPointer<VODocument> closing(document);
        chooseMenuItem(windowOf(document), QStringLiteral("performClose:"));
        ASSERT_TRUE(waitFor([&] { return !closing || closing->isClosed(); }));
        road.open();
        ASSERT_FALSE(HasFatalFailure());
        document = opened(road.which);
        ASSERT_TRUE(document);
        EXPECT_TRUE(wholeOnScreen(windowOf(document)));
    }

    // A window system that frames the window only once it has shown it, with a title bar taller
    // than the one the window was placed for: when the window next becomes active the frame it
    // reports is fitted to the screen again.
    VODocumentWindow* window = windowOf(document);
    vorla::ui::setTitlebarHeight(window, kTitlebar + 40);
    windowOf(holder)->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == windowOf(holder); }));
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    EXPECT_TRUE(waitFor([&] { return bool(wholeOnScreen(window)); }));
    EXPECT_TRUE(wholeOnScreen(window)) << "framed late";
}

// The alerts the program shows, with their texts as the strings table gives them (and long
// values where a name or a list goes in), presented by the standard presenter.
TEST_F(ScreenFit, EveryAlertOfTheProgramShowsItsWholeText) {
    using VODocumentStrings::localized;
    const QString name = QStringLiteral("Lighthouse_Evening_Bracket_Final_Edit_2024.vorladoc");
    const QString path = QDir::homePath() + QStringLiteral("/Pictures/Trips/Autumn 2024/") + name;
    const QString files = QStringLiteral("%1/IMG_4410.CR2, %1/IMG_4411.CR2, %1/IMG_4412.CR2").arg(QDir::homePath());
    struct Alert {
        QString message, informative;
        QStringList buttons;
    };
    const auto text = [&](const char* key) { return localized(QString::fromLatin1(key)); };
    const std::vector<Alert> alerts = {
        {text("alert_pluginexit_msg"), {}, {text("Save"), text("Don't Save"), text("Cancel")}},
        {text("document_open_failed_title").arg(name), text("document_open_failed_unknown"), {}},
        {text("document_images_unreadable_title"),
         text("document_images_unreadable_msg").arg(path + QStringLiteral(": the file is incomplete\n") + path +
                                                    QStringLiteral(": the file is damaged")),
         {}},
        {text("unreadable_images_title"), text("unreadable_images_msg").arg(QStringLiteral("Vorla"), files), {}},
        {text("bad_size_title"), text("bad_size_msg"), {}},
        {text("max_images_title"), text("max_images_msg").arg(QStringLiteral("Vorla")).arg(7),
         {text("OK"), text("Cancel")}},
        {text("align_failed_title"), text("align_failed_msg"), {text("OK")}},
        {text("export_warped_replace_title"), text("export_warped_replace_msg").arg(files),
         {text("Replace"), text("Cancel")}},
        {text("export_warped_failed_title"), text("export_warped_failed_msg").arg(files), {text("OK")}},
        {text("alert_file_exists_msg"), {}, {text("alert_overwrite"), text("alert_change_dest")}},
        {text("alert_file_is_dir_msg"), {}, {}},
        {text("document_save_failed_msg"), path, {}},
        {text("document_revert_failed_msg"), path, {}},
        {text("export_render_failed_msg"), path, {}},
        {text("export_delivery_failed_msg"), path, {}},
        {text("export_mail_failed_msg"),
         text("export_mail_failed_info").arg(text("export_helper_refused").arg(QStringLiteral("xdg-email"))), {}},
        {text("plugincheck_plugin_too_old_title"),
         text("plugincheck_plugin_too_old_msg") + QLatin1Char('\n') +
             text("plugincheck_command_file_reason").arg(path, QStringLiteral("the file could not be read")),
         {text("button_go_to_website"), text("OK")}},
        {text("plugincheck_app_too_old_title"), text("plugincheck_app_too_old_msg"), {text("OK")}},
        {text("autosave_reopen_title"), text("autosave_reopen_msg").arg(3),
         {text("autosave_reopen_button"), text("autosave_discard_button")}},
        {text("userguide_alert_title"), text("userguide_alert_msg"), {text("OK"), text("Cancel")}},
        {text("userguide_no_browser_title"), text("userguide_no_browser_msg").arg(text("userguide_url")), {}},
        {QStringLiteral("Vorla 1.0"), text("about_msg"), {}},
        {text("acknowledgments_title"), text("acknowledgments_msg"), {}},
        {QStringLiteral("Not Enough VRAM"), QStringLiteral("Vorla needs at least 64MB of video memory to run. Sorry."), {}},
    };
    launch();
    VODocument* document = continueStartup();
    ASSERT_TRUE(document);
    const QFont standard = QApplication::font();
    // The desktop's usual sizes of the interface font.
    for (const double points : {9.0, 11.0}) {
        QFont font = standard;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        for (const Alert& alert : alerts) {
            SCOPED_TRACE(alert.message.toStdString() + " at " + std::to_string(points) + " points");
            ASSERT_FALSE(alert.message.isEmpty());
            JXAlertRequest request;
            request.messageText = alert.message;
            request.informativeText = alert.informative;
            request.buttons = alert.buttons;
            request.window = windowOf(document);
            JXAlertPresenter::shared()->present(request, nullptr);
            auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
            ASSERT_TRUE(box);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            ASSERT_TRUE(atRest(box));
            EXPECT_TRUE(frameOnScreen(box));
            for (const char* label : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
                auto* shown = box->findChild<QLabel*>(QString::fromLatin1(label));
                if (!shown || shown->text().isEmpty()) continue;
                const QString cut = cutText(shown);
                EXPECT_TRUE(cut.isEmpty()) << label << ": " << cut.toStdString();
                EXPECT_TRUE(box->rect().contains(QRect(shown->mapTo(box, QPoint(0, 0)), shown->size()))) << label;
            }
            screenshot(box, QStringLiteral("alert-text"));
            const QPointer<QMessageBox> answered(box);
            box->reject();
            ASSERT_TRUE(waitFor([&] { return !answered || !answered->isVisible(); }));
        }
    }
    QApplication::setFont(standard);
}

// An alert raised while the program launches (a damaged document named on the command line)
// stands above the start-up window that comes after it, and its first click answers it.
TEST_F(ScreenFit, ALaunchAlertStandsAboveTheStartupWindowAndAnswersAtOnce) {
    // A package whose archive is cut in half.
    const QString package = scratch.filePath(QStringLiteral("Damaged.vorladoc"));
    savePackage(bracket.paths().mid(0, 2), package);
    ASSERT_FALSE(HasFatalFailure());
    QFile data(package + QStringLiteral("/data"));
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    ASSERT_TRUE(data.resize(data.size() / 2));
    data.close();

    program->launch({package});
    VOStartupWindow* startup = app().startupWindow();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) alert = box;
        return alert && startup->isVisible();
    }));
    // The alert takes the input once the start-up window has shown under it, and keeps it once
    // what the windows queued has been handled.
    waitFor([&] { return QApplication::activeModalWidget() == alert && QApplication::activeWindow() == alert; });
    EXPECT_TRUE(atRest(startup));
    EXPECT_TRUE(alert->text().contains(QStringLiteral("Damaged"))) << alert->text().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), alert) << "the alert is the active modal window";
    EXPECT_EQ(QApplication::activeWindow(), alert) << "the alert has the keyboard";
    EXPECT_TRUE(frameOnScreen(alert));

    // One click on OK answers it; the start-up window stays and takes the input again.
    QAbstractButton* ok = alert->buttons().value(0);
    ASSERT_TRUE(ok);
    QPointer<QMessageBox> gone(alert);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !gone || !gone->isVisible(); })) << "the click answered the alert";
    EXPECT_TRUE(startup->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), startup);
    EXPECT_TRUE(openDocuments().isEmpty());
}

} // namespace
} // namespace vo_journey
