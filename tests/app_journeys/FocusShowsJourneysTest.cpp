// Where the keyboard focus is shows at every stop of the Tab chain, as a user walking a window with
// the Tab key sees it: on the start-up window and on a document window with photographs (whose
// editor takes Tab for its points and is left with Ctrl+Tab). Each stop is a widget the user can
// see, and the window's picture around it differs while it has the focus from the picture once
// the focus has moved on. The View menu's Inspector and Alignment Panel items show the state of
// what they toggle, also when it was changed another way.
#include "tests/app_journeys/AppJourney.h"

#include "VOApplicationDialogs.h"
#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VOEditorView3.h"
#include "VOMatchHUDController.h"

#include "JXTransparentWindow.h"
#include "VOMatcher.h"

#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QToolButton>
#include <QTest>
#include <QWindow>

#include <algorithm>

namespace vo_journey {
namespace {

// A widget's name for messages: its class, object name and text when it has them.
std::string describe(const QWidget* widget) {
    if (!widget) return "nothing";
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) name += QLatin1Char(' ') + widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(button->text());
    for (const QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (!up->objectName().isEmpty()) {
            name += QStringLiteral(" in ") + up->objectName();
            break;
        }
    return name.toStdString();
}

// The window's picture of the widget and a few pixels around it (where a focus ring may lie).
QImage pictureAround(QWidget* widget) {
    QWidget* window = widget->window();
    const QRect around =
        QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-3, -3, 3, 3).intersected(window->rect());
    QApplication::processEvents();
    return window->grab(around).toImage();
}

// One stop of the walk: the widget and the window's picture around it while it had the focus.
struct Stop {
    QPointer<QWidget> widget;
    QImage focused;
};

class FocusShows : public AppJourney {
protected:
    // Until the window is at rest and its picture stops changing (the inspector's slide, the
    // window's frame).
    static void settle(QWidget* window) {
        ASSERT_TRUE(atRest(window));
        QImage last;
        waitFor([&] {
            const QImage now = window->grab().toImage();
            const bool same = now == last;
            last = now;
            return same;
        });
    }

    // Tab pressed on the window, as the user presses it (Ctrl+Tab where the focused widget keeps Tab
    // for itself and the focus stays); answers the widget that has the focus then.
    static QWidget* pressTab(QWidget* window) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        QApplication::processEvents();
        if (QApplication::focusWidget() == from && from) {
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
            QApplication::processEvents();
        }
        return QApplication::focusWidget();
    }

    // Walks the window's Tab chain once round from the widget focused now: every stop is a widget of
    // the window that is shown and not covered, and its picture changes when the focus leaves it.
    // Answers the stops in the order walked.
    QList<QPointer<QWidget>> walkTabChain(QWidget* window) {
        QList<QPointer<QWidget>> walkedStops;
        walk(window, &walkedStops);
        return walkedStops;
    }

    void walk(QWidget* window, QList<QPointer<QWidget>>* walkedStops) {
        activate(window);
        ASSERT_FALSE(HasFatalFailure());
        // The first Tab takes the focus into the window's chain.
        QWidget* first = pressTab(window);
        ASSERT_NE(first, nullptr) << "Tab gives a widget of the window the focus";
        std::vector<Stop> stops;
        QStringList walked;
        QWidget* current = first;
        for (int presses = 0; presses < 200; ++presses) {
            SCOPED_TRACE("stop " + std::to_string(stops.size() + 1) + ": " + describe(current));
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current->window(), window) << "the focus stays in the window";
            EXPECT_TRUE(current->isVisible()) << "a stop the user cannot see";
            EXPECT_FALSE(current->visibleRegion().isEmpty()) << "a stop covered or clipped whole";
            EXPECT_TRUE(window->rect().intersects(QRect(current->mapTo(window, QPoint(0, 0)), current->size())))
                << "a stop outside the window";
            stops.push_back({current, pictureAround(current)});
            walked << QString::fromStdString(describe(current));
            walkedStops->append(current);
            QWidget* next = pressTab(window);
            // The picture of the stop left, the focus elsewhere now.
            if (stops.back().widget) {
                const bool shows = pictureAround(stops.back().widget) != stops.back().focused;
                EXPECT_TRUE(shows) << "the stop shows nothing of the focus";
                if (!shows) screenshot(stops.back().widget->window(), QStringLiteral("no-focus-shown"));
            }
            current = next;
            if (current == first) break;
        }
        EXPECT_EQ(current, first) << "Tab comes round to the first stop again; the stops: "
                                  << walked.join(QStringLiteral(", ")).toStdString();
    }
};

TEST_F(FocusShows, EveryTabStopOfTheStartupWindowShowsTheFocus) {
    launch();
    VOStartupWindow* startup = app().startupWindow();
    const QList<QPointer<QWidget>> stops = walkTabChain(startup);
    EXPECT_TRUE(stops.contains(QPointer<QWidget>(startup->continueButton()))) << "Continue is a stop";
    EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [](const QPointer<QWidget>& stop) {
        return qobject_cast<QRadioButton*>(stop.data()) != nullptr;
    })) << "the choices are a stop";
}

TEST_F(FocusShows, EveryTabStopOfADocumentWindowShowsTheFocus) {
    VODocument* document = launchWithBracket();
    ASSERT_NE(document, nullptr) << "the window's default frame";
    VODocumentWindow* window = windowOf(document);
    settle(window);
    const QList<QPointer<QWidget>> stops = walkTabChain(window);
    // The walk goes through the editor (left with Ctrl+Tab) and the inspector's mode switch.
    EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [](const QPointer<QWidget>& stop) {
        return qobject_cast<VOEditorView3*>(stop.data()) != nullptr;
    })) << "the editor is a stop";
    EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [](const QPointer<QWidget>& stop) {
        return stop && stop->objectName() == QLatin1String("prepareModeArea");
    })) << "prepare is a stop";
}

// The View menu's Inspector item is titled for what it does now, and its Alignment Panel item is
// checked while the panel is up: after the item itself, and after the other ways the inspector and
// the panel come and go (the top bar's Inspector button, the panel's own close).
TEST_F(FocusShows, TheViewMenuShowsWhetherTheInspectorAndTheAlignmentPanelAreUp) {
    VODocument* document = launchWithBracket();
    ASSERT_NE(document, nullptr) << "the window's default frame";
    VODocumentWindow* window = windowOf(document);
    activate(window);
    ASSERT_FALSE(HasFatalFailure());
    QAction* inspectorItem = window->actionNamed(QStringLiteral("showInspector:"));
    QAction* panelItem = window->actionNamed(QStringLiteral("toggleAlignmentPanel:"));
    ASSERT_TRUE(inspectorItem && panelItem);
    QMenu* viewMenu = nullptr;
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
        if (menu->actions().contains(inspectorItem)) viewMenu = menu;
    ASSERT_NE(viewMenu, nullptr);
    const QString hide = VODocumentStrings::localized(QStringLiteral("menuitem_hide_inspector"));
    const QString show = VODocumentStrings::localized(QStringLiteral("menuitem_show_inspector"));
    ASSERT_NE(hide, show);

    // The item as the opened View menu shows it.
    const auto shownInMenu = [&](QAction* item) {
        viewMenu->popup(window->mapToGlobal(QPoint(40, 40)));
        EXPECT_TRUE(waitFor([&] { return viewMenu->isVisible(); }));
        const QString text = item->text() + (item->isCheckable() && item->isChecked() ? QStringLiteral(" [checked]") : QString());
        viewMenu->hide();
        QApplication::processEvents();
        return text;
    };

    EXPECT_EQ(inspectorItem->text(), hide) << "the inspector shows";
    EXPECT_EQ(shownInMenu(inspectorItem), hide);
    // The item hides it; the top bar's Inspector button shows it again.
    chooseMenuItem(window, QStringLiteral("showInspector:"));
    ASSERT_TRUE(waitFor([&] { return !document->isInspectorVisible(); }));
    EXPECT_TRUE(waitFor([&] { return inspectorItem->text() == show; })) << inspectorItem->text().toStdString();
    EXPECT_EQ(shownInMenu(inspectorItem), show);
    QTest::mouseClick(window->segment(VODocumentWindow::Segment::ShowInspector), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return document->isInspectorVisible(); }));
    EXPECT_TRUE(waitFor([&] { return inspectorItem->text() == hide; })) << inspectorItem->text().toStdString();
    EXPECT_EQ(shownInMenu(inspectorItem), hide);

    // The alignment panel: a reference point in the alignment mode brings it up.
    EXPECT_TRUE(panelItem->isCheckable()) << "the item shows a check mark";
    auto* hud = dynamic_cast<VOMatchHUDController*>(document->matchHUDController());
    ASSERT_NE(hud, nullptr);
    document->setEditingMode(VOEditingModeAlignment);
    document->matcher()->addPoint(nullptr);
    ASSERT_TRUE(waitFor([&] { return hud->isWindowLoaded() && hud->window()->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return panelItem->isChecked(); })) << "checked while the panel is up";
    activate(window);
    ASSERT_FALSE(HasFatalFailure());
    for (const bool up : {false, true}) {
        chooseMenuItem(window, QStringLiteral("toggleAlignmentPanel:"));
        ASSERT_TRUE(waitFor([&] { return hud->window()->isVisible() == up; })) << "up: " << up;
        EXPECT_EQ(panelItem->isChecked(), up);
        EXPECT_EQ(shownInMenu(panelItem).endsWith(QLatin1String("[checked]")), up);
    }
    // The panel's own close: the item follows without being chosen.
    hud->window()->close();
    ASSERT_TRUE(waitFor([&] { return !hud->window()->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return !panelItem->isChecked(); })) << "unchecked once the panel has gone";
}

} // namespace
} // namespace vo_journey
