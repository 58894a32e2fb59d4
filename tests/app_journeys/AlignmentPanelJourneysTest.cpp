// The alignment panel belongs to its document window: a tool window of that window (its transient
// parent), never above the windows of others; it shows over the window's editor, clear of the top
// bar with its Add Photos button, and it steps aside while a question or an alert blocks its window.
// It has no close button: Esc closes it, whichever of its controls has the keys.
//
// The journeys give windows a title bar of 28 pixels, as a desktop's (the document window then
// stands below the screen's top edge, as it does there).
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOMatchHUDController.h"
#include "VOMatcher.h"

#include "JXTransparentWindow.h"
#include "VOMatchView.h"
#include "platform/ui/WindowMetrics.h"

#include <QCheckBox>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace vo_journey {
namespace {

QRect globalRect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

std::string describe(const QRect& r) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class AlignmentPanel : public TitledAppJourney {
protected:
    // The panel of document once it shows (a reference point in the alignment mode shows it).
    QWidget* shownPanel(VODocument* document) {
        auto* hud = dynamic_cast<VOMatchHUDController*>(document->matchHUDController());
        if (!hud) return nullptr;
        document->setEditingMode(VOEditingModeAlignment);
        document->matcher()->addPoint(nullptr);
        if (!waitFor([&] { return hud->isWindowLoaded() && hud->window()->isVisible(); })) return nullptr;
        QTest::qWait(20);
        return hud->window();
    }
};

TEST_F(AlignmentPanel, BelongsToItsDocumentWindowAndStepsAsideForQuestionsAndAlerts) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_TRUE(document);
    importBracket(document);
    ASSERT_TRUE(waitFor([&] { return document->isInspectorVisible(); })) << "the window's default frame";
    VODocumentWindow* window = windowOf(document);
    QWidget* panel = shownPanel(document);
    ASSERT_TRUE(panel);

    // A tool window of its document window, not above every window.
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_TRUE(panel->windowHandle());
    EXPECT_EQ(panel->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_FALSE(panel->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

    // Over its window's editor, clear of the top bar and its Add Photos button, whole on the screen.
    const QRect placed = panel->frameGeometry();
    SCOPED_TRACE("the panel at " + describe(placed));
    const QRect addPhotos = globalRect(window->segment(VODocumentWindow::Segment::AddPhotos));
    EXPECT_FALSE(placed.intersects(addPhotos)) << "Add Photos at " << describe(addPhotos);
    EXPECT_FALSE(placed.intersects(globalRect(window->topEmbossBar())));
    EXPECT_TRUE(window->geometry().contains(placed)) << "the window at " << describe(window->geometry());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(placed));

    // The close question over its window (File > Close from the window): the panel is hidden while
    // it is up (its text stays whole) and comes back where it was once the question is answered
    // with Cancel.
    ASSERT_TRUE(waitFor([&] { return document->isDocumentEdited(); }));
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    chooseMenuItem(window, QStringLiteral("performClose:"));
    auto* question = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    ASSERT_TRUE(question);
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); })) << "hidden under the close question";
    ASSERT_TRUE(answerAlert(QStringLiteral("Cancel")));
    EXPECT_TRUE(waitFor([&] { return panel->isVisible(); })) << "back after the question";
    EXPECT_EQ(panel->frameGeometry(), placed);
    EXPECT_EQ(document->editingMode(), VOEditingModeAlignment);

    // An alert of the program (About) while the panel is the active window: likewise.
    panel->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == panel; }));
    app().performAction(VOApplicationServices::kShowAboutAction);
    auto* about = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    ASSERT_TRUE(about);
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); })) << "hidden under the alert";
    EXPECT_NE(about->parentWidget(), panel) << "the alert is not the panel's";
    about->accept();
    EXPECT_TRUE(waitFor([&] { return panel->isVisible(); })) << "back after the alert";

    // Window > Alignment Panel hides it and shows it again, as often as it is chosen.
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    for (const bool shows : {false, true, false, true}) {
        chooseMenuItem(window, QStringLiteral("toggleAlignmentPanel:"));
        EXPECT_TRUE(waitFor([&] { return panel->isVisible() == shows; })) << "shows: " << shows;
    }
    EXPECT_EQ(document->editingMode(), VOEditingModeAlignment);
}

// Esc closes the panel as its window's close does (the alignment editing ends, the View menu's
// item is unchecked): typed into the loupe that has the keys when the panel shows, and into the
// panel's other controls.
TEST_F(AlignmentPanel, EscClosesThePanelFromWhicheverOfItsControlsHasTheKeys) {
    VODocument* document = launchWithBracket();
    ASSERT_TRUE(document);
    VODocumentWindow* window = windowOf(document);
    auto* hud = dynamic_cast<VOMatchHUDController*>(document->matchHUDController());
    ASSERT_TRUE(hud);
    QAction* panelItem = window->actionNamed(QStringLiteral("toggleAlignmentPanel:"));
    ASSERT_TRUE(panelItem);
    struct Case {
        const char* what;
        std::function<QWidget*()> control; // null: the focus the panel gives when it shows
    };
    const Case cases[] = {
        {"the first loupe, as the panel shows", nullptr},
        {"the zoom control", [&]() -> QWidget* { return hud->zoomControl(); }},
        {"a validity check box", [&]() -> QWidget* {
             for (const auto& box : hud->zoomCBs())
                 if (box->isVisible()) return box.get();
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* panel = shownPanel(document);
        ASSERT_TRUE(panel);
        activate(panel);
        ASSERT_FALSE(HasFatalFailure());
        if (c.control) {
            QWidget* control = c.control();
            ASSERT_TRUE(control && control->isVisible());
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == control; }));
        } else {
            ASSERT_TRUE(waitFor([&] { return qobject_cast<VOMatchView*>(QApplication::focusWidget()); }));
        }
        EXPECT_TRUE(waitFor([&] { return panelItem->isChecked(); }));

        QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); })) << "Esc closes the panel";
        EXPECT_FALSE(hud->isShown());
        EXPECT_NE(document->editingMode(), VOEditingModeAlignment) << "the alignment editing ends with it";
        EXPECT_TRUE(waitFor([&] { return !panelItem->isChecked(); })) << "the View menu's item follows";
    }
}

} // namespace
} // namespace vo_journey
