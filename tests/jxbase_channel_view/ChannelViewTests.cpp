// The curve editor on a real 400 x 200 view in a shown window: its pure geometry, what it
// paints (pixels read back) and how it answers real mouse and key events.
#include "JXChannelView.h"

#include "tests/jxbase_channels/ChannelTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "JXConstantChannel.h"
#include "platform/core/BindingRegistry.h"
#include "platform/core/KeyedArchiver.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace channeltest;

namespace {

// The view's size in points. With the default ranges of 0..10 seconds and -2..2 in value, this
// gives 40 points per second and 50 points per value unit, which is the scale every offset in the
// interaction tests is reckoned in.
constexpr int kWidth = 400;
constexpr int kHeight = 200;
// The clipboard type the paste tests write raw archive bytes under, so that paste() reads exactly
// the bytes each test supplies.
const QString kMime = QStringLiteral("application/x-JXKeyframedChannelPBoardType");

// Creates test-output relative to the working directory if needed. The snapshots saved there are
// for looking at by hand and are never compared.
QString outputPath(const QString& name) {
    QDir().mkpath(QStringLiteral("test-output"));
    return QStringLiteral("test-output/") + name;
}

// Compares red, green and blue within ±1 each and ignores alpha, so a colour that rendering or
// format conversion leaves one step off still matches.
bool near(QRgb pixel, int r, int g, int b, int tolerance = 1) {
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

::testing::AssertionResult isColor(QRgb pixel, int r, int g, int b) {
    // Wrapping the check in an AssertionResult makes a failure print the actual colour next to the
    // wanted one.
    if (near(pixel, r, g, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << qRed(pixel) << ", " << qGreen(pixel) << ", " << qBlue(pixel)
                                         << ") is not (" << r << ", " << g << ", " << b << ")";
}

// Counts selectionDidChange calls and keeps the name and object of the last notification. The
// fixture installs one of these so the selection tests can tell which actions notify.
class CountingDelegate : public JXChannelViewDelegate {
public:
    void selectionDidChange(const vorla::Notification& notification) override {
        ++selectionChanges;
        lastName = notification.name;
        lastObject = notification.object;
    }
    int selectionChanges = 0;
    QString lastName;
    const void* lastObject = nullptr;
};

// A top-level window holding the view at full size. The view is parented to the window, so it is
// destroyed with the fixture without an explicit delete.
struct ChannelViewFixture : testing::Test {
    QWidget window;
    JXChannelView* view = nullptr;
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();

    // The view is sized before the window is shown. Waiting for exposure makes grabs and hit tests
    // see a laid-out, painted view. An assertion failing here stops the test before its body runs.
    void SetUp() override {
        window.resize(kWidth, kHeight);
        view = new JXChannelView(&window);
        view->setGeometry(0, 0, kWidth, kHeight);
        view->setDelegate(delegate);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Converting to RGB32 makes pixel() return QRgb values in one format, whatever format the
    // grabbed pixmap had.
    QImage grab() {
        QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return image;
    }

    // A mouse event at a fractional y-up view point, delivered to the view.
    void mouse(QEvent::Type type, QPointF yUp, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Tests give points y-up, while Qt's widget y runs down, so y is flipped against the
        // view's height. For example, at(2, 1) = (80, 150) is delivered at local (80, 50).
        const QPointF local(yUp.x(), view->height() - yUp.y());
        // sendEvent delivers synchronously, so the view has handled the event by the time the
        // helper returns and the test can check its state at once.
        QMouseEvent event(type, local, view->mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    void press(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
    }
    // A move carries no button of its own but reports the left button as held, as during a real
    // drag.
    void drag(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
    }
    // After a release no buttons are held any longer.
    void release(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, m);
    }
    void click(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
        press(p, m);
        release(p, m);
    }
    // Two moves, first to the midpoint and then to the end, so the view sees an intermediate point
    // before the release.
    void gesture(QPointF from, QPointF to, Qt::KeyboardModifiers m = Qt::NoModifier) {
        press(from, m);
        drag((from + to) / 2, m);
        drag(to, m);
        release(to, m);
    }
    // Paints so that the key cells exist for hit tests.
    void paint() { view->grab(); }

    // Builds a linear key-framed channel, makes it primary and paints once, so its key cells exist
    // for hit tests. The channel is returned so tests can read its keys.
    std::shared_ptr<JXKeyFramedChannel> primary(std::initializer_list<std::pair<float, float>> points) {
        auto channel = keyframed(points, JXKeyFrameChannelModeLinear);
        view->setPrimaryChannel(channel);
        paint();
        return channel;
    }
    // The y-up point of a key at (seconds, value) with the default ranges.
    static QPointF at(float seconds, float value) {
        // Example: at(2, 1) = (2 * 400 / 10, (1 + 2) * 200 / 4) = (80, 150); at(6, -1) = (240,
        // 50).
        return {seconds * kWidth / 10.0, (value + 2.0) * kHeight / 4.0};
    }
};

// ---- Pure geometry --------------------------------------------------------------------------

TEST(ChannelViewGeometry, GridStepsByMode) {
    // mode is the step mode, wanted the wanted number of lines, and step the expected spacing over
    // [minimum, maximum].
    struct Case {
        int mode;
        unsigned wanted;
        float minimum, maximum, step;
    };
    // The deviations in the notes are each candidate line count's distance from wanted. For 0..10
    // with wanted 42, steps 1, 0.5 and 0.2 give 10, 20 and 50 lines, which are 32, 22 and 8 away,
    // and mode 3 takes 0.2. For -2..2 with wanted 21 they give 4, 8 and 20 lines, 17, 13 and 1
    // away.
    const Case cases[] = {
        {3, 42, 0, 10, 0.2f},  // p = 1, deviations 32, 22, 8
        {3, 21, -2, 2, 0.2f},  // p = 1, deviations 17, 13, 1
        {0, 42, 0, 10, 1.0f},  // mode 0
        {1, 42, 0, 10, 1.0f},  // the power of ten
        {2, 42, 0, 10, 0.5f},  // d2 = 22 < d1 = 32
        {2, 8, 0, 10, 1.0f},   // p = 10: d1 = 7, d2 = 6 -> p/2 = 5? see below
        {4, 42, 0, 10, 1.0f},  // above 3
        {7, 42, 0, 10, 1.0f},
        {3, 1, 0, 10, 10.0f},  // the grid slider at 0
    };
    // The row for mode 2 with wanted 8 carries 1.0 in the table, but its expectation is replaced
    // by 5 just below, which is the half power of ten.
    for (const Case& c : cases) {
        float expected = c.step;
        if (c.mode == 2 && c.wanted == 8) expected = 5.0f; // d2 (|2 - 8| = 6) is not above d1 (|1 - 8| = 7)
        EXPECT_FLOAT_EQ(JXChannelViewGridStep(c.mode, c.wanted, c.minimum, c.maximum), expected)
            << "mode " << c.mode << " wanted " << c.wanted;
    }
}

// Covers ranges of zero width, reversed, with a NaN bound, with an infinite bound, spanning nearly
// the whole float range, and a zero-width range at a large magnitude. For each, wanted 0, 1 and 42
// must all give a finite, positive step.
TEST(ChannelViewGeometry, DegenerateGridStepsStayFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> ranges[] = {{0, 0}, {5, 1}, {nan, 1}, {0, inf}, {-1e38f, 1e38f}, {1e6f, 1e6f}};
    for (const auto& [lo, hi] : ranges)
        for (unsigned wanted : {0u, 1u, 42u}) {
            const float step = JXChannelViewGridStep(3, wanted, lo, hi);
            EXPECT_TRUE(std::isfinite(step) && step > 0) << lo << ".." << hi << " wanted " << wanted;
        }
}

TEST(ChannelViewGeometry, MapsCeilingAndCounts) {
    // The third and fifth arguments are spans, not upper bounds: (1 - -2) / 4 * 200 = 150, where
    // reading 4 as a maximum would give 100.
    EXPECT_FLOAT_EQ(JXChannelViewLinearMap(5, 0, 10, 0, 400), 200);
    EXPECT_FLOAT_EQ(JXChannelViewLinearMap(1, -2, 4, 0, 200), 150);
    // Rounds up to the next multiple of the step: -1.9 goes to -1.8, not to -2.0.
    EXPECT_FLOAT_EQ(JXChannelViewCeilToStep(-1.9f, 0.2f), -1.8f);
    // Resolutions 0.5 and 1 give 21 and 41. Zero, negative and NaN resolutions all give 1, and a
    // huge resolution is capped at one million.
    EXPECT_EQ(JXChannelViewWantedCountForResolution(0.5f), 21u);
    EXPECT_EQ(JXChannelViewWantedCountForResolution(0), 1u);
    EXPECT_EQ(JXChannelViewWantedCountForResolution(1), 41u);
    EXPECT_EQ(JXChannelViewWantedCountForResolution(-3), 1u);
    EXPECT_EQ(JXChannelViewWantedCountForResolution(std::numeric_limits<float>::quiet_NaN()), 1u);
    EXPECT_EQ(JXChannelViewWantedCountForResolution(1e30f), 1000000u);
    // One segment per two points across the width, and never fewer than one.
    EXPECT_EQ(JXChannelViewCurveSegments(400), 200u);
    EXPECT_EQ(JXChannelViewCurveSegments(1), 1u); // a view under 2 points samples both ends
    EXPECT_EQ(JXChannelViewCurveSegments(0), 1u);
}

TEST(ChannelViewGeometry, AutomaticGridLabels) {
    // A label every fifth of the step count: 50 steps over 0..10 give 10, and 20 steps over -2..2
    // give 4. A single step over 0..10 would give 0, which is raised to 1.
    EXPECT_EQ(JXChannelViewLabelInterval(0, 10, 0.2f), 10);
    EXPECT_EQ(JXChannelViewLabelInterval(-2, 2, 0.2f), 4);
    EXPECT_EQ(JXChannelViewLabelInterval(0, 10, 10.0f), 1); // fewer than five steps: 0 counts as 1

    // Fifty time lines from 0 to 9.8, with the first line and every tenth after it labelled.
    const auto time = JXChannelViewAutomaticGridLines(0, 10, 0.2f, false);
    ASSERT_EQ(time.size(), 50u);
    for (size_t i = 0; i < time.size(); ++i) EXPECT_EQ(time[i].labelled, i % 10 == 0) << i;

    // On the value axis (last argument true), the first line at -2 has index -10, which is not a
    // multiple of 4, so it is unlabelled. The labels fall at -1.6, -0.8, 0, 0.8 and 1.6.
    const auto value = JXChannelViewAutomaticGridLines(-2, 2, 0.2f, true);
    ASSERT_EQ(value.size(), 20u);
    EXPECT_FLOAT_EQ(float(value[0].value), -2.0f);
    EXPECT_FALSE(value[0].labelled);
    std::vector<float> labelled;
    for (const auto& line : value)
        if (line.labelled) labelled.push_back(float(line.value));
    ASSERT_EQ(labelled.size(), 5u); // line indices -8, -4, 0, 4, 8
    EXPECT_NEAR(labelled[0], -1.6f, 1e-5);
    EXPECT_NEAR(labelled[2], 0.0f, 1e-5);
    // A first line on a multiple of the interval is still unlabelled.
    const auto shifted = JXChannelViewAutomaticGridLines(-1.6f, 2.4f, 0.2f, true);
    ASSERT_FALSE(shifted.empty());
    EXPECT_NEAR(shifted[0].value, -1.6, 1e-5);
    EXPECT_FALSE(shifted[0].labelled);
    EXPECT_TRUE(JXChannelViewAutomaticGridLines(-1.6f, 2.4f, 0.2f, false)[0].labelled);

    // A single step across the range: every line labelled, no division by zero.
    const auto coarse = JXChannelViewAutomaticGridLines(0, 10, 10.0f, false);
    ASSERT_EQ(coarse.size(), 1u);
    EXPECT_TRUE(coarse[0].labelled);
}

TEST(ChannelViewGeometry, GridLoopsEndOnDegenerateRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each call here must end: a range narrower than float spacing at 1e6, a NaN maximum, a zero
    // step, and a step too small to advance a float near 1e6. Huge line counts are capped at
    // JXChannelViewMaximumGridLines rather than generated.
    EXPECT_TRUE(JXChannelViewAutomaticGridLines(1e6f, 1e6f + 1e-30f, 1e-31f, false).empty()); // empty range
    EXPECT_TRUE(JXChannelViewAutomaticGridLines(0, nan, 0.2f, false).empty());
    EXPECT_TRUE(JXChannelViewAutomaticGridLines(0, 10, 0, false).empty());
    EXPECT_TRUE(JXChannelViewAutomaticGridLines(1e6f, 1e6f + 1.0f, 1e-7f, false).empty()); // step below resolution
    EXPECT_LE(JXChannelViewAutomaticGridLines(0, 1e30f, 1e20f, false).size(), size_t(JXChannelViewMaximumGridLines));
    EXPECT_LE(JXChannelViewFixedGridLines(0, 1e30f, 1e-3f, 4, -FLT_MAX, FLT_MAX, true).size(),
              size_t(JXChannelViewMaximumGridLines));
    // A NaN step yields no fixed lines.
    EXPECT_TRUE(JXChannelViewFixedGridLines(0, 10, nan, 1, -FLT_MAX, FLT_MAX, true).empty());
}

TEST(ChannelViewGeometry, ZeroLine) {
    // The zero line shows when 0 lies in [min, max] inclusive, so a range ending exactly at 0
    // still shows it.
    EXPECT_TRUE(JXChannelViewShowsZeroLine(-2, 2));
    EXPECT_FALSE(JXChannelViewShowsZeroLine(1, 3));
    EXPECT_FALSE(JXChannelViewShowsZeroLine(-3, -1));
    EXPECT_TRUE(JXChannelViewShowsZeroLine(-3, 0)); // on the top edge
}

TEST(ChannelViewGeometry, FixedGridMajorAndSubLines) {
    // Subdivision counts 0 and 1 both mean no sub-lines, so every line is major.
    for (unsigned sub : {0u, 1u}) {
        const auto lines = JXChannelViewFixedGridLines(0, 10, 0.5f, sub, -FLT_MAX, FLT_MAX, true);
        // 0 .. 9.5 plus the last index standing for the unbounded grid end (outside the view).
        ASSERT_EQ(lines.size(), 21u) << sub;
        for (const auto& line : lines) EXPECT_TRUE(line.major);
        EXPECT_EQ(lines.back().value, double(FLT_MAX));
    }
    // Two subdivisions per step over 0..1 with step 0.5 give four lines, with majors at even
    // indices. With the last argument false, no line is added at the grid's maximum.
    const auto divided = JXChannelViewFixedGridLines(0, 1, 0.5f, 2, -FLT_MAX, FLT_MAX, false);
    ASSERT_EQ(divided.size(), 4u);
    EXPECT_TRUE(divided[0].major);
    EXPECT_FALSE(divided[1].major);
    EXPECT_TRUE(divided[2].major);
    // Lines outside the grid's extent are skipped.
    const auto bounded = JXChannelViewFixedGridLines(0, 10, 1, 1, 2, 5, false);
    ASSERT_EQ(bounded.size(), 4u);
    EXPECT_EQ(bounded.front().value, 2.0);
    EXPECT_EQ(bounded.back().value, 5.0);
}

TEST(ChannelViewGeometry, CoordinatesLabelStaysInside) {
    const QSizeF bounds(400, 200), label(80, 30);
    // The label sits 16 points right of and 46 points below the point: (100 + 16, 100 - 46) =
    // (116, 54).
    EXPECT_EQ(JXChannelViewLabelOrigin({100, 100}, label, bounds), QPointF(116, 54));
    // At the top-right corner, x is pulled in to 400 - 80 = 320 so the label fits, while y keeps
    // its offset: 200 - 46 = 154.
    EXPECT_EQ(JXChannelViewLabelOrigin({400, 200}, label, bounds), QPointF(320, 154)); // top-right corner
    // At the bottom-left corner, y = 0 - 46 would leave the view, so it is raised to 2. x keeps
    // its 16-point offset.
    EXPECT_EQ(JXChannelViewLabelOrigin({0, 0}, label, bounds), QPointF(16, 2));        // bottom-left corner
}

// ---- Drawing --------------------------------------------------------------------------------

TEST_F(ChannelViewFixture, DefaultsAndGridSettings) {
    // By default the view spans 10 seconds from value -2 (0..10 by -2..2). The wanted line counts
    // of 42 and 21 and step mode 3 match rows of the grid-step table.
    EXPECT_EQ(view->displayedBounds().timeSpan, 10.0);
    EXPECT_EQ(view->displayedBounds().originValue, -2.0);
    EXPECT_EQ(view->xGridWanted(), 42u);
    EXPECT_EQ(view->yGridWanted(), 21u);
    EXPECT_EQ(view->stepMode(), 3);
    EXPECT_FALSE(view->showsGrid());
    EXPECT_TRUE(view->showsTwoLevelGrid());
    // A resolution of 0.5 gives the same 21 lines as JXChannelViewWantedCountForResolution(0.5).
    view->setXGridResolution(0.5f);
    EXPECT_EQ(view->xGridWanted(), 21u);
    // The fields are origin time, origin value, time span and value span, so the time range is
    // 1..5 and the value range -1..1. Time 3 maps to (3 - 1) / 4 * 400 = 200.
    view->setDisplayedBounds({1, -1, 4, 2});
    EXPECT_FLOAT_EQ(view->tMax(), 5.0f);
    EXPECT_FLOAT_EQ(view->vMax(), 1.0f);
    EXPECT_DOUBLE_EQ(view->timeFromCoord(200), 3.0);
    EXPECT_DOUBLE_EQ(view->coordFromTime(3), 200.0);
}

TEST_F(ChannelViewFixture, BackgroundAndTimeCursor) {
    // Time 5 sits at column 200. The background colour is read at (100, 100), and the cursor
    // colour is checked down column 200.
    view->setCurrentTime(5);
    const QImage image = grab();
    image.save(outputPath("channel_view_cursor.png"));
    EXPECT_TRUE(isColor(image.pixel(100, 100), 26, 0, 77));
    for (int y = 20; y < 180; y += 10) EXPECT_TRUE(isColor(image.pixel(200, y), 77, 128, 179)) << y;
    // Columns 199 and 201 are background, so the cursor line is exactly one pixel wide. Column 202
    // near the top is cursor-coloured only because the marker there is wider than the line.
    EXPECT_TRUE(isColor(image.pixel(199, 100), 26, 0, 77));
    EXPECT_TRUE(isColor(image.pixel(201, 100), 26, 0, 77));
    EXPECT_TRUE(isColor(image.pixel(202, 2), 77, 128, 179)); // the top triangle

    // The same picture at device pixel ratio 2: column 200 becomes columns 400 and 401.
    QImage doubled(kWidth * 2, kHeight * 2, QImage::Format_RGB32);
    doubled.setDevicePixelRatio(2);
    view->render(&doubled);
    EXPECT_TRUE(isColor(doubled.pixel(400, 200), 77, 128, 179));
    EXPECT_TRUE(isColor(doubled.pixel(401, 200), 77, 128, 179));
    // Column 396, which is logical 198, stays background, so at ratio 2 the line is two device
    // pixels, one logical point.
    EXPECT_TRUE(isColor(doubled.pixel(396, 200), 26, 0, 77));
}

TEST_F(ChannelViewFixture, KeyCellsCentredAndSelected) {
    // Moving the cursor to time 9 (column 360) keeps it clear of the key's pixels at column 80.
    view->setCurrentTime(9);
    auto channel = primary({{2, 1}});
    QImage image = grab();
    // The key's image is (80, 150) y-up: pixel rows 49 and 50 from the top straddle it.
    EXPECT_TRUE(isColor(image.pixel(80, 50), 0, 0, 0));
    EXPECT_TRUE(isColor(image.pixel(79, 49), 0, 0, 0));
    ASSERT_EQ(view->keyCells().size(), 1u);
    // The control point is a 7 by 7 square centred on (80, 150): 80 - 3.5 = 76.5 and 150 - 3.5 =
    // 146.5.
    EXPECT_EQ(view->keyCells()[0]->controlPointFrame(), QRectF(76.5, 146.5, 7, 7));

    // Clicking the key selects it, and a selected key paints red instead of black.
    click(at(2, 1));
    ASSERT_EQ(view->selectedKeys().size(), 1u);
    image = grab();
    image.save(outputPath("channel_view_selected_key.png"));
    EXPECT_TRUE(isColor(image.pixel(80, 50), 179, 0, 0));
}

TEST_F(ChannelViewFixture, GridLegendCurvesSnapshot) {
    // Sets most of what the view can draw at once for the saved snapshot. Only the grid's line
    // weights are asserted.
    auto channel = primary({{1, -1}, {3, 1.5f}, {6, 0}, {9, 1}});
    channel->setKeyFrameChannelMode(JXKeyFrameChannelModeHermite);
    view->addSecondaryChannel(keyframed({{0, 0}, {10, 1}}));
    view->setShowsGrid(true);
    view->setShowsLegend(true);
    view->setCurrentTime(4);
    click(at(3, 1.5f));
    view->setShowsPointCoordinates(true);
    view->setPointTime(3, 1.5f);
    const QImage image = grab();
    image.save(outputPath("channel_view_grid.png"));
    // A labelled time line (t = 2) is heavier than the unlabelled one beside it (t = 2.2).
    const int labelledColumn = 80, plainColumn = 88;
    EXPECT_GT(qBlue(image.pixel(labelledColumn, 170)), qBlue(image.pixel(plainColumn, 170)));
    EXPECT_GT(qBlue(image.pixel(plainColumn, 170)), 77); // still drawn over the background
}

TEST_F(ChannelViewFixture, CursorImagesComeFromTheResources) {
    // The cursor images are only available after awakeFromNib. The add image's tip pixel is opaque
    // and a pixel beside it is transparent.
    view->awakeFromNib();
    ASSERT_EQ(view->addImage().size(), QSize(16, 16));
    ASSERT_EQ(view->handImage().size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(view->addImage().pixel(1, 1)), 255); // the arrow's tip
    EXPECT_EQ(qAlpha(view->addImage().pixel(14, 2)), 0);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    view->setEditingMode(JXChannelViewModeAdd);
    // The add mode cursor's hot spot is at the arrow's tip, (1, 1). The scroll mode cursor's hot
    // spot is the image centre, (8, 8).
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(view->cursor().hotSpot(), QPoint(1, 1));
    view->setEditingMode(JXChannelViewModeScroll);
    EXPECT_EQ(view->cursor().hotSpot(), QPoint(8, 8));
}

TEST_F(ChannelViewFixture, KeysAtTheRangeEndsGetCellsOthersNone) {
    // Keys at 0 and 10 lie on the range ends and get cells. The key at 11 is past tMax and gets
    // none, so a hit test at its position finds nothing.
    primary({{0, 0}, {10, 1}, {11, 1}});
    EXPECT_EQ(view->keyCells().size(), 2u);
    EXPECT_EQ(view->findKeyCellForMouseLocation(at(11, 1)), nullptr);
}

TEST_F(ChannelViewFixture, CurrentTimeRepaintsOnlyOnChange) {
    // Counts paint events reaching the view without consuming them.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    view->installEventFilter(&counter);
    // Spinning the event loop for 30 ms lets queued update requests turn into paint events. The
    // first settle drains the paints from showing the window before counting starts.
    const auto settle = [] { vorla::test::spinFor(30); };
    settle();
    counter.paints = 0;
    view->setCurrentTime(0); // the stored value
    settle();
    EXPECT_EQ(counter.paints, 0);
    view->setCurrentTime(3);
    settle();
    EXPECT_EQ(counter.paints, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    view->setCurrentTime(nan);
    settle();
    // Each NaN call repaints because NaN compares unequal to everything, including a stored NaN.
    // Together with the change to 3, that makes 3 paints.
    view->setCurrentTime(nan); // NaN never equals the stored value
    settle();
    EXPECT_EQ(counter.paints, 3);
    view->removeEventFilter(&counter);
}

TEST_F(ChannelViewFixture, HostileRangesAndSettingsStillPaint) {
    auto channel = primary({{0, 0}, {1, 1}});
    view->addSecondaryChannel(JXChannel::channelWithName<JXConstantChannel>("c", 0.5f, 2));
    view->setShowsGrid(true);
    view->setShowsLegend(true);
    view->setShowsPointCoordinates(true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bounds are tried as a tiny span at 1e6, zero spans, NaN origins, spans beyond float's
    // range, and the defaults. Every pairing with four resolutions, four times and two grid modes
    // is painted, 160 grabs in all.
    const _JXRect ranges[] = {{1e6, -1, 1e-30, 2}, {0, 0, 0, 0}, {nan, nan, 1, 1}, {-1e30, -1e30, 2e30, 2e30},
                              {0, -2, 10, 4}};
    for (float resolution : {0.0f, -1.0f, nan, 1e30f}) {
        view->setGridResolution(resolution);
        for (const _JXRect& range : ranges) {
            view->setDisplayedBounds(range);
            for (float time : {nan, 1e30f, -1e30f, 0.0f}) {
                view->setCurrentTime(time);
                view->setPointTime(time, time);
                for (int mode : {0, 1}) {
                    view->setGridMode(mode);
                    view->setTStep(mode ? 1e-30f : 0.5f);
                    EXPECT_FALSE(grab().isNull());
                }
            }
        }
    }
    // A view of zero size paints and ignores presses.
    view->resize(0, 0);
    view->grab();
    press({0, 0});
    release({0, 0});
    EXPECT_TRUE(view->selectedKeys().empty());
}

TEST_F(ChannelViewFixture, SecondaryCurveColours) {
    // Answers green for every channel, overriding the default colour.
    struct ColourDelegate : JXChannelViewDelegate {
        std::optional<QColor> colorForChannel(const JXChannel&) override { return QColor(0, 255, 0); }
    };
    // Time -1 puts the cursor off the left edge so it covers none of the pixels read here.
    view->setCurrentTime(-1);
    auto flat = JXChannel::channelWithName<JXConstantChannel>("flat", 0.0f, 0);
    view->addSecondaryChannel(flat);
    view->addSecondaryChannel(flat); // no channel twice
    EXPECT_EQ(view->secondaryChannels().size(), 1u);
    // Value 0 is the middle of the view: rows 99 and 100 from the top.
    QImage image = grab();
    // Value 0 at column 100 lies on the flat secondary curve, so this pixel shows the curve's
    // colour.
    const QRgb purple = image.pixel(100, 100);
    EXPECT_GT(qBlue(purple), qGreen(purple)); // the default purple over the background
    auto colours = std::make_shared<ColourDelegate>();
    view->setDelegate(colours);
    image = grab();
    EXPECT_GT(qGreen(image.pixel(100, 100)), 80);
    // Clearing the delegate also drops the fixture's counting delegate for the rest of this test.
    // The forced secondary colour then decides the curve's colour.
    view->setDelegate(nullptr);
    view->setForcesChannelColor(true);
    view->setSecondaryColor(QColor(255, 255, 0));
    image = grab();
    EXPECT_GT(qRed(image.pixel(100, 100)), 150);
    EXPECT_GT(qGreen(image.pixel(100, 100)), 150);
}

// ---- Interaction ----------------------------------------------------------------------------

TEST_F(ChannelViewFixture, SnappedDragLandsOnTenthPositions) {
    auto channel = primary({{2, 1}});
    view->setSnaps(true);
    // The offset is 13.3 / 40 = 0.3325 s and 7.7 / 50 = 0.154 in value. Snapping to tenths takes
    // 2.3325 to 2.3 and 1.154 to 1.2. The time is stored in thousandths (time scale 1000), hence
    // the 0.0011 tolerance.
    gesture(at(2, 1), at(2, 1) + QPointF(13.3, 7.7));
    ASSERT_EQ(channel->keyframeCount(), 1u);
    EXPECT_NEAR(channel->keyframeAtIndex(0)->seconds(), 2.3f, 0.0011f);
    EXPECT_NEAR(channel->values()[0], 1.2f, 1e-5f);
    EXPECT_EQ(channel->keyframeAtIndex(0)->timeValue().timeScale, 1000);
}

TEST_F(ChannelViewFixture, KeyStopsOnePointShortOfItsNeighbour) {
    auto channel = primary({{2, 1}, {3, 1}});
    press(at(2, 1));
    drag(at(2, 1) + QPointF(30, 0));
    // A move of 100 points (2.5 s) would take the key to 4.5, but it stops at 3 - 0.025 = 2.975,
    // which is one point (1 / 40 s) before the key at 3.
    drag(at(2, 1) + QPointF(100, 0)); // well past the neighbour
    release(at(2, 1) + QPointF(100, 0));
    ASSERT_EQ(channel->keyframeCount(), 2u);
    const float first = channel->keyframeAtIndex(0)->seconds();
    EXPECT_LE(first, 3.0f - 0.025f + 0.001f);
    EXPECT_GE(first, 3.0f - 0.025f - 0.002f);
}

TEST_F(ChannelViewFixture, ShiftPressOnSelectedKeyDragsTheSelection) {
    auto channel = primary({{2, 1}, {4, 0}, {8, -1}});
    click(at(2, 1));
    // Shift-click adds the key at 4 to the selection. The Shift-drag of 20 points then moves both
    // selected keys by 0.5 s, and leaves the unselected key at 8 where it was.
    click(at(4, 0), Qt::ShiftModifier);
    ASSERT_EQ(view->selectedKeys().size(), 2u);
    gesture(at(2, 1), at(2, 1) + QPointF(20, 0), Qt::ShiftModifier);
    EXPECT_EQ(view->selectedKeys().size(), 2u);
    EXPECT_NEAR(channel->keyframeAtIndex(0)->seconds(), 2.5f, 0.002f);
    EXPECT_NEAR(channel->keyframeAtIndex(1)->seconds(), 4.5f, 0.002f);
    EXPECT_NEAR(channel->keyframeAtIndex(2)->seconds(), 8.0f, 0.0001f);
}

// Keys removed with removeSelectedKeys stay listed as selected; a later Shift-drag moves only the
// keys that exist, and never touches a key that sits where a removed one was dragged to.
TEST_F(ChannelViewFixture, DragAfterRemovingSelectedKeysMovesOnlyExistingKeys) {
    // After removal the keys are 2, 5 and 8, but the selection still lists the removed key. The
    // paint rebuilds the cells for the new key set.
    auto channel = primary({{2, 0}, {4, 0}, {5, 0}, {8, 0}});
    click(at(4, 0));
    view->removeSelectedKeys();
    ASSERT_EQ(channel->keyframeCount(), 3u);
    ASSERT_EQ(view->selectedKeys().size(), 1u);
    paint();
    press(at(2, 0), Qt::ShiftModifier);
    // The first move adds 1.0 s, which would put the removed key at 5.0, the time of the existing
    // key at index 1. That key must stay exactly at 5.
    drag(at(2, 0) + QPointF(40, 0), Qt::ShiftModifier); // 1.0 s
    drag(at(2, 0) + QPointF(44, 0), Qt::ShiftModifier); // 1.1 s
    release(at(2, 0) + QPointF(44, 0), Qt::ShiftModifier);
    ASSERT_EQ(channel->keyframeCount(), 3u);
    EXPECT_NEAR(channel->keyframeAtIndex(0)->seconds(), 3.1f, 0.002f);
    EXPECT_FLOAT_EQ(channel->keyframeAtIndex(1)->seconds(), 5.0f);
    EXPECT_FLOAT_EQ(channel->keyframeAtIndex(2)->seconds(), 8.0f);
    ASSERT_EQ(view->selectedKeys().size(), 1u);
    // The one selection entry left is the key that started at 2, now at 3.1.
    EXPECT_NEAR(view->selectedKeys().front()->seconds(), 3.1f, 0.002f);
}

// Replacing the primary channel in the middle of a key drag ends the drag on the old channel; the
// rest of the gesture leaves the new channel alone.
TEST_F(ChannelViewFixture, NewPrimaryChannelEndsAKeyDrag) {
    auto first = primary({{2, 1}, {6, 0}});
    press(at(2, 1));
    // Twenty points is 0.5 s, so the first key moves to 2.5 while the channel reports that it is
    // being manipulated.
    drag(at(2, 1) + QPointF(20, 0)); // 0.5 s
    ASSERT_TRUE(first->isManipulating());
    EXPECT_NEAR(first->keyframeAtIndex(0)->seconds(), 2.5f, 0.002f);
    // The new channel's first key sits at 2.5, right under the pointer (x = 100). If the old drag
    // were still live, the later moves would shift this key.
    auto second = keyframed({{2.5f, 0}, {7, 1}}, JXKeyFrameChannelModeLinear);
    view->setPrimaryChannel(second);
    EXPECT_FALSE(first->isManipulating());
    drag(at(2, 1) + QPointF(40, 0));
    release(at(2, 1) + QPointF(40, 0));
    ASSERT_EQ(second->keyframeCount(), 2u);
    EXPECT_FLOAT_EQ(second->keyframeAtIndex(0)->seconds(), 2.5f);
    EXPECT_FLOAT_EQ(second->keyframeAtIndex(1)->seconds(), 7.0f);
    EXPECT_FALSE(second->isManipulating());
    EXPECT_NEAR(first->keyframeAtIndex(0)->seconds(), 2.5f, 0.002f);
}

TEST_F(ChannelViewFixture, DragWithoutSnappingReturnsExactlyAndUndoesInOneStep) {
    // The owner provides the undo manager. Spinning first lets any actions that were queued while
    // setting up arrive, and the actions are then cleared so that only the drags below count.
    auto owner = std::make_shared<TestOwner>();
    auto channel = primary({{2, 1}, {6, 0}});
    channel->setOwner(owner);
    vorla::test::spinFor(20);
    owner->manager->removeAllActions();
    press(at(2, 1));
    // Five moves at fractional offsets and then back to the press point. The exact equality checks
    // show that the intermediate moves leave no rounding behind once the pointer returns.
    for (int step = 1; step <= 5; ++step) drag(at(2, 1) + QPointF(step * 7.3, step * 3.1));
    drag(at(2, 1));
    release(at(2, 1));
    EXPECT_FLOAT_EQ(channel->keyframeAtIndex(0)->seconds(), 2.0f);
    EXPECT_FLOAT_EQ(channel->values()[0], 1.0f);

    // Forty points right and 20 up move the key by 1 s and 0.4 in value. A single undo restores
    // both, and after it nothing is left to undo, so the two gestures together registered one undo
    // step.
    gesture(at(2, 1), at(2, 1) + QPointF(40, 20));
    vorla::test::spinFor(20);
    EXPECT_NEAR(channel->keyframeAtIndex(0)->seconds(), 3.0f, 0.002f);
    ASSERT_TRUE(owner->manager->canUndo());
    owner->manager->undo();
    EXPECT_FLOAT_EQ(channel->keyframeAtIndex(0)->seconds(), 2.0f);
    EXPECT_FLOAT_EQ(channel->values()[0], 1.0f);
    EXPECT_FALSE(owner->manager->canUndo());
}

TEST_F(ChannelViewFixture, MirroredRubberBandsSelectTheSameKeys) {
    primary({{2, 1}, {3, 1}, {6, -1}});
    // From (60, 130) to (130, 170) covers times 1.5..3.25 and values 0.6..1.4, which holds the
    // keys at 2 and 3 but not the one at 6. The band is also drawn in reverse and along the other
    // diagonal. The keys come back in time order each time.
    const QPointF a(60, 130), b(130, 170);
    const std::pair<QPointF, QPointF> bands[] = {{a, b}, {b, a}, {{a.x(), b.y()}, {b.x(), a.y()}}};
    for (const auto& [from, to] : bands) {
        gesture(from, to);
        ASSERT_EQ(view->selectedKeys().size(), 2u);
        EXPECT_FLOAT_EQ(view->selectedKeys()[0]->seconds(), 2.0f);
        EXPECT_FLOAT_EQ(view->selectedKeys()[1]->seconds(), 3.0f);
        EXPECT_FALSE(view->isSelecting());
    }
}

TEST_F(ChannelViewFixture, ShiftBandKeepsKeysItLeaves) {
    primary({{2, 1}, {3, 1}, {6, -1}});
    click(at(6, -1));
    ASSERT_EQ(view->selectedKeys().size(), 1u);
    // While the band is being dragged, the selection is the key chosen before the band plus the
    // keys inside the band.
    press({60, 130}, Qt::ShiftModifier);
    drag({130, 170}, Qt::ShiftModifier); // covers 2 and 3
    EXPECT_EQ(view->selectedKeys().size(), 3u);
    // Shrinking the band to x = 90 (t = 2.25) drops the key at 3. The key at 6 stays because it
    // was selected before the band began. The earlier selection keeps its place ahead of the
    // band's keys.
    drag({90, 170}, Qt::ShiftModifier); // now only 2
    release({90, 170}, Qt::ShiftModifier);
    ASSERT_EQ(view->selectedKeys().size(), 2u);
    EXPECT_FLOAT_EQ(view->selectedKeys()[0]->seconds(), 6.0f);
    EXPECT_FLOAT_EQ(view->selectedKeys()[1]->seconds(), 2.0f);
}

TEST_F(ChannelViewFixture, ZoomAndScrollDrags) {
    view->setEditingMode(JXChannelViewModeScroll);
    view->setScrollMode(JXChannelScrollModeTime);
    // A 99-point leftward zoom is the hundredfold zoom-out; further changes nothing.
    for (double left : {99.0, 150.0}) {
        view->setDisplayedBounds({0, -2, 10, 4});
        // The press at t = 5 is the zoom centre, and a hundredfold span of 1000 gives -495..505.
        // The 30-point vertical part is ignored in time-only scroll mode, and so is the value
        // range.
        gesture({200, 100}, {200 - left, 130}, Qt::ShiftModifier);
        EXPECT_NEAR(view->tMin(), -495.0f, 0.01f) << left;
        EXPECT_NEAR(view->tMax(), 505.0f, 0.01f) << left;
        EXPECT_FLOAT_EQ(view->vMin(), -2.0f);
        EXPECT_FLOAT_EQ(view->vMax(), 2.0f);
    }
    view->setDisplayedBounds({0, -2, 10, 4});
    // A plain drag of 40 points (1 s) to the right moves the content with the pointer, so the time
    // range moves back to -1..9.
    gesture({200, 100}, {240, 130});
    EXPECT_FLOAT_EQ(view->tMin(), -1.0f);
    EXPECT_FLOAT_EQ(view->tMax(), 9.0f);
    EXPECT_FLOAT_EQ(view->vMin(), -2.0f);
    view->setScrollMode(JXChannelScrollModeBoth);
    // With both axes scrolling, 50 points up is one value unit, so the value range moves down to
    // -3..1.
    gesture({200, 100}, {200, 150});
    EXPECT_FLOAT_EQ(view->vMin(), -3.0f);
    EXPECT_FLOAT_EQ(view->vMax(), 1.0f);
    // 100 points right doubles the magnification around the press.
    view->setDisplayedBounds({0, -2, 10, 4});
    // Span 10 halves to 5 around t = 5.
    gesture({200, 100}, {300, 100}, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(view->tMin(), 2.5f);
    EXPECT_FLOAT_EQ(view->tMax(), 7.5f);
}

TEST_F(ChannelViewFixture, TimeCursorHitIsUnderFivePoints) {
    int posted = 0;
    // Counts the view's current-time notifications for the whole test, and removes the observer at
    // the end.
    const auto token = vorla::NotificationCenter::defaultCenter().addObserver(
        JXChannelCurrentTimeChangedNotification, view, [&](const vorla::Notification&) { ++posted; });
    view->setCurrentTime(5);
    // The cursor is at x = 200. A press 4.9 points away grabs the cursor instead of starting a
    // rubber band.
    press({204.9, 100});
    EXPECT_FALSE(view->isSelecting());
    drag({250, 100});
    drag({300, 100});
    release({300, 100});
    // The cursor follows the pointer to 300 / 40 = 7.5. The second half shows that setCurrentTime
    // posts nothing, so both posts came from this drag.
    EXPECT_FLOAT_EQ(view->currentTime(), 7.5f);
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(view->isSelecting());

    view->setCurrentTime(5);
    // At exactly 5 points away the press misses the cursor and starts a rubber band. The band
    // leaves the time at 5 and posts nothing.
    press({205.0, 100});
    EXPECT_TRUE(view->isSelecting());
    drag({260, 120});
    release({260, 120});
    EXPECT_FLOAT_EQ(view->currentTime(), 5.0f);
    EXPECT_EQ(posted, 2);
    vorla::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ChannelViewFixture, AddModeReplacesAnExistingKeyAndDragsIt) {
    auto channel = primary({{2, 1}});
    view->setEditingMode(JXChannelViewModeAdd);
    // In add mode, a press at the time of an existing key sets that key's value instead of adding
    // a second key at the same time.
    press(at(2, -1));
    EXPECT_EQ(channel->keyframeCount(), 1u);
    EXPECT_FLOAT_EQ(channel->values()[0], -1.0f);
    // Twenty points up is 0.4 in value, taking the key from -1 to -0.6.
    drag(at(2, -1) + QPointF(0, 20));
    release(at(2, -1) + QPointF(0, 20));
    ASSERT_EQ(channel->keyframeCount(), 1u);
    EXPECT_NEAR(channel->values()[0], -0.6f, 1e-5f);
    // A new key elsewhere.
    click(at(7, 0));
    EXPECT_EQ(channel->keyframeCount(), 2u);
}

TEST_F(ChannelViewFixture, DeleteKeysRemoveTheSelection) {
    // The channel and selection are rebuilt for each key. Focus is needed for the key event to
    // reach the view. Unlike removeSelectedKeys, the keys clear the selection.
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        auto channel = primary({{2, 1}, {3, 1}, {6, -1}});
        gesture({60, 130}, {130, 170});
        ASSERT_EQ(view->selectedKeys().size(), 2u);
        view->setFocus();
        QTest::keyClick(view, key);
        EXPECT_EQ(channel->keyframeCount(), 1u);
        EXPECT_TRUE(view->selectedKeys().empty());
    }
    // Keys are ignored while a press is tracked.
    auto channel = primary({{2, 1}});
    // With a press held, Backspace leaves the key in place.
    press(at(2, 1));
    QTest::keyClick(view, Qt::Key_Backspace);
    release(at(2, 1));
    EXPECT_EQ(channel->keyframeCount(), 1u);
}

TEST_F(ChannelViewFixture, SelectionDidChangeFollowsTheList) {
    // Resets the count so that notifications from earlier setup do not count.
    delegate->selectionChanges = 0;
    auto channel = primary({{2, 1}, {3, 1}});
    EXPECT_EQ(delegate->selectionChanges, 1); // the primary channel was set
    EXPECT_EQ(delegate->lastName, JXChannelKeySelectionChangedNotification);
    EXPECT_EQ(delegate->lastObject, view);
    click(at(2, 1));
    EXPECT_EQ(delegate->selectionChanges, 2); // a press that changed the selection
    gesture(at(2, 1), at(2, 1) + QPointF(5, 5));
    EXPECT_EQ(delegate->selectionChanges, 2); // pressing a selected key and dragging it
    paint();
    // The band covers times 7.5..9.75 and values -1.8..-1.6, where there are no keys. The
    // selection goes from the key at 2 to empty, and the band's end notifies.
    gesture({300, 10}, {390, 20});
    EXPECT_EQ(delegate->selectionChanges, 3); // a rubber band ended
    view->setEditingMode(JXChannelViewModeAdd);
    click(at(8, 0));
    EXPECT_EQ(delegate->selectionChanges, 3); // the key mode 1 makes
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(delegate->selectionChanges, 3); // Delete emptying the selection
}

TEST_F(ChannelViewFixture, KeyActionsAndValidation) {
    // Copy needs a primary channel; fitting is allowed without one.
    EXPECT_FALSE(view->validateUserInterfaceItem(JXChannelViewAction::Copy));
    EXPECT_TRUE(view->validateUserInterfaceItem(JXChannelViewAction::FitChannel));
    auto channel = primary({{2, 1}, {6, -1}});
    EXPECT_TRUE(view->validateUserInterfaceItem(JXChannelViewAction::Copy));
    view->setCurrentTime(4);
    // Time 4 lies halfway between (2, 1) and (6, -1) on the linear curve, so the new key takes the
    // value 0.
    view->addKeyAtCurrentTime();
    ASSERT_EQ(channel->keyframeCount(), 3u);
    EXPECT_FLOAT_EQ(channel->values()[1], 0.0f); // on the curve
    // Fitting pads each axis by a tenth of the keys' extent: the times 2..6 get 0.4 on each side
    // and the values -1..1 get 0.2.
    view->fitChannel();
    EXPECT_NEAR(view->tMin(), 2.0f - 0.4f, 1e-5f);
    EXPECT_NEAR(view->tMax(), 6.0f + 0.4f, 1e-5f);
    EXPECT_NEAR(view->vMin(), -1.2f, 1e-5f);
    // The default bounds are restored and painted so that at(2, 1) hits the key's cell again.
    view->setDisplayedBounds({0, -2, 10, 4});
    paint();
    click(at(2, 1));
    view->removeSelectedKeys();
    EXPECT_EQ(channel->keyframeCount(), 2u);
    EXPECT_EQ(view->selectedKeys().size(), 1u); // the list is left as it was
    // Without a key-framed primary nothing happens.
    view->setPrimaryChannel(JXChannel::channelWithName<JXConstantChannel>("c", 1.0f, 0));
    view->removeSelectedKeys();
    view->paste();
    click(at(6, -1));
    EXPECT_TRUE(view->selectedKeys().empty());
}

// ---- Clipboard ------------------------------------------------------------------------------

TEST_F(ChannelViewFixture, CopyThenPasteReplacesKeys) {
    // Copying the three keys puts a key-framed archive on the system clipboard.
    auto source = primary({{1, 1}, {2, -1}, {4, 0.5f}});
    view->copy();
    EXPECT_TRUE(JXChannelView::pasteboardHasKeyframedChannel());

    // A second, unshown view on the same window pastes into its own primary channel, replacing
    // that channel's single key with the copied keys.
    JXChannelView other(&window);
    other.resize(kWidth, kHeight);
    auto target = keyframed({{5, 0}});
    other.setPrimaryChannel(target);
    EXPECT_TRUE(other.validateUserInterfaceItem(JXChannelViewAction::Paste));
    other.paste();
    EXPECT_EQ(keySeconds(*target), keySeconds(*source));
    EXPECT_EQ(target->values(), source->values());

    // An archive with no keys empties the channel.
    auto empty = std::make_shared<JXKeyFramedChannel>();
    // setMimeData takes ownership of the data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setData(kMime, vorla::KeyedArchiver::archivedData(empty));
    QGuiApplication::clipboard()->setMimeData(data);
    other.paste();
    EXPECT_EQ(target->keyframeCount(), 0u);
}

TEST_F(ChannelViewFixture, HostileClipboardPayloadsAreIgnored) {
    auto channel = primary({{1, 1}, {2, -1}});
    // A valid archive that the damaged payloads below are cut or altered from.
    const QByteArray good = vorla::KeyedArchiver::archivedData(keyframed({{3, 3}}));
    auto mismatched = std::make_shared<JXKeyFramedChannel>();
    // The lists disagree in length, with three values but one interpolation datum and one time. If
    // archiving such a channel throws, a third of the valid archive is used instead.
    mismatched->setListsForTesting({1, 2, 3}, {JXKeyFramedChannel::hermiteData()}, {JXTime::timeWithReal(1)});
    QByteArray mismatchedData;
    try {
        mismatchedData = vorla::KeyedArchiver::archivedData(mismatched);
    } catch (const std::exception&) {
        mismatchedData = good.left(good.size() / 3);
    }
    const std::pair<const char*, QByteArray> payloads[] = {
        {"empty", QByteArray()},
        {"noise", QByteArray(4096, '\x5a')},
        {"truncated", good.left(good.size() / 2)},
        {"another class", vorla::KeyedArchiver::archivedData(JXChannel::channelWithName<JXConstantChannel>("c", 1, 0))},
        {"mismatched lists", mismatchedData},
        {"flipped bytes", [&] {
             QByteArray b = good;
             // XORs every seventh byte from offset 8 onward, leaving the leading bytes of the
             // archive intact.
             for (qsizetype i = 8; i < b.size(); i += 7) b[i] = char(b[i] ^ 0x5a);
             return b;
         }()},
    };
    // Each payload is pasted in turn, and the channel must keep its two original keys and values
    // after every one.
    for (const auto& [name, bytes] : payloads) {
        auto* data = new QMimeData;
        data->setData(kMime, bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        view->paste();
        EXPECT_EQ(keySeconds(*channel), (std::vector<float>{1, 2})) << name;
        EXPECT_EQ(channel->values(), (std::vector<float>{1, -1})) << name;
    }
}

// ---- Bindings -------------------------------------------------------------------------------

class ChannelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(JXChannelPtr channel READ channel WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(float time READ time WRITE setTime NOTIFY timeChanged)
public:
    // A minimal observable model. Each property has a NOTIFY signal for the binding layer to
    // follow. The setters emit even when the value has not changed.
    JXChannelPtr channel() const { return m_channel; }
    void setChannel(const JXChannelPtr& channel) {
        m_channel = channel;
        emit channelChanged();
    }
    float time() const { return m_time; }
    void setTime(float time) {
        m_time = time;
        emit timeChanged();
    }
signals:
    void channelChanged();
    void timeChanged();

private:
    JXChannelPtr m_channel;
    float m_time = 0;
};

TEST_F(ChannelViewFixture, BindingsSetChannelAndCursor) {
    // Binding copies the model's current values into the view at once.
    EXPECT_EQ(JXChannelView::exposedBindings(), (QStringList{"channel", "currentTime"}));
    ChannelModel model;
    auto channel = keyframed({{2, 1}});
    model.setChannel(channel);
    model.setTime(3);
    view->bind("channel", &model, "channel");
    view->bind("currentTime", &model, "time");
    EXPECT_EQ(view->primaryChannel(), channel);
    EXPECT_FLOAT_EQ(view->currentTime(), 3.0f);
    paint();
    click(at(2, 1));
    ASSERT_EQ(view->selectedKeys().size(), 1u);
    auto second = keyframed({{4, 0}});
    model.setChannel(second);
    EXPECT_EQ(view->primaryChannel(), second);
    // A channel pushed through the binding resets the selection, just as setting a new primary
    // channel directly does.
    EXPECT_TRUE(view->selectedKeys().empty()); // a new channel resets the selection
    model.setTime(6);
    EXPECT_FLOAT_EQ(view->currentTime(), 6.0f);
    // Unbinding the channel clears the primary channel, and later model changes no longer reach
    // the view. Unbinding the time keeps the last value, 6.
    view->unbind("channel");
    EXPECT_EQ(view->primaryChannel(), nullptr);
    model.setChannel(channel);
    EXPECT_EQ(view->primaryChannel(), nullptr);
    view->unbind("currentTime");
    model.setTime(1);
    EXPECT_FLOAT_EQ(view->currentTime(), 6.0f);
}

TEST(ChannelViewBindings, BindingTwiceLogsAndKeepsOneObservation) {
    // Captures the log so the warning about binding twice can be checked.
    vorla::test::LogCapture log;
    auto first = std::make_unique<ChannelModel>(); // outlives the view
    {
        JXChannelView view;
        ChannelModel second;
        first->setChannel(keyframed({{1, 1}}));
        second.setChannel(keyframed({{2, 2}}));
        view.bind("channel", first.get(), "channel");
        // The second bind logs a warning and replaces the first observation instead of adding one,
        // so the registry names only the second model.
        view.bind("channel", &second, "channel");
        EXPECT_TRUE(log.messages().join('\n').contains("You should invoke unbind: before binding again"));
        EXPECT_EQ(view.primaryChannel(), second.channel());
        const auto info = vorla::BindingRegistry::infoForBinding(static_cast<QObject*>(&view), "channel");
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->observedObject.data(), &second);
        // The first model no longer drives the view.
        first->setChannel(keyframed({{3, 3}}));
        EXPECT_EQ(view.primaryChannel(), second.channel());
    }
    // The view is gone: changing the first model must reach nothing.
    first->setChannel(keyframed({{4, 4}}));
    // Destroying the first model after the view is gone must also leave nothing pointing back at
    // the destroyed view.
    first.reset();
}

} // namespace

#include "ChannelViewTests.moc"
