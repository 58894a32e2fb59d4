// The alignment panel belongs to its document window: a tool window of that window (its transient
// parent), never above the windows of others; it shows over the window's editor, clear of the top
// bar with its Add Photos button, and it steps aside while a question or an alert blocks its window.
//
// The journeys give windows a title bar of 28 pixels, as a desktop's (the document window then
// stands below the screen's top edge, as it does there).
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOMatchHUDController.h"
#include "VOMatcher.h"

#include "JXTransparentWindow.h"
#include "platform/ui/WindowMetrics.h"

#include <QScreen>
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

} // namespace
} // namespace vo_journey
