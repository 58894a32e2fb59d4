// The editor's overlay items on a real document of a generated bracket and the real engine: point
// and probe markers, the probe panel's placement, crop handles and dimmer, ghost-zone outlines and
// the conversion of view points to normalised image coordinates, checked by geometry and by pixels.
#include "EditorTestFixture.h"
#include "VOEditorOverlays.h"
#include "VOInspectorBinder.h"
#include "JXSlider.h"
#include <QPushButton>
#include "VOEditorView3.h"
#include "VOImageView.h"

#include "VODefaultsKeys.h"
#include "VODevelopProbe.h"
#include "VODocument.h"
#include "VOGhostZone.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestWindowSide.h"

#include "platform/core/UserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using EditorOverlaysTest = EditorTestFixture;

// Adding a reference point adds one marker at the back of the list. It is selected, at full
// opacity and scale 1, and placed at the point scaled by the hires render size. If that size were
// 400 x 300, (0.25, 0.75) would be image point (100, 225).
TEST_F(EditorOverlaysTest, PointMarkersFollowPointsAlignmentAndSelection) {
    addBracket();
    document->setEditingMode(VOEditingModeAlignment);
    document->renderer()->setHasImageAlignment(true);
    const auto matcher = document->matcher();
    // Counting first makes the check relative, so markers already present don't matter.
    const size_t before = editor->pointLayers().size();
    matcher->addReferencePoint(0.25, 0.75);
    settle();
    ASSERT_EQ(editor->pointLayers().size(), before + 1);
    VOMarkerItem* added = editor->pointLayers().back();
    EXPECT_TRUE(added->isMarkerSelected());
    EXPECT_EQ(added->opacity(), 1.0);
    EXPECT_EQ(added->scale(), 1.0);
    const vorla::Size size = document->hiresRenderSize();
    EXPECT_EQ(added->pos(), expectedMarker(QPointF(0.25 * size.width, 0.75 * size.height)));

    // The pixels under the new marker: magenta at one half over the grey picture.
    const QPoint centre = onEditor(added).toPoint();
    // A grey pixel has equal channels, so red and blue both 60 levels above green can only come
    // from the magenta marker drawn over it.
    const QColor c = grab().pixelColor(centre);
    EXPECT_GT(c.red(), c.green() + 60) << c.name().toStdString();
    EXPECT_GT(c.blue(), c.green() + 60) << c.name().toStdString();

    // The marker stays put in the picture at another zoom.
    editor->setLogZoom(editor->logZoom() + 1);
    settle();
    EXPECT_EQ(added->pos(), expectedMarker(QPointF(0.25 * size.width, 0.75 * size.height)));

    // Alignment off: every marker hidden (opacity 0, scale 3), none drawn.
    document->renderer()->setHasImageAlignment(false);
    settle();
    // Every marker is checked, not just the new one: all of them take the hidden state.
    for (VOMarkerItem* marker : editor->pointLayers()) {
        EXPECT_EQ(marker->opacity(), 0.0);
        EXPECT_EQ(marker->scale(), 3.0);
    }
    // Another mode hides them too; the set is kept while the count stays.
    document->renderer()->setHasImageAlignment(true);
    // Alignment is turned back on first, so the hiding here comes from the mode alone. The same
    // pointer at the back shows the item was kept, not rebuilt.
    document->setEditingMode(VOEditingModeCropFrame);
    settle();
    EXPECT_EQ(editor->pointLayers().back(), added);
    EXPECT_EQ(added->opacity(), 0.0);
}

// Two points give one main area plus one area per visible marker, and outside crop mode there are
// no crop handle areas.
TEST_F(EditorOverlaysTest, TrackingAreasFollowTheVisibleMarkers) {
    addBracket();
    document->setEditingMode(VOEditingModeAlignment);
    document->renderer()->setHasImageAlignment(true);
    document->matcher()->addReferencePoint(0.3, 0.4);
    document->matcher()->addReferencePoint(0.6, 0.7);
    settle();
    const VOTrackingAreas& areas = editor->trackingAreas();
    EXPECT_EQ(areas.count(QStringLiteral("main")), 1);
    EXPECT_EQ(areas.count(QStringLiteral("point")), 2);
    EXPECT_EQ(areas.count(QStringLiteral("cropHandle")), 0);

    // Over a marker the arrow, off it (inside the editor) the open hand.
    editor->setMouseInView(true);
    const QPoint marker = editor->pointLayers()[1]->mapToScene(QPointF(0, 0)).toPoint();
    QTest::mouseMove(editor, marker + QPoint(40, 40));
    QTest::mouseMove(editor, marker);
    EXPECT_EQ(editor->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(editor, marker + QPoint(40, 40));
    EXPECT_EQ(editor->cursor().shape(), Qt::OpenHandCursor);

    // Alignment off: the markers hide and no point area is left; the areas follow a zoom.
    document->renderer()->setHasImageAlignment(false);
    settle();
    EXPECT_EQ(areas.count(QStringLiteral("point")), 0);
    // A 300 x 200 crop frame in crop mode gives one tracking area per handle, four in all.
    document->setEditingMode(VOEditingModeCropFrame);
    document->renderer()->setCropFrame(vorla::Rect(50, 50, 300, 200));
    settle();
    EXPECT_EQ(areas.count(QStringLiteral("cropHandle")), 4);
    // Returns the first crop-handle area, or an empty rectangle if there is none. It is called
    // again after the zoom, so it sees the rebuilt areas.
    const auto handleArea = [&] {
        for (const auto& area : areas.areas())
            if (area.userInfo.value(QStringLiteral("type")) == QLatin1String("cropHandle")) return area.rect;
        return QRectF();
    };
    const QRectF before = handleArea();
    editor->zoomToMaximum();
    settle();
    EXPECT_NE(handleArea(), before);
    // The area moved with the zoom and still covers a point 2 above handle 0's centre.
    EXPECT_TRUE(handleArea().contains(editor->cropHandleLayers()[0]->mapToScene(QPointF(0, -2))));
}

// With nothing selected and the pointer out, only the probe whose scope is selected in the filter
// inputs is drawn. The pointer coming in shows them all, and the panel shows only for a selected
// probe.
TEST_F(EditorOverlaysTest, ProbeMarkersShowTheScopedProbeUntilThePointerComesIn) {
    addBracket();
    document->setEditingMode(VOEditingModeDevelop);
    const auto renderer = document->renderer();
    renderer->addProbe();
    renderer->addProbe();
    renderer->setSelectedProbeIndexes({});
    // The scope index one past the first probe scope belongs to probe 1, which is why layer 1
    // shows and layer 0 stays hidden.
    renderer->setIndexOfSelectedScopedFilterInput(renderer->indexOfFirstProbeScope() + 1);
    editor->setMouseInView(false);
    settle();
    ASSERT_EQ(editor->probeLayers().size(), 2u);
    EXPECT_EQ(editor->probeLayers()[0]->opacity(), 0.0);
    EXPECT_EQ(editor->probeLayers()[1]->opacity(), 1.0);
    EXPECT_FALSE(editor->probeView()->isVisible());
    editor->setMouseInView(true);
    settle();
    EXPECT_EQ(editor->probeLayers()[0]->opacity(), 1.0);
    EXPECT_EQ(editor->probeLayers()[1]->opacity(), 1.0);

    // A selected probe: magenta, the panel shown beside it and placed by the rule.
    renderer->setSelectedProbeIndexes({0});
    settle();
    EXPECT_TRUE(editor->probeLayers()[0]->isMarkerSelected());
    EXPECT_FALSE(editor->probeLayers()[1]->isMarkerSelected());
    EXPECT_EQ(editor->probeLayers()[0]->pos(), expectedMarker(renderer->probes()[0]->qposition()));
    EXPECT_TRUE(editor->probeView()->isVisible());
    // Candidates are numbered from 1, as in the placement table below, so any placement found
    // gives at least 1.
    EXPECT_GE(editor->probePanelCandidate(), 1);
    EXPECT_EQ(editor->lastProbePosition(), renderer->probes()[0]->qposition());

    // Every other mode hides every probe and the panel.
    document->setEditingMode(VOEditingModeGhosts);
    settle();
    for (VOMarkerItem* marker : editor->probeLayers()) EXPECT_EQ(marker->opacity(), 0.0);
    EXPECT_FALSE(editor->probeView()->isVisible());
}

TEST_F(EditorOverlaysTest, ProbePanelSlidersFollowTheSelectedProbe) {
    addBracket();
    document->setEditingMode(VOEditingModeDevelop);
    const auto renderer = document->renderer();
    renderer->addProbe();
    renderer->addProbe();
    renderer->probes()[0]->setDistanceTolerance(0.5f);
    renderer->probes()[1]->setDistanceTolerance(1.5f);
    renderer->setSelectedProbeIndexes({0});
    settle();
    const auto& sliders = editor->probeSliders();
    ASSERT_EQ(sliders.size(), 3u);
    // Maps a tolerance in 0 to 2 onto the slider's steps. 0.5 gives a quarter of kSliderSteps, 1
    // the middle and 2 the end.
    const auto position = [](double v) { return int(std::lround(v / 2 * VOInspectorBinder::kSliderSteps)); };
    EXPECT_EQ(sliders[0]->value(), position(0.5));
    EXPECT_EQ(sliders[1]->value(), position(renderer->probes()[0]->luminanceTolerance()));
    renderer->setSelectedProbeIndexes({1});
    settle();
    EXPECT_EQ(sliders[0]->value(), position(1.5));
    // The user's move writes the selected probe only; the middle is the default 1.
    sliders[2]->setValue(position(1.0) / 2);
    EXPECT_NEAR(renderer->probes()[1]->colorTolerance(), 0.5, 1e-3);
    sliders[2]->setValue(position(1.0));
    EXPECT_NEAR(renderer->probes()[1]->colorTolerance(), 1.0, 1e-3);
    // Probe 0 keeps its 0.5, so the slider writes reached only the selected probe 1.
    EXPECT_NEAR(renderer->probes()[0]->distanceTolerance(), 0.5, 1e-6);
    // The remove button removes the selected probe.
    editor->probeRemoveButton()->click();
    settle();
    EXPECT_EQ(renderer->probes().size(), 1u);
    EXPECT_EQ(editor->probeLayers().size(), 1u);
}

// For a 160 x 100 panel, candidate 1 sits 16 right of the probe and is centred on it vertically:
// (320, 240) gives (336, 190). Candidate 2 is the same distance to the left: 620 − 16 − 160 = 444.
// Candidate 3 is centred above: 320 − 80 = 240 and 470 − 16 − 100 = 354. Candidate 8 is above
// left: 5 − 16 − 160 = −171 and 5 − 16 − 100 = −111. In the third case, 116.4 and 150.6 round to
// 116 and 151.
TEST(ProbePanelPlacement, CandidatesInOrder) {
    const QRectF frame(0, 0, 640, 480);
    const QSizeF panel(160, 100);
    struct Case {
        QPointF probe;
        QRectF frame;
        int candidate;
        QPointF origin;
    } cases[] = {
        {{320, 240}, frame, 1, {336, 190}},                   // room on the right
        {{620, 240}, frame, 2, {444, 190}},                   // near the right edge: left
        {{100.4, 200.6}, frame, 1, {116, 151}},               // origins rounded
        {{320, 470}, QRectF(200, 0, 240, 480), 3, {240, 354}}, // no room at the sides: above
        {{5, 5}, QRectF(0, 0, 100, 100), 8, {-171, -111}},     // fits nowhere: the last, above left
    };
    // Each case checks both the candidate number written through taken and the rounded origin,
    // with the probe printed on failure.
    for (const Case& c : cases) {
        int taken = 0;
        const QPointF origin = VOProbePanelPlacement::origin(c.probe, panel, c.frame, &taken);
        EXPECT_EQ(taken, c.candidate) << c.probe.x() << "," << c.probe.y();
        EXPECT_EQ(origin, c.origin) << c.probe.x() << "," << c.probe.y();
    }
}

// The corner handles hide while the frame is under 75 points on screen, and show at full size on
// the corners once it is larger. Leaving crop mode hides them again at scale 3.
TEST_F(EditorOverlaysTest, CropHandlesHideOnSmallFramesAndSitOnTheCorners) {
    addBracket();
    document->setEditingMode(VOEditingModeCropFrame);
    const auto renderer = document->renderer();
    renderer->setCropFrame(vorla::Rect(100, 80, 70, 70));
    // 70 image pixels at the smallest zoom of this picture (about 0.85): under 75 points.
    editor->zoomToMinimum();
    settle();
    // The ASSERT guards the premise: if the minimum zoom ever drew 70 pixels at 75 points or more,
    // the hidden check would mean nothing.
    ASSERT_LT(view()->imageScale() * 70, 75);
    ASSERT_EQ(editor->cropHandleLayers().size(), 4u);
    for (VOCropHandleItem* handle : editor->cropHandleLayers()) EXPECT_EQ(handle->opacity(), 0.0);
    editor->zoomToMaximum();
    ASSERT_GE(view()->imageScale() * 70, 75);
    settle();
    const vorla::Rect f = renderer->cropFrame();
    // The corners go origin, +width, +width and +height, then +height, and are paired with handles
    // 0 to 3 in that order.
    const QPointF corners[4] = {{f.origin.x, f.origin.y},
                                {f.origin.x + f.size.width, f.origin.y},
                                {f.origin.x + f.size.width, f.origin.y + f.size.height},
                                {f.origin.x, f.origin.y + f.size.height}};
    for (int i = 0; i < 4; ++i) {
        VOCropHandleItem* handle = editor->cropHandleLayers()[size_t(i)];
        EXPECT_EQ(handle->opacity(), 1.0) << i;
        EXPECT_EQ(handle->scale(), 1.0) << i;
        EXPECT_EQ(handle->pos(), expectedMarker(corners[i])) << i;
    }
    // Handle 0 sits on the lower-left corner on screen, 2 on the upper right.
    EXPECT_LT(onEditor(editor->cropHandleLayers()[0]).x(), onEditor(editor->cropHandleLayers()[2]).x());
    EXPECT_GT(onEditor(editor->cropHandleLayers()[0]).y(), onEditor(editor->cropHandleLayers()[2]).y());
    // The hidden state is opacity 0 and scale 3, the same as the point markers.
    document->setEditingMode(VOEditingModeDevelop);
    settle();
    for (VOCropHandleItem* handle : editor->cropHandleLayers()) {
        EXPECT_EQ(handle->opacity(), 0.0);
        EXPECT_EQ(handle->scale(), 3.0);
    }
}

// Outside the crop frame the picture is tinted by a colour at alpha 0.66, while inside the frame
// it is unchanged. This is found by comparing grabs with the dimmer on and off.
TEST_F(EditorOverlaysTest, CropDimmerCoversThePictureOutsideTheFrame) {
    addBracket();
    document->setEditingMode(VOEditingModeCropFrame);
    document->renderer()->setCropFrame(vorla::Rect(150, 100, 100, 100));
    editor->zoomToMinimum();
    settle();
    ASSERT_EQ(editor->cropDimmerLayer()->opacity(), 1.0);
    // The dimmed grab is saved under test-output so it can be looked at by eye.
    const QImage dimmed = grab();
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../test-output");
    dimmed.save(QCoreApplication::applicationDirPath() + "/../test-output/editor_overlays_crop.png");
    // Turning the dimmer off gives the plain picture to compare against, and it is switched back
    // on afterwards.
    editor->cropDimmerLayer()->setOpacity(0);
    const QImage plain = grab();
    editor->cropDimmerLayer()->setOpacity(1);

    // Inside the picture, outside the frame (image point (75, 150)), and inside the frame.
    const QPoint outside = view()->imageLayer()->mapToScene(QPointF(75, 150)).toPoint();
    const QPoint inside = view()->imageLayer()->mapToScene(QPointF(200, 150)).toPoint();
    const QColor base = plain.pixelColor(outside), seen = dimmed.pixelColor(outside);
    // The expected colour is (0.99, 0, 0.5) blended at 0.66 over the base. For a base grey of 100
    // this gives about 200.6, 34 and 118.2, and each channel may differ by 2.5 levels.
    const double a = 0.66;
    const double expected[3] = {a * 0.99 * 255 + (1 - a) * base.red(), (1 - a) * base.green(),
                                a * 0.5 * 255 + (1 - a) * base.blue()};
    EXPECT_NEAR(seen.red(), expected[0], 2.5);
    EXPECT_NEAR(seen.green(), expected[1], 2.5);
    EXPECT_NEAR(seen.blue(), expected[2], 2.5);
    EXPECT_EQ(dimmed.pixelColor(inside), plain.pixelColor(inside));
}

// Two zones are set up with only the first selected. With the pointer out they are hidden. With it
// in, pen widths are set in image units so that on screen they stay 6 points for the selected zone
// and 1 for the other at every zoom.
TEST_F(EditorOverlaysTest, ZoneOutlinesKeepTheirWidthOnScreenAndShowOnlyWithThePointerIn) {
    addBracket();
    const auto renderer = document->renderer();
    document->setEditingMode(VOEditingModeGhosts);
    renderer->setUsesGhostZones(true);
    QPainterPath a, b;
    a.addRect(20, 20, 100, 80);
    b.addEllipse(200, 100, 80, 60);
    renderer->addGhostZoneWithBezierPath(a);
    renderer->addGhostZoneWithBezierPath(b);
    renderer->setSelectedGhostZoneIndexes({0});
    editor->setMouseInView(false);
    settle();
    ASSERT_EQ(editor->ghostZoneLayers().size(), 2u);
    // With the pointer out the document's ghost editing mode is 1, and it drops to 0 once the
    // pointer comes in.
    EXPECT_EQ(document->ghostEditingMode(), 1);
    for (VOShapeItem* zone : editor->ghostZoneLayers()) EXPECT_EQ(zone->opacity(), 0.0);

    editor->setMouseInView(true);
    EXPECT_EQ(document->ghostEditingMode(), 0);
    // logZoom is taken as log2 of the zoom, so −2, 0 and 2 are set. If imageScale were 4, the
    // selected pen would be 1.5 image units wide.
    for (double zoom : {0.25, 1.0, 4.0}) {
        editor->setLogZoom(float(std::log2(zoom)));
        settle();
        const double scale = view()->imageScale();
        VOShapeItem* selected = editor->ghostZoneLayers()[0];
        VOShapeItem* other = editor->ghostZoneLayers()[1];
        EXPECT_EQ(selected->opacity(), 1.0);
        EXPECT_NEAR(selected->pen().widthF() * scale, 6.0, 1e-4) << zoom;
        EXPECT_NEAR(other->pen().widthF() * scale, 1.0, 1e-4) << zoom;
        EXPECT_EQ(selected->brush().color(), VOEditorView3::focusGhostZoneFillColor());
        EXPECT_EQ(other->brush().color(), VOEditorView3::idleGhostZoneFillColor());
    }
    // Zones off, or another mode: hidden.
    renderer->setUsesGhostZones(false);
    settle();
    for (VOShapeItem* zone : editor->ghostZoneLayers()) EXPECT_EQ(zone->opacity(), 0.0);
}

// While a stroke is being drawn its pen width times imageScale stays 10, with round caps, and an
// empty path hides the layer.
TEST_F(EditorOverlaysTest, ZoneBeingDrawnHasAConstantWidthInGhostModeOnly) {
    addBracket();
    document->setEditingMode(VOEditingModeGhosts);
    editor->setLogZoom(1);
    QPainterPath stroke;
    stroke.moveTo(10, 10);
    stroke.lineTo(100, 120);
    editor->setCurrentZonePath(stroke);
    ASSERT_NE(editor->currentZonePathLayer(), nullptr);
    EXPECT_EQ(editor->currentZonePathLayer()->opacity(), 1.0);
    EXPECT_NEAR(editor->currentZonePathLayer()->pen().widthF() * view()->imageScale(), 10.0, 1e-4);
    EXPECT_EQ(editor->currentZonePathLayer()->pen().capStyle(), Qt::RoundCap);
    editor->setCurrentZonePath(QPainterPath());
    EXPECT_EQ(editor->currentZonePathLayer()->opacity(), 0.0);
}

// The picture's lower-left corner maps to (0, 0), its upper-right to (1, 1) and its centre to
// (0.5, 0.5). The y axis is flipped against the view, and this is checked at two zooms.
TEST_F(EditorOverlaysTest, AmplitudeMapsThePictureCornersToTheUnitSquare) {
    addBracket();
    document->setEditingMode(VOEditingModeAlignment);
    for (float step : {0.0f, 1.5f}) {
        editor->setLogZoom(editor->minLogZoom() + step);
        settle();
        const QRectF picture = view()->imageLayer()->mapRectToScene(view()->imageLayer()->bounds());
        const QPointF lowerLeft = editor->amplitudeFromView(picture.bottomLeft());
        const QPointF upperRight = editor->amplitudeFromView(picture.topRight());
        EXPECT_NEAR(lowerLeft.x(), 0, 1e-9);
        EXPECT_NEAR(lowerLeft.y(), 0, 1e-9);
        EXPECT_NEAR(upperRight.x(), 1, 1e-9);
        EXPECT_NEAR(upperRight.y(), 1, 1e-9);
        const QPointF middle = editor->amplitudeFromView(picture.center());
        EXPECT_NEAR(middle.x(), 0.5, 1e-9);
        EXPECT_NEAR(middle.y(), 0.5, 1e-9);
    }
}

// With no images, updateLayers is called by hand since no bracket triggers it. No point or probe
// markers appear, the four crop handles exist anyway, and the dimmer stays transparent.
TEST_F(EditorOverlaysTest, NoImagesLeavesTheMarkersAlone) {
    document->setEditingMode(VOEditingModeAlignment);
    editor->updateLayers();
    editor->setMouseInView(true);
    settle();
    EXPECT_TRUE(editor->pointLayers().empty());
    EXPECT_TRUE(editor->probeLayers().empty());
    EXPECT_EQ(editor->cropHandleLayers().size(), 4u);
    EXPECT_EQ(editor->cropDimmerLayer()->opacity(), 0.0);
}

} // namespace
