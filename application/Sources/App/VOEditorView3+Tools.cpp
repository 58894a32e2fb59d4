// The editor's pointer and keyboard handling: picking, the press-drag-release states per editing
// mode, panning, cursors, shortcuts and the enabling of the related menu commands. Qt's implicit
// mouse grab delivers the moves and the release of a press to the editor; keys that arrive while
// a button is down are ignored.
#include "VOEditorOverlays.h"
#include "VOEditorView3.h"

#include "VODevelopProbe.h"
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VOGhostZone.h"
#include "VOImageView.h"
#include "VOMatcher.h"
#include "VONotifications.h"
#include "VORenderer.h"
#include "VOSmartPoint.h"

#include "JXDebug.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {
bool finitePoint(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }
QRectF toQRect(const vorla::Rect& r) { return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height); }
// Corner k of a rectangle in y-up coordinates: 0 (min, min), 1 (max, min), 2 (max, max), 3 (min, max).
QPointF corner(const QRectF& r, qint64 k) {
    // Masking with 3 wraps the index, so k + 2 always names the opposite corner. For k = 3 that is
    // 5 & 3 = 1.
    switch (k & 3) {
    case 0: return {r.left(), r.top()};
    case 1: return {r.right(), r.top()};
    case 2: return {r.right(), r.bottom()};
    default: return {r.left(), r.bottom()};
    }
}
} // namespace

QPointF VOEditorView3::sceneFromView(const QPointF& point) const {
    // Translates an editor point by the image view's position and then by the scene point at the
    // view's origin. With the view at (0, 30) and its origin at scene (-200, -100), the editor
    // point (50, 80) gives (-150, -50).
    return QPointF(m_imageView->mapToScene(QPoint(0, 0))) + (point - QPointF(m_imageView->pos()));
}

QPointF VOEditorView3::imagePointFromView(const QPointF& point) const {
    if (!m_imageView) return {};
    return m_imageView->imageLayer()->mapFromScene(sceneFromView(point));
}

void VOEditorView3::setCursorShape(Qt::CursorShape shape) {
    // setCursor is called only when the shape changes.
    if (cursor().shape() != shape) setCursor(shape);
}

// ---- Picking ------------------------------------------------------------------------------------

template <typename Item>
static int pickIndex(const std::vector<Item*>& items, const QPointF& scenePoint) {
    // Items are tested in vector order, so where bounding rects overlap, the lower index wins.
    // Returns -1 when no item contains the point.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->boundingRect().contains(items[i]->mapFromScene(scenePoint))) return int(i);
    return -1;
}

// The object of the marker under a point of the editor, or null.
template <typename Object, typename Item>
static std::shared_ptr<Object> pickObject(const std::vector<Item*>& items, const std::vector<std::shared_ptr<Object>>& objects,
                                          const QPointF& scenePoint) {
    const int index = pickIndex(items, scenePoint);
    // The index is also checked against the objects, because the marker set can differ in size
    // from the document's list.
    if (index < 0 || size_t(index) >= objects.size()) return nullptr;
    JXLogVerbose("Picked point at index: {}", index);
    return objects[size_t(index)];
}

std::shared_ptr<VOSmartPoint> VOEditorView3::pickSmartPoint(const QPointF& point) const {
    if (!m_document || !m_imageView) return nullptr;
    return pickObject(m_pointLayers, m_document->matcher()->referencePoints(), sceneFromView(point));
}

std::shared_ptr<VODevelopProbe> VOEditorView3::pickProbe(const QPointF& point) const {
    if (!m_document || !m_imageView) return nullptr;
    return pickObject(m_probeLayers, m_document->renderer()->probes(), sceneFromView(point));
}

// ---- Press, drag, release -------------------------------------------------------------------------

void VOEditorView3::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to QWidget and never start a press.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    press(event->position(), event->modifiers(), 1);
}

void VOEditorView3::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // A double click runs press again with a click count of 2, after the first press of the pair.
    press(event->position(), event->modifiers(), 2);
}

void VOEditorView3::mouseMoveEvent(QMouseEvent* event) {
    // The areas follow the pointer during a drag too (first, so that areas the drag rebuilds start
    // from where the pointer is); the cursor of the press holds until the release.
    m_trackingAreas.pointerMoved(event->position());
    // Only a press that began here, with the left button still held, drags. Any other move hovers.
    if (m_pressed && (event->buttons() & Qt::LeftButton))
        drag(event->position(), event->modifiers());
    else
        hover(event->position());
}

void VOEditorView3::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a matching press goes to QWidget.
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    // The areas are updated first, so release can ask which area the pointer is in now.
    m_trackingAreas.pointerMoved(event->position());
    release();
}

void VOEditorView3::press(const QPointF& v, Qt::KeyboardModifiers, int clickCount) {
    m_dragging = false;
    m_pressed = true;
    m_state = TrackingState::None;
    m_cropEdit.reset(); // a press whose release never came
    // Without images the state stays None, but m_pressed is set, so keys stay ignored until the
    // release.
    if (!hasImages()) return;
    m_mouseDown = v;
    // The centre at the press is kept so that panning is always measured from the press, not
    // accumulated move by move.
    m_imageCenterDown = m_imageView->imageCenter();
    // A press that takes no object pans.
    m_state = TrackingState::Panning;
    switch (m_document->editingMode()) {
    case VOEditingModeAlignment:
        pressInAlignment(v, clickCount);
        break;
    case VOEditingModeDevelop:
        pressInDevelop(v);
        break;
    case VOEditingModeCropFrame:
        pressInCropFrame(v);
        break;
    case VOEditingModeGhosts:
        pressInGhostZones(v);
        break;
    default:
        break;
    }
    // Only presses that no mode handler claimed show the closed hand.
    if (m_state == TrackingState::Panning) setCursorShape(Qt::ClosedHandCursor);
}

void VOEditorView3::pressInAlignment(const QPointF& v, int clickCount) {
    const auto matcher = m_document->matcher();
    // Without a valid reference image the press neither adds, picks nor pans.
    if (matcher->referenceImageIndex() < 0 || matcher->referenceImageIndex() >= matcher->imageCount()) {
        JXLogWarning("press in alignment mode without a reference image ignored");
        m_state = TrackingState::None;
        return;
    }
    if (m_tool == VOEditorTool::AddPoint) {
        const QPointF a = amplitudeFromView(v);
        JXLogVerbose("Adding reference point with coords: {}, {}", a.x(), a.y());
        // Points are added at normalised coordinates. The markers are refreshed only when the
        // matcher accepts the point.
        if (matcher->addReferencePointValidInAllImages(a.x(), a.y())) updatePointLayers();
    } else if (m_tool == VOEditorTool::PickPoint) {
        m_pickedPoint = pickSmartPoint(v);
        if (m_pickedPoint) {
            matcher->selectPoint(m_pickedPoint);
            // The position is saved so that drag can apply each delta to the saved position.
            m_pickedPoint->savePositionInStack(-1);
            m_state = TrackingState::DraggingObject;
        }
    }
    // A double click sets the preview position from the selected point, whatever the tool.
    if (clickCount == 2) m_document->setPreviewPositionFromSelectedPoint(this);
}

void VOEditorView3::pressInDevelop(const QPointF& v) {
    const auto renderer = m_document->renderer();
    // The panel is tested first, in editor coordinates, so a press on it moves the panel instead
    // of picking the probe beneath it.
    if (renderer->selectedProbe() && m_probeView && m_probeView->isVisible() &&
        m_probeView->geometry().contains(v.toPoint())) {
        m_state = TrackingState::MovingProbePanel;
        m_downProbeViewOrigin = m_probeView->pos();
    } else if (const auto probe = pickProbe(v)) {
        const auto& probes = renderer->probes();
        // The probe was picked from this same vector, so find locates it.
        const qint64 index = std::find(probes.begin(), probes.end(), probe) - probes.begin();
        renderer->setSelectedProbeIndexes({index});
        m_state = TrackingState::DraggingObject;
        m_downProbePosition = probe->qposition();
    } else {
        // A press on empty space clears the probe selection and pans.
        renderer->setSelectedProbeIndexes({});
    }
}

void VOEditorView3::pressInCropFrame(const QPointF& v) {
    const QRectF frame = toQRect(m_document->renderer()->cropFrame());
    // The ratio is kept for Shift-drags of a corner. A 300×200 frame gives 1.5; a zero height
    // falls back to 1.
    m_downCropFrameRatio = frame.height() > 0 ? frame.width() / frame.height() : 1.0;
    m_downCropHandleIndex = pickIndex(m_cropHandleLayers, sceneFromView(v));
    m_downInCropFrame = frame.contains(imagePointFromView(v));
    if (m_downCropHandleIndex >= 0 || m_downInCropFrame) {
        m_state = TrackingState::DraggingObject;
        m_downCropFrame = frame;
        // The edit object lives from press to release, and release resets it.
        m_cropEdit.emplace(m_document.data());
        // A press inside the frame shows the closed hand; a press on a handle keeps the current
        // cursor.
        if (m_downCropHandleIndex < 0) setCursorShape(Qt::ClosedHandCursor);
    }
}

void VOEditorView3::pressInGhostZones(const QPointF& v) {
    const auto renderer = m_document->renderer();
    if (!renderer->usesGhostZones()) return;
    m_zonePointCounter = 0;
    const QPointF i = imagePointFromView(v);
    // A press on an existing zone selects it and leaves the state as None, so it neither draws nor
    // drags an object.
    if (const qint64 zone = renderer->indexOfGhostZoneAtPoint(i); zone >= 0) {
        // A press on a zone selects it (and pans if dragged).
        m_state = TrackingState::None;
        renderer->setSelectedGhostZoneIndexes({zone});
        return;
    }
    m_state = TrackingState::DrawingGhostZone;
    QPainterPath path;
    path.moveTo(i);
    setCurrentZonePath(path);
    // The last stroke point is kept in editor coordinates for the 5-point spacing test in drag.
    m_lastZonePoint = v;
}

void VOEditorView3::drag(const QPointF& v, Qt::KeyboardModifiers modifiers) {
    m_dragging = true;
    if (!hasImages() || !finitePoint(v)) return;
    // Both deltas run from the press point to the current point, so objects move from their
    // positions at the press, not by the last move.
    const QPointF da = amplitudeFromView(v) - amplitudeFromView(m_mouseDown);
    const QPointF di = imagePointFromView(v) - imagePointFromView(m_mouseDown);
    const int mode = m_document->editingMode();
    const auto renderer = m_document->renderer();
    if (mode == VOEditingModeAlignment && m_state == TrackingState::DraggingObject) {
        if (m_pickedPoint && finitePoint(da)) {
            const double delta[2] = {da.x(), da.y()};
            // The normalised delta is applied to the saved position, then landmarks are updated
            // and watchers told the point is moving.
            m_pickedPoint->setPositionFromSaved(delta, -1);
            m_document->matcher()->updateLandmarksForStack(-1);
            m_document->notificationCenter()->post(VOPointMovingNotification, m_pickedPoint.get());
        }
        return;
    }
    if (mode == VOEditingModeDevelop && m_state == TrackingState::MovingProbePanel) {
        // The panel follows the pointer in editor points, measured from where it was at the press.
        probeView()->move(m_downProbeViewOrigin + (v - m_mouseDown).toPoint());
        return;
    }
    if (mode == VOEditingModeDevelop && m_state == TrackingState::DraggingObject) {
        if (const auto probe = renderer->selectedProbe(); probe && finitePoint(di)) {
            probe->setQPosition(m_downProbePosition + di);
            updateProbeLayers();
            updateOverlayImage();
        }
        return;
    }
    if (mode == VOEditingModeCropFrame && m_state == TrackingState::DraggingObject) {
        if (!finitePoint(di)) return;
        if (m_downCropHandleIndex >= 0) {
            dragCropCorner(di, modifiers & Qt::ShiftModifier);
        } else {
            const QRectF b = m_imageView->imageLayer()->bounds(), d = m_downCropFrame;
            // Clamps the offset so the moved frame stays within the image. With the image's right
            // edge at 1000 and the frame's at 900, dx is at most 100; with the left edges at 0 and
            // 50, it is at least -50.
            const double dx = std::max(std::min(di.x(), b.right() - d.right()), b.left() - d.left());
            const double dy = std::max(std::min(di.y(), b.bottom() - d.bottom()), b.top() - d.top());
            renderer->setCropFrame(vorla::Rect(d.x() + dx, d.y() + dy, d.width(), d.height()));
        }
        return;
    }
    if (mode == VOEditingModeGhosts && renderer->usesGhostZones() && m_state == TrackingState::DrawingGhostZone) {
        // A stroke point is added only after the pointer has moved more than 5 editor points since
        // the last one, and the counter counts these points.
        if (std::hypot(v.x() - m_lastZonePoint.x(), v.y() - m_lastZonePoint.y()) > 5) {
            QPainterPath path = m_currentZonePath;
            path.lineTo(imagePointFromView(v));
            setCurrentZonePath(path);
            m_lastZonePoint = v;
            ++m_zonePointCounter;
        }
        return;
    }
    // Every other case pans (a press on a ghost zone too).
    const QPointF moved = v - m_mouseDown;
    const double scale = m_imageView->imageScale();
    // The image centre moves against the pointer, scaled to image units, with y flipped. Dragging
    // 100 points right at scale 2 moves the centre 50 to the left.
    m_imageView->setImageCenter(m_imageCenterDown - QPointF(moved.x(), -moved.y()) / scale);
}

void VOEditorView3::dragCropCorner(const QPointF& delta, bool keepRatio) {
    const qint64 k = m_downCropHandleIndex;
    const QRectF d = m_downCropFrame, b = m_imageView->imageLayer()->bounds();
    // The corner opposite the dragged one stays fixed.
    const QPointF p0 = corner(d, k), anchor = corner(d, k + 2);
    QPointF moved = delta;
    if (keepRatio && m_downCropFrameRatio > 0) {
        // With Shift, y is derived from x so the frame keeps its ratio. Corners 0 and 2 move y
        // with the same sign as x, corners 1 and 3 with the opposite sign. At ratio 1.5 with k =
        // 0, dx = -30 gives dy = -20.
        const double s = (k == 0 || k == 2) ? 1.0 : -1.0;
        moved.setY(s * delta.x() / m_downCropFrameRatio);
    }
    // The limit keeps the dragged corner at least 50 image units from the anchor on each axis. For
    // k = 0 the anchor is corner 2 and the limit is anchor + (-50, -50).
    static const QPointF margins[4] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    const QPointF limit = anchor + margins[k & 3];
    const QPointF edge = corner(b, k);
    const QPointF wanted = p0 + moved;
    // Each coordinate is clamped between that limit and the matching corner of the image bounds.
    const QPointF p(std::clamp(wanted.x(), std::min(limit.x(), edge.x()), std::max(limit.x(), edge.x())),
                    std::clamp(wanted.y(), std::min(limit.y(), edge.y()), std::max(limit.y(), edge.y())));
    // Normalising turns the two corners into a rect with positive size.
    const QRectF frame = QRectF(anchor, p).normalized();
    m_document->renderer()->setCropFrame(vorla::Rect(frame.x(), frame.y(), frame.width(), frame.height()));
}

void VOEditorView3::release() {
    m_dragging = false;
    m_pressed = false;
    const TrackingState state = m_state;
    m_state = TrackingState::None;
    // Clearing the state before any early return means a release without images still ends the
    // press.
    m_cropEdit.reset(); // the frames of the drag become one undo step
    if (!hasImages()) return;
    // A pan ends with the open hand; an object dragged from under the arrow ends with the cursor
    // of what the pointer is over now.
    if (cursor().shape() == Qt::ClosedHandCursor)
        setCursorShape(Qt::OpenHandCursor);
    else if (state == TrackingState::DraggingObject && m_mouseInView && !m_trackingAreas.isPointerInsideOtherThan(QStringLiteral("main")))
        setCursorShape(Qt::OpenHandCursor);
    const auto renderer = m_document->renderer();
    if (state == TrackingState::DrawingGhostZone) {
        const QPainterPath stroke = m_currentZonePath;
        // The stroke layer is cleared first, which hides it, and then the stroke and its point
        // count go to the renderer.
        setCurrentZonePath(QPainterPath());
        renderer->addGhostZoneFromStroke(stroke, m_zonePointCounter);
        return;
    }
    if (state == TrackingState::DraggingObject) {
        if (m_document->editingMode() == VOEditingModeAlignment && m_pickedPoint)
            m_document->notificationCenter()->post(VOPointMovedNotification, m_pickedPoint.get());
        else if (m_document->editingMode() == VOEditingModeDevelop)
            updateOverlayImage();
    }
}

void VOEditorView3::hover(const QPointF& v) {
    // Hovering affects only ghosts mode with ghost zones in use.
    if (!m_document || m_document->editingMode() != VOEditingModeGhosts || !m_document->renderer()->usesGhostZones())
        return;
    const auto renderer = m_document->renderer();
    const QPointF i = imagePointFromView(v);
    const auto selected = renderer->selectedGhostZone();
    bool overZone = false;
    const auto& zones = renderer->ghostZones();
    // The loop is bounded by both lists, so a lagging layer set is never overrun.
    for (size_t k = 0; k < zones.size() && k < m_ghostZoneLayers.size(); ++k) {
        const bool inside = zones[k]->containsPoint(i);
        overZone = overZone || inside;
        // A zone gets the focus fill while hovered or selected, and the idle fill otherwise.
        m_ghostZoneLayers[k]->setBrush(inside || zones[k] == selected ? focusGhostZoneFillColor()
                                                                     : idleGhostZoneFillColor());
    }
    // The arrow shows over a zone and the cross elsewhere in the editor. Points outside the editor
    // leave the cursor as it is.
    if (overZone)
        setCursorShape(Qt::ArrowCursor);
    else if (rect().contains(v.toPoint()))
        setCursorShape(Qt::CrossCursor);
}

// ---- Keyboard and commands ------------------------------------------------------------------------

void VOEditorView3::keyPressEvent(QKeyEvent* event) {
    if (m_pressed) return; // no shortcut in the middle of a drag
    switch (event->key()) {
    case Qt::Key_Tab:
        selectNextPoint();
        return;
    case Qt::Key_Backtab:
        selectPreviousPoint();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteSelection();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The arrow keys step through preset spots only in develop mode with a document base.
        // Otherwise they are consumed without effect.
        if (m_document && m_document->editingMode() == VOEditingModeDevelop && m_document->documentBase()) {
            if (event->key() == Qt::Key_Left)
                m_document->documentBase()->selectPreviousPresetSpot(this);
            else
                m_document->documentBase()->selectNextPresetSpot(this);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void VOEditorView3::deleteSelection() {
    JXLogVerbose("delete:");
    if (!m_document) return;
    const auto renderer = m_document->renderer();
    if (m_document->editingMode() == VOEditingModeAlignment)
        m_document->matcher()->removeSelectedPoints(this);
    else if (m_document->editingMode() == VOEditingModeGhosts && renderer->usesGhostZones()) {
        // A copy: the removal changes the selection it is given.
        const VOIndexSet indexes = renderer->selectedGhostZoneIndexes();
        renderer->removeGhostZonesAtIndexes(indexes);
    }
}

static void cyclePointSelection(VODocument* document, int step) {
    if (!document) return;
    const auto matcher = document->matcher();
    // With no points, the selection is left untouched.
    const qint64 n = matcher->pointCount();
    if (n < 1) return;
    const auto& selected = matcher->selectedPointIndexes();
    qint64 next = 0;
    // With exactly one point selected, it steps and wraps: for 5 points, index 0 with step -1
    // gives ((-1 % 5) + 5) % 5 = 4. Any other selection goes to point 0.
    if (selected.size() == 1) next = ((*selected.rbegin() + step) % n + n) % n;
    matcher->setSelectedPointIndexes({next});
}

void VOEditorView3::selectNextPoint() {
    JXLogVerbose("selectNextPoint:");
    cyclePointSelection(m_document, 1);
}

void VOEditorView3::selectPreviousPoint() {
    JXLogVerbose("selectPreviousPoint:");
    cyclePointSelection(m_document, -1);
}

bool VOEditorView3::canDeleteSelection() const {
    if (!m_document) return false;
    // Only alignment and ghosts modes have anything to delete, and each mode needs a non-empty
    // selection.
    const VOEditingMode mode = VOEditingMode(m_document->editingMode());
    if (mode == VOEditingModeAlignment) return !m_document->matcher()->selectedPointIndexes().empty();
    const auto renderer = m_document->renderer();
    return mode == VOEditingModeGhosts && renderer->usesGhostZones() &&
           !renderer->selectedGhostZoneIndexes().empty();
}

bool VOEditorView3::canSelectPoints() const {
    return m_document && m_document->editingMode() == VOEditingModeAlignment &&
           m_document->matcher()->pointCount() > 0;
}

bool VOEditorView3::canZoom() const {
    return hasImages();
}

bool VOEditorView3::validateUserInterfaceItem(const QString& action) const {
    // Actions are matched by their selector-style names. Any action not listed here stays enabled.
    if (action == QLatin1String("delete:")) return canDeleteSelection();
    if (action == QLatin1String("selectNextPoint:") || action == QLatin1String("selectPreviousPoint:"))
        return canSelectPoints();
    if (action == QLatin1String("zoomIn:") || action == QLatin1String("zoomOut:") ||
        action == QLatin1String("zoomToFit:") || action == QLatin1String("zoomToActualSize:"))
        return canZoom();
    return true;
}
