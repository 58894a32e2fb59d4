// The balloon, its background, the transparent floating panel and the about panel.

#include "JXAboutIV.h"
#include "JXAboutPanelController.h"
#include "JXBalloonWindow.h"
#include "JXParameterBackgroundView.h"
#include "JXTransparentWindow.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class BalloonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 400);
        button = new QWidget(&window);
        button->setGeometry(250, 300, 40, 20);
        window.show();
        auto* view = new QWidget;
        view->resize(200, 100);
        balloon.reset(JXBalloonWindow::balloonWindowWithView(view));
        balloon->attachToView(button);
    }
    QWidget window;
    QWidget* button = nullptr;
    std::unique_ptr<JXBalloonWindow> balloon;
};

TEST(Balloon, NullViewGivesNoBalloonAndUnattachedViewIsIgnored) {
    EXPECT_EQ(JXBalloonWindow::balloonWindowWithView(nullptr), nullptr);
    auto* view = new QWidget;
    view->resize(200, 100);
    std::unique_ptr<JXBalloonWindow> balloon(JXBalloonWindow::balloonWindowWithView(view));
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->size(), QSize(200, 110));
    EXPECT_EQ(balloon->backgroundView()->geometry(), QRect(0, 0, 200, 110));
    EXPECT_EQ(view->parentWidget(), balloon->backgroundView());
    EXPECT_EQ(view->geometry(), QRect(0, 0, 200, 100)); // the pointer band lies below it
    QWidget loose;                                      // in no window of its own
    balloon->attachToView(&loose);
    EXPECT_EQ(balloon->attachedView(), nullptr);
    balloon->show(); // nothing to point at: nothing happens
    EXPECT_FALSE(balloon->isShowing());
    EXPECT_DOUBLE_EQ(balloon->alphaValue(), 0.0);
}

TEST_F(BalloonFixture, PlacementCentresOverTheViewAndFollowsResizes) {
    balloon->updatePositionToAttachedView();
    // Centred on the button (x 270) with the pointer's apex on its top edge (y 300).
    EXPECT_EQ(balloon->attachedPoint(), QPointF(270 - 100, 300 - 110));
    balloon->show();
    EXPECT_EQ(balloon->parentWidget(), &window);
    button->move(100, 200);
    window.resize(700, 500); // a resize of the window re-places the balloon
    EXPECT_EQ(balloon->attachedPoint(), QPointF(120 - 100, 200 - 110));
}

TEST_F(BalloonFixture, FadeInTakesFiveStepsAndSlidesDown) {
    balloon->show();
    EXPECT_TRUE(balloon->isShowing());
    EXPECT_TRUE(balloon->isFadeTimerActive());
    balloon->show(); // a second show during the fade-in keeps one timer
    EXPECT_EQ(balloon->fadeTimerCount(), 1);
    const QPointF p = balloon->attachedPoint();
    const struct {
        double alpha;
        int above;
    } steps[] = {{0.2, 4}, {0.4, 3}, {0.6, 2}, {0.8, 1}, {1.0, 0}};
    for (const auto& s : steps) {
        balloon->fade();
        EXPECT_NEAR(balloon->alphaValue(), s.alpha, 1e-12);
        EXPECT_EQ(balloon->pos(), QPoint(int(p.x()), int(p.y()) - s.above)) << s.alpha;
    }
    EXPECT_DOUBLE_EQ(balloon->alphaValue(), 1.0);
    EXPECT_TRUE(balloon->isShown());
    EXPECT_FALSE(balloon->isFadeTimerActive());

    // Fading out ends hidden and ordered out, sliding up on the way.
    balloon->hide();
    EXPECT_FALSE(balloon->isShowing());
    balloon->fade();
    EXPECT_EQ(balloon->pos(), QPoint(int(p.x()), int(p.y()) - 1));
    int steps_ = 1;
    while (balloon->isShown() && steps_ < 20) {
        balloon->fade();
        ++steps_;
    }
    EXPECT_FALSE(balloon->isShown());
    EXPECT_DOUBLE_EQ(balloon->alphaValue(), 0.0);
    EXPECT_FALSE(balloon->isBalloonVisible());
    EXPECT_FALSE(balloon->isFadeTimerActive());
}

TEST_F(BalloonFixture, HideDuringFadeInDoesNothingAndHideWithoutAnimationResets) {
    balloon->show();
    balloon->fade();
    balloon->hide(); // not shown yet: ignored, the fade-in completes
    EXPECT_TRUE(balloon->isShowing());
    ASSERT_TRUE(vorla::test::spinUntil([&] { return balloon->isShown(); }));
    EXPECT_DOUBLE_EQ(balloon->alphaValue(), 1.0);
    balloon->show(); // already shown: nothing
    EXPECT_FALSE(balloon->isFadeTimerActive());

    balloon->hideWithoutAnimation();
    EXPECT_FALSE(balloon->isShown());
    EXPECT_FALSE(balloon->isShowing());
    EXPECT_DOUBLE_EQ(balloon->alphaValue(), 0.0);
    EXPECT_FALSE(balloon->isBalloonVisible());

    // From the middle of a fade-in as well; the running timer ends at its next step.
    balloon->show();
    balloon->fade();
    balloon->hideWithoutAnimation();
    EXPECT_DOUBLE_EQ(balloon->alphaValue(), 0.0);
    ASSERT_TRUE(vorla::test::spinUntil([&] { return !balloon->isFadeTimerActive(); }));
    EXPECT_FALSE(balloon->isShown());
}

TEST(ParameterBackground, PanelAndPointerPixels) {
    JXParameterBackgroundView view;
    view.resize(100, 60);
    QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb body = image.pixel(50, 25);
    EXPECT_NEAR(qAlpha(body), 230, 2);
    EXPECT_EQ(qAlpha(image.pixel(10, 55)), 0);   // beside the pointer, in the pointer band
    EXPECT_GT(qAlpha(image.pixel(50, 53)), 200); // inside the pointer
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);     // rounded corner
    EXPECT_TRUE(JXParameterBackgroundView::panelPath(QSizeF(10, 5)).isEmpty());
}

TEST(TransparentWindow, DragStopsAtTheTopOfTheScreen) {
    const QRect screen(0, 0, 800, 600);
    const struct {
        QPoint pointer, offset, origin;
    } cases[] = {
        {{300, 200}, {10, 10}, {290, 190}},
        {{300, 5}, {10, 10}, {290, 0}}, // would rise above the top
        {{300, -50}, {10, 10}, {290, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JXTransparentWindow::dragOrigin(c.pointer, c.offset, screen), c.origin);

    JXTransparentWindow window(QRect(100, 100, 120, 80));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    window.show();
    const QRect top = QGuiApplication::primaryScreen()->geometry();
    window.mouseDownAt(window.pos() + QPoint(20, 10));
    EXPECT_EQ(window.initialLocation(), QPoint(20, 10));
    window.mouseDraggedTo(QPoint(top.left() + 200, top.top() - 300));
    EXPECT_EQ(window.pos(), QPoint(top.left() + 180, top.top()));
}

TEST(AboutPanel, VersionStringsAndFadeOut) {
    JXAboutPanelController about;
    EXPECT_TRUE(about.versionString().contains(QLatin1Char(' ')));
    EXPECT_TRUE(about.buildVersionString().startsWith(QStringLiteral("(build ")));
    EXPECT_TRUE(about.buildVersionString().endsWith(QLatin1Char(')')));

    // A click on the icon view ends the modal loop; the panel then fades out.
    QTimer::singleShot(50, [&] {
        ASSERT_NE(about.window(), nullptr);
        EXPECT_TRUE(about.window()->isVisible());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(about.iconView(), &press);
    });
    about.showWindow();
    EXPECT_TRUE(about.isFadeTimerActive());
    EXPECT_NEAR(about.alphaValue(), 0.8, 1e-9);
    ASSERT_TRUE(vorla::test::spinUntil([&] { return !about.isFadeTimerActive(); }));
    EXPECT_FALSE(about.window()->isVisible());
    EXPECT_DOUBLE_EQ(about.alphaValue(), 1.0); // ready for the next showing

    // Closing only fades.
    EXPECT_FALSE(about.windowShouldClose());
    ASSERT_TRUE(vorla::test::spinUntil([&] { return !about.isFadeTimerActive(); }));
    EXPECT_DOUBLE_EQ(about.alphaValue(), 1.0);
}

} // namespace
