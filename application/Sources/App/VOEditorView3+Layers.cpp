// The editor's overlay items: markers, probe panel placement, zone outlines and crop items.
#include "VOEditorOverlays.h"
#include "VOEditorView3.h"

#include "VODevelopProbe.h"
#include "VODocument.h"
#include "VOGhostZone.h"
#include "VOImageNavigationView.h"
#include "VOImageView.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOSmartPoint.h"

#include "VOInspectorBinder.h"

#include "JXDebug.h"
#include "JXSlider.h"
#include "platform/core/BindingRegistry.h"
#include "platform/image/CIColor.h"
#include "platform/core/SystemLog.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QGraphicsScene>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace {
// The zone being drawn and the crop dimmer.
QColor strokeRed() { return QColor::fromRgbF(0.99f, 0, 0.5f, 0.66f); }
// Floors each coordinate and adds a half, so a marker sits on the centre of the pixel under it.
// For example, (12.7, 3.2) becomes (12.5, 3.5).
QPointF pixelCentre(const QPointF& p) { return QPointF(std::floor(p.x()) + 0.5, std::floor(p.y()) + 0.5); }
} // namespace

// Zones that are neither hovered nor selected get this dark fill. updateGhostZoneLayers and hover
// both choose between this colour and the focus colour.
QColor VOEditorView3::idleGhostZoneFillColor() { return QColor::fromRgbF(0, 0, 0, 0.2f); }
QColor VOEditorView3::focusGhostZoneFillColor() { return QColor::fromRgbF(1, 1, 1, 0.2f); }

// Without an image view there is nothing to parent the items to, so nothing is touched. Each
// update first makes its item count match the document, then places and shows the items.
void VOEditorView3::updateLayers() {
    if (!m_imageView) return;
    updatePointLayers();
    updateProbeLayers();
    updateCropLayers();
    updateGhostZoneLayers();
}

// Maps a point in image coordinates into the view-space layer and snaps it to a pixel centre.
// Markers and crop handles live in that layer.
QPointF VOEditorView3::markerPosition(const QPointF& imagePoint) const {
    return pixelCentre(m_imageView->imageLayer()->mapToItem(m_imageView->viewSpaceImageLayer(), imagePoint));
}

// Jumps every running overlay animation to its end state. The probe panel is moved to its final
// position by setting the animation's time to its full duration.
void VOEditorView3::finishOverlayAnimations() {
    for (VOMarkerItem* item : m_pointLayers) item->finishAnimations();
    for (VOMarkerItem* item : m_probeLayers) item->finishAnimations();
    for (VOCropHandleItem* item : m_cropHandleLayers) item->finishAnimations();
    if (m_probePanelAnimation && m_probePanelAnimation->state() == QAbstractAnimation::Running)
        m_probePanelAnimation->setCurrentTime(m_probePanelAnimation->duration());
}

// ---- Layer sets -------------------------------------------------------------------------------------

template <typename Item, typename Make>
static void rebuildSet(std::vector<Item*>& set, size_t count, Make make) {
    // Items are kept only when the count is unchanged. Any change, even by one, deletes all items
    // and recreates them through make. An empty count leaves the set empty.
    if (set.size() == count) return;
    for (Item* item : set) delete item;
    set.clear();
    for (size_t i = 0; i < count; ++i) set.push_back(make());
}

void VOEditorView3::setupPointLayers() {
    // With no document or no matcher the count is zero, which deletes every point marker.
    const size_t count = m_document && m_document->matcher() ? m_document->matcher()->referencePoints().size() : 0;
    rebuildSet(m_pointLayers, count, [this] { return new VOMarkerItem(m_imageView->viewSpaceImageLayer()); });
}

void VOEditorView3::setupProbeLayers() {
    // With no document or no renderer the count is zero, which deletes every probe marker.
    const size_t count = m_document && m_document->renderer() ? m_document->renderer()->probes().size() : 0;
    rebuildSet(m_probeLayers, count, [this] { return new VOMarkerItem(m_imageView->viewSpaceImageLayer()); });
}

void VOEditorView3::setupGhostZoneLayers() {
    const size_t count = m_document && m_document->renderer() ? m_document->renderer()->ghostZones().size() : 0;
    // Unlike the markers, ghost zone items are children of the image layer, so their paths are in
    // image coordinates and their pen widths must be scaled by the zoom.
    rebuildSet(m_ghostZoneLayers, count, [this] { return new VOShapeItem(m_imageView->imageLayer()); });
}

void VOEditorView3::setupCropLayers() {
    // The dimmer is created once and added directly to the scene. It is stacked before the
    // view-space layer so that the crop handles draw above it. It starts hidden.
    if (!m_cropDimmerLayer) {
        m_cropDimmerLayer = new VOShapeItem();
        m_imageView->scene()->addItem(m_cropDimmerLayer);
        m_cropDimmerLayer->stackBefore(m_imageView->viewSpaceImageLayer());
        m_cropDimmerLayer->setBrush(strokeRed());
        m_cropDimmerLayer->setOpacity(0);
    }
    // There are always exactly four handles. Each is given its index, which follows the corner
    // order used in updateCropLayers and dragCropCorner.
    if (m_cropHandleLayers.size() == 4) return;
    for (VOCropHandleItem* item : m_cropHandleLayers) delete item;
    m_cropHandleLayers.clear();
    for (int i = 0; i < 4; ++i) m_cropHandleLayers.push_back(new VOCropHandleItem(i, m_imageView->viewSpaceImageLayer()));
}

// ---- Points ---------------------------------------------------------------------------------------

void VOEditorView3::updatePointLayers() {
    // The item set is resized before the canRender check, so the markers exist even while nothing
    // can be drawn.
    setupPointLayers();
    if (!m_document || !m_document->canRender()) return;
    const auto matcher = m_document->matcher();
    const auto& points = matcher->referencePoints();
    // The layer count follows referencePoints, so a mismatch here means the set could not follow
    // the points. The update is logged and stopped rather than indexing past the end.
    if (m_pointLayers.size() != points.size()) {
        vorla::systemLog(QStringLiteral("VOEditorView2 updatePointLayers: layer mismatch, aborting"));
        return;
    }
    const vorla::Size size = m_document->hiresRenderSize();
    const auto selected = matcher->selectedPoint();
    const bool shown =
        m_document->editingMode() == VOEditingModeAlignment && m_document->renderer()->hasImageAlignment();
    for (size_t i = 0; i < points.size(); ++i) {
        double coords[2] = {0, 0};
        // getCoords gives normalised coordinates for the reference image, which are scaled by the
        // hires render size. For example, (0.25, 0.5) with a 4000×3000 size gives the image point
        // (1000, 1500).
        points[i]->getCoords(coords, qint32(matcher->referenceImageIndex()));
        VOMarkerItem* marker = m_pointLayers[i];
        // A point with non-finite coordinates keeps its marker where it was. Only its selection
        // and visibility are refreshed.
        if (std::isfinite(coords[0]) && std::isfinite(coords[1]))
            marker->setPos(markerPosition(QPointF(coords[0] * size.width, coords[1] * size.height)));
        marker->setSelected(selected && selected == points[i]);
        marker->setShown(shown);
    }
    // Tracking areas are rebuilt after the markers have moved, so the hover regions match the new
    // positions.
    prepareKindTrackingAreas(QStringLiteral("point"), m_pointLayers);
}

// ---- Probes and the probe panel ----------------------------------------------------------------------

void VOEditorView3::updateProbeLayers() {
    setupProbeLayers();
    if (!m_document || !m_document->canRender()) return;
    const auto renderer = m_document->renderer();
    const auto& probes = renderer->probes();
    if (m_probeLayers.size() != probes.size()) {
        vorla::systemLog(QStringLiteral("VOEditorView2 updateProbeLayers: layer mismatch, aborting"));
        return;
    }
    const auto selected = renderer->selectedProbe();
    const bool develop = m_document->editingMode() == VOEditingModeDevelop;
    // The probe whose scope the inspector selects (the difference of two unsigned indexes).
    const qint64 scoped =
        qint64(renderer->indexOfSelectedScopedFilterInput()) - qint64(renderer->indexOfFirstProbeScope());
    for (size_t i = 0; i < probes.size(); ++i) {
        VOMarkerItem* marker = m_probeLayers[i];
        const QPointF position = probes[i]->qposition();
        if (std::isfinite(position.x()) && std::isfinite(position.y())) marker->setPos(markerPosition(position));
        marker->setSelected(selected && selected == probes[i]);
        // Probes show only in develop mode, and then only if a probe is selected, the pointer is
        // in the editor, or this probe is the scoped one.
        marker->setShown(develop && (selected || m_mouseInView || qint64(i) == scoped));
    }
    QWidget* panel = probeView();
    // Rebinding is cheap when the document has not changed, because bindProbePanel returns early.
    bindProbePanel();
    if (selected) {
        const auto color = selected->color();
        QPalette palette = m_probeSwatch->palette();
        // Each channel is clamped to 0..1 before building the colour. A probe with no colour shows
        // a transparent swatch.
        palette.setColor(QPalette::Window, color ? QColor::fromRgbF(float(std::clamp(color->red(), 0.0, 1.0)),
                                                                    float(std::clamp(color->green(), 0.0, 1.0)),
                                                                    float(std::clamp(color->blue(), 0.0, 1.0)))
                                                 : QColor(Qt::transparent));
        m_probeSwatch->setPalette(palette);
    }
    // The panel is placed and its last probe position recorded whenever a probe is selected in
    // develop mode. It is visible only while the pointer is inside the editor.
    if (selected && develop) {
        placeProbePanel();
        m_lastProbePosition = selected->qposition();
        panel->setVisible(m_mouseInView);
    } else {
        panel->setVisible(false);
    }
    prepareKindTrackingAreas(QStringLiteral("probe"), m_probeLayers);
}

void VOEditorView3::buildProbePanel() {
    // The panel is a child widget of the editor rather than a scene item, so its position and
    // geometry are in editor coordinates.
    m_probeView = new QWidget(this);
    m_probeView->setObjectName(QStringLiteral("probeView"));
    m_probeView->setAttribute(Qt::WA_StyledBackground);
    m_probeView->setStyleSheet(QStringLiteral(
        "#probeView { background: rgba(30, 30, 30, 220); border: 3px solid white; border-radius: 5px; }"
        "QLabel { color: white; }"));
    auto* grid = new QGridLayout(m_probeView);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(4);
    m_probeSwatch = new QLabel(m_probeView);
    m_probeSwatch->setFixedSize(24, 24);
    m_probeSwatch->setAutoFillBackground(true);
    m_probeRemoveButton = new QPushButton(tr("Remove"), m_probeView);
    connect(m_probeRemoveButton, &QPushButton::clicked, this, [this] {
        // The remove button acts through the renderer of whatever document is current when it is
        // clicked, not the one present when the panel was built.
        if (m_document) m_document->renderer()->removeProbe(this);
    });
    grid->addWidget(m_probeSwatch, 0, 0);
    grid->addWidget(m_probeRemoveButton, 0, 1);
    const QString titles[3] = {tr("Distance"), tr("Luminance"), tr("Colour")};
    // Slider k sits in grid row k + 1, under the swatch row. Its position in m_probeSliders must
    // match the key order in bindProbePanel.
    for (int k = 0; k < 3; ++k) {
        auto* slider = new JXSlider(Qt::Horizontal, m_probeView);
        grid->addWidget(new QLabel(titles[k], m_probeView), k + 1, 0);
        grid->addWidget(slider, k + 1, 1);
        m_probeSliders.push_back(slider);
    }
    m_probeView->resize(200, 130);
    m_probeView->hide();
    // Stacking the panel under the navigation view keeps the navigation view on top when the two
    // overlap.
    if (m_navigationView) m_probeView->stackUnder(m_navigationView);
    bindProbePanel();
}

void VOEditorView3::bindProbePanel() {
    // Binding is redone only when the document differs from the one last bound, which
    // m_probePanelDocument records as a raw pointer. Before the panel is built there is nothing to
    // bind.
    if (!m_probeView || m_probePanelDocument == m_document) return;
    m_probePanelDocument = m_document.data();
    static const char* keys[3] = {"distanceTolerance", "luminanceTolerance", "colorTolerance"};
    for (int k = 0; k < 3; ++k) {
        JXSlider* slider = m_probeSliders[size_t(k)];
        if (m_document)
            VOInspectorBinder::bindSlider(slider, m_document, QStringLiteral("renderer.selectedProbe.") + keys[k], 0, 2);
        else
            vorla::BindingRegistry::unbindAll(slider);
    }
}

void VOEditorView3::placeProbePanel() {
    // This needs a selected probe. updateProbeLayers calls it only when one exists.
    const auto probe = m_document->renderer()->selectedProbe();
    QWidget* panel = probeView();
    // The picture's rectangle on screen, in the editor's y-down points (the image view fills it).
    const QRectF frame = m_imageView->viewSpaceImageLayer()->sceneBoundingRect();
    const QPointF p = m_imageView->imageLayer()->mapToScene(probe->qposition());
    // The stored candidate is passed by address, so the placement can read and update it from one
    // call to the next.
    const QPointF origin = VOProbePanelPlacement::origin(p, QSizeF(panel->size()), frame, &m_probePanelCandidate);
    // The animation is created once and reused. Each move of the panel slides it over 100 ms.
    if (!m_probePanelAnimation) {
        m_probePanelAnimation = new QPropertyAnimation(panel, "pos", this);
        m_probePanelAnimation->setDuration(100);
        m_probePanelAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    // When the panel is already at the target, the animation is left alone rather than restarted.
    if (panel->pos() == origin.toPoint()) return;
    // Stopping first and starting from the current position lets a move that arrives mid-animation
    // continue from wherever the panel is.
    m_probePanelAnimation->stop();
    m_probePanelAnimation->setStartValue(panel->pos());
    m_probePanelAnimation->setEndValue(origin.toPoint());
    m_probePanelAnimation->start();
}

// ---- Ghost zones ----------------------------------------------------------------------------------

void VOEditorView3::updateGhostZoneLayers() {
    setupGhostZoneLayers();
    if (!m_document) return;
    const auto renderer = m_document->renderer();
    const auto& zones = renderer->ghostZones();
    // A count mismatch is skipped silently here, unlike the marker updates, which log it.
    if (m_ghostZoneLayers.size() != zones.size()) return;
    // Zone outlines need ghosts mode, a renderer that uses ghost zones, and ghost editing mode 0.
    // setMouseInView sets that mode while the pointer is inside.
    const bool shown = m_document->editingMode() == VOEditingModeGhosts && renderer->usesGhostZones() &&
                       m_document->ghostEditingMode() == 0;
    const auto selected = renderer->selectedGhostZone();
    // Pen widths halve with each step of m_logZoom. At m_logZoom 1 the idle pen is 0.5 and the
    // selected pen 3.
    const double unit = std::exp2(-double(m_logZoom));
    for (size_t i = 0; i < zones.size(); ++i) {
        VOShapeItem* layer = m_ghostZoneLayers[i];
        // Hidden zones keep their items, with no pen and zero opacity, so the item count still
        // matches the zones.
        if (!shown) {
            layer->setPen(QPen(Qt::NoPen));
            layer->setOpacity(0);
            continue;
        }
        const bool isSelected = selected && selected == zones[i];
        QPainterPath path = zones[i]->path();
        // Closing the copied path makes the outline return to its first point even if the stored
        // path was left open.
        path.closeSubpath();
        layer->setOpacity(1);
        layer->setPath(path);
        QPen pen(QColor::fromRgbF(0.9f, 0.9f, 0.9f, isSelected ? 1.0f : 0.6f), isSelected ? 6 * unit : unit);
        layer->setPen(pen);
        layer->setBrush(isSelected ? focusGhostZoneFillColor() : idleGhostZoneFillColor());
    }
}

void VOEditorView3::setCurrentZonePath(const QPainterPath& path) {
    m_currentZonePath = path;
    updateCurrentZonePathLayer();
}

void VOEditorView3::updateCurrentZonePathLayer() {
    if (!m_imageView) return;
    const bool drawing =
        m_document && m_document->editingMode() == VOEditingModeGhosts && !m_currentZonePath.isEmpty();
    if (!drawing) {
        if (m_currentZonePathLayer) m_currentZonePathLayer->setOpacity(0);
        return;
    }
    // The stroke layer is created on first use, in the image layer, so the path can stay in image
    // coordinates.
    if (!m_currentZonePathLayer) m_currentZonePathLayer = new VOShapeItem(m_imageView->imageLayer());
    // The stroke is 10 units wide at m_logZoom 0 and halves with each zoom step, with round caps
    // and joins.
    QPen pen(strokeRed(), 10 * std::exp2(-double(m_logZoom)));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    m_currentZonePathLayer->setPen(pen);
    m_currentZonePathLayer->setBrush(Qt::NoBrush);
    m_currentZonePathLayer->setOpacity(1);
    m_currentZonePathLayer->setPath(m_currentZonePath);
}

// ---- Crop -----------------------------------------------------------------------------------------

void VOEditorView3::updateCropLayers() {
    setupCropLayers();
    const bool crop = m_document && m_document->editingMode() == VOEditingModeCropFrame && m_document->canRender();
    // Without a document the frame is a null rect, which the finiteness test below rejects.
    const vorla::Rect f = m_document ? m_document->renderer()->cropFrame() : vorla::Rect();
    const bool finite = !f.isNull() && std::isfinite(f.origin.x) && std::isfinite(f.origin.y) &&
                        std::isfinite(f.size.width) && std::isfinite(f.size.height);
    const QRectF frame(f.origin.x, f.origin.y, f.size.width, f.size.height);
    if (crop && finite) {
        // Everything outside the integral crop frame, in the image view's own points.
        const QRectF bounds(QPointF(0, 0), QSizeF(m_imageView->size()));
        // The frame is mapped to the scene and widened to whole pixels, so the hole in the dimmer
        // has integral edges.
        const QRectF onScreen = m_imageView->imageLayer()->mapRectToScene(frame).toAlignedRect();
        QPainterPath path;
        // With the odd-even rule the second rectangle cuts a hole in the first, so only the area
        // outside the crop frame is tinted.
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(bounds.toAlignedRect());
        path.addRect(onScreen);
        m_cropDimmerLayer->setPath(path);
        m_cropDimmerLayer->setOpacity(1);
    } else {
        m_cropDimmerLayer->setOpacity(0);
    }
    // Corners 0..3: (min x, min y), (max x, min y), (max x, max y), (min x, max y) in image coordinates.
    const QPointF corners[4] = {{frame.left(), frame.top()},
                                {frame.right(), frame.top()},
                                {frame.right(), frame.bottom()},
                                {frame.left(), frame.bottom()}};
    // The handles' size test uses the frame's extent in view points, so it changes with the zoom.
    const QRectF inView = m_imageView->imageLayer()->mapRectToItem(m_imageView->viewSpaceImageLayer(), frame);
    // Handles hide when the frame is under 75 view points in either direction. A 60×200 frame
    // hides them.
    const bool tooSmall = !finite || inView.width() < 75 || inView.height() < 75;
    for (int i = 0; i < 4; ++i) {
        VOCropHandleItem* handle = m_cropHandleLayers[size_t(i)];
        // Non-finite frames leave the handles at their last positions; they are also hidden,
        // because tooSmall is true.
        if (finite) handle->setPos(markerPosition(corners[i]));
        handle->setShown(crop && !tooSmall, tooSmall ? 1.0 : 3.0);
    }
    prepareKindTrackingAreas(QStringLiteral("cropHandle"), m_cropHandleLayers);
}

// ---- Tracking areas -------------------------------------------------------------------------------

template <typename Item>
void VOEditorView3::prepareKindTrackingAreas(const QString& type, const std::vector<Item*>& items) {
    // All areas of the given type are replaced on each call. Items whose target opacity is zero
    // get no area, so hidden markers cannot change the cursor.
    m_trackingAreas.removeType(type);
    // sceneFromView is a pure translation, so subtracting the scene point of the editor's origin
    // turns scene rects into editor rects. If the origin maps to (100, 40), a scene rect at (130,
    // 50) lands at (30, 10).
    const QPointF offset = QPointF(0, 0) - sceneFromView(QPointF(0, 0));
    for (Item* item : items)
        if (item->targetOpacity() > 0)
            m_trackingAreas.add(QRectF(item->mapToScene(item->boundingRect()).boundingRect()).translated(offset),
                                {{QStringLiteral("type"), type}});
}

void VOEditorView3::prepareTrackingAreas() {
    // The enter and exit handlers are installed only when the set is empty, which is the case on
    // the first call.
    if (m_trackingAreas.areas().empty())
        m_trackingAreas.setHandlers(
            // While a button is down the press's cursor holds; the release settles it.
            [this](const QVariantMap& info) {
                JXLogVerbose("entered ({})", info.value(QStringLiteral("type")).toString());
                // Entering any area other than the editor itself shows the arrow, unless a button
                // is down.
                if (info.value(QStringLiteral("type")) != QLatin1String("main") && !m_pressed)
                    setCursorShape(Qt::ArrowCursor);
            },
            [this](const QVariantMap& info) {
                JXLogVerbose("exited ({})", info.value(QStringLiteral("type")).toString());
                // Leaving such an area restores the open hand, provided the pointer is still in
                // the editor and no button is down.
                if (info.value(QStringLiteral("type")) != QLatin1String("main") && m_mouseInView && !m_pressed)
                    setCursorShape(Qt::OpenHandCursor);
            });
    // The main area is replaced on every call, so it follows the editor's current size.
    m_trackingAreas.removeType(QStringLiteral("main"));
    m_trackingAreas.add(QRectF(rect()), {{QStringLiteral("type"), QStringLiteral("main")}});
    if (!m_imageView) return;
    prepareKindTrackingAreas(QStringLiteral("point"), m_pointLayers);
    prepareKindTrackingAreas(QStringLiteral("probe"), m_probeLayers);
    prepareKindTrackingAreas(QStringLiteral("cropHandle"), m_cropHandleLayers);
}

// ---- Coordinates and the pointer ------------------------------------------------------------------

QPointF VOEditorView3::amplitudeFromView(const QPointF& point) const {
    // Returns image coordinates normalised to the image size. For a 2000×1000 image, the image
    // point (500, 250) gives (0.25, 0.25).
    if (!m_imageView) return {};
    VOLayerItem* layer = m_imageView->imageLayer();
    const QPointF p = imagePointFromView(point);
    const QRectF bounds = layer->bounds();
    // Negated comparisons also catch NaN sizes. Empty or invalid bounds give (0, 0) instead of
    // dividing by zero.
    if (!(bounds.width() > 0) || !(bounds.height() > 0)) return {};
    return QPointF(p.x() / bounds.width(), p.y() / bounds.height());
}

void VOEditorView3::setMouseInView(bool inside) {
    // Repeated notices of the same state are ignored, so the layers are not rebuilt for nothing.
    if (inside == m_mouseInView) return;
    m_mouseInView = inside;
    JXLogVerbose("{} (main)", inside ? "entered" : "exited");
    if (hasImages()) setCursor(inside ? Qt::OpenHandCursor : Qt::ArrowCursor);
    // The navigation frame appears only when the zoom is above its minimum. It always hides when
    // the pointer leaves.
    if (!inside)
        hideNavigationFrame();
    else if (m_logZoom > minLogZoom())
        showNavigationFrame();
    // Ghost editing mode 0 inside and 1 outside; updateGhostZoneLayers shows zone outlines only in
    // mode 0.
    if (m_document) m_document->setGhostEditingMode(inside ? 0 : 1);
    // Probe and zone visibility depend on m_mouseInView, so every layer is refreshed.
    updateLayers();
}

void VOEditorView3::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setMouseInView(true);
}

void VOEditorView3::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The tracking areas learn that the pointer left while m_mouseInView is still true, and only
    // then does the editor switch to the outside state.
    m_trackingAreas.pointerLeft();
    setMouseInView(false);
}
