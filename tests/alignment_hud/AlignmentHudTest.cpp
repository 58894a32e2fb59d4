// The alignment HUD on a real windowed document (the application's window side, a generated
// bracket, the real engine): its columns and controls, the deviation labels, the loupes' drag
// rules with QTest events, the baked neighbourhood, the point notifications, closing the window,
// and what the loupes draw, down to a whole-screen grab.
#include "VOAppWindowSideFactory.h"
#include "VOMatchHUDController.h"
#include "VOMatchView.h"

#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VODocumentStrings.h"
#include "VOEditorServices.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VONotifications.h"
#include "VORenderer.h"
#include "VOSmartPoint.h"
#include "VOTestWindowSide.h"

#include "JXTransparentWindow.h"

#include "platform/core/UserDefaults.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PixelData.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

// Three exposures (one stop apart) of a horizontal ramp with a vertical stripe pattern, stored
// width x height with the given EXIF orientation.
QStringList writeBracket(const QTemporaryDir& dir, int width, int height, int orientation) {
    QStringList paths;
    for (int stop = 0; stop < 3; ++stop) {
        auto pixels =
            vorla::imageio::PixelData::allocate(width, height, 3, vorla::imageio::SampleType::UInt8);
        for (int y = 0; y < height; ++y) {
            uchar* row = pixels.mutableRow(y);
            for (int x = 0; x < width; ++x) {
                const double ramp = 40 + 160.0 * x / width + ((x / 8 + y / 8) % 2) * 30;
                const uchar v = uchar(std::lround(std::min(255.0, ramp / (1 << stop))));
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        }
        const QString path = dir.filePath(QStringLiteral("o%1_%2.jpg").arg(orientation).arg(stop));
        auto destination = vorla::imageio::ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
        if (!destination) return {};
        destination->addImage(pixels, {{vorla::imageio::keys::Orientation, orientation}});
        if (!destination->finalize()) return {};
        paths.append(path);
    }
    return paths;
}

void setDefaults(bool interactiveAlignment) {
    vorla::UserDefaults::standard().setArguments(
        {QStringLiteral("-") + VODefaultsKeys::FullResolutionPreviewing, QStringLiteral("NO"),
         QStringLiteral("-") + VODefaultsKeys::UsesInteractiveAlignment,
         interactiveAlignment ? QStringLiteral("YES") : QStringLiteral("NO")});
}

class AlignmentHudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setDefaults(false);
        VOAppWindowSideFactory::install();
        document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        hud = dynamic_cast<VOMatchHUDController*>(document->matchHUDController());
        ASSERT_NE(hud, nullptr);
        ASSERT_EQ(hud->documentAbs(), document.get());
    }
    void TearDown() override {
        document.reset();
        setDefaults(false);
    }
    // Three images (reference index 1), the HUD's window loaded, the document in alignment mode.
    void addBracket(int width = 1001, int height = 601, int orientation = 1) {
        const QStringList paths = writeBracket(dir, width, height, orientation);
        ASSERT_EQ(paths.size(), 3);
        VOMatcher::ImageList images;
        for (const QString& path : paths) images.push_back(VOImage::imageWithChannelName(QStringLiteral("temp"), path));
        document->matcher()->addImages(images);
        settle();
        hud->loadWindow();
        ASSERT_EQ(document->matcher()->referenceImageIndex(), 1);
        // Alignment mode: the HUD stays open while points come and go.
        document->setEditingMode(VOEditingModeAlignment);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The loupes bake through the renderer as usual; each rectangle asked for is kept in `rects`.
    void recordBakes(std::vector<vorla::Rect>& rects) {
        VORenderer* renderer = document->renderer().get();
        hud->setBaker([&rects, renderer](const vorla::Rect& rect, const vorla::CIImage& image) {
            rects.push_back(rect);
            return renderer->bakedRect(rect, image);
        });
    }

    std::shared_ptr<VOSmartPoint> addPoint(double x, double y) {
        document->matcher()->addReferencePoint(x, y);
        return document->matcher()->referencePoints().back();
    }
    // A 400 x 300 bracket with one point at (x, 0.5), selected; the loupes' bakes recorded in
    // `rects`; the HUD shown and drawn.
    std::shared_ptr<VOSmartPoint> shownWithSelectedPoint(double x, std::vector<vorla::Rect>& rects) {
        addBracket(400, 300);
        const auto point = addPoint(x, 0.5);
        document->matcher()->selectPoint(point);
        recordBakes(rects);
        hud->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(hud->window()));
        settle();
        return point;
    }
    VOMatchView* loupe(size_t i) const { return hud->zoomViews().at(i).get(); }
    static QPointF coords(const std::shared_ptr<VOSmartPoint>& point, int stack) {
        double c[2] = {0, 0};
        point->getCoords(c, stack);
        return {c[0], c[1]};
    }
    // A drag in a loupe from its centre by (dx, dy) points (y down), the modifiers held throughout.
    void dragIn(QWidget* target, int dx, int dy, Qt::KeyboardModifiers modifiers = {}) {
        const QPoint from(target->width() / 2, target->height() / 2);
        QTest::mousePress(target, Qt::LeftButton, modifiers, from);
        QTest::mouseEvent(QTest::MouseMove, target, Qt::NoButton, modifiers, from + QPoint(dx / 2, dy / 2));
        QTest::mouseEvent(QTest::MouseMove, target, Qt::NoButton, modifiers, from + QPoint(dx, dy));
        QTest::mouseRelease(target, Qt::LeftButton, modifiers, from + QPoint(dx, dy));
        settle();
    }
    static QImage grabOf(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    vorla::test::FakeClock clock;
    VOScopedTestWindowSide side;
    QTemporaryDir dir;
    std::unique_ptr<VODocument> document;
    VOMatchHUDController* hud = nullptr;
};

TEST_F(AlignmentHudTest, ColumnsOfThreeImages) {
    addBracket(96, 64);
    const int step = hud->step();
    EXPECT_EQ(step, 110);
    JXTransparentWindow* window = hud->window();
    EXPECT_EQ(window->width(), int(hud->matchingStandardSize().width()) + 3 * step);
    EXPECT_EQ(window->height(), int(hud->matchingStandardSize().height()));
    ASSERT_EQ(hud->zoomViews().size(), 4u);
    ASSERT_EQ(hud->zoomCBs().size(), 4u);
    const QString title = VODocumentStrings::localized(QStringLiteral("hud_match_checkbox"));
    EXPECT_FALSE(title.isEmpty());
    EXPECT_NE(title, QStringLiteral("hud_match_checkbox")) << "the strings table gives the title";
    for (size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const VOMatchView* view = loupe(c);
        EXPECT_EQ(view->imageIndex(), c == 3 ? -1 : qint64(c));
        EXPECT_EQ(view->isPreview(), c == 3);
        EXPECT_EQ(view->geometry(), QRect(10 + int(c) * step, 10, 100, 80));
        EXPECT_EQ(view->image(), c == 3 ? nullptr : document->matcher()->imageAt(qint64(c)));
        EXPECT_TRUE(view->isBound(QStringLiteral("point")));
        // Controls only under the loupes of the images that are not the reference.
        const bool controls = c == 0 || c == 2;
        EXPECT_EQ(hud->zoomCBs()[c]->isVisibleTo(window), controls);
        EXPECT_EQ(hud->zoomErrors()[c]->isVisibleTo(window), controls);
        EXPECT_EQ(hud->zoomResetButtons()[c]->isVisibleTo(window), controls);
        EXPECT_EQ(hud->zoomCBs()[c]->text(), title);
        EXPECT_EQ(hud->zoomCBs()[c]->property("tag").toLongLong(), qint64(c));
        EXPECT_EQ(hud->zoomCBs()[c]->x(), view->x());
    }
    EXPECT_FALSE(hud->zoomCBs()[1]->isEnabled());
    // The reference label sits under the reference loupe.
    QLabel* reference = hud->referenceLabel();
    EXPECT_EQ(reference->x(), loupe(1)->x());
    EXPECT_EQ(reference->width(), loupe(1)->width());
    EXPECT_GT(reference->y(), loupe(1)->geometry().bottom());
    EXPECT_TRUE(reference->isVisibleTo(window));

    // A fourth image: the columns are built again, one step wider.
    const QStringList more = writeBracket(dir, 96, 64, 3);
    document->matcher()->addImage(VOImage::imageWithChannelName(QStringLiteral("temp"), more.front()));
    settle();
    EXPECT_EQ(hud->zoomViews().size(), 5u);
    EXPECT_EQ(window->width(), int(hud->matchingStandardSize().width()) + 4 * step);
}

// The loupe's bindings follow their key path; an unknown binding is refused.
TEST_F(AlignmentHudTest, LoupeBindingsFollowTheirKeyPaths) {
    addBracket(96, 64);
    VOMatchView view;
    view.setDocument(document.get());
    EXPECT_TRUE(view.bind(QStringLiteral("image"), document.get(), QStringLiteral("selectedImage")));
    document->setSelectedImageIndexes({2});
    EXPECT_EQ(view.image(), document->matcher()->imageAt(2));
    document->setSelectedImageIndexes({0});
    EXPECT_EQ(view.image(), document->matcher()->imageAt(0));
    view.unbind(QStringLiteral("image"));
    document->setSelectedImageIndexes({1});
    EXPECT_EQ(view.image(), document->matcher()->imageAt(0));

    EXPECT_TRUE(view.bind(QStringLiteral("point"), document.get(), QStringLiteral("matcher.selectedPoint")));
    const auto first = addPoint(0.3, 0.3);
    const auto second = addPoint(0.6, 0.6);
    document->matcher()->selectPoint(first);
    EXPECT_EQ(view.point(), first);
    document->matcher()->setSelectedPointIndexes({0, 1});
    EXPECT_EQ(view.point(), nullptr);
    EXPECT_FALSE(view.bind(QStringLiteral("value"), document.get(), QStringLiteral("matcher.selectedPoint")));
    EXPECT_FALSE(view.bind(QStringLiteral("point"), nullptr, QStringLiteral("matcher.selectedPoint")));
}

TEST_F(AlignmentHudTest, DeviationLabelsNeedFivePointsAndOneSelected) {
    addBracket(200, 150);
    const auto matcher = document->matcher();
    const double positions[6][2] = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.5, 0.45}, {0.35, 0.6}};
    for (int k = 0; k < 4; ++k) addPoint(positions[k][0], positions[k][1]);
    // Four points: the labels are emptied.
    for (int k = 0; k < 3; ++k) hud->zoomErrors()[size_t(k)]->setText(QStringLiteral("old"));
    hud->selectedPointDidChange();
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(hud->zoomErrors()[size_t(k)]->text().isEmpty()) << k;

    // Five, with image 2's copy of point 0 moved so that its homography does not fit every point.
    addPoint(positions[4][0], positions[4][1]);
    const auto moved = matcher->referencePoints()[0];
    const double shifted[2] = {0.23, 0.21};
    moved->setCoords(shifted, 2);
    matcher->updateLandmarksForStack(-1);
    matcher->selectPoint(moved);
    settle();
    const QRegularExpression deviation(QStringLiteral("^\u0394=\\d+\\.\\d$"));
    for (int k : {0, 2}) EXPECT_TRUE(deviation.match(hud->zoomErrors()[size_t(k)]->text()).hasMatch()) << k;
    EXPECT_NE(hud->zoomErrors()[2]->text(), QStringLiteral("\u0394=0.0"));
    EXPECT_EQ(hud->zoomErrors()[2]->text(),
              QStringLiteral("\u0394=") +
                  QString::number(matcher->imageAt(2)->getHomographyDeviationForPointAtIndex(0), 'f', 1));

    // Several points selected: the labels keep their text.
    const QStringList before = {hud->zoomErrors()[0]->text(), hud->zoomErrors()[2]->text()};
    addPoint(positions[5][0], positions[5][1]);
    hud->zoomErrors()[0]->setText(before[0]);
    hud->zoomErrors()[2]->setText(before[1]);
    matcher->setSelectedPointIndexes({0, 1});
    hud->updateErrorValues();
    EXPECT_EQ(hud->zoomErrors()[0]->text(), before[0]);
    EXPECT_EQ(hud->zoomErrors()[2]->text(), before[1]);
}

TEST_F(AlignmentHudTest, CheckBoxesFollowAndChangeTheSelectedPointsValidity) {
    addBracket(96, 64);
    const auto point = addPoint(0.5, 0.5);
    point->setStack(2, false);
    document->matcher()->selectPoint(point);
    settle();
    hud->selectedPointDidChange();
    EXPECT_TRUE(hud->zoomCBs()[0]->isChecked());
    EXPECT_FALSE(hud->zoomCBs()[2]->isChecked());
    // A click on the check box of image 2 makes the point valid there again.
    hud->showWindow();
    settle();
    document->renderer()->setOutputNeedsUpdate(false);
    QTest::mouseClick(hud->zoomCBs()[2].get(), Qt::LeftButton, {}, QPoint(8, hud->zoomCBs()[2]->height() / 2));
    EXPECT_TRUE(point->isStackValid(2));
    EXPECT_TRUE(document->renderer()->outputNeedsUpdate());
    // Without a selected point the boxes keep their states.
    document->matcher()->setSelectedPointIndexes({});
    hud->zoomCBs()[0]->setChecked(false);
    hud->selectedPointDidChange();
    EXPECT_FALSE(hud->zoomCBs()[0]->isChecked());
}

// The drag table: 10 points in a loupe at power 0, per modifier and loupe, on upright and turned
// images (the turned image's oriented size gives the rates).
TEST_F(AlignmentHudTest, LoupeDragMovesThePointUnderTheCrossHair) {
    struct Case {
        const char* name;
        int orientation;
        size_t loupe;
        Qt::KeyboardModifiers modifiers;
        int dx, dy;
        bool everyStack;
        double expectedDx, expectedDy;
    };
    const Case cases[] = {
        {"plain", 1, 2, {}, 10, 0, false, -10.0 / 1000 / 5, 0},
        {"shift", 1, 2, Qt::ShiftModifier, 10, 0, true, -10.0 / 1000 / 5, 0},
        {"reference loupe", 1, 1, {}, 10, 0, true, -10.0 / 1000 / 5, 0},
        {"fine (Ctrl)", 1, 2, Qt::ControlModifier, 10, 0, false, -10.0 / 1000, 0},
        {"down", 1, 0, {}, 0, 10, false, 0, 10.0 / 600 / 5},
        {"turned image", 6, 2, {}, 10, 10, false, -10.0 / 600 / 5, 10.0 / 1000 / 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        hud = dynamic_cast<VOMatchHUDController*>(document->matchHUDController());
        ASSERT_NE(hud, nullptr);
        addBracket(1001, 601, c.orientation);
        const auto& image = document->matcher()->imageAt(qint64(c.loupe));
        const bool turned = c.orientation >= 5;
        EXPECT_EQ(image->size().width, turned ? 601 : 1001);
        const auto point = addPoint(0.4, 0.6);
        document->matcher()->selectPoint(point);
        hud->showWindow();
        settle();
        ASSERT_EQ(loupe(c.loupe)->point(), point);
        std::vector<QPointF> before;
        for (int s = 0; s < point->stackCount(); ++s) before.push_back(coords(point, s));
        dragIn(loupe(c.loupe), c.dx, c.dy, c.modifiers);
        for (int s = 0; s < point->stackCount(); ++s) {
            SCOPED_TRACE(s);
            const bool moves = c.everyStack || size_t(s) == c.loupe;
            EXPECT_NEAR(coords(point, s).x() - before[size_t(s)].x(), moves ? c.expectedDx : 0, 1e-12);
            EXPECT_NEAR(coords(point, s).y() - before[size_t(s)].y(), moves ? c.expectedDy : 0, 1e-12);
        }
    }
}

TEST_F(AlignmentHudTest, DragDeltaRules) {
    struct Case {
        double width, height;
        qint64 power;
        bool fine;
        QPointF move;
        QPointF expected;
    };
    const Case cases[] = {
        {1001, 601, 0, false, {10, 0}, {-0.002, 0}},
        {1001, 601, 2, false, {10, 0}, {-0.0005, 0}},
        {1001, 601, 0, true, {0, -10}, {0, 10.0 / 600}},
        // A side of one pixel (or none) does not move and does not divide by zero.
        {1, 601, 0, false, {10, 10}, {0, -10.0 / 600 / 5}},
        {1001, 1, 0, false, {10, 10}, {-0.002, 0}},
        {0, 0, 0, false, {10, 10}, {0, 0}},
    };
    for (const Case& c : cases) {
        const QPointF d = VOMatchView::dragDelta(c.move, QPointF(0, 0), c.width, c.height, c.power, c.fine);
        EXPECT_TRUE(std::isfinite(d.x()) && std::isfinite(d.y()));
        EXPECT_NEAR(d.x(), c.expected.x(), 1e-12) << c.width << " " << c.power;
        EXPECT_NEAR(d.y(), c.expected.y(), 1e-12) << c.height << " " << c.power;
    }
    // The cross-hair of a 100 x 80 loupe: x = 50.5, y = 40.5 (y up); odd sides round halves up.
    EXPECT_DOUBLE_EQ(VOMatchView::crossHairOffset(100), 50.5);
    EXPECT_DOUBLE_EQ(VOMatchView::crossHairOffset(80), 40.5);
    EXPECT_DOUBLE_EQ(VOMatchView::crossHairOffset(81), 41.5);
}

TEST_F(AlignmentHudTest, LoupeOnAOnePixelWideImageMovesOnlyAlongItsHeight) {
    addBracket(1, 201);
    const auto point = addPoint(0.5, 0.5);
    document->matcher()->selectPoint(point);
    hud->showWindow();
    settle();
    const QPointF before = coords(point, 0);
    dragIn(loupe(0), 10, 10);
    EXPECT_DOUBLE_EQ(coords(point, 0).x(), before.x());
    EXPECT_NEAR(coords(point, 0).y(), before.y() + 10.0 / 200 / 5, 1e-12);
    // The loupe still draws (an empty or one-pixel neighbourhood is no failure).
    EXPECT_FALSE(grabOf(loupe(0)).isNull());
}

TEST_F(AlignmentHudTest, ZoomPowerTwoBakesThirtyByTwentyFivePixels) {
    addBracket(400, 300);
    const auto point = addPoint(0.5, 0.5);
    document->matcher()->selectPoint(point);
    std::vector<vorla::Rect> rects;
    recordBakes(rects);
    hud->showWindow();
    hud->zoomControl()->setValue(2);
    for (const auto& view : hud->zoomViews()) EXPECT_EQ(view->zoomPower(), 2);
    rects.clear();
    const QImage pixels = grabOf(loupe(0));
    ASSERT_FALSE(rects.empty());
    EXPECT_DOUBLE_EQ(rects.back().size.width, 30);
    EXPECT_DOUBLE_EQ(rects.back().size.height, 25);
    // Centred on the point: ((W - 1) x 0.5 - 15, (H - 1) x 0.5 - 12.5).
    EXPECT_DOUBLE_EQ(rects.back().origin.x, 399 * 0.5 - 15);
    EXPECT_DOUBLE_EQ(rects.back().origin.y, 299 * 0.5 - 12.5);
    // The picture is drawn: the loupe is not black away from the cross-hair.
    const QColor sample = pixels.pixelColor(20, 20);
    EXPECT_GT(sample.red(), 10);
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

// A point moved in one loupe redraws every loupe (they hear the point notifications); only the
// loupe whose neighbourhood moved and the preview, which aligns the images on the point, bake.
TEST_F(AlignmentHudTest, EveryLoupeRedrawsWhileThePointMoves) {
    std::vector<vorla::Rect> rects;
    const auto point = shownWithSelectedPoint(0.5, rects);
    PaintCounter counter;
    for (size_t i = 0; i < 4; ++i) loupe(i)->installEventFilter(&counter);
    const QPoint from(loupe(2)->width() / 2, loupe(2)->height() / 2);
    QTest::mousePress(loupe(2), Qt::LeftButton, {}, from);
    settle();
    rects.clear();
    counter.paints.clear();
    QTest::mouseEvent(QTest::MouseMove, loupe(2), Qt::NoButton, {}, from + QPoint(10, 0));
    settle();
    // Three image loupes and the preview redraw.
    for (size_t i = 0; i < 4; ++i) EXPECT_GE(counter.paints[loupe(i)], 1) << i;
    // Loupe 2's neighbourhood follows the moved point: 10 points left make 0.4 of a pixel.
    const double x = (400 - 1) * coords(point, 2).x() - 120 / 2.0;
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const vorla::Rect& r) { return r.origin.x == x; }));
    EXPECT_NEAR(coords(point, 2).x(), 0.5 - 10.0 / 399 / 5, 1e-12);
    QTest::mouseRelease(loupe(2), Qt::LeftButton, {}, from + QPoint(10, 0));
}

// The loupes keep what they baked: a paint that changes nothing bakes nothing, while a change of
// what a loupe shows (its image's decoding, the zoom, the point) bakes again and shows it.
TEST_F(AlignmentHudTest, ALoupeBakesAgainOnlyWhenWhatItShowsChanges) {
    std::vector<vorla::Rect> rects;
    const auto point = shownWithSelectedPoint(0.3, rects);
    const QImage before = grabOf(loupe(0));
    const QImage previewBefore = grabOf(loupe(3));

    // Repaints and grabs of every loupe, the whole window exposed again: nothing is baked.
    rects.clear();
    for (size_t i = 0; i < 4; ++i) loupe(i)->repaint();
    hud->window()->repaint();
    EXPECT_EQ(grabOf(loupe(0)), before);
    EXPECT_EQ(grabOf(loupe(3)), previewBefore);
    settle();
    EXPECT_TRUE(rects.empty()) << rects.size();

    // A warmer decoding of image 0: its loupe and the preview, which compares every image, bake
    // again (once, whatever the window repaints) and show the new pixels; the loupes of the other
    // images need nothing new.
    document->matcher()->imageAt(0)->setColorTemperature(3000);
    const QImage warmer = grabOf(loupe(0));
    for (size_t i = 1; i < 4; ++i) (void)grabOf(loupe(i));
    settle();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NE(warmer.pixelColor(20, 20), before.pixelColor(20, 20));
    EXPECT_EQ(grabOf(loupe(0)), warmer);
    EXPECT_EQ(rects.size(), 2u);

    // Another zoom: another neighbourhood for every loupe, each baked once.
    rects.clear();
    hud->zoomControl()->setValue(1);
    const QImage zoomed = grabOf(loupe(0));
    ASSERT_FALSE(rects.empty());
    EXPECT_DOUBLE_EQ(rects[0].size.width, 60);
    EXPECT_NE(zoomed, warmer);
    for (size_t i = 0; i < 4; ++i) (void)grabOf(loupe(i));
    settle();
    EXPECT_EQ(rects.size(), 4u);

    // The point moved in the model (no pointer): the preview compares the images anew.
    rects.clear();
    double moved[2] = {0.32, 0.5};
    point->setCoords(moved, 2);
    (void)grabOf(loupe(3));
    EXPECT_EQ(rects.size(), 1u);
    (void)grabOf(loupe(3));
    EXPECT_EQ(rects.size(), 1u);
}

TEST_F(AlignmentHudTest, PressDragAndReleaseNotify) {
    addBracket(200, 150);
    const auto point = addPoint(0.3, 0.3);
    document->matcher()->selectPoint(point);
    hud->showWindow();
    settle();
    struct Posted {
        QString name;
        const void* object;
        QVariant imageIndex;
    };
    std::vector<Posted> posted;
    for (const QString& name : {VOPointMovingNotification, VOPointMovedNotification})
        document->notificationCenter()->addObserver(name, nullptr, [&posted](const vorla::Notification& n) {
            posted.push_back({n.name, n.object, n.userInfo.value(QStringLiteral("imageIndex"))});
        });
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        setDefaults(interactive);
        posted.clear();
        document->renderer()->setOutputNeedsUpdate(false);
        dragIn(loupe(2), 6, 0);
        ASSERT_EQ(posted.size(), 4u);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(posted[k].name, VOPointMovingNotification);
            EXPECT_EQ(posted[k].object, point.get());
            EXPECT_EQ(posted[k].imageIndex.toLongLong(), 2);
        }
        EXPECT_EQ(posted[3].name, VOPointMovedNotification);
        EXPECT_EQ(posted[3].imageIndex.toLongLong(), -1);
        // The renderer marks its output on its own as well when a point has moved: only the
        // loupe's part, without interactive alignment, is certain here.
        if (!interactive) {
            EXPECT_TRUE(document->renderer()->outputNeedsUpdate());
        }
    }
}

// Bad input to the loupes: no point, the preview loupe, keys without text.
TEST_F(AlignmentHudTest, LoupesWithoutAPointAndThePreviewIgnoreThePointer) {
    addBracket(200, 150);
    hud->showWindow();
    settle();
    int notifications = 0;
    document->notificationCenter()->addObserver(QString(), nullptr, [&notifications](const vorla::Notification& n) {
        if (n.name == VOPointMovingNotification || n.name == VOPointMovedNotification) ++notifications;
    });
    // No point at all.
    ASSERT_EQ(loupe(0)->point(), nullptr);
    dragIn(loupe(0), 10, 10);
    EXPECT_EQ(notifications, 0);
    // The preview loupe with a selected point.
    const auto point = addPoint(0.5, 0.5);
    document->matcher()->selectPoint(point);
    settle();
    const QPointF before = coords(point, 1);
    dragIn(loupe(3), 10, 10, Qt::ShiftModifier);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(coords(point, 1), before);
    // resetPoint: without a selection nothing happens.
    const double moved[2] = {0.6, 0.55};
    point->setCoords(moved, 2);
    document->matcher()->setSelectedPointIndexes({});
    hud->resetPoint(2);
    EXPECT_EQ(coords(point, 2), QPointF(0.6, 0.55));
    document->matcher()->selectPoint(point);
    hud->resetPoint(2);
    EXPECT_EQ(coords(point, 2), coords(point, 1));
}

TEST_F(AlignmentHudTest, KeysSelectAndRemovePoints) {
    addBracket(200, 150);
    const auto matcher = document->matcher();
    addPoint(0.2, 0.2);
    addPoint(0.7, 0.7);
    matcher->selectPoint(matcher->referencePoints()[0]);
    hud->showWindow();
    settle();
    VOMatchView* view = loupe(0);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(matcher->selectedPointIndex(), 1);
    QTest::keyClick(view, Qt::Key_Backtab);
    EXPECT_EQ(matcher->selectedPointIndex(), 0);
    // A key without text changes nothing; a letter is consumed without effect.
    QTest::keyClick(view, Qt::Key_Shift);
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(matcher->pointCount(), 2);
    EXPECT_TRUE(view->validateUserInterfaceItem(QStringLiteral("selectNext:")));
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(matcher->pointCount(), 1);
    matcher->selectPoint(matcher->referencePoints()[0]);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(matcher->pointCount(), 0);
    EXPECT_FALSE(view->validateUserInterfaceItem(QStringLiteral("selectNext:")));
    EXPECT_TRUE(view->validateUserInterfaceItem(QStringLiteral("selectPrevious:")));
}

TEST_F(AlignmentHudTest, ClosingTheWindowEndsAlignmentEditing) {
    addBracket(96, 64);
    addPoint(0.5, 0.5);
    document->setEditingMode(VOEditingModeAlignment);
    settle();
    ASSERT_TRUE(hud->window()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), loupe(0));
    // The panel toggle hides and shows it without ending the alignment editing.
    hud->toggleWindow();
    EXPECT_FALSE(hud->window()->isVisible());
    EXPECT_EQ(document->editingMode(), VOEditingModeAlignment);
    hud->toggleWindow();
    EXPECT_TRUE(hud->window()->isVisible());
    hud->window()->close();
    settle();
    EXPECT_EQ(document->editingMode(), VOEditingModeImage);
    EXPECT_FALSE(hud->window()->isVisible());

    // The hidden window's closing (alignment mode entered without points) does not end it again.
    document->matcher()->removeAllPoints(nullptr);
    document->setEditingMode(VOEditingModeAlignment);
    settle();
    EXPECT_EQ(document->editingMode(), VOEditingModeAlignment);
    EXPECT_FALSE(hud->window()->isVisible());
    // Removing the last point closes the HUD and leaves the mode.
    addPoint(0.4, 0.4);
    settle();
    EXPECT_TRUE(hud->window()->isVisible());
    document->matcher()->removeAllPoints(nullptr);
    settle();
    EXPECT_EQ(document->editingMode(), VOEditingModeImage);
}

TEST_F(AlignmentHudTest, LoupesDrawCrossHairVeilAndBorders) {
    addBracket(200, 150);
    hud->showWindow();
    settle();
    // Without a point: image loupes are veiled grey, the preview is black.
    const QImage veiled = grabOf(loupe(0));
    const QColor veil = veiled.pixelColor(30, 30);
    EXPECT_NEAR(veil.red(), 85, 3);
    EXPECT_EQ(grabOf(loupe(3)).pixelColor(30, 30), QColor(Qt::black));

    const auto point = addPoint(0.5, 0.5);
    point->setStack(2, false);
    document->matcher()->selectPoint(point);
    settle();
    // The cross-hair at x = 50 (column) and y = 39 (row, y down): yellow in the reference loupe,
    // white in the others; none in the preview and none where the point is not valid.
    struct Case {
        size_t loupe;
        QColor crossHair;
    };
    for (const Case& c : {Case{1, QColor(255, 255, 0)}, Case{0, QColor(255, 255, 255)}}) {
        const QImage pixels = grabOf(loupe(c.loupe));
        EXPECT_EQ(pixels.pixelColor(50, 10), c.crossHair) << c.loupe;
        EXPECT_EQ(pixels.pixelColor(10, 39), c.crossHair) << c.loupe;
    }
    const QImage invalid = grabOf(loupe(2));
    EXPECT_NE(invalid.pixelColor(50, 10), QColor(Qt::white));
    const QImage preview = grabOf(loupe(3));
    EXPECT_NE(preview.pixelColor(50, 10), QColor(Qt::white));
    EXPECT_NE(preview.pixelColor(50, 10), QColor(255, 255, 0));

    // The whole screen with the HUD open: the reference loupe's border is yellow, the others grey.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud->window()));
    hud->window()->repaint();
    QCoreApplication::processEvents();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../test-output");
    screen.save(QCoreApplication::applicationDirPath() + "/../test-output/alignment_hud_screen.png");
    const qreal dpr = screen.devicePixelRatio();
    for (size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const QPoint top = loupe(c)->mapToGlobal(QPoint(loupe(c)->width() / 4, 0));
        const QColor border = screen.pixelColor(int(top.x() * dpr), int(top.y() * dpr));
        const QColor expected = c == 1 ? QColor(255, 255, 0) : QColor(170, 170, 170);
        EXPECT_NEAR(border.red(), expected.red(), 3);
        EXPECT_NEAR(border.green(), expected.green(), 3);
        EXPECT_NEAR(border.blue(), expected.blue(), 3);
    }
}

} // namespace
