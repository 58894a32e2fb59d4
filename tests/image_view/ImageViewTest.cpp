// The editor's image view: centre constraints, visible source and target rectangles, the preview
// and full-resolution phases on the fake clock, pixel blocks, display modes, the overlay tint,
// the temporary image, flashing and the containers, drawn by the real engine in a real window.
#include "VOImageView.h"

#include "VODefaultsKeys.h"

#include "platform/core/UserDefaults.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIFilter.h"
#include "tests/support/FakeClock.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QGuiApplication>
#include <QWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using vorla::CIImage;

// An sRGB engine image of w x h pixels whose pixel (x, y) (y counted from the top row) is f(x, y).
template <class F> CIImage makeImage(int w, int h, F f) {
    QImage q(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) q.setPixelColor(x, y, f(x, y));
    const QByteArray data(reinterpret_cast<const char*>(q.constBits()), q.sizeInBytes());
    return CIImage::imageWithBitmapData(data, q.bytesPerLine(), w, h, vorla::kCIFormatRGBA8,
                                        vorla::ColorSpace::genericRGB());
}

CIImage solidImage(int w, int h, QColor c) {
    return makeImage(w, h, [c](int, int) { return c; });
}

// A checkerboard of single pixels: any sampling that is not nearest or blocks shows up.
CIImage checkerImage(int w, int h) {
    return makeImage(w, h, [](int x, int y) { return ((x + y) % 2) ? QColor(230, 230, 230) : QColor(20, 20, 20); });
}

// The view's picture alone, on a transparent image at the view's device pixel ratio.
QImage pictureOf(VOImageView& view) {
    const double dpr = view.devicePixelRatioF();
    QImage out(QSize(std::lround(view.width() * dpr), std::lround(view.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    view.viewport()->render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPreviewing(true);
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        view = new VOImageView(window.get());
        view->setGeometry(0, 0, 200, 100);
        QObject::connect(view, &VOImageView::pictureDrawn,
                         [this](const VOImageView::Draw& d) { drawn.push_back(d); });
        window->show();
        QApplication::processEvents();
        drawn.clear();
    }
    void TearDown() override {
        window.reset();
        setPreviewing(true);
    }
    static void setPreviewing(bool on) {
        vorla::UserDefaults::standard().setArguments(
            {QStringLiteral("-") + VODefaultsKeys::FullResolutionPreviewing, on ? "YES" : "NO"});
    }
    // Lets every pending paint happen.
    void flush() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    int draws(bool hires) const {
        int n = 0;
        for (const auto& d : drawn) n += d.hires == hires;
        return n;
    }

    vorla::test::FakeClock clock;
    std::unique_ptr<QWidget> window;
    VOImageView* view = nullptr;
    // Every draw that put a picture on screen since the last clear.
    std::vector<VOImageView::Draw> drawn;
};

TEST(ImageViewGeometry, ConstrainedCentre) {
    const QRectF extent(0, 0, 1000, 500);
    const QSizeF viewSize(200, 100);
    struct Case {
        const char* what;
        QPointF ask;
        double scale;
        bool hasImage;
        QPointF expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"inside stays", {100, 50}, 1, true, {100, 50}},
        // Pulled back so that the edge lies 16 view points inside: x max = 500 - 100 + 16.
        {"far right", {10000, 0}, 1, true, {416, 0}},
        {"far left and down", {-10000, -10000}, 1, true, {-416, -216}},
        // At scale 2 the 16 points are 8 image pixels: 500 - 100 / 2 + 8 and 250 - 50 / 2 + 8.
        {"far at scale 2", {10000, 10000}, 2, true, {458, 233}},
        // Narrower than the view on both axes: centred.
        {"narrower than the view", {300, -40}, 0.1, true, {0, 0}},
        {"no image", {10000, 10000}, 1, false, {10000, 10000}},
        {"zero scale", {10000, 1}, 0, true, {10000, 1}},
        {"negative scale", {10000, 1}, -1, true, {10000, 1}},
        {"NaN scale", {10000, 1}, nan, true, {10000, 1}},
        {"infinite scale", {10000, 1}, inf, true, {10000, 1}},
    };
    for (const Case& c : cases) {
        const QPointF p = VOImageView::constrainedPoint(c.ask, c.scale, extent, viewSize, c.hasImage);
        EXPECT_DOUBLE_EQ(p.x(), c.expected.x()) << c.what;
        EXPECT_DOUBLE_EQ(p.y(), c.expected.y()) << c.what;
    }
    // Only the narrow axis is centred: at 0.19 a 1000 x 1000 image is 190 wide (< 200) but 190 high.
    const QPointF narrowX = VOImageView::constrainedPoint({300, 100}, 0.19, QRectF(0, 0, 1000, 1000), viewSize, true);
    EXPECT_DOUBLE_EQ(narrowX.x(), 0);
    EXPECT_DOUBLE_EQ(narrowX.y(), 100);
}

TEST(ImageViewGeometry, SourceAndTargetRectsAfterPanAndZoom) {
    const QRectF extent(0, 0, 400, 200);
    struct Case {
        const char* what;
        QPointF center;
        double scale;
        double dpr;
        QRectF source;
        QRectF target;
    };
    const Case cases[] = {
        // Fitted: the whole image in the middle of a 200 x 100 view.
        {"fitted", {0, 0}, 0.5, 1, {0, 0, 400, 200}, {0, 0, 200, 100}},
        {"fitted at 2", {0, 0}, 0.5, 2, {0, 0, 400, 200}, {0, 0, 400, 200}},
        {"small, centred", {0, 0}, 0.25, 1, {0, 0, 400, 200}, {50, 25, 100, 50}},
        {"small, centred at 2", {0, 0}, 0.25, 2, {0, 0, 400, 200}, {100, 50, 200, 100}},
        // Actual size, panned 100 pixels right and 50 up: the view shows x 200..400, y 100..200.
        {"panned", {100, 50}, 1, 1, {200, 100, 200, 100}, {0, 0, 200, 100}},
        {"panned at 2", {100, 50}, 1, 2, {200, 100, 200, 100}, {0, 0, 400, 200}},
        // Zoomed 2x at the centre: 100 x 50 image pixels around (200, 100).
        {"zoomed", {0, 0}, 2, 1, {150, 75, 100, 50}, {0, 0, 200, 100}},
        // Panned far right: only the right 10 pixels of the image show, at the view's left edge.
        {"partly visible", {290, 0}, 1, 1, {390, 50, 10, 100}, {0, 0, 10, 100}},
    };
    for (const Case& c : cases) {
        const QRectF frame = VOImageView::viewSpaceFrameFor(extent, QSizeF(200, 100), c.center, c.scale);
        QRectF source, target;
        VOImageView::sourceAndTargetRects(extent, frame, QSizeF(200, 100), c.dpr, &source, &target);
        EXPECT_EQ(source, c.source) << c.what;
        EXPECT_EQ(target, c.target) << c.what;
    }
    // Entirely outside: nothing to draw.
    QRectF source, target;
    VOImageView::sourceAndTargetRects(extent, QRectF(500, 0, 100, 100), QSizeF(200, 100), 1, &source, &target);
    EXPECT_TRUE(source.isEmpty());
    EXPECT_TRUE(target.isEmpty());
}

TEST_F(ImageViewTest, ViewReportsRectsAtItsDevicePixelRatio) {
    view->setImage(solidImage(400, 200, Qt::red));
    view->setImageScale(1);
    view->setImageCenter({100, 50});
    QRectF source, target;
    view->getSourceRect(&source, &target);
    const double dpr = view->devicePixelRatioF();
    // The suite runs a second time on a screen of ratio 2.
    EXPECT_EQ(dpr, qgetenv("QT_QPA_PLATFORM").contains("configfile") ? 2.0 : 1.0);
    EXPECT_EQ(source, QRectF(200, 100, 200, 100));
    EXPECT_EQ(target, QRectF(0, 0, 200 * dpr, 100 * dpr));
    EXPECT_EQ(view->imageCenter(), QPointF(100, 50));
}

TEST_F(ImageViewTest, ScaleChangeReconstrainsOnlyWhenTheScaleChanges) {
    view->setImage(solidImage(1000, 500, Qt::red));
    view->setImageScale(1);
    view->setImageCenter({400, 200});
    ASSERT_EQ(view->imageCenter(), QPointF(400, 200));
    int centreChanges = 0;
    QObject::connect(view, &VOImageView::imageCenterChanged, [&] { ++centreChanges; });
    view->setImageScale(1);
    EXPECT_EQ(centreChanges, 0);
    EXPECT_EQ(view->imageCenter(), QPointF(400, 200));
    // At 0.1 the image (100 x 50) is narrower than the view on both axes: centred.
    view->setImageScale(0.1);
    EXPECT_EQ(view->imageCenter(), QPointF(0, 0));
    EXPECT_EQ(centreChanges, 1);
    // Bad requests leave everything as it was.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    view->setImageScale(nan);
    view->setImageScale(std::numeric_limits<double>::infinity());
    view->setImageScale(0);
    view->setImageCenter({nan, 3});
    view->setImageCenter({std::numeric_limits<double>::infinity(), 3});
    EXPECT_EQ(view->imageScale(), 0.1);
    EXPECT_EQ(view->imageCenter(), QPointF(0, 0));
}

TEST_F(ImageViewTest, SamePreviewKeepsTheFullResolutionImage) {
    const CIImage preview = solidImage(40, 20, Qt::red);
    const CIImage hires1 = solidImage(40, 20, Qt::green);
    const CIImage hires2 = solidImage(40, 20, Qt::blue);
    view->setImage(preview, hires1);
    view->setImage(preview, hires2);
    EXPECT_EQ(view->hiresImage(), hires1);
    view->setImage(preview);
    EXPECT_EQ(view->hiresImage(), hires1); // the same preview again: nothing changes
    view->setImage(solidImage(40, 20, Qt::red));
    EXPECT_TRUE(view->hiresImage().isNull());
}

TEST_F(ImageViewTest, FullResolutionPassAfterTheDelayOnly) {
    view->setImage(checkerImage(200, 100), checkerImage(200, 100));
    flush();
    EXPECT_EQ(draws(false), 1);
    EXPECT_EQ(draws(true), 0);
    // A new request just before the delay ends restarts it.
    clock.advance(std::chrono::milliseconds(700));
    view->requestRedisplay();
    clock.advance(std::chrono::milliseconds(700));
    flush();
    EXPECT_EQ(draws(true), 0);
    clock.advance(std::chrono::milliseconds(100));
    flush();
    EXPECT_EQ(draws(true), 1);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().pixellateScale, 0); // full resolution: no blocks
    // Nothing more happens without a change.
    clock.advance(std::chrono::seconds(5));
    flush();
    EXPECT_EQ(draws(true), 1);

    // With the default off there is no full-resolution pass.
    setPreviewing(false);
    drawn.clear();
    view->setImage(checkerImage(200, 100), checkerImage(200, 100));
    clock.advance(std::chrono::seconds(2));
    flush();
    EXPECT_GE(draws(false), 1);
    EXPECT_EQ(draws(true), 0);
    EXPECT_FALSE(view->isHiresPassPending());
}

TEST_F(ImageViewTest, PreviewPixelsAreDrawnInBlocksUnlessFocused) {
    view->setLoresScale(0.25);
    view->setImageScale(1);
    const CIImage checker = checkerImage(200, 100);
    view->setImage(checker);
    const QImage blocks = pictureOf(*view);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().pixellateScale, 4);
    const double dpr = view->devicePixelRatioF();
    // Inside one 4 x 4 block (image pixels 4..7, away from the edge line) every pixel is equal,
    // although the checkerboard alternates at every pixel.
    const QColor first = blocks.pixelColor(int(5 * dpr), int(5 * dpr));
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x) EXPECT_EQ(blocks.pixelColor(int(x * dpr), int(y * dpr)), first) << x << "," << y;

    view->setImage(VOImageView::imageTaggedFocused(checker));
    EXPECT_FALSE(VOImageView::isFocusedImage(checker)); // the shared image is left alone
    const QImage sharp = pictureOf(*view);
    EXPECT_EQ(drawn.back().pixellateScale, 0);
    EXPECT_NE(sharp.pixelColor(int(5 * dpr), int(5 * dpr)), sharp.pixelColor(int(6 * dpr), int(5 * dpr)));
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../test-output");
    blocks.save(QCoreApplication::applicationDirPath() + "/../test-output/image_view_blocks.png");
}

TEST_F(ImageViewTest, PreviewBlocksAreRenderedOnceAndPansRedrawThem) {
    view->setLoresScale(0.25);
    view->setImageScale(2);
    const CIImage checker = checkerImage(200, 100);
    view->setImage(checker);
    const QImage first = pictureOf(*view);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn.back().pixellateScale, 4);
    EXPECT_TRUE(drawn.back().rendered);
    // Pans of the same picture draw what was rendered, and show the same blocks moved.
    const QPointF start = view->imageCenter();
    view->setImageCenter(start + QPointF(8, 0));
    const QImage panned = pictureOf(*view);
    view->setImageCenter(start);
    const QImage back = pictureOf(*view);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_FALSE(drawn[1].rendered);
    EXPECT_FALSE(drawn[2].rendered);
    EXPECT_EQ(back, first);
    EXPECT_NE(panned, first);
    // A new picture renders again.
    view->setImage(solidImage(200, 100, Qt::red));
    pictureOf(*view);
    EXPECT_TRUE(drawn.back().rendered);
}

// Preview blocks sit where the full-resolution pass draws the same picture, also when the height
// is not a multiple of the block size (the blocks image then reaches above the picture's top).
// The picture is made of horizontal bands one block high, counted from the bottom, so that the
// blocks and the full-resolution pixels agree everywhere but in the top band's cut-off part.
TEST_F(ImageViewTest, PreviewBlocksLineUpWithTheFullResolutionPass) {
    view->setLoresScale(0.25);
    const double dpr = view->devicePixelRatioF();
    const QColor colours[3] = {QColor(200, 40, 40), QColor(40, 40, 200), QColor(40, 200, 40)};
    for (const int h : {100, 101, 102, 103}) {
        const auto bands = [&](int, int row) { return colours[((h - 1 - row) / 4) % 3]; };
        // The picture's middle at the view's middle (its top far above the view), then moved
        // down as far as it goes: its top edge 16 points under the view's top.
        for (const double centreY : {0.0, h / 2.0 - 17.0}) {
            SCOPED_TRACE(testing::Message() << "height " << h << ", centre y " << centreY);
            view->setImageScale(2);
            view->setImage(makeImage(200, h, bands), makeImage(200, h, bands));
            view->setImageCenter(QPointF(0, centreY));
            ASSERT_EQ(view->imageCenter(), QPointF(0, centreY));
            const QImage preview = pictureOf(*view);
            ASSERT_FALSE(drawn.empty());
            ASSERT_EQ(drawn.back().pixellateScale, 4);
            view->enterHiresPhase();
            const QImage full = pictureOf(*view);
            ASSERT_TRUE(drawn.back().hires);
            ASSERT_EQ(preview.size(), full.size());
            // The picture's top in view points from the view's top. The part of the top band
            // above the last whole block row is left out: the blocks image has no picture there.
            const double top = 50.0 + 2.0 * centreY - h;
            const int cut = int(std::lround((top + (h % 4) * 2.0) * dpr));
            int differing = 0;
            for (int y = std::max(0, cut); y < full.height(); ++y)
                for (int x = 0; x < full.width(); ++x) differing += preview.pixel(x, y) != full.pixel(x, y);
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(ImageViewTest, ARedrawOfAnUnchangedPictureDrawsWhatWasRendered) {
    view->setLoresScale(0.25);
    view->setImageScale(1);
    view->setImage(VOImageView::imageTaggedFocused(checkerImage(200, 100)));
    const QImage first = pictureOf(*view);
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(drawn.back().rendered);
    // Exposed again with nothing changed: the kept pixels, the same picture.
    EXPECT_EQ(pictureOf(*view), first);
    EXPECT_FALSE(drawn.back().rendered);
    // Whatever shapes the picture renders it again.
    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"overlay", [&] { view->setOverlayImage(solidImage(200, 100, Qt::white)); }},
        {"overlay gone", [&] { view->setOverlayImage(CIImage()); }},
        {"pan", [&] { view->setImageCenter(view->imageCenter() + QPointF(0, 3)); }},
        {"full resolution", [&] {
             view->setImage(VOImageView::imageTaggedFocused(checkerImage(200, 100)), checkerImage(200, 100));
             view->enterHiresPhase();
         }},
    };
    for (const Change& change : changes) {
        change.apply();
        pictureOf(*view);
        EXPECT_TRUE(drawn.back().rendered) << change.what;
        pictureOf(*view);
        EXPECT_FALSE(drawn.back().rendered) << change.what;
    }
}

TEST_F(ImageViewTest, AScreenChangeRedrawsAtTheNewScreensPixelRatio) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* other = nullptr;
    for (QScreen* screen : screens)
        if (screen != window->screen() && screen->devicePixelRatio() != window->devicePixelRatioF()) other = screen;
    if (!other) GTEST_SKIP() << "one screen, or all at one pixel ratio";
    view->setImageScale(1);
    view->setImage(VOImageView::imageTaggedFocused(checkerImage(200, 100)));
    pictureOf(*view);
    const double before = window->devicePixelRatioF();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().targetRect.size(), QSizeF(200, 100) * before);
    drawn.clear();
    window->windowHandle()->setScreen(other);
    flush();
    ASSERT_EQ(view->backingScaleFactor(), other->devicePixelRatio());
    pictureOf(*view);
    // Rendered anew at the new ratio, not the pixels kept for the other screen.
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front().targetRect.size(), QSizeF(200, 100) * other->devicePixelRatio());
    EXPECT_TRUE(drawn.front().rendered);
}

TEST_F(ImageViewTest, DisplayModesAndNoImage) {
    // Without an image nothing is drawn and the containers take the default extent.
    EXPECT_EQ(view->imageLayer()->bounds(), QRectF(0, 0, 640, 480));
    const QImage empty = pictureOf(*view);
    EXPECT_EQ(empty.pixelColor(100, 50).alpha(), 0);
    EXPECT_TRUE(drawn.empty());

    view->setImage(makeImage(200, 100, [](int x, int y) { return QColor(x, y, 128); }));
    const QImage mode0 = pictureOf(*view);
    view->setDisplayMode(VOImageViewServices::DisplayNothing);
    const QImage mode1 = pictureOf(*view);
    view->setDisplayMode(VOImageViewServices::DisplayWhilePreparing);
    const QImage mode2 = pictureOf(*view);
    EXPECT_EQ(mode0, mode2);
    bool anyOpaque = false;
    for (int y = 0; y < mode1.height(); ++y)
        for (int x = 0; x < mode1.width(); ++x) anyOpaque |= mode1.pixelColor(x, y).alpha() != 0;
    EXPECT_FALSE(anyOpaque);
    EXPECT_EQ(mode0.pixelColor(mode0.width() / 2, mode0.height() / 2).alpha(), 255);
}

TEST_F(ImageViewTest, OverlayTintsMagentaUnderTheMaskAndGreyElsewhere) {
    view->setImageScale(1);
    view->setImage(VOImageView::imageTaggedFocused(solidImage(200, 100, QColor(200, 120, 40))));
    // White over the left half of the image, black over the right.
    view->setOverlayImage(makeImage(200, 100, [](int x, int) { return x < 100 ? Qt::white : Qt::black; }));
    const QImage tinted = pictureOf(*view);
    const double dpr = view->devicePixelRatioF();
    const QColor under = tinted.pixelColor(int(50 * dpr), int(50 * dpr));
    const QColor outside = tinted.pixelColor(int(150 * dpr), int(50 * dpr));
    EXPECT_LE(under.green(), 2);
    EXPECT_GE(under.red(), 100);
    EXPECT_NEAR(under.red(), under.blue(), 2);
    // Grey lifted by 0.2: every channel at least 0.2 (in the linear working space, more in sRGB).
    EXPECT_NEAR(outside.red(), outside.green(), 2);
    EXPECT_NEAR(outside.green(), outside.blue(), 2);
    EXPECT_GE(outside.redF(), 0.2);

    // A flash filter has no effect while the overlay is set.
    auto invert = vorla::CIFilter::filterWithName(QStringLiteral("CIColorInvert"));
    view->flashWithFilter(invert, 1.0, false);
    EXPECT_EQ(pictureOf(*view), tinted);
    view->stopFlashing();

    // A temporary image is drawn without tint.
    view->setTemporaryImage(solidImage(200, 100, QColor(0, 200, 0)));
    const QImage temporary = pictureOf(*view);
    const QColor t = temporary.pixelColor(int(50 * dpr), int(50 * dpr));
    EXPECT_GE(t.green(), 190);
    EXPECT_LE(t.red(), 5);
    EXPECT_TRUE(drawn.back().temporary);
    EXPECT_FALSE(drawn.back().tinted);
}

TEST_F(ImageViewTest, FlashingTogglesOnTheClockAndStops) {
    view->setImageScale(1);
    view->setImage(VOImageView::imageTaggedFocused(solidImage(200, 100, QColor(30, 30, 30))));
    auto invert = vorla::CIFilter::filterWithName(QStringLiteral("CIColorInvert"));
    view->flashWithFilter(invert, 1.0, true);
    EXPECT_TRUE(view->flashIn());
    const QImage on = pictureOf(*view);
    EXPECT_TRUE(drawn.back().flashed);
    EXPECT_GT(on.pixelColor(100, 50).red(), 200);
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(view->flashIn());
    EXPECT_LT(pictureOf(*view).pixelColor(100, 50).red(), 60);
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(view->flashIn());
    view->stopFlashing();
    EXPECT_FALSE(view->flashIn());
    clock.advance(std::chrono::seconds(3));
    EXPECT_FALSE(view->flashIn());
    EXPECT_FALSE(view->isFlashing());
    // Without a running timer it still turns the flash off and redraws.
    view->flashToggle();
    ASSERT_TRUE(view->flashIn());
    view->stopFlashing();
    EXPECT_FALSE(view->flashIn());
}

TEST_F(ImageViewTest, ContainersFollowTheImageOnScreen) {
    view->setImage(solidImage(400, 200, Qt::red));
    view->setImageScale(0.25);
    // 100 x 50 points centred in 200 x 100: top-left (50, 25) in Qt's coordinates.
    EXPECT_EQ(view->viewSpaceImageLayer()->pos(), QPointF(50, 25));
    EXPECT_EQ(view->viewSpaceImageLayer()->bounds(), QRectF(0, 0, 100, 50));
    // Image coordinates are y up: the image's top-left corner (0, 200) is at the frame's top-left.
    const QPointF topLeft = view->imageLayer()->sceneTransform().map(QPointF(0, 200));
    EXPECT_EQ(topLeft, QPointF(50, 25));
    const QPointF bottomRight = view->imageLayer()->sceneTransform().map(QPointF(400, 0));
    EXPECT_EQ(bottomRight, QPointF(150, 75));
    // An image of zero extent draws nothing and keeps the numbers finite.
    view->setImage(CIImage::emptyImage());
    const QImage nothing = pictureOf(*view);
    EXPECT_EQ(nothing.pixelColor(100, 50).alpha(), 0);
    EXPECT_TRUE(std::isfinite(view->imageCenter().x()));
    // An image without edges (a generator's) has no place of its own: the containers keep the
    // default extent rather than one of the largest numbers.
    view->setImage(CIImage::imageWithColor(vorla::CIColor(0, 0, 1, 1)));
    EXPECT_EQ(view->imageLayer()->bounds(), VOImageView::defaultExtent());
    EXPECT_EQ(view->viewSpaceImageLayer()->bounds().size(), QSizeF(640 * 0.25, 480 * 0.25));
}

} // namespace
