// Placing top-level windows on the screen.

#include "platform/ui/WindowMetrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

TEST(WindowPlacement, CentresTheFrameOnTheFreeAreaOfTheScreen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    for (const QSize size : {QSize(200, 100), QSize(331, 77), available.size() + QSize(50, 50)}) {
        QWidget window;
        window.resize(size);
        window.move(available.topLeft() + QPoint(7, 9));
        vorla::ui::centerOnScreen(&window); // no screen given: the primary one
        QRect expected = window.frameGeometry();
        expected.moveCenter(available.center());
        EXPECT_EQ(window.frameGeometry().topLeft(), expected.topLeft())
            << size.width() << " x " << size.height();

        window.move(available.topLeft());
        vorla::ui::centerOnScreen(&window, screen);
        EXPECT_EQ(window.frameGeometry().topLeft(), expected.topLeft());
    }
    vorla::ui::centerOnScreen(nullptr); // nothing to place: no effect
}

// A window's frame fitted to the screen's free area with the frame the window system draws: the
// content is what the fitted frame holds less the frame's margins, no smaller than the window's
// minimum where the area has room for it.
TEST(WindowPlacement, FitsTheFrameTheWindowSystemDrawsOnTheFreeArea) {
    struct Case {
        const char* name;
        QRect frame;
        QMargins margins; // left, top, right, bottom
        QRect area;
        QSize minimum;
        QRect expected;
    };
    const Case cases[] = {
        // A window of 1332 x 747 at (1, 20) whose window manager draws a grip of 5 along the bottom
        // once it can be resized: the frame of 772 is made 768 tall (the minimum frame of 798 is
        // lowered to what the screen holds).
        {"a grip added below", QRect(0, 0, 1334, 772), QMargins(1, 20, 1, 5), QRect(0, 0, 1366, 768),
         QSize(830, 743), QRect(1, 20, 1332, 743)},
        {"already on the area", QRect(100, 50, 800, 600), QMargins(1, 20, 1, 5), QRect(0, 0, 1366, 768),
         QSize(0, 0), QRect(101, 70, 798, 575)},
        {"larger than the area", QRect(-10, -10, 2000, 1000), QMargins(0, 28, 0, 0), QRect(0, 0, 1024, 768),
         QSize(0, 0), QRect(0, 28, 1024, 740)},
        {"a minimum larger than the area", QRect(0, 0, 800, 600), QMargins(0, 28, 0, 0), QRect(0, 0, 1024, 768),
         QSize(900, 800), QRect(0, 28, 900, 740)},
        {"grown to the minimum in a corner", QRect(900, 600, 100, 100), QMargins(1, 20, 1, 5),
         QRect(0, 0, 1024, 768), QSize(300, 200), QRect(723, 563, 300, 200)},
        {"under a panel", QRect(50, 0, 800, 600), QMargins(0, 20, 0, 0), QRect(0, 28, 1366, 740), QSize(0, 0),
         QRect(50, 48, 800, 580)},
        {"no screen", QRect(5, 5, 300, 200), QMargins(1, 20, 1, 5), QRect(), QSize(0, 0), QRect(6, 25, 298, 175)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect geometry = vorla::ui::fittedGeometry(c.frame, c.margins, c.area, c.minimum);
        EXPECT_EQ(geometry, c.expected);
        if (c.area.isValid()) {
            EXPECT_TRUE(c.area.contains(geometry.marginsAdded(c.margins)));
        }
    }
}
