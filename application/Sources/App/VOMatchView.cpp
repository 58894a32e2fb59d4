/*
 * The loupe widget: a rounded view that magnifies the neighbourhood of the selected point in one
 * image or, when isPreview holds, in the renderer's comparison of all images, and lets the user
 * drag that point. setDocument subscribes to the document's notification centre, and bind keeps
 * the point and image in step with observed key paths. Every change that alters the picture goes
 * through invalidateBakedNeighbourhood, which bumps a generation. paintEvent builds a BakeKey from
 * the generation and the source rectangle, bakes only when the key differs, and caches the pixels.
 * A press saves the point's position, each drag sets it from that saved position plus a delta, and
 * release posts the moved notification.
 */
#include "VOMatchView.h"

#include "VODocument.h"
#include "VODocumentAbstraction.h"
#include "VOEditorServices.h"
#include "VOImage.h"
#include "VOImageView.h"
#include "VOMatcher.h"
#include "VONotifications.h"
#include "VORenderer.h"
#include "VOSmartPoint.h"

#include "JXDebug.h"

#include "platform/image/CIContext.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Used by both the clip and the border, so the black fill and the outline share one shape.
constexpr double CornerRadius = 6;
// Loupe pixels baked beyond each side: sourceRect widens by twice this (before zooming) and paint
// draws into bounds grown by it, so the rounded clip cuts that band off.
constexpr double NeighbourhoodMargin = 10;

// Each colour is built once, on first call, and shared by every loupe.
const QColor& lightGrey() {
    static const QColor colour = QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3);
    return colour;
}
const QColor& darkGrey() {
    static const QColor colour = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    return colour;
}
const QColor& yellow() {
    static const QColor colour = QColor::fromRgbF(1, 1, 0);
    return colour;
}

// Null when the value holds no VOSmartPoint or when no shared_ptr owns it, since the lock on
// weak_from_this is then empty.
std::shared_ptr<VOSmartPoint> pointFromValue(const QVariant& value) {
    auto* point = qobject_cast<VOSmartPoint*>(vorla::KeyValueObserving::objectFromValue(value));
    return point ? point->weak_from_this().lock() : nullptr;
}

} // namespace

// A null frame keeps Qt's default geometry. Opaque painting is off because the corners outside the
// rounded clip are never painted.
VOMatchView::VOMatchView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    if (!frame.isNull()) setGeometry(frame);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);
    updateCursorShape();
}

// The bindings go first, so their callbacks can no longer reach setPoint or setImage while the
// view is being torn down.
VOMatchView::~VOMatchView() {
    m_pointBinding.reset();
    m_imageBinding.reset();
    removeObservers();
}

// ---- Model ----------------------------------------------------------------------------------------

void VOMatchView::removeObservers() {
    // The centre belongs to the document: it is only reached while the document lives.
    if (m_center && m_documentObject)
        for (const vorla::ObserverToken token : m_notificationTokens) m_center->removeObserver(token);
    // The tokens are dropped even when the document has gone, so a later setDocument starts with
    // no stale ones.
    m_notificationTokens.clear();
    m_center = nullptr;
}

// Observers on the old centre are removed before switching. The old bake is invalidated because it
// came from the old document's renderer.
void VOMatchView::setDocument(VODocumentAbstraction* document) {
    if (document == m_document) return;
    removeObservers();
    m_document = document;
    m_documentObject = dynamic_cast<QObject*>(document);
    invalidateBakedNeighbourhood();
    if (!document) return;
    // Without a centre the loupe repaints only through its own setters.
    m_center = document->notificationCenter();
    if (!m_center) return;
    // A point's position and validity are read at each paint.
    for (const QString& name :
         {VOPointMovedNotification, VOPointMovingNotification, VOPointValidChangedNotification})
        m_notificationTokens.push_back(
            m_center->addObserver(name, nullptr, [this](const vorla::Notification&) { notifyDisplay(); }));
    // These change the pictures themselves: an image's own loupe shows that image only, the
    // preview compares them all.
    for (const QString& name : {VOImageExposureDidChange, VOImageInputFilterDidChange})
        m_notificationTokens.push_back(m_center->addObserver(name, nullptr, [this](const vorla::Notification& note) {
            // Without an image of its own, a loupe rebakes on any image's change.
            if (isPreview() || !m_image || note.object == m_image.get()) invalidateBakedNeighbourhood();
        }));
    // A change in the set of points can change the comparison and the selected point, so every
    // loupe rebakes.
    m_notificationTokens.push_back(m_center->addObserver(
        VOPointsChangedNotification, nullptr, [this](const vorla::Notification&) { invalidateBakedNeighbourhood(); }));
}

// The generation is part of every BakeKey, so after this the cached bake never matches, even at
// the same rectangle. The reset frees the pixels at once.
void VOMatchView::invalidateBakedNeighbourhood() {
    ++m_bakeGeneration;
    m_baked.reset();
    update();
}

// A null baker means the renderer's bakedRect is used at the next bake.
void VOMatchView::setBaker(Baker baker) {
    m_baker = std::move(baker);
    invalidateBakedNeighbourhood();
}

// Pointers are compared, not contents: the same image object leaves the cache as it is.
void VOMatchView::setImage(std::shared_ptr<VOImage> image) {
    if (image == m_image) return;
    m_image = std::move(image);
    invalidateBakedNeighbourhood();
}

void VOMatchView::setPoint(std::shared_ptr<VOSmartPoint> point) {
    if (point == m_point) return;
    m_point = std::move(point);
    invalidateBakedNeighbourhood();
}

// There is no early return: the cursor and the bake are refreshed even for the same index. The
// index also picks the stack shown and whether the loupe counts as the reference.
void VOMatchView::setImageIndex(qint64 index) {
    m_imageIndex = index;
    updateCursorShape();
    invalidateBakedNeighbourhood();
}

// No invalidation is needed: the power changes sourceRect, and the rectangle is part of the bake
// key, so the next paint rebakes.
void VOMatchView::setZoomPower(qint64 power) {
    m_zoomPower = power;
    notifyDisplay();
}

// Only "point" and "image" are accepted. Binding again replaces the earlier observation. The
// current value is applied at once, and the observer then follows later changes.
bool VOMatchView::bind(const QString& name, QObject* object, const QString& keyPath) {
    if (!object || keyPath.isEmpty()) {
        JXLogWarning("loupe: binding {} to nothing refused", name.toStdString());
        return false;
    }
    if (name == QLatin1String("point")) {
        unbind(name);
        m_pointBinding = vorla::KeyValueObserving::observe(
            object, keyPath, {}, [this](QObject* observed, const QString& path, const QVariantMap&) {
                // A value that is not a shared-owned VOSmartPoint clears the point.
                setPoint(pointFromValue(vorla::KeyValueObserving::valueForKeyPath(observed, path)));
            });
        setPoint(pointFromValue(vorla::KeyValueObserving::valueForKeyPath(object, keyPath)));
    } else if (name == QLatin1String("image")) {
        unbind(name);
        m_imageBinding = vorla::KeyValueObserving::observe(
            object, keyPath, {}, [this](QObject* observed, const QString& path, const QVariantMap&) {
                // A value that holds no shared_ptr<VOImage> gives a null image, which clears it.
                setImage(vorla::KeyValueObserving::valueForKeyPath(observed, path).value<std::shared_ptr<VOImage>>());
            });
        setImage(vorla::KeyValueObserving::valueForKeyPath(object, keyPath).value<std::shared_ptr<VOImage>>());
    } else {
        JXLogWarning("loupe: unknown binding {} refused", name.toStdString());
        return false;
    }
    notifyDisplay();
    return true;
}

// Other names are ignored.
void VOMatchView::unbind(const QString& name) {
    if (name == QLatin1String("point"))
        m_pointBinding.reset();
    else if (name == QLatin1String("image"))
        m_imageBinding.reset();
}

bool VOMatchView::isBound(const QString& name) const {
    if (name == QLatin1String("point")) return m_pointBinding != nullptr;
    if (name == QLatin1String("image")) return m_imageBinding != nullptr;
    return false;
}

// A loupe without an image, such as the preview, is sized by the matcher's reference image. The
// result is null when there is no document or matcher.
std::shared_ptr<VOImage> VOMatchView::sizingImage() const {
    if (m_image) return m_image;
    if (!m_document || !m_document->matcher()) return nullptr;
    return m_document->matcher()->referenceImage();
}

// The preview reads the point in the reference image's stack. The -1 returned without a matcher is
// rejected by hasStack and pointValidInStack.
qint64 VOMatchView::stackIndex() const {
    if (!isPreview()) return m_imageIndex;
    return m_document && m_document->matcher() ? m_document->matcher()->referenceImageIndex() : -1;
}

// The range is checked before isStackValid is asked: with stackCount 3, stack 3 gives false.
bool VOMatchView::pointValidInStack(qint64 stack) const {
    return m_point && stack >= 0 && stack < m_point->stackCount() && m_point->isStackValid(qint32(stack));
}

void VOMatchView::selectNext() {
    if (m_document) m_document->selectNextPoint(this);
}

void VOMatchView::selectPrevious() {
    if (m_document) m_document->selectPreviousPoint(this);
}

// Only "selectNext:" is checked, and it needs at least one point. Every other action stays
// enabled.
bool VOMatchView::validateUserInterfaceItem(const QString& action) const {
    if (action == QLatin1String("selectNext:"))
        return m_document && m_document->matcher() && m_document->matcher()->pointCount() > 0;
    return true;
}

// ---- Geometry -------------------------------------------------------------------------------------

vorla::Rect VOMatchView::sourceRect(const QSizeF& bounds, double width, double height, double px, double py,
                                    qint64 power) {
    // Example: bounds 100×80 at power 2 give zoom 4, w = 120/4 = 30 and h = 100/4 = 25. The centre
    // is at (width−1)·px, so px = 0.5 in a 1001-pixel-wide image gives x = 500 and origin 485.
    const double zoom = std::ldexp(1.0, int(power));
    const double w = (bounds.width() + 2 * NeighbourhoodMargin) / zoom;
    const double h = (bounds.height() + 2 * NeighbourhoodMargin) / zoom;
    return vorla::Rect((width - 1) * px - w / 2, (height - 1) * py - h / 2, w, h);
}

QPointF VOMatchView::dragDelta(const QPointF& location, const QPointF& down, double width, double height,
                               qint64 power, bool fine) {
    // Example: width 1001, power 0, no Control, a 50-pixel move to the right gives −50/1000/1/5 =
    // −0.01 in normalised units. With Control (fine) the divisor 5 becomes 1, giving −0.05. The
    // sign moves the point against the pointer.
    const double zoom = std::ldexp(1.0, int(power));
    const double slowdown = fine ? 1 : 5;
    const auto axis = [&](double l, double d, double side) {
        // One pixel (or none) along an axis leaves no room to move in it.
        if (!(side > 1)) return 0.0;
        const double delta = -(l - d) / (side - 1) / zoom / slowdown;
        // A zero zoom from an extreme power would give an infinite delta; it becomes no movement.
        return std::isfinite(delta) ? delta : 0.0;
    };
    return {axis(location.x(), down.x(), width), axis(location.y(), down.y(), height)};
}

// Half the length rounded, plus 0.5, so the 1-pixel line lands on a pixel centre: length 100 gives
// 50.5 and length 101 gives lround(50.5) = 51, so 51.5.
double VOMatchView::crossHairOffset(double length) {
    return double(std::lround(float(length) * 0.5f)) + 0.5;
}

// Converts Qt's top-down y to the loupe's y-up one: in a view 100 high, Qt y 30 becomes 70.
QPointF VOMatchView::viewLocation(const QPointF& qtPosition) const {
    return {qtPosition.x(), height() - qtPosition.y()};
}

// ---- Drawing --------------------------------------------------------------------------------------

vorla::CIImage VOMatchView::picture() const {
    // An image loupe shows its image's hires picture, or nothing without an image.
    if (!isPreview()) return m_image ? m_image->hiresImage() : vorla::CIImage();
    if (!m_document || !m_document->matcher() || !m_document->renderer()) return {};
    const auto& selection = m_document->matcher()->selectedPointIndexes();
    // The preview has a picture only when exactly one point is selected.
    if (selection.size() != 1) return {};
    const qint64 index = *selection.begin();
    const auto renderer = m_document->renderer();
    vorla::CIImage comparison = renderer->localComparisonImageForPointIndex(index);
    // When the renderer gives no comparison, its mean image for the point is shown instead.
    if (comparison.isNull()) comparison = renderer->localMeanImageForPointIndex(index, true);
    return comparison;
}

// For an image loupe the key is only the generation and the rectangle; that loupe's other changes
// arrive as generation bumps.
VOMatchView::BakeKey VOMatchView::bakeKey(const vorla::Rect& rect) const {
    BakeKey key;
    key.generation = m_bakeGeneration;
    key.rect[0] = rect.origin.x;
    key.rect[1] = rect.origin.y;
    key.rect[2] = rect.size.width;
    key.rect[3] = rect.size.height;
    if (!isPreview() || !m_document) return key;
    // The comparison aligns every image on the point: it changes with the point's stacks, the
    // point compared and the images it compares.
    if (const auto matcher = m_document->matcher()) {
        const auto& selection = matcher->selectedPointIndexes();
        // With no selection or several selected points, pointIndex stays as BakeKey leaves it.
        if (selection.size() == 1) key.pointIndex = *selection.begin();
        key.referenceIndex = matcher->referenceImageIndex();
    }
    if (const auto renderer = m_document->renderer()) {
        // The renderer's address is part of the key, so a different renderer forces a rebake.
        key.renderer = renderer.get();
        key.focusIndex = renderer->focusImageIndex();
    }
    // Every stack adds its x and y, then its validity, so any move or validity change in any image
    // alters the key.
    if (m_point)
        for (qint32 stack = 0; stack < m_point->stackCount(); ++stack) {
            double coords[2] = {0, 0};
            m_point->getCoords(coords, stack);
            key.stackCoords.insert(key.stackCoords.end(), {coords[0], coords[1]});
            key.stackValid.push_back(m_point->isStackValid(stack));
        }
    return key;
}

std::optional<VOMatchView::BakedNeighbourhood> VOMatchView::bakeNeighbourhood(const vorla::Rect& rect) const {
    // No picture means no bake, and the paint leaves the black fill.
    const vorla::CIImage source = picture();
    if (source.isNull()) return std::nullopt;
    vorla::CIImage baked;
    // An injected baker takes precedence over the renderer.
    if (m_baker)
        baked = m_baker(rect, source);
    else if (m_document && m_document->renderer())
        baked = m_document->renderer()->bakedRect(rect, source);
    vorla::CIContext* context = VOImageView::mainThreadContext();
    // A failed bake leaves nothing cached, so each paint tries again.
    if (baked.isNull() || !context) return std::nullopt;
    // The baked neighbourhood at its own pixels, display-encoded; the paint magnifies it.
    const vorla::Rect extent = baked.extent();
    // The extent is rounded up, and any side outside 1..4096 gives no bake.
    const int cw = int(std::ceil(extent.size.width)), ch = int(std::ceil(extent.size.height));
    if (!(cw > 0 && ch > 0 && cw <= 4096 && ch <= 4096)) return std::nullopt;
    BakedNeighbourhood made;
    made.pixels = QImage(cw, ch, QImage::Format_RGBA8888_Premultiplied);
    made.pixels.fill(Qt::transparent);
    // The extent is moved to the origin so that rendering the rectangle (0, 0, cw, ch) covers all
    // of it.
    const vorla::CIImage atOrigin =
        baked.imageByApplyingTransform(vorla::AffineTransform::translation(-extent.origin.x, -extent.origin.y));
    if (!context->render(atOrigin, made.pixels.bits(), made.pixels.bytesPerLine(), vorla::Rect(0, 0, cw, ch),
                         vorla::kCIFormatRGBA8, vorla::ColorSpace::genericRGB())) {
        JXLogWarning("loupe: the neighbourhood could not be drawn: {}", context->lastError().toStdString());
        return std::nullopt;
    }
    // Memory rows run top first: the extent sits at the bottom of the rows.
    made.from = QRectF(0, ch - extent.size.height, extent.size.width, extent.size.height);
    // Example: an extent 24.5 high gives ch = 25, so from starts at y = 0.5 and the top half row
    // is left out.
    return made;
}

void VOMatchView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(bounds, CornerRadius, CornerRadius);
    painter.setClipPath(clip);
    // Black under everything, inside the rounded clip only, shows where there is no bake.
    painter.fillRect(event->rect(), Qt::black);

    const std::shared_ptr<VOImage> sizing = sizingImage();
    const qint64 stack = stackIndex();
    const bool hasStack = m_point && stack >= 0 && stack < m_point->stackCount();
    if (!isPreview() && m_image && m_image->isUnreadable()) {
        // A photograph whose file could not be read has no neighbourhood: the loupe shows the
        // strip's unreadable card instead.
        m_baked.reset();
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(bounds, VODocument::unreadableThumbnail());
        painter.restore();
    } else if (sizing && hasStack) {
        const vorla::Size size = sizing->size();
        double coords[2] = {0, 0};
        m_point->getCoords(coords, qint32(stack));
        // Absolute sizes keep the rectangle positive even when an oriented size is negative.
        const vorla::Rect rect = sourceRect(bounds.size(), std::fabs(size.width), std::fabs(size.height), coords[0],
                                            coords[1], m_zoomPower);
        BakeKey key = bakeKey(rect);
        // A rebake happens only when nothing is cached or the key differs.
        if (!m_baked || !(m_baked->key == key)) {
            m_baked = bakeNeighbourhood(rect);
            // The key is stored only on success.
            if (m_baked) m_baked->key = std::move(key);
        }
        if (m_baked) {
            // The target is grown by the same margin the source rectangle was widened by, so the
            // pixels line up with the crosshair. Smoothing is off so that each source pixel shows
            // as a sharp block.
            const QRectF target =
                bounds.adjusted(-NeighbourhoodMargin, -NeighbourhoodMargin, NeighbourhoodMargin, NeighbourhoodMargin);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(target, m_baked->pixels, m_baked->from);
            painter.restore();
        }
    }

    // The marks, in the loupe's y-up coordinates.
    painter.translate(0, height());
    painter.scale(1, -1);
    // The preview too is compared on m_imageIndex, which decides whether its border is yellow.
    const bool reference = m_document && m_document->matcher() &&
                           m_imageIndex == m_document->matcher()->referenceImageIndex();
    const bool valid = pointValidInStack(stack);
    const bool unreadable = !isPreview() && m_image && m_image->isUnreadable();
    // The crosshair is drawn only in readable image loupes where the point is valid.
    if (!isPreview() && valid && !unreadable) {
        const double x = bounds.x() + crossHairOffset(bounds.width());
        const double y = bounds.y() + crossHairOffset(bounds.height());
        // A dark 2-pixel line goes under a 1-pixel yellow (reference) or white one, so the cross
        // shows on light and dark pictures alike.
        for (int pass = 0; pass < 2; ++pass) {
            QPen pen(pass == 0 ? darkGrey() : (reference ? yellow() : QColor(Qt::white)));
            pen.setWidthF(pass == 0 ? 2 : 1);
            painter.setPen(pen);
            painter.drawLine(QPointF(x, bounds.top()), QPointF(x, bounds.bottom()));
            painter.drawLine(QPointF(bounds.left(), y), QPointF(bounds.right(), y));
        }
    }
    // A half-transparent veil marks an image in which the point is not valid.
    if (!isPreview() && !valid && !unreadable) {
        QColor veil = lightGrey();
        veil.setAlphaF(0.5f);
        painter.fillRect(bounds, veil);
    }
    QPen border(reference ? yellow() : lightGrey());
    border.setWidthF(1);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the 1-pixel outline lies on whole pixels inside the clip.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
}

// ---- Pointer --------------------------------------------------------------------------------------

void VOMatchView::postPointNotification(const QString& name, qint64 imageIndex) const {
    // Each note needs a centre, a live document and a point. The point is the note's object and
    // the image index goes in its info.
    if (!m_center || !m_documentObject || !m_point) return;
    m_center->post(name, m_point.get(), {{QStringLiteral("imageIndex"), imageIndex}});
}

void VOMatchView::mousePressEvent(QMouseEvent* event) {
    // Accepted in every case: a press in a loupe never moves the window.
    event->accept();
    // The location is converted to y-up before the press.
    if (event->button() == Qt::LeftButton) press(viewLocation(event->position()), 1);
}

void VOMatchView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) press(viewLocation(event->position()), 2);
}

void VOMatchView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Drags count only after a press that started tracking.
    if (m_tracking && (event->buttons() & Qt::LeftButton)) dragTo(viewLocation(event->position()), event->modifiers());
}

void VOMatchView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) release();
}

void VOMatchView::press(const QPointF& location, int clickCount) {
    // Cleared first, so a refused press cannot let later moves drag.
    m_tracking = false;
    // Nothing to place a point on in a photograph without pixels.
    if (isPreview() || (m_image && m_image->isUnreadable())) return;
    if (!m_document || !m_documentObject || !m_point) {
        JXLogVerbose("loupe: press without a point ignored");
        return;
    }
    m_mouseDown = location;
    // The position is saved in every stack (−1), so each drag step is applied from the pressed
    // position rather than added to the previous step.
    m_point->savePositionInStack(-1);
    m_tracking = true;
    // A double click also moves the preview to the selected point.
    if (clickCount == 2) m_document->setPreviewPositionFromSelectedPoint(this);
    postPointNotification(VOPointMovingNotification, m_imageIndex);
}

void VOMatchView::dragTo(const QPointF& location, Qt::KeyboardModifiers modifiers) {
    if (!m_tracking || !m_point || !m_document || !m_documentObject) return;
    const auto matcher = m_document->matcher();
    const std::shared_ptr<VOImage> sizing = sizingImage();
    if (!matcher || !sizing) return;
    // Shift, or dragging in the reference image's loupe, moves the point in every stack at once.
    const bool everyStack = (modifiers & Qt::ShiftModifier) || m_imageIndex == matcher->referenceImageIndex();
    const qint32 stack = everyStack ? -1 : qint32(m_imageIndex);
    if (stack != -1 && (stack < 0 || stack >= m_point->stackCount())) {
        JXLogWarning("loupe: image {} has no stack in the point; drag ignored", m_imageIndex);
        return;
    }
    // Positions are normalised over the oriented picture, the one drawn here.
    const vorla::Size size = sizing->size();
    // The delta is measured from the press location, matching the position saved at press.
    const QPointF delta = dragDelta(location, m_mouseDown, std::fabs(size.width), std::fabs(size.height),
                                    m_zoomPower, modifiers & Qt::ControlModifier);
    const double displacement[2] = {delta.x(), delta.y()};
    m_point->setPositionFromSaved(displacement, stack);
    // −1 updates the landmarks for every stack.
    matcher->updateLandmarksForStack(stack);
    postPointNotification(VOPointMovingNotification, m_imageIndex);
    // With Meta held, the preview follows the point during the drag.
    if (modifiers & Qt::MetaModifier) m_document->setPreviewPositionFromSelectedPoint(this);
}

// Only a tracked press ends in the moved note, posted with image index −1. Without interactive
// alignment the renderer's output is marked as needing an update.
void VOMatchView::release() {
    if (!m_tracking) return;
    m_tracking = false;
    if (!m_document || !m_documentObject) return;
    postPointNotification(VOPointMovedNotification, -1);
    if (!m_document->usesInteractiveAlignment())
        if (const auto renderer = m_document->renderer()) renderer->setOutputNeedsUpdate(true);
}

void VOMatchView::updateCursorShape() {
    if (isPreview())
        unsetCursor();
    else
        setCursor(Qt::OpenHandCursor);
}

// ---- Keys -----------------------------------------------------------------------------------------

bool VOMatchView::event(QEvent* event) {
    // Tab and back-tab select points here instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            // Returning true keeps QWidget from moving the focus.
            return true;
        }
    }
    return QWidget::event(event);
}

void VOMatchView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    JXLogVerbose("key {}", key);
    switch (key) {
    case Qt::Key_Tab:
        selectNext();
        break;
    case Qt::Key_Backtab:
        selectPrevious();
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // The matcher removes the selected points only while the document is alive.
        if (m_document && m_documentObject && m_document->matcher()) m_document->matcher()->removeSelectedPoints(this);
        break;
    case Qt::Key_Escape:
        // Esc belongs to the panel: it closes it.
        event->ignore();
        return;
    default:
        // Keys that type nothing are left to others; the rest is consumed.
        if (event->text().isEmpty()) {
            event->ignore();
            return;
        }
        break;
    }
    // Printable keys with no action are also accepted, so their text does not reach the panel.
    event->accept();
}
