// The editor's pointer and keyboard tools with real QTest events on a real editor and document:
// adding, picking and dragging reference points, probes and the probe panel, crop moves and corner
// drags with their clamps, ghost strokes, panning, shortcuts, point cycling and menu validation.
#include "../editor_overlays/EditorTestFixture.h"

#include "VODocumentBase.h"
#include "VOGhostZone.h"
#include "VONotifications.h"
#include "VOSmartPoint.h"

#include <QTest>
#include <QWindow>
#include <QWindow>

namespace {

class EditorToolsTest : public EditorTestFixture {
protected:
    // A point of the picture (full-size image coordinates, y up) in the editor's points.
    QPoint onScreen(const QPointF& imagePoint) const {
        return view()->imageLayer()->mapToScene(imagePoint).toPoint();
    }
    QPointF coords(const std::shared_ptr<VOSmartPoint>& point, int stack) const {
        double c[2] = {0, 0};
        point->getCoords(c, stack);
        return {c[0], c[1]};
    }
    void dragPath(const QPoint& from, const std::vector<QPoint>& steps, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(editor, Qt::LeftButton, modifiers, from);
        for (const QPoint& p : steps) QTest::mouseEvent(QTest::MouseMove, editor, Qt::NoButton, modifiers, p);
        QTest::mouseRelease(editor, Qt::LeftButton, modifiers, steps.empty() ? from : steps.back());
        settle();
    }
    int notifications(const QString& name) {
        counters.push_back(0);
        int* counter = &counters.back();
        document->notificationCenter()->addObserver(name, nullptr, [counter](const vorla::Notification&) { ++*counter; });
        return int(counters.size()) - 1;
    }
    std::deque<int> counters;
};

TEST_F(EditorToolsTest, AddToolAddsAPointWherePressedAndPans) {
    addBracket(1200, 900);
    document->setEditingMode(VOEditingModeAlignment);
    document->renderer()->setHasImageAlignment(true);
    editor->zoomToMaximum();
    editor->setTool(VOEditorTool::AddPoint);
    settle();
    const auto matcher = document->matcher();
    const size_t before = matcher->referencePoints().size();
    const QPoint at(300, 200);
    const QPointF expected = editor->amplitudeFromView(at);
    const QPointF centre = view()->imageCenter();
    dragPath(at, {QPoint(310, 200), QPoint(320, 210)});
    ASSERT_EQ(matcher->referencePoints().size(), before + 1);
    const auto point = matcher->referencePoints().back();
    for (int stack = 0; stack < point->stackCount(); ++stack) {
        EXPECT_TRUE(point->isStackValid(stack)) << stack;
        EXPECT_NEAR(coords(point, stack).x(), expected.x(), 1e-9);
        EXPECT_NEAR(coords(point, stack).y(), expected.y(), 1e-9);
    }
    // The same press panned: 20 points right and 10 down move the centre left and up in the image.
    const double s = view()->imageScale();
    EXPECT_NEAR(view()->imageCenter().x(), centre.x() - 20 / s, 1e-6);
    EXPECT_NEAR(view()->imageCenter().y(), centre.y() + 10 / s, 1e-6);
    EXPECT_EQ(editor->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(editor->trackingState(), VOEditorView3::TrackingState::None);
}

TEST_F(EditorToolsTest, PickToolDragsEveryStackFromItsSavedPosition) {
    addBracket();
    document->setEditingMode(VOEditingModeAlignment);
    document->renderer()->setHasImageAlignment(true);
    const auto matcher = document->matcher();
    matcher->addReferencePoint(0.4, 0.6);
    matcher->addReferencePoint(0.7, 0.3);
    // Markers hidden: the press still picks.
    document->renderer()->setHasImageAlignment(false);
    document->setEditingMode(VOEditingModeAlignment);
    editor->setTool(VOEditorTool::PickPoint);
    settle();
    ASSERT_EQ(document->editingMode(), VOEditingModeAlignment);
    ASSERT_EQ(editor->pointLayers()[0]->opacity(), 0.0);
    const auto point = matcher->referencePoints()[0];
    std::vector<QPointF> saved;
    for (int stack = 0; stack < point->stackCount(); ++stack) saved.push_back(coords(point, stack));
    const int moving = notifications(VOPointMovingNotification);
    const int moved = notifications(VOPointMovedNotification);
    const QPoint from = editor->pointLayers()[0]->mapToScene(QPointF(0, 0)).toPoint();
    const QRectF picture = view()->imageLayer()->mapRectToScene(view()->imageLayer()->bounds());
    const QPoint to = from + QPoint(int(std::lround(0.05 * picture.width())), int(std::lround(0.1 * picture.height())));
    dragPath(from, {from + QPoint(3, 3), to});
    EXPECT_EQ(matcher->selectedPoint(), point);
    const QPointF delta = editor->amplitudeFromView(to) - editor->amplitudeFromView(from);
    EXPECT_NEAR(delta.x(), 0.05, 0.01);
    EXPECT_NEAR(delta.y(), -0.1, 0.01);
    for (int stack = 0; stack < point->stackCount(); ++stack) {
        EXPECT_NEAR(coords(point, stack).x(), saved[size_t(stack)].x() + delta.x(), 1e-9) << stack;
        EXPECT_NEAR(coords(point, stack).y(), saved[size_t(stack)].y() + delta.y(), 1e-9) << stack;
    }
    EXPECT_EQ(counters[size_t(moving)], 2);
    EXPECT_EQ(counters[size_t(moved)], 1);
    // The other point did not move; a press on nothing picks nothing and moves nothing.
    EXPECT_NEAR(coords(matcher->referencePoints()[1], 0).x(), 0.7, 1e-9);
    dragPath(QPoint(5, 5), {QPoint(40, 40)});
    EXPECT_EQ(counters[size_t(moved)], 1);
}

TEST_F(EditorToolsTest, CropCornersKeepTheRatioAndStopAtTheLimits) {
    addBracket();
    document->setEditingMode(VOEditingModeCropFrame);
    const auto renderer = document->renderer();
    editor->zoomToMaximum();
    const auto reset = [&] {
        renderer->setCropFrame(vorla::Rect(100, 100, 200, 100));
        settle();
    };
    const auto frame = [&] { return QRectF(renderer->cropFrame().origin.x, renderer->cropFrame().origin.y,
                                          renderer->cropFrame().size.width, renderer->cropFrame().size.height); };
    const double s = view()->imageScale();

    // Each press lands 3 points inside the frame from the corner, on the handle's picture.
    // Handle 1 (max x, min y) Shift-dragged 100 image pixels right: the corner goes 50 down.
    reset();
    QPoint handle = onScreen({300, 100}) + QPoint(-3, -3);
    dragPath(handle, {handle + QPoint(int(std::lround(100 * s)), 0)}, Qt::ShiftModifier);
    EXPECT_NEAR(frame().right(), 400, 1.01);
    EXPECT_NEAR(frame().top(), 50, 1.01);
    EXPECT_NEAR(frame().left(), 100, 0.01);
    EXPECT_NEAR(frame().bottom(), 200, 0.01);

    // Handle 0 pushed past the opposite corner stops 50 pixels from it.
    reset();
    handle = onScreen({100, 100}) + QPoint(3, -3);
    dragPath(handle, {onScreen({380, 280})});
    EXPECT_EQ(frame(), QRectF(250, 150, 50, 50));

    // Handle 2 pulled beyond the picture stops at its corner.
    reset();
    handle = onScreen({300, 200}) + QPoint(-3, 3);
    dragPath(handle, {QPoint(editor->width() - 1, 0)});
    EXPECT_EQ(frame(), QRectF(100, 100, 300, 200));

    // The frame moved from inside stops at the picture's edges, its size unchanged.
    reset();
    dragPath(onScreen({200, 150}), {QPoint(0, editor->height() - 1)});
    EXPECT_EQ(frame(), QRectF(0, 0, 200, 100));
}

TEST_F(EditorToolsTest, GhostStrokesMakeZonesOnlyWithMoreThanFivePoints) {
    addBracket(1200, 900);
    document->setEditingMode(VOEditingModeGhosts);
    const auto renderer = document->renderer();
    renderer->setUsesGhostZones(true);
    editor->zoomToMaximum();
    settle();
    const QPoint start(250, 200);
    std::vector<QPoint> few, many;
    for (int k = 1; k <= 5; ++k) few.push_back(start + QPoint(8 * k, 0));
    for (int k = 1; k <= 12; ++k) many.push_back(start + QPoint(k <= 6 ? 8 * k : 48, k <= 6 ? 0 : 8 * (k - 6)));
    renderer->setSelectedGhostZoneIndexes({});
    dragPath(start, few);
    EXPECT_TRUE(renderer->ghostZones().empty());
    EXPECT_TRUE(renderer->selectedGhostZoneIndexes().empty());
    EXPECT_EQ(editor->currentZonePathLayer()->opacity(), 0.0);

    dragPath(start, many);
    ASSERT_EQ(renderer->ghostZones().size(), 1u);
    EXPECT_EQ(renderer->selectedGhostZoneIndexes(), VOIndexSet({0}));
    EXPECT_TRUE(editor->currentZonePath().isEmpty());

    // A press inside the zone selects it and pans.
    renderer->setSelectedGhostZoneIndexes({});
    const QPointF centre = view()->imageCenter();
    dragPath(start + QPoint(30, 20), {start + QPoint(40, 20)});
    EXPECT_EQ(renderer->selectedGhostZoneIndexes(), VOIndexSet({0}));
    EXPECT_EQ(renderer->ghostZones().size(), 1u);
    EXPECT_NE(view()->imageCenter(), centre);
}

TEST_F(EditorToolsTest, ZonesContainByWindingAndHighlightUnderThePointer) {
    addBracket();
    document->setEditingMode(VOEditingModeGhosts);
    const auto renderer = document->renderer();
    renderer->setUsesGhostZones(true);
    editor->setMouseInView(true);
    // Two overlapping squares drawn the same way round: their overlap winds twice, which the
    // odd-even rule would call outside.
    QPainterPath twice;
    twice.addRect(100, 100, 100, 100);
    twice.addRect(150, 150, 100, 100);
    renderer->addGhostZoneWithBezierPath(twice);
    renderer->setSelectedGhostZoneIndexes({});
    settle();
    const QPoint overlap = onScreen({175, 175});
    dragPath(overlap, {});
    EXPECT_EQ(renderer->selectedGhostZoneIndexes(), VOIndexSet({0}));
    EXPECT_TRUE(renderer->ghostZones().size() == 1u);

    // Hovering: over the zone the arrow and the focus fill, elsewhere the crosshair and, for a
    // zone not selected, the idle fill.
    renderer->setSelectedGhostZoneIndexes({});
    settle();
    QTest::mouseMove(editor, onScreen({300, 50}));
    EXPECT_EQ(editor->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(editor->ghostZoneLayers()[0]->brush().color(), VOEditorView3::idleGhostZoneFillColor());
    QTest::mouseMove(editor, overlap);
    EXPECT_EQ(editor->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(editor->ghostZoneLayers()[0]->brush().color(), VOEditorView3::focusGhostZoneFillColor());
}

TEST_F(EditorToolsTest, ProbeDragMovesTheProbeAndPanelDragMovesThePanel) {
    addBracket();
    document->setEditingMode(VOEditingModeDevelop);
    const auto renderer = document->renderer();
    renderer->addProbe();
    renderer->setSelectedProbeIndexes({});
    editor->setMouseInView(true);
    settle();
    const auto probe = renderer->probes()[0];
    const QPointF before = probe->qposition();
    const QPoint from = editor->probeLayers()[0]->mapToScene(QPointF(0, 0)).toPoint();
    const double s = view()->imageScale();
    dragPath(from, {from + QPoint(int(std::lround(20 * s)), 0)});
    EXPECT_EQ(renderer->selectedProbe(), probe);
    EXPECT_NEAR(probe->qposition().x(), before.x() + 20, 1);
    EXPECT_NEAR(probe->qposition().y(), before.y(), 1e-9);
    EXPECT_TRUE(document->isDocumentEdited());

    editor->finishOverlayAnimations();
    QWidget* panel = editor->probeView();
    ASSERT_TRUE(panel->isVisible());
    const QPoint origin = panel->pos();
    const QPointF position = probe->qposition();
    dragPath(origin + QPoint(10, 10), {origin + QPoint(30, 40)});
    EXPECT_EQ(panel->pos(), origin + QPoint(20, 30));
    EXPECT_EQ(probe->qposition(), position);
}

// Each step of a probe drag marks the document changed once and computes the overlay once: the
// probe's change notice is left to the drag while the pointer is down. A probe changed without a
// drag (the panel, undo) still updates the overlay and marks the document changed.
TEST_F(EditorToolsTest, ProbeChangesDuringADragAreLeftToTheDrag) {
    addBracket();
    document->setEditingMode(VOEditingModeDevelop);
    const auto renderer = document->renderer();
    renderer->addProbe();
    renderer->setSelectedProbeIndexes({0});
    editor->setMouseInView(true);
    settle();
    const auto probe = renderer->probes()[0];
    const QPoint from = editor->probeLayers()[0]->mapToScene(QPointF(0, 0)).toPoint();
    const int probeChanges = notifications(kVOProbeChangedNotification);
    QTest::mousePress(editor, Qt::LeftButton, {}, from);
    ASSERT_EQ(editor->trackingState(), VOEditorView3::TrackingState::DraggingObject);
    for (int step = 1; step <= 3; ++step) {
        const int before = document->changeCount();
        QTest::mouseEvent(QTest::MouseMove, editor, Qt::NoButton, {}, from + QPoint(4 * step, 0));
        EXPECT_EQ(document->changeCount(), before + 1) << "step " << step;
    }
    QTest::mouseRelease(editor, Qt::LeftButton, {}, from + QPoint(12, 0));
    settle();
    EXPECT_EQ(counters[size_t(probeChanges)], 3); // the renderer still announced every move

    const int before = document->changeCount();
    const vorla::CIImage stale = vorla::CIImage::imageWithColor(vorla::CIColor(1, 1, 1, 1));
    view()->setOverlayImage(stale);
    probe->setQPosition(probe->qposition() + QPointF(5, 5));
    EXPECT_EQ(document->changeCount(), before + 1);
    EXPECT_NE(view()->overlayImage().identity(), stale.identity()); // computed again
}

TEST_F(EditorToolsTest, KeysActByMode) {
    addBracket();
    const auto matcher = document->matcher();
    matcher->addReferencePoint(0.3, 0.3);
    matcher->addReferencePoint(0.6, 0.6);
    VODocumentBase* base = document->documentBase();
    ASSERT_NE(base, nullptr);
    base->setSelectedPresetIndex(2);

    document->setEditingMode(VOEditingModeAlignment);
    QTest::keyClick(editor, Qt::Key_Right);
    EXPECT_EQ(base->selectedPresetIndex(), 2);
    document->setEditingMode(VOEditingModeDevelop);
    QTest::keyClick(editor, Qt::Key_Right);
    EXPECT_EQ(base->selectedPresetIndex(), 3);
    QTest::keyClick(editor, Qt::Key_Left);
    QTest::keyClick(editor, Qt::Key_Left);
    EXPECT_EQ(base->selectedPresetIndex(), 1);

    // Delete and Backspace: nothing in develop mode, the selected point in alignment mode.
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(matcher->pointCount(), 2);
    document->setEditingMode(VOEditingModeAlignment);
    matcher->setSelectedPointIndexes({0});
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(matcher->pointCount(), 1);

    // Tab cycles the selection (taken before the focus chain).
    matcher->addReferencePoint(0.5, 0.5);
    matcher->setSelectedPointIndexes({1});
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(matcher->selectedPointIndexes(), std::set<qint64>({0}));
    QTest::keyClick(editor, Qt::Key_Backtab);
    EXPECT_EQ(matcher->selectedPointIndexes(), std::set<qint64>({1}));

    // Ghost mode with zones on deletes the selected zones.
    document->setEditingMode(VOEditingModeGhosts);
    const auto renderer = document->renderer();
    QPainterPath zone;
    zone.addRect(10, 10, 50, 50);
    renderer->addGhostZoneWithBezierPath(zone);
    renderer->setSelectedGhostZoneIndexes({0});
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(renderer->ghostZones().size(), 1u); // zones off
    renderer->setUsesGhostZones(true);
    renderer->setSelectedGhostZoneIndexes({0});
    ASSERT_EQ(renderer->selectedGhostZoneIndexes(), VOIndexSet({0}));
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_TRUE(renderer->ghostZones().empty());
}

TEST_F(EditorToolsTest, SelectNextAndPreviousPoint) {
    addBracket();
    const auto matcher = document->matcher();
    editor->selectNextPoint(); // no points: nothing
    EXPECT_TRUE(matcher->selectedPointIndexes().empty());
    for (int k = 0; k < 3; ++k) matcher->addReferencePoint(0.2 + 0.2 * k, 0.5);
    struct Case {
        std::set<qint64> selected;
        bool next;
        std::set<qint64> expected;
    } cases[] = {{{0, 1}, true, {0}}, {{}, true, {0}}, {{1}, true, {2}}, {{2}, true, {0}},
                 {{0}, false, {2}},   {{1}, false, {0}}, {{0, 2}, false, {0}}};
    for (const Case& c : cases) {
        matcher->setSelectedPointIndexes(c.selected);
        c.next ? editor->selectNextPoint() : editor->selectPreviousPoint();
        EXPECT_EQ(matcher->selectedPointIndexes(), c.expected);
    }
}

TEST_F(EditorToolsTest, MenuValidation) {
    const auto check = [&](const char* action) { return editor->validateUserInterfaceItem(QLatin1String(action)); };
    EXPECT_FALSE(check("zoomIn:"));
    EXPECT_TRUE(check("someOtherAction:"));
    addBracket();
    const auto matcher = document->matcher();
    const auto renderer = document->renderer();
    for (const char* zoom : {"zoomIn:", "zoomOut:", "zoomToFit:", "zoomToActualSize:"}) EXPECT_TRUE(check(zoom));
    document->setEditingMode(VOEditingModeAlignment);
    matcher->removeAllPoints(nullptr);
    EXPECT_FALSE(check("selectNextPoint:"));
    EXPECT_FALSE(check("delete:"));
    matcher->addReferencePoint(0.5, 0.5);
    EXPECT_TRUE(check("selectNextPoint:"));
    EXPECT_TRUE(check("selectPreviousPoint:"));
    EXPECT_TRUE(check("delete:"));
    for (VOEditingMode mode : {VOEditingModeImage, VOEditingModeDevelop, VOEditingModeCropFrame}) {
        document->setEditingMode(mode);
        EXPECT_FALSE(check("delete:")) << mode;
        EXPECT_FALSE(check("selectNextPoint:")) << mode;
    }
    document->setEditingMode(VOEditingModeGhosts);
    QPainterPath zone;
    zone.addRect(10, 10, 50, 50);
    renderer->addGhostZoneWithBezierPath(zone);
    renderer->setSelectedGhostZoneIndexes({0});
    EXPECT_FALSE(check("delete:"));
    renderer->setUsesGhostZones(true);
    EXPECT_TRUE(check("delete:"));
}

// The pointer areas follow drags too: the press's cursor holds while the button is down, and the
// release shows what the pointer is over then.
TEST_F(EditorToolsTest, AreasFollowDragsAndTheReleaseShowsTheirCursor) {
    addBracket();
    document->setEditingMode(VOEditingModeCropFrame);
    const auto renderer = document->renderer();
    editor->zoomToMaximum();
    renderer->setCropFrame(vorla::Rect(100, 100, 200, 100));
    settle();
    editor->setMouseInView(true);
    const auto insideHandles = [&] {
        int n = 0;
        for (const auto& area : editor->trackingAreas().areas())
            n += area.inside && area.userInfo.value(QStringLiteral("type")) == QLatin1String("cropHandle");
        return n;
    };
    // Over handle 2: the arrow.
    const QPoint handle = onScreen({300, 200}) + QPoint(-3, 3);
    QTest::mouseEvent(QTest::MouseMove, editor, Qt::NoButton, {}, handle);
    ASSERT_EQ(insideHandles(), 1);
    EXPECT_EQ(editor->cursor().shape(), Qt::ArrowCursor);
    // Dragged beyond the picture's corner: the corner stops there and the pointer goes on, off every
    // handle. The arrow holds during the drag; the areas know at once where the pointer is.
    const QPoint far(editor->width() - 1, 0);
    QTest::mousePress(editor, Qt::LeftButton, {}, handle);
    QTest::mouseEvent(QTest::MouseMove, editor, Qt::NoButton, {}, far);
    EXPECT_EQ(editor->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(insideHandles(), 0);
    QTest::mouseRelease(editor, Qt::LeftButton, {}, far);
    settle();
    EXPECT_EQ(editor->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(insideHandles(), 0);

    // A pan over nothing: the closed hand while the button is down, the open hand after.
    renderer->setCropFrame(vorla::Rect(100, 100, 200, 100));
    settle();
    const QPoint outside = onScreen({50, 250});
    QTest::mouseEvent(QTest::MouseMove, editor, Qt::NoButton, {}, outside);
    QTest::mousePress(editor, Qt::LeftButton, {}, outside);
    QTest::mouseEvent(QTest::MouseMove, editor, Qt::NoButton, {}, outside + QPoint(30, 20));
    EXPECT_EQ(editor->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseRelease(editor, Qt::LeftButton, {}, outside + QPoint(30, 20));
    settle();
    EXPECT_EQ(editor->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(EditorToolsTest, PointerInAndOutSetsTheGhostEditingMode) {
    addBracket();
    document->setEditingMode(VOEditingModeGhosts);
    document->renderer()->setUsesGhostZones(true);
    editor->zoomToMaximum();
    QCursor::setPos(window->mapToGlobal(QPoint(700, 600)));
    settle();
    QCursor::setPos(editor->mapToGlobal(QPoint(320, 240)));
    settle();
    EXPECT_TRUE(editor->mouseInView());
    EXPECT_EQ(document->ghostEditingMode(), 0);
    EXPECT_EQ(editor->navigationOpacity(), 1.0); // zoomed in: the navigator shows
    EXPECT_EQ(editor->cursor().shape(), Qt::CrossCursor); // ghost mode, no zone under the pointer
    QCursor::setPos(window->mapToGlobal(QPoint(-50, -50)));
    settle();
    EXPECT_FALSE(editor->mouseInView());
    EXPECT_EQ(document->ghostEditingMode(), 1);
    EXPECT_EQ(editor->navigationOpacity(), 0.0);
}

TEST_F(EditorToolsTest, PressesWithoutImagesDoNothing) {
    document->setEditingMode(VOEditingModeAlignment);
    editor->setTool(VOEditorTool::AddPoint);
    dragPath(QPoint(100, 100), {QPoint(120, 130)});
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(document->matcher()->pointCount(), 0);
    EXPECT_EQ(editor->trackingState(), VOEditorView3::TrackingState::None);
}

// Points pressed and dragged as a user does: events enter through the window and reach the widget
// under the pointer.
TEST_F(EditorToolsTest, RealPointerEventsPickAndDragAPointOrAddOne) {
    setPreviewing(true);
    addBracket(800, 600);
    document->setEditingMode(VOEditingModeAlignment);
    document->renderer()->setHasImageAlignment(true);
    const auto matcher = document->matcher();
    matcher->addReferencePoint(0.3, 0.7);
    matcher->addReferencePoint(0.6, 0.4);
    settle();
    QWindow* surface = window->windowHandle();
    ASSERT_NE(surface, nullptr);
    auto marker = [&](size_t index) {
        return editor->mapTo(window.get(), editor->pointLayers()[index]->mapToScene(QPointF(0, 0)).toPoint());
    };
    auto gesture = [&](const QPoint& from, const QPoint& to) {
        QTest::mouseMove(surface, from);
        QTest::mousePress(surface, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(surface, from + (to - from) * step / 4);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
        settle();
    };
    struct Case {
        const char* name;
        VOEditorTool tool;
        size_t point;       // the marker pressed
        QPoint move;        // from the press to the release
        size_t pointsAfter; // reference points after the gesture
    };
    const std::vector<Case> cases{
        {"pick and drag the first point", VOEditorTool::PickPoint, 0, QPoint(40, 30), 2},
        {"pick and drag the second point a long way", VOEditorTool::PickPoint, 1, QPoint(-120, 90), 2},
        {"pick and drag the first point back", VOEditorTool::PickPoint, 0, QPoint(-40, -30), 2},
        {"add a point where pressed", VOEditorTool::AddPoint, 0, QPoint(60, 0), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->setTool(c.tool); // as the document hands it over (this editor is not the document's own)
        const auto pressed = matcher->referencePoints()[c.point];
        const QPointF before = coords(pressed, 0);
        const QPoint from = marker(c.point);
        const QPoint to = from + c.move;
        const QPointF pressAt = editor->amplitudeFromView(editor->mapFrom(window.get(), from));
        const QPointF delta = editor->amplitudeFromView(editor->mapFrom(window.get(), to)) - pressAt;
        const int moved = notifications(VOPointMovedNotification);
        gesture(from, to);
        ASSERT_EQ(matcher->referencePoints().size(), c.pointsAfter);
        if (c.tool == VOEditorTool::PickPoint) {
            EXPECT_EQ(matcher->selectedPoint(), pressed);
            for (int stack = 0; stack < pressed->stackCount(); ++stack) {
                EXPECT_NEAR(coords(pressed, stack).x(), before.x() + delta.x(), 1e-6) << stack;
                EXPECT_NEAR(coords(pressed, stack).y(), before.y() + delta.y(), 1e-6) << stack;
            }
            EXPECT_EQ(counters[size_t(moved)], 1);
            // Its marker follows it to where the pointer let go.
            const QPoint shown = marker(c.point);
            EXPECT_LE((shown - to).manhattanLength(), 2) << shown.x() << "," << shown.y();
        } else {
            // The new point lies where the press was (the press pans too, so it ends under the pointer).
            EXPECT_NEAR(coords(pressed, 0).x(), before.x(), 1e-9);
            const auto added = matcher->referencePoints().back();
            EXPECT_NEAR(coords(added, 0).x(), pressAt.x(), 1e-6);
            EXPECT_NEAR(coords(added, 0).y(), pressAt.y(), 1e-6);
            EXPECT_EQ(counters[size_t(moved)], 0);
        }
    }
}

} // namespace

