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
