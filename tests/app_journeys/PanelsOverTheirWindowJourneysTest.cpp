// Panels, sheets and their questions belong to the window they act on and open over it: the Save
// As panel of a document is a transient of the document's window, the question before replacing a
// package is one of the panel that asks it, the preferences and the media browser belong to the
// window they were asked from (a plain window over a document window; the preferences a modal one
// over the start-up window), and the open panel asked for from the start-up window is a sheet of
// it. Each opens over its window, wherever that window stands on the screen (not at the screen's
// corner, nor at its middle).
#include "tests/app_journeys/AppJourney.h"

#include "VOApplicationDialogs.h"
#include "VODefaultsKeys.h"
#include "VODocumentWindow.h"

#include "platform/ui/WindowMetrics.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace vo_journey {
namespace {

std::string describe(const QRect& r) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The top-level widget whose platform window is handle; null when none.
QWidget* widgetOf(const QWindow* handle) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (handle && top->windowHandle() == handle) return top;
    return nullptr;
}

class PanelsOverTheirWindow : public TitledAppJourney {
protected:
    // The window in the lower right part of the free area of the screen, away from its corner and
    // its middle, smaller than the screen.
    static void moveAside(QWidget* window) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size(std::max(window->minimumWidth(), area.width() * 3 / 5),
                         std::max(window->minimumHeight(), area.height() * 3 / 5));
        vorla::ui::setFrameRect(window, QRect(area.bottomRight() - QPoint(size.width(), size.height()), size));
        ASSERT_TRUE(waitFor([&] { return window->isVisible() && window->geometry().right() > area.center().x() + 80; }))
            << "the window at " << describe(window->frameGeometry());
    }

    // dialog is a transient of owner.
    static void expectOwnedBy(QWidget* dialog, QWidget* owner) {
        ASSERT_TRUE(dialog && owner);
        ASSERT_TRUE(dialog->windowHandle());
        const QWindow* parent = dialog->windowHandle()->transientParent();
        EXPECT_EQ(parent, owner->windowHandle())
            << "its transient parent: " << (widgetOf(parent) ? widgetOf(parent)->metaObject()->className() : "none");
    }

    // dialog is a transient of owner and stands over it: its frame inside owner's frame and its
    // middle near owner's middle; never at the screen's corner.
    static void expectOver(QWidget* dialog, QWidget* owner, const char* what) {
        SCOPED_TRACE(what);
        expectOwnedBy(dialog, owner);
        if (::testing::Test::HasFatalFailure()) return;
        const QRect frame = vorla::ui::frameRect(dialog);
        const QRect ownerFrame = vorla::ui::frameRect(owner);
        SCOPED_TRACE("at " + describe(frame) + " over " + describe(ownerFrame));
        EXPECT_NE(frame.topLeft(), QPoint(0, 0));
        EXPECT_TRUE(ownerFrame.contains(frame)) << "inside its window";
        EXPECT_LE(std::abs(frame.center().x() - ownerFrame.center().x()), ownerFrame.width() / 8)
            << "about the middle of its window";
        EXPECT_LE(std::abs(frame.center().y() - ownerFrame.center().y()), ownerFrame.height() / 4)
            << "about the middle of its window";
    }
};

// Both roads to the save panel of an untitled document: File ▸ Save As, and Save in the question
// Close asks (the panel comes as that question goes).
TEST_F(PanelsOverTheirWindow, TheSavePanelAndItsReplaceQuestionOpenOverTheDocumentWindow) {
    const QString folder = QDir::cleanPath(scratch.path());
    vorla::UserDefaults::standard().setObject(folder, VODefaultsKeys::LastDocumentFolder);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/old.vorladoc")));

    VODocument* document = launchWithBracket();
    ASSERT_NE(document, nullptr) << "the window's default frame";
    VODocumentWindow* window = windowOf(document);
    moveAside(window);
    ASSERT_FALSE(HasFatalFailure());

    struct Road {
        const char* what;
        std::function<void()> openPanel;
    };
    const Road roads[] = {
        {"File > Save As", [&] { chooseMenuItem(window, QStringLiteral("saveDocumentAs:")); }},
        // Under a window manager no window of the program is active for a moment once the question
        // has gone (the focus comes back to the document window later): the panel made then
        // belongs to the document window all the same.
        {"Close, then Save in its question",
         [&] {
             chooseMenuItem(window, QStringLiteral("performClose:"));
             auto* question = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
             ASSERT_NE(question, nullptr) << "Close asks about the untitled document";
             QAbstractButton* save = nullptr;
             for (QAbstractButton* button : question->buttons())
                 if (button->text() == QLatin1String("Save")) save = button;
             ASSERT_NE(save, nullptr);
             QApplication::setActiveWindow(nullptr);
             QTest::mouseClick(save, Qt::LeftButton);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        activate(window);
        ASSERT_FALSE(HasFatalFailure());
        road.openPanel();
        ASSERT_FALSE(HasFatalFailure());
        QPointer<QFileDialog> panel;
        ASSERT_TRUE(waitFor([&] {
            panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return panel && panel->isVisible();
        })) << "the save panel";
        expectOver(panel, window, "the save panel");
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal) << "a sheet of its window";

        // The name of an existing package: the panel asks before replacing it, over itself.
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        activate(panel);
        ASSERT_FALSE(HasFatalFailure());
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QStringLiteral("old"));
        QTest::keyClick(name, Qt::Key_Return);
        QMessageBox* question = nullptr;
        ASSERT_TRUE(waitFor([&] {
            question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return question && question->isVisible();
        })) << "the replace question";
        QApplication::processEvents();
        expectOver(question, panel, "the replace question");
        EXPECT_TRUE(vorla::ui::frameRect(window).contains(vorla::ui::frameRect(question)))
            << "over the document window";
        ASSERT_TRUE(answerAlert(QStringLiteral("Cancel")));
        ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == panel; }));
        panel->reject();
        ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(window->isVisible()) << "Cancel in the panel keeps the document open";
    }
}

TEST_F(PanelsOverTheirWindow, ThePreferencesBelongToTheWindowTheyAreAskedFrom) {
    launch();
    VOStartupWindow* startup = app().startupWindow();
    activate(startup);
    ASSERT_FALSE(HasFatalFailure());

    // From the start-up window: modal, above it.
    app().performAction(VOApplicationServices::kShowPreferencesAction);
    VOPreferencesWindow* preferences = app().preferenceWindow();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(waitFor([&] { return preferences->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), preferences);
    ASSERT_TRUE(preferences->windowHandle());
    EXPECT_EQ(preferences->windowHandle()->transientParent(), startup->windowHandle());
    preferences->close();
    ASSERT_TRUE(waitFor([&] { return !preferences->isVisible(); }));

    // From a document window standing aside: a plain window over it.
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    moveAside(window);
    ASSERT_FALSE(HasFatalFailure());
    activate(window);
    chooseMenuItem(window, QStringLiteral("showPreferences:"));
    ASSERT_TRUE(waitFor([&] { return preferences->isVisible(); }));
    EXPECT_EQ(preferences->windowModality(), Qt::NonModal);
    expectOver(preferences, window, "the preferences");

    // Asked again from another document's window, once closed: they belong to that one.
    preferences->close();
    ASSERT_TRUE(waitFor([&] { return !preferences->isVisible(); }));
    VODocument* second = newDocument();
    ASSERT_NE(second, nullptr);
    VODocumentWindow* other = windowOf(second);
    activate(other);
    chooseMenuItem(other, QStringLiteral("showPreferences:"));
    ASSERT_TRUE(waitFor([&] { return preferences->isVisible(); }));
    expectOver(preferences, other, "the preferences of the second window");

    // The window they belong to closing leaves them open (they are the program's, not the window's).
    const QPointer<VOPreferencesWindow> kept(preferences);
    other->close();
    ASSERT_TRUE(waitFor([&] { return openDocuments().size() == 1; }));
    QApplication::processEvents();
    EXPECT_TRUE(kept && kept->isVisible());
    if (kept) kept->close();
}

// The media browser, asked for by the start-up window's choice (with the new document it opens)
// and by Window > Media Browser of a document window standing aside, opens over that document's
// window, each time it opens.
TEST_F(PanelsOverTheirWindow, TheMediaBrowserOpensOverTheWindowItIsAskedFrom) {
    launch();
    VOStartupWindow* startup = app().startupWindow();
    startup->setChoice(VOStartupWindow::Choice::MediaBrowser);
    VODocument* first = continueStartup();
    ASSERT_NE(first, nullptr);
    VOMediaBrowser* browser = app().mediaBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitFor([&] { return browser->isVisible(); }));
    EXPECT_FALSE(startup->isVisible());
    expectOver(browser, windowOf(first), "asked for by the start-up window");
    browser->close();
    ASSERT_TRUE(waitFor([&] { return !browser->isVisible(); }));

    VODocument* second = newDocument();
    ASSERT_NE(second, nullptr);
    VODocumentWindow* aside = windowOf(second);
    moveAside(aside);
    ASSERT_FALSE(HasFatalFailure());
    activate(aside);
    ASSERT_FALSE(HasFatalFailure());
    chooseMenuItem(aside, QStringLiteral("showMediaBrowser:"));
    ASSERT_TRUE(waitFor([&] { return browser->isVisible(); }));
    EXPECT_EQ(browser->windowModality(), Qt::NonModal);
    expectOver(browser, aside, "asked for from a document window standing aside");
}

// Ctrl+O in the start-up window: the open panel is a sheet of the start-up window, which stays
// under it. Esc cancels the panel and leaves the user where they were: the start-up window waits
// for its choice and the program goes on. A document chosen in the panel opens, and the start-up
// window goes as after its Continue.
TEST_F(PanelsOverTheirWindow, TheStartupWindowsOpenPanelIsItsSheetAndEscLeavesItWaiting) {
    // Ctrl+O in the start-up window up now; answers the open panel that came up (null when none).
    const auto openFromStartup = [this]() -> QFileDialog* {
        VOStartupWindow* startup = app().startupWindow();
        activate(startup);
        if (HasFatalFailure()) return nullptr;
        QTest::keyClick(startup->windowHandle(), Qt::Key_O, Qt::ControlModifier);
        QFileDialog* panel = nullptr;
        waitFor([&] {
            panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return panel && panel->isVisible();
        });
        return panel && panel->acceptMode() == QFileDialog::AcceptOpen ? panel : nullptr;
    };

    launch();
    VOStartupWindow* startup = app().startupWindow();
    const QPointer<QFileDialog> panel = openFromStartup();
    ASSERT_TRUE(panel) << "Ctrl+O shows the open panel";
    EXPECT_TRUE(startup->isVisible()) << "the start-up window stays under its panel";
    expectOwnedBy(panel, startup);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal) << "a sheet of the start-up window";
    const QRect frame = vorla::ui::frameRect(panel);
    const QRect startupFrame = vorla::ui::frameRect(startup);
    SCOPED_TRACE("at " + describe(frame) + " over " + describe(startupFrame));
    EXPECT_TRUE(frame.contains(startupFrame.center())) << "over the start-up window";
    EXPECT_LE(std::abs(frame.center().x() - startupFrame.center().x()), frame.width() / 8)
        << "about the middle of the start-up window";
    EXPECT_LE(std::abs(frame.center().y() - startupFrame.center().y()), frame.height() / 4)
        << "about the middle of the start-up window";

    activate(panel);
    ASSERT_FALSE(HasFatalFailure());
    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !panel || !panel->isVisible(); })) << "Esc cancels the panel";
    QCoreApplication::processEvents();
    EXPECT_TRUE(startup->isVisible()) << "the start-up window comes back";
    EXPECT_EQ(QApplication::activeModalWidget(), startup) << "waiting for its choice";
    EXPECT_TRUE(openDocuments().isEmpty());
    EXPECT_TRUE(quits.empty()) << "the program goes on";

    // Its Continue still opens a new document: one saved, to be opened from the panel next time.
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    importBracket(document);
    ASSERT_FALSE(HasFatalFailure());
    const QString package = QDir::cleanPath(scratch.filePath(QStringLiteral("Kept.vorladoc")));
    chooseMenuItem(windowOf(document), QStringLiteral("saveDocument:"));
    ASSERT_TRUE(answerSaveDialog(package));
    ASSERT_TRUE(waitFor([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));

    // The next start: the package chosen in the start-up window's open panel.
    program.reset();
    vorla::UserDefaults::standard().removeObjectForKey(VODefaultsKeys::ShowsStartupWindow);
    program = std::make_unique<VOProgram>();
    app().setQuitFunction([this](int status) { quits.push_back(status); });
    launch();
    VOStartupWindow* next = app().startupWindow();
    QFileDialog* open = openFromStartup();
    ASSERT_NE(open, nullptr);
    expectOwnedBy(open, next);
    // Its name typed into the panel, then Return.
    ASSERT_EQ(QDir::cleanPath(open->directory().absolutePath()), QFileInfo(package).absolutePath())
        << "the panel starts where the document was saved";
    auto* name = open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    activate(open);
    ASSERT_FALSE(HasFatalFailure());
    name->setFocus();
    QTest::keyClicks(name, QFileInfo(package).fileName());
    QTest::keyClick(name, Qt::Key_Return);
    VODocument* opened = nullptr;
    ASSERT_TRUE(waitLong([&] {
        opened = openDocuments().size() == 1 ? openDocuments().first() : nullptr;
        return opened && QDir::cleanPath(opened->fileURL().toLocalFile()) == package && windowOf(opened) &&
               windowOf(opened)->isVisible();
    })) << "the chosen document opens";
    EXPECT_TRUE(waitFor([&] { return !next->isVisible(); })) << "the start-up window goes";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing modal is left over the document";
    EXPECT_TRUE(quits.empty());
}

} // namespace
} // namespace vo_journey
