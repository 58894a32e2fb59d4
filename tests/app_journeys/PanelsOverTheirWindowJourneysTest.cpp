// Panels, sheets and their questions belong to the window they act on and open over it: the Save
// As panel of a document is a transient of the document's window, the question before replacing a
// package is one of the panel that asks it, and the preferences belong to the window they were
// asked from (a plain window over a document window; a modal one over the start-up window). Each
// opens over its window, wherever that window stands on the screen (not at the screen's corner,
// nor at its middle).
#include "tests/app_journeys/AppJourney.h"

#include "VOApplicationDialogs.h"
#include "VODefaultsKeys.h"
#include "VODocumentWindow.h"

#include "platform/ui/WindowMetrics.h"

#include <QDir>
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

    // dialog is a transient of owner and stands over it: its frame inside owner's frame and its
    // middle near owner's middle; never at the screen's corner.
    static void expectOver(QWidget* dialog, QWidget* owner, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(dialog && owner);
        ASSERT_TRUE(dialog->windowHandle());
        const QWindow* parent = dialog->windowHandle()->transientParent();
        EXPECT_EQ(parent, owner->windowHandle())
            << "its transient parent: " << (widgetOf(parent) ? widgetOf(parent)->metaObject()->className() : "none");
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

} // namespace
} // namespace vo_journey
