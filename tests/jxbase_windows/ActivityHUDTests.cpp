// The activity HUD: panel geometry for injected title sizes, the spinner's steps, the
// present/dismiss state machine, the cancel button and the accessible progress, and a grab of
// the panel over a window.

#include "FEAXProgressView.h"
#include "FEActivityHUDController.h"
#include "FEActivityHUDLayer.h"
#include "FEActivityHUDWindow.h"
#include "FESpinningProgressIndicatorLayer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// One geometry case holds the injected title size, whether the panel shows a spinner or a bar,
// whether it has a cancel button, and the expected panel size.
struct SizeCase {
    double titleWidth, titleHeight;
    bool indeterminate, cancel;
    double width, height;
};

TEST(ActivityHUDGeometry, PanelSizeFollowsTitleIndicatorAndCancelButton) {
    // The table pins width as title width plus 96, with a floor of 200 (150 gives 246, 50 gives
    // 200) and rounding (104.6 + 96 = 200.6 gives 201, 104.4 gives 200). Height is 94 plus the
    // title height, 20 more for a spinner and 10 more for a cancel button. So 150 by 18 with
    // spinner and cancel gives 94 + 18 + 20 + 10 = 142.
    const SizeCase cases[] = {
        {150, 18, true, false, 246, 132},     {50, 18, true, false, 200, 132},
        {150, 18, true, true, 246, 142},      {150, 18, false, false, 246, 112},
        {150, 18, false, true, 246, 122},     {0, 0, false, false, 200, 94},
        {104.4, 17.6, true, false, 200, 132}, {104.6, 18, false, false, 201, 112},
    };
    for (const auto& c : cases) {
        const QSizeF size =
            FEActivityHUDLayer::sizeToFit(QSizeF(c.titleWidth, c.titleHeight), c.indeterminate, c.cancel);
        EXPECT_DOUBLE_EQ(size.width(), c.width) << c.titleWidth;
        EXPECT_DOUBLE_EQ(size.height(), c.height) << c.titleWidth << " " << c.indeterminate << c.cancel;
    }
}

TEST(ActivityHUDGeometry, BarSliderSpinnerAndCancelFrames) {
    const QSizeF panel(200, 112);
    const QRectF bar = FEActivityHUDLayer::progressBarFrame(panel, false);
    // In a 200 by 112 panel the bar is inset 24 on each side (200 - 48 = 152 wide), 20 tall, at y
    // = panel height - 50. The slider sits 5 inside it: a 10 by 10 dot at 0, 142 wide at 100 and
    // 71 wide at 50.
    EXPECT_EQ(bar, QRectF(24, 112 - 50, 152, 20));
    EXPECT_EQ(FEActivityHUDLayer::sliderFrame(bar, 0), QRectF(29, 112 - 45, 10, 10)); // a dot
    EXPECT_EQ(FEActivityHUDLayer::sliderFrame(bar, 100).width(), 142);
    EXPECT_DOUBLE_EQ(FEActivityHUDLayer::sliderFrame(bar, 50).width(), 71);
    // The cancel image is centred horizontally, (200 - 20) / 2 = 90, and sits 10 above the bottom
    // in y-up coordinates, which flipped turns into y = 112 - 10 - 20 = 82.
    EXPECT_EQ(FEActivityHUDLayer::cancelImageFrame(panel), QRectF(90, 10, 20, 20));
    // Spinner: indicatorHeight square, centred, 30 below the top.
    EXPECT_EQ(FEActivityHUDLayer::spinnerFrame(QSizeF(246, 132), true), QRectF(103, 62, 40, 40));
    // Title below the bar: bar y - 14 - title height, centred.
    EXPECT_EQ(FEActivityHUDLayer::titleFrame(QSizeF(246, 132), QSizeF(150, 18), true),
              QRectF(48, 30, 150, 18));
    // Y-up to y-down.
    EXPECT_EQ(FEActivityHUDLayer::flipped(QRectF(90, 10, 20, 20), 112), QRectF(90, 82, 20, 20));
}

TEST(ActivityHUDLayer, ValueClampsAndIndicatorSwitchStopsTheSpinner) {
    FEActivityHUDLayer layer;
    // A fresh layer shows a bar, so it holds no spinner. Values are clamped to 0 to 100, and NaN
    // reads as 0.
    EXPECT_FALSE(layer.isIndeterminate());
    EXPECT_EQ(layer.activityIndicatorLayer(), nullptr); // a new panel holds a bar
    layer.setValue(-5);
    EXPECT_EQ(layer.value(), 0);
    layer.setValue(250);
    EXPECT_EQ(layer.value(), 100);
    layer.setValue(std::nan(""));
    EXPECT_EQ(layer.value(), 0);

    // Switching to indeterminate creates the spinner already running, with its timer active.
    layer.setIndeterminate(true);
    FESpinningProgressIndicatorLayer* spinner = layer.activityIndicatorLayer();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_TRUE(spinner->isTimerActive());
    // Setting the same flag again leaves the spinner undisturbed.
    layer.setIndeterminate(true);
    EXPECT_EQ(layer.activityIndicatorLayer(), spinner);
    EXPECT_TRUE(spinner->isRunning());

    // The QPointer detects destruction: returning to a bar discards the spinner object rather than
    // only stopping it.
    QPointer<FESpinningProgressIndicatorLayer> watch(spinner);
    layer.setIndeterminate(false);
    EXPECT_TRUE(watch.isNull()); // discarded, and its timer with it
    EXPECT_EQ(layer.activityIndicatorLayer(), nullptr);
}

TEST(SpinningProgressIndicator, StepsWrapAndStop) {
    FESpinningProgressIndicatorLayer spinner;
    EXPECT_EQ(spinner.numFins(), 12u);
    EXPECT_FALSE(spinner.isRunning());
    // Starting fires the first step at once, so fin 0 is fully lit and fin 5 is dark. Eleven
    // advances reach 11, and the twelfth wraps to 0.
    spinner.startProgressAnimation();
    EXPECT_EQ(spinner.position(), 0u); // the first step (fired at once) lights fin 0
    EXPECT_DOUBLE_EQ(spinner.finOpacity(0), 1.0);
    EXPECT_DOUBLE_EQ(spinner.finOpacity(5), 0.0);
    for (int i = 0; i < 11; ++i)
        spinner.advancePosition();
    EXPECT_EQ(spinner.position(), 11u);
    spinner.advancePosition();
    EXPECT_EQ(spinner.position(), 0u);
    // Toggling stops both the running flag and the timer, and toggling again restarts the timer.
    spinner.toggleProgressAnimation();
    EXPECT_FALSE(spinner.isRunning());
    EXPECT_FALSE(spinner.isTimerActive());
    spinner.toggleProgressAnimation();
    EXPECT_TRUE(spinner.isTimerActive());
    // The timer advances the spinner on its own.
    const quint64 start = spinner.position();
    // spinUntil runs the event loop until the timer-driven step changes the position.
    EXPECT_TRUE(vorla::test::spinUntil([&] { return spinner.position() != start; }));

    // Fading: lit 1.0, halfway 0.5, 0.7 s later the fade-down opacity.
    EXPECT_DOUBLE_EQ(FESpinningProgressIndicatorLayer::fadedOpacity(0, 0.0), 1.0);
    // The points fit a linear fade from 1 at 0 ms to 0 at 700 ms, with 350 ms giving 0.5. The
    // second argument acts as a floor: 5000 ms with 0.2 stays at 0.2.
    EXPECT_DOUBLE_EQ(FESpinningProgressIndicatorLayer::fadedOpacity(350, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(FESpinningProgressIndicatorLayer::fadedOpacity(700, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(FESpinningProgressIndicatorLayer::fadedOpacity(5000, 0.2), 0.2);

    // For 40 by 40 bounds a fin is 3.8 wide and 12 tall, and its bottom edge lies at -0.63 * 12 =
    // -7.56.
    spinner.setBounds(QRectF(0, 0, 40, 40));
    const QRectF fin = spinner.finRect();
    EXPECT_NEAR(fin.width(), 3.8, 1e-9);
    EXPECT_NEAR(fin.height(), 12, 1e-9);
    EXPECT_NEAR(fin.bottom(), -0.63 * 12, 1e-9); // starts 0.63 of its height from the centre
}

class HUDFixture : public ::testing::Test {
protected:
    // A 600 by 400 window holds a 500 by 300 child view at (50, 40), and each HUD is built over
    // that child view.
    void SetUp() override {
        window.resize(600, 400);
        parentView = new QWidget(&window);
        parentView->setGeometry(50, 40, 500, 300);
        window.show();
    }
    QWidget window;
    QWidget* parentView = nullptr;
};

double accessibleValue(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    // Answers -1 when there is no value interface, a value outside the 0 to 100 range the tests
    // expect.
    if (!iface || !iface->valueInterface()) return -1;
    return iface->valueInterface()->currentValue().toDouble();
}

TEST_F(HUDFixture, ProgressClampsAndAccessibleValueHasAFloorOfOne) {
    FEActivityHUDController hud(parentView);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(hud.axProgressView());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    ASSERT_NE(iface->valueInterface(), nullptr);
    EXPECT_EQ(iface->valueInterface()->minimumValue().toDouble(), 0);
    EXPECT_EQ(iface->valueInterface()->maximumValue().toDouble(), 100);

    const struct {
        double in, stored, accessible;
    } cases[] = {{-5, 0, 1}, {250, 100, 100}, {42.4, 42.4, 42}, {42.6, 42.6, 43}, {0.2, 0.2, 1}, {-5, 0, 1}};
    for (const auto& c : cases) {
        hud.setProgressValue(c.in);
        EXPECT_DOUBLE_EQ(hud.progressValue(), c.stored) << c.in;
        EXPECT_DOUBLE_EQ(accessibleValue(hud.axProgressView()), c.accessible) << c.in;
    }
}

TEST_F(HUDFixture, PresentCentresThePanelAndDismissRemovesIt) {
    FEActivityHUDController hud(parentView);
    hud.setTitle(QStringLiteral("Merging"));
    hud.setIndeterminate(true);
    EXPECT_FALSE(hud.isShown());
    // Dismissing a hidden HUD, animated or not, changes no state.
    hud.dismissAnimated(false); // hidden: nothing happens
    hud.dismissAnimated(true);
    EXPECT_FALSE(hud.isShown());
    EXPECT_FALSE(hud.isDisappearing());

    hud.presentAnimated(false);
    ASSERT_TRUE(hud.isShown());
    ASSERT_NE(hud.popupLayer(), nullptr);
    // The overlay lies exactly over the parent view.
    EXPECT_EQ(hud.window()->geometry(), QRect(50, 40, 500, 300));
    // Centred in the 500 by 300 overlay, the panel's centre is (250, 150). Its size is whatever
    // sizeToFit reports for the current title and spinner.
    const QRectF frame = hud.popupFrame();
    EXPECT_NEAR(frame.center().x(), 250, 0.5);
    EXPECT_NEAR(frame.center().y(), 150, 0.5);
    EXPECT_EQ(frame.size(), hud.popupLayer()->sizeToFit());
    FESpinningProgressIndicatorLayer* spinner = hud.popupLayer()->activityIndicatorLayer();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isRunning());
    hud.setIndeterminate(true); // unchanged: the same spinner keeps running
    EXPECT_EQ(hud.popupLayer()->activityIndicatorLayer(), spinner);
    EXPECT_TRUE(spinner->isRunning());

    // The accessible progress lies over the spinner.
    EXPECT_EQ(QRectF(hud.axProgressView()->geometry()),
              FEActivityHUDLayer::flipped(hud.popupLayer()->activityIndicatorFrame(), frame.height())
                  .translated(frame.topLeft()));

    // The overlay follows the parent view.
    parentView->setGeometry(20, 20, 400, 200);
    // After the view moves to 400 by 200, the overlay matches it and the panel recentres to x =
    // 200.
    EXPECT_EQ(hud.window()->geometry(), QRect(20, 20, 400, 200));
    EXPECT_NEAR(hud.popupFrame().center().x(), 200, 0.5);

    hud.dismissAnimated(false);
    EXPECT_FALSE(hud.isShown());
    EXPECT_EQ(hud.popupLayer(), nullptr);
    // No longer observing: moving the parent leaves the hidden overlay where it was.
    parentView->setGeometry(0, 0, 100, 100);
    // Dismissal ends the tracking, so the overlay keeps the 20, 20, 400, 200 rect it had before.
    EXPECT_EQ(hud.window()->geometry(), QRect(20, 20, 400, 200));
}

TEST_F(HUDFixture, CentredInViewAndOffset) {
    auto* child = new QWidget(parentView);
    child->setGeometry(300, 0, 200, 100); // centre (400, 50) in the parent view
    FEActivityHUDController hud(parentView);
    hud.presentAnimated(false, child);
    // The offset is the child's centre (400, 50) minus the parent view's centre (250, 150), giving
    // (150, -100), and the panel is centred on the child.
    EXPECT_EQ(hud.popupOffset(), QPointF(150, -100));
    EXPECT_NEAR(hud.popupFrame().center().x(), 400, 0.5);
    EXPECT_NEAR(hud.popupFrame().center().y(), 50, 0.5);
    // A second present keeps the panel and its offset.
    hud.presentAnimated(false, QPointF(0, 0));
    EXPECT_EQ(hud.popupOffset(), QPointF(150, -100));
}

TEST_F(HUDFixture, AnimatedPresentAndDismissStateMachine) {
    FEActivityHUDController hud(parentView);
    hud.presentAnimated(true);
    // An animated present starts at scale 1.5 and opacity 0, with one appearing animation counted.
    // Once the counter drops to 0, the panel sits at scale 1 and opacity 1.
    EXPECT_EQ(hud.appearingAnimationCounter(), 1);
    EXPECT_DOUBLE_EQ(hud.presentedScale(), 1.5);
    EXPECT_DOUBLE_EQ(hud.presentedOpacity(), 0.0);
    ASSERT_TRUE(vorla::test::spinUntil([&] { return hud.appearingAnimationCounter() == 0; }));
    EXPECT_DOUBLE_EQ(hud.presentedScale(), 1.0);
    EXPECT_DOUBLE_EQ(hud.presentedOpacity(), 1.0);

    hud.dismissAnimated(true);
    EXPECT_TRUE(hud.isDisappearing());
    EXPECT_TRUE(hud.isShown());
    hud.dismissAnimated(true); // a second animated dismiss while disappearing finishes at once
    EXPECT_FALSE(hud.isShown());
    EXPECT_FALSE(hud.isDisappearing());

    // A present during a running dismissal keeps the panel on screen.
    hud.presentAnimated(false);
    hud.dismissAnimated(true);
    ASSERT_TRUE(hud.isDisappearing());
    // Presenting during the dismiss animation cancels the disappearing state, and after its
    // appearing animation ends the panel is still shown.
    hud.presentAnimated(true);
    EXPECT_FALSE(hud.isDisappearing());
    ASSERT_TRUE(vorla::test::spinUntil([&] { return hud.appearingAnimationCounter() == 0; }));
    EXPECT_TRUE(hud.isShown());
    EXPECT_NE(hud.popupLayer(), nullptr);

    // An animated dismissal left alone ends hidden.
    hud.dismissAnimated(true);
    // Left alone, the animated dismissal ends with the panel hidden and its layer released.
    ASSERT_TRUE(vorla::test::spinUntil([&] { return !hud.isShown(); }));
    EXPECT_EQ(hud.popupLayer(), nullptr);
    EXPECT_FALSE(hud.isDisappearing());
}

TEST_F(HUDFixture, CancelClickRunsTheClosureOnce) {
    FEActivityHUDController hud(parentView);
    hud.setShowsCancelButton(true);
    hud.presentAnimated(false);
    QAbstractButton* button = hud.axCancelButton();
    const QRectF frame = hud.popupFrame();
    // The accessible button covers the cancel frame (90, 10, 20, 20) flipped into the panel's
    // y-down space: height - 10 - 20 = height - 30 from the top, then offset by the panel's
    // origin.
    EXPECT_EQ(QRectF(button->geometry()), QRectF(frame.x() + 90, frame.y() + frame.height() - 30, 20, 20));
    EXPECT_FALSE(button->accessibleDescription().isEmpty());

    QTest::mouseClick(button, Qt::LeftButton); // no closure: nothing happens
    int calls = 0;
    hud.setCancellationBlock([&] { ++calls; });
    // Pressing dims the cancel image to 0.4, and releasing restores 1.0 and runs the closure
    // exactly once.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(hud.popupLayer()->cancelOpacity(), 0.4);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(hud.popupLayer()->cancelOpacity(), 1.0);
    EXPECT_EQ(calls, 1);

    // Hiding the cancel button removes its layer and collapses the accessible button to an empty
    // rect.
    hud.setShowsCancelButton(false);
    EXPECT_FALSE(hud.popupLayer()->hasCancelButtonLayer());
    EXPECT_TRUE(button->geometry().isEmpty());
}

TEST_F(HUDFixture, DestroyingTheControllerStopsEverything) {
    QPointer<FEActivityHUDWindow> overlay;
    QPointer<FESpinningProgressIndicatorLayer> spinner;
    {
        // The controller lives only in this block, so the pointers taken inside outlive it and
        // show whether its overlay and spinner were destroyed with it.
        FEActivityHUDController hud(parentView);
        hud.setIndeterminate(true);
        hud.presentAnimated(true);
        overlay = hud.window();
        spinner = hud.popupLayer()->activityIndicatorLayer();
        ASSERT_FALSE(spinner.isNull());
    }
    EXPECT_TRUE(overlay.isNull());
    EXPECT_TRUE(spinner.isNull());
    vorla::test::spinFor(100); // no animation or timer touches the dead controller
}

TEST_F(HUDFixture, GrabShowsTheCentredPanel) {
    FEActivityHUDController hud(parentView);
    hud.setIndeterminate(true);
    hud.setTitle(QStringLiteral("Rendering the image"));
    hud.presentAnimated(false);
    // The expected size comes from the same measurement and sizing functions the panel uses, so
    // the check holds for any font's metrics.
    const QSizeF titleSize = FEActivityHUDLayer::measureTitle(hud.title());
    const QSizeF expected = FEActivityHUDLayer::sizeToFit(titleSize, true, false);
    EXPECT_EQ(hud.popupFrame().size(), expected);

    // Converting to ARGB32 keeps the alpha channel readable for the corner and body checks below.
    const QImage overlay = hud.window()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage whole = window.grab().toImage();
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(dir);
    // Both grabs are saved for inspection in test-output, one level above the application
    // directory.
    whole.save(dir + QStringLiteral("/activity-hud.png"));
    overlay.save(dir + QStringLiteral("/activity-hud-overlay.png"));

    ASSERT_EQ(overlay.size(), QSize(500, 300));
    const QRect f = hud.popupFrame().toRect();
    EXPECT_NEAR(f.center().x(), 250, 1);
    EXPECT_NEAR(f.center().y(), 150, 1);
    // Corners of the panel are transparent (rounded), outside it too.
    EXPECT_EQ(qAlpha(overlay.pixel(f.left(), f.top())), 0);
    EXPECT_EQ(qAlpha(overlay.pixel(f.right(), f.bottom())), 0);
    EXPECT_EQ(qAlpha(overlay.pixel(f.left() - 5, f.center().y())), 0);
    // The body is black at alpha 0.7 (left of the title, away from the spinner).
    const QRgb body = overlay.pixel(f.left() + 8, f.center().y());
    // Alpha 178 is 0.7 * 255 = 178.5, within the tolerance of 2.
    EXPECT_NEAR(qAlpha(body), 178, 2);
    EXPECT_EQ(qRed(body), 0);
    // The spinner's lit fin is white and opaque somewhere in its frame.
    const QRect spin = FEActivityHUDLayer::flipped(hud.popupLayer()->activityIndicatorFrame(), f.height())
                           .translated(f.topLeft())
                           .toRect();
    // Counts pixels with red above 200 inside the spinner frame, mapped into overlay coordinates.
    // Any such pixel shows that a lit fin was painted.
    int bright = 0;
    for (int y = spin.top(); y <= spin.bottom(); ++y)
        for (int x = spin.left(); x <= spin.right(); ++x)
            if (qRed(overlay.pixel(x, y)) > 200) ++bright;
    EXPECT_GT(bright, 0);
    // The panel keeps the 200 minimum width pinned by the geometry table.
    EXPECT_EQ(hud.popupFrame().width() >= 200, true);
}

} // namespace
