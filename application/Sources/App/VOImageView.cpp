/*
 * A transparent QGraphicsView that draws one picture of the document into its background and keeps
 * two scene items positioned over it. The picture is placed by a centre, an offset from the image
 * extent's centre in image units, and a scale. Changing the image, centre, scale or size goes
 * through requestRedisplay, which drops back to the preview. When a full-resolution image exists
 * and the preference allows, it also arms a timer that switches to that image after HiresDelay;
 * temporary, overlay and flash changes only repaint. drawBackground chooses the picture in
 * pictureToDraw, maps the visible part with getSourceRect and renders it with the shared
 * main-thread context. A one-pixel-per-block preview or the last rendered rectangle is reused when
 * its key matches.
 */
#include "VOImageView.h"

#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VOImage.h"

#include "CIFilter+QuorBase.h"
#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "platform/core/UserDefaults.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIVector.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace {

// Associated-object key; an image carrying it is not pixellated in the preview phase.
const QString FocusedImageKey = QStringLiteral("focusedImage");

bool isFiniteRect(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}


} // namespace

// One context for the process, made on the first call and kept until exit; all drawing and block
// rendering here use it.
vorla::CIContext* VOImageView::mainThreadContext() {
    static const std::shared_ptr<vorla::CIContext> context = vorla::CIContext::context();
    return context.get();
}

void VOLayerItem::setBounds(const QRectF& bounds) {
    if (bounds == m_bounds) return;
    // QGraphicsItem needs prepareGeometryChange before its bounding rectangle changes, or the
    // scene keeps the old area in its index.
    prepareGeometryChange();
    m_bounds = bounds;
}

// All drawing happens in drawBackground over a transparent viewport. With no scroll bars or
// anchors, and a scene rectangle kept equal to the widget's size, scene and viewport coordinates
// coincide. Mouse events pass through to the widget beneath.
VOImageView::VOImageView(QWidget* parent) : QGraphicsView(parent) {
    setScene(new QGraphicsScene(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(Qt::NoBrush);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
    setCacheMode(QGraphicsView::CacheNone);
    setSceneRect(QRectF(QPointF(0, 0), QSizeF(size())));
    prepareLayers();
    updateLayerPosition();
}

VOImageView::~VOImageView() {
    // The pending calls capture this and are cancelled with the view.
    if (m_hiresCall) m_hiresCall->cancel();
    if (m_flashCall) m_flashCall->cancel();
}

// ---- Images ---------------------------------------------------------------------------------------

void VOImageView::setImage(const vorla::CIImage& image, const vorla::CIImage& hiresImage) {
    // An image equal to the current one returns at once, leaving the earlier full-resolution image
    // in place.
    if (image == m_image) return;
    m_image = image;
    m_hiresImage = hiresImage;
    // Restarts the wait before the full-resolution phase; the layers move too because the extent
    // may have changed.
    requestRedisplay();
    prepareLayers();
    updateLayerPosition();
}

void VOImageView::setImage(const vorla::CIImage& image) {
    if (image == m_image) return;
    m_image = image;
    // With no full-resolution image, requestRedisplay arms no timer, so only the preview is drawn.
    m_hiresImage = vorla::CIImage();
    requestRedisplay();
    prepareLayers();
    updateLayerPosition();
}

void VOImageView::setTemporaryImage(const vorla::CIImage& image) {
    // Only repaints: the full-resolution phase and its timer stay as they are.
    m_temporaryImage = image;
    redisplay();
}

void VOImageView::setTemporaryImage(std::shared_ptr<VOImage> image) {
    if (!image) {
        setTemporaryImage(vorla::CIImage());
        return;
    }
    if (image->isUnreadable()) {
        setTemporaryImage(unreadablePicture(image->hiresExtent()));
        return;
    }
    setTemporaryImage(image->imageByScalingToHiresDimensions(image->loresImage()));
}

vorla::CIImage VOImageView::unreadablePicture(const vorla::Rect& frame) {
    if (frame.isEmpty() || frame.isInfinite() || !std::isfinite(frame.size.width) ||
        !std::isfinite(frame.size.height))
        return {};
    // Main thread only: the last card made is kept (for the process: no engine image is let go at
    // exit), so that a refresh of the same photograph hands the view the same image and the view
    // draws nothing again.
    static vorla::Rect madeFor;
    // Allocated once and never deleted.
    static auto* const kept = new vorla::CIImage;
    vorla::CIImage& made = *kept;
    // Only an identical frame returns the kept image; any other frame replaces it.
    if (!made.isNull() && madeFor.origin.x == frame.origin.x && madeFor.origin.y == frame.origin.y &&
        madeFor.size.width == frame.size.width && madeFor.size.height == frame.size.height)
        return made;
    // The strip's card, drawn anew at the frame's proportions (long side 1024 pixels) so that its
    // cross and its word stay sharp on a large picture.
    const double longSide = std::max(frame.size.width, frame.size.height);
    // Frame 3000 x 2000: long side 3000, w = 1024, h = round(682.67) = 683.
    const int w = std::max(1, int(std::lround(1024 * frame.size.width / longSide)));
    const int h = std::max(1, int(std::lround(1024 * frame.size.height / longSide)));
    const QImage card = VODocument::unreadableCard(QSize(w, h)).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // QByteArray copies the bytes, so the card's buffer need not outlive this call.
    const QByteArray bytes(reinterpret_cast<const char*>(card.constBits()), card.sizeInBytes());
    const vorla::CIImage bitmap = vorla::CIImage::imageWithBitmapData(bytes, card.bytesPerLine(), w, h,
                                                                      vorla::kCIFormatRGBA8,
                                                                      vorla::ColorSpace::genericRGB());
    if (bitmap.isNull()) return {};
    // Scales card pixels to the frame's size, then moves them to the frame's origin: 3000/1024 and
    // 2000/683 in the example above.
    const vorla::CIImage placed = bitmap.imageByApplyingTransform(
        vorla::AffineTransform::scale(frame.size.width / w, frame.size.height / h)
            .concat(vorla::AffineTransform::translation(frame.origin.x, frame.origin.y)));
    madeFor = frame;
    // Tagged as focused, which exempts it from preview pixellation when it is the view's image.
    made = imageTaggedFocused(placed);
    return made;
}

void VOImageView::setOverlayImage(const vorla::CIImage& image) {
    m_overlayImage = image;
    redisplay();
}

void VOImageView::setLoresScale(double scale) {
    // The preview's block size is ceil(1 / scale): 0.3 gives blocks of 4, and a scale of 1 or more
    // gives none.
    if (scale == m_loresScale) return;
    m_loresScale = scale;
    redisplay();
}

vorla::CIImage VOImageView::imageTaggedFocused(const vorla::CIImage& image) {
    if (image.isNull()) return image;
    // A crop to the image's own extent is a new handle on the same pixels.
    vorla::CIImage tagged = image.imageByCroppingToRect(image.extent());
    jx_setStrongAssociatedObject(tagged, std::make_shared<bool>(true), FocusedImageKey);
    return tagged;
}

bool VOImageView::isFocusedImage(const vorla::CIImage& image) {
    // Untagged images read as false.
    const std::shared_ptr<bool> flag = jx_associatedObjectForKey<bool>(image, FocusedImageKey);
    return flag && *flag;
}

void VOImageView::setDisplayMode(int mode) {
    if (mode == m_displayMode) return;
    m_displayMode = mode;
    redisplay();
    // Emitted only on a real change.
    emit displayModeChanged(m_displayMode);
}

// ---- Centre and scale -----------------------------------------------------------------------------

QPointF VOImageView::constrainedPoint(const QPointF& point, double scale, const QRectF& extent,
                                      const QSizeF& viewSize, bool hasImage) {
    // Without an image, or when the scale is not positive and finite, the point passes through
    // unchanged.
    if (!hasImage || !(scale > 0) || !std::isfinite(scale)) return point;
    const double w = extent.width(), h = extent.height();
    const double bw = viewSize.width(), bh = viewSize.height();
    // The extent centred on the origin, inset so that 16 view points of background may show.
    const double x0 = -(extent.x() + w / 2), y0 = -(extent.y() + h / 2);
    // Extent (0, 0, 1000, 800), view 400 x 300, scale 1: dx = 200 - 16 = 184, so x is clamped to
    // [-316, 316]. At 316 the extent's right edge sits at 200 - 316 + 500 = 384, 16 points inside
    // the view. dy = 150 - 16 = 134 gives [-266, 266].
    const double dx = std::min(bw / scale, w) / 2 - 16 / scale;
    const double dy = std::min(bh / scale, h) / 2 - 16 / scale;
    const double minX = x0 + dx, maxX = x0 + w - dx;
    const double minY = y0 + dy, maxY = y0 + h - dy;
    double x = 0, y = 0;
    // On an axis where the scaled image is smaller than the view the result is 0, so the image
    // stays centred on that axis.
    if (!(w * scale < bw)) x = std::min(std::max(point.x(), minX), maxX);
    if (!(bh > h * scale)) y = std::min(std::max(point.y(), minY), maxY);
    return QPointF(x, y);
}

QPointF VOImageView::constrainedPoint(const QPointF& point) const {
    return constrainedPoint(point, m_imageScale, currentExtent(), QSizeF(size()), !m_image.isNull());
}

void VOImageView::setImageCenter(const QPointF& requested) {
    // Non-finite centres are logged and ignored; the centre stays as it was.
    if (!std::isfinite(requested.x()) || !std::isfinite(requested.y())) {
        JXLogWarning("image view: non-finite centre ({}, {}) ignored", requested.x(), requested.y());
        return;
    }
    const QPointF center = constrainedPoint(requested);
    // Compared after constraining, so a request clamped to the current centre emits nothing.
    if (center == m_imageCenter) return;
    JXLogVerbose("image center: ({}, {})", center.x(), center.y());
    m_imageCenter = center;
    requestRedisplay();
    updateLayerPosition();
    emit imageCenterChanged(m_imageCenter);
}

void VOImageView::setImageScale(double scale) {
    if (scale == m_imageScale) return;
    if (!(scale > 0) || !std::isfinite(scale)) {
        JXLogWarning("image view: scale {} ignored", scale);
        return;
    }
    m_imageScale = scale;
    // constrainedPoint's limits depend on the scale, so the current centre is constrained again.
    // When it moves, imageCenterChanged is emitted before imageScaleChanged.
    setImageCenter(m_imageCenter);
    requestRedisplay();
    updateLayerPosition();
    emit imageScaleChanged(m_imageScale);
}

// ---- Redisplay and the full-resolution phase -------------------------------------------------------

void VOImageView::redisplay() { viewport()->update(); }

// Every call drops back to the preview and restarts the delay. While changes keep arriving within
// HiresDelay, the full-resolution image is never drawn.
void VOImageView::requestRedisplay() {
    m_hiresPhase = false;
    redisplay();
    if (m_hiresCall) {
        m_hiresCall->cancel();
        m_hiresCall.reset();
    }
    if (!m_hiresImage.isNull() &&
        vorla::UserDefaults::standard().boolForKey(VODefaultsKeys::FullResolutionPreviewing))
        m_hiresCall = vorla::Clock::current().callAfter(HiresDelay, this, [this] { enterHiresPhase(); });
}

void VOImageView::enterHiresPhase() {
    m_hiresPhase = true;
    redisplay();
}

// True while the switch to full resolution is still waiting.
bool VOImageView::isHiresPassPending() const { return m_hiresCall && m_hiresCall->isPending(); }

// ---- Flashing -------------------------------------------------------------------------------------

void VOImageView::flashWithFilter(std::shared_ptr<vorla::CIFilter> filter, double duration, bool repeats) {
    // Any running flash is cancelled first and the filtered picture shows at once. With repeats
    // and a positive finite duration it alternates every duration seconds; otherwise it stays
    // until stopFlashing.
    stopFlashing();
    m_flashIn = true;
    m_flashFilter = std::move(filter);
    if (repeats && duration > 0 && std::isfinite(duration)) {
        m_flashInterval = duration;
        m_flashTimerRunning = true;
        scheduleFlash();
    }
    redisplay();
}

void VOImageView::scheduleFlash() {
    // Seconds to whole milliseconds: 1.5 gives 1500.
    const auto interval = std::chrono::milliseconds(qint64(std::llround(m_flashInterval * 1000)));
    // The next call is scheduled before toggling, so each call fires once and the chain makes the
    // repetition. stopFlashing cancels the pending call, and the flag stops one already running.
    m_flashCall = vorla::Clock::current().callAfter(interval, this, [this] {
        if (!m_flashTimerRunning) return;
        scheduleFlash();
        flashToggle();
    });
}

void VOImageView::flashToggle() {
    m_flashIn = !m_flashIn;
    redisplay();
}

void VOImageView::stopFlashing() {
    if (m_flashCall) {
        m_flashCall->cancel();
        m_flashCall.reset();
    }
    m_flashTimerRunning = false;
    m_flashIn = false;
    redisplay();
}

// ---- Containers and geometry ----------------------------------------------------------------------

QRectF VOImageView::currentExtent() const {
    // A null image also falls back to defaultExtent, so geometry stays defined before any image
    // arrives.
    if (m_image.isNull()) return defaultExtent();
    const vorla::Rect e = m_image.extent();
    // An image without edges has no place of its own: the containers keep the default.
    if (e.isInfinite()) return defaultExtent();
    const QRectF extent(e.minX(), e.minY(), e.width(), e.height());
    return isFiniteRect(extent) ? extent : defaultExtent();
}

// The two items are made on the first call only. Each call re-adds them when they are not in the
// view's current scene, which then owns them.
void VOImageView::prepareLayers() {
    if (!m_layersPrepared) {
        m_layersPrepared = true;
        m_imageLayer = new VOLayerItem();
        m_viewSpaceImageLayer = new VOLayerItem();
    }
    if (m_imageLayer->scene() != scene()) scene()->addItem(m_imageLayer);
    if (m_viewSpaceImageLayer->scene() != scene()) scene()->addItem(m_viewSpaceImageLayer);
}

VOLayerItem* VOImageView::imageLayer() {
    // Callers always get items that are in the scene.
    prepareLayers();
    return m_imageLayer;
}

VOLayerItem* VOImageView::viewSpaceImageLayer() {
    prepareLayers();
    return m_viewSpaceImageLayer;
}

// Y up: the extent's centre lands at the view's centre minus centre x scale. Each edge is rounded
// separately, so the frame lies on whole points. Extent 1000 x 800, view 400 x 300, centre (0, 0),
// scale 0.25 gives (75, 50, 250, 200).
QRectF VOImageView::viewSpaceFrameFor(const QRectF& extent, const QSizeF& viewSize, const QPointF& center,
                                      double scale) {
    const double px = viewSize.width() / 2 - center.x() * scale;
    const double py = viewSize.height() / 2 - center.y() * scale;
    const double w = extent.width() * scale, h = extent.height() * scale;
    const double x0 = std::round(px - w / 2), x1 = std::round(px + w / 2);
    const double y0 = std::round(py - h / 2), y1 = std::round(py + h / 2);
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF VOImageView::viewSpaceFrame() const {
    return viewSpaceFrameFor(currentExtent(), QSizeF(size()), m_imageCenter, m_imageScale);
}

void VOImageView::sourceAndTargetRects(const QRectF& extent, const QRectF& frame, const QSizeF& viewSize,
                                       double backingScale, QRectF* sourceRect, QRectF* targetRect) {
    *sourceRect = QRectF();
    *targetRect = QRectF();
    // An empty or non-finite frame, or one that misses the view, leaves both rectangles null.
    if (!(frame.width() > 0) || !(frame.height() > 0) || !isFiniteRect(frame) || !isFiniteRect(extent)) return;
    // In the frame's own coordinates: V its bounds, W the view's bounds.
    const QRectF v(0, 0, frame.width(), frame.height());
    const QRectF w(-frame.x(), -frame.y(), viewSize.width(), viewSize.height());
    // Extent (0, 0, 1000, 800), frame (-100, 50, 600, 480), view 400 x 300, backing scale 2: w =
    // (100, -50, 400, 300) and s = (100, 0, 400, 250). The source is (166.67, 0, 666.67, 416.67)
    // in image units, the target (0, 100, 800, 500) in device pixels, y up.
    const QRectF s = w.intersected(v);
    if (!(s.width() > 0) || !(s.height() > 0)) return;
    const double sx = extent.width() / v.width(), sy = extent.height() / v.height();
    *sourceRect = QRectF(s.x() * sx + extent.x(), s.y() * sy + extent.y(), s.width() * sx, s.height() * sy);
    *targetRect = QRectF((s.x() + frame.x()) * backingScale, (s.y() + frame.y()) * backingScale,
                         s.width() * backingScale, s.height() * backingScale);
}

double VOImageView::backingScaleFactor() const {
    const double dpr = devicePixelRatioF();
    // A non-positive ratio counts as 1.
    return dpr > 0 ? dpr : 1.0;
}

void VOImageView::getSourceRect(QRectF* sourceRect, QRectF* targetRect) const {
    sourceAndTargetRects(currentExtent(), viewSpaceFrame(), QSizeF(size()), backingScaleFactor(), sourceRect,
                         targetRect);
}

void VOImageView::updateLayerPosition() {
    prepareLayers();
    const QRectF extent = currentExtent();
    const double s = m_imageScale;
    const double bh = height();
    // Image coordinates (y up) to the view's y-down points: the image's centre lands at the view's
    // centre minus centre x scale.
    const double px = width() / 2.0 - m_imageCenter.x() * s;
    const double pyUp = bh / 2.0 - m_imageCenter.y() * s;
    QTransform t;
    t.translate(px, bh - pyUp);
    t.scale(s, -s);
    t.translate(-extent.center().x(), -extent.center().y());
    m_imageLayer->setBounds(extent);
    m_imageLayer->setTransform(t);
    const QRectF frame = viewSpaceFrame();
    m_viewSpaceImageLayer->setPos(frame.x(), bh - frame.y() - frame.height());
    m_viewSpaceImageLayer->setBounds(QRectF(0, 0, frame.width(), frame.height()));
}

void VOImageView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // The scene rectangle keeps matching the widget, and the layer positions depend on width and
    // height.
    setSceneRect(QRectF(QPointF(0, 0), QSizeF(event->size())));
    requestRedisplay();
    updateLayerPosition();
}

void VOImageView::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    QWindow* handle = window() ? window()->windowHandle() : nullptr;
    // Each window handle is connected once. A screen change repaints, since the device pixel ratio
    // that sets render sizes may differ.
    if (handle && handle != m_watchedWindow) {
        m_watchedWindow = handle;
        connect(handle, &QWindow::screenChanged, this, [this] { screenDidChange(); });
    }
}

void VOImageView::screenDidChange() {
    JXLogVerbose("Image view surface needs update!");
    redisplay();
}

// ---- Drawing ---------------------------------------------------------------------------------------

vorla::CIImage VOImageView::pictureToDraw(Draw& draw, bool pixellateInGraph) const {
    vorla::CIImage picture;
    bool pixellate = false;
    if (m_hiresPhase && !m_hiresImage.isNull()) {
        picture = m_hiresImage;
        draw.hires = true;
    } else {
        picture = m_image;
        pixellate = !isFocusedImage(m_image);
    }
    if (!m_temporaryImage.isNull()) {
        picture = m_temporaryImage;
        draw.temporary = true;
    }
    if (!m_overlayImage.isNull() && m_temporaryImage.isNull()) {
        // The mask's white becomes green, inverted to magenta; the picture turns a lifted grey.
        const vorla::CIImage mask =
            jx_imageByInverting(jx_imageWithAdjustedWhite(m_overlayImage, vorla::CIColor(0, 1, 0)));
        // Each channel becomes 0.8 c + 0.2, so black lifts to 0.2 and white stays 1.
        const vorla::CIImage grey = jx_imageWithSaturation(picture, 0).imageByApplyingFilter(
            QStringLiteral("CIColorMatrix"),
            {{QStringLiteral("inputRVector"), QVariant::fromValue(vorla::CIVector{0.8, 0, 0, 0})},
             {QStringLiteral("inputGVector"), QVariant::fromValue(vorla::CIVector{0, 0.8, 0, 0})},
             {QStringLiteral("inputBVector"), QVariant::fromValue(vorla::CIVector{0, 0, 0.8, 0})},
             {QStringLiteral("inputAVector"), QVariant::fromValue(vorla::CIVector{0, 0, 0, 1})},
             {QStringLiteral("inputBiasVector"), QVariant::fromValue(vorla::CIVector{0.2, 0.2, 0.2, 0})}});
        // Multiplying by the magenta mask keeps only the grey's red and blue where the mask is
        // set.
        picture = jx_imageByMultiplyCompositingWithImage(mask, grey);
        draw.tinted = true;
    } else if (m_flashFilter && m_flashIn) {
        jx_setInputImage(*m_flashFilter, picture);
        picture = jx_outputImage(*m_flashFilter);
        draw.flashed = true;
    }
    if (pixellate) {
        const float blocks = std::ceil(1.0f / float(m_loresScale));
        // Only block sizes from 2 to 65535 pixellate.
        if (std::isfinite(blocks) && blocks > 1.0f && blocks < 65536.0f) {
            draw.pixellateScale = int(blocks);
            // Without the filter in the graph, the picture comes back unfiltered with the block
            // size recorded. drawBackground then uses the preview blocks, and renderVisible asks
            // again with the filter when those cannot be made.
            if (!pixellateInGraph) return picture;
            picture = picture.imageByApplyingFilter(
                QStringLiteral("CIPixellate"),
                {{QStringLiteral("inputScale"), double(blocks)},
                 {QStringLiteral("inputCenter"), QVariant::fromValue(vorla::CIVector{blocks / 2.0, blocks / 2.0})}});
        }
    }
    return picture;
}

vorla::CIImage VOImageView::sampledNearestThrough(const vorla::CIImage& picture, const vorla::AffineTransform& transform) {
    // The filter reads the picture through the transform: it samples the picture's own pixels at
    // the output's pixels. Filtered first, it would be evaluated at the picture's full-size
    // coordinates over the whole visible part before the transform takes it to the output's size.
    return jx_imageWithNearestFiltering(picture.imageByApplyingTransform(transform));
}

void VOImageView::drawBackground(QPainter* painter, const QRectF&) {
    // The viewport is transparent: what is not drawn here shows the editor's background.
    if (m_displayMode == DisplayNothing || m_image.isNull()) return;
    const double dpr = backingScaleFactor();
    Draw draw;
    getSourceRect(&draw.sourceRect, &draw.targetRect);
    // When no part of the frame is in the view nothing is drawn and no signal is sent.
    if (draw.sourceRect.isEmpty() || draw.targetRect.isEmpty()) return;
    vorla::CIContext* context = mainThreadContext();
    if (!context) return;

    JXLogVerbose("display scale: {}", m_imageScale);
    // Preview blocks come from the preview rendered once at its own size (one pixel per block)
    // and scaled with nearest sampling: panning and zooming then render nothing.
    const vorla::CIImage picture = pictureToDraw(draw, false);
    if (picture.isNull()) return;
    JXLogVerbose(">>>>>>>>>>>>>> VOImageView drawImage ({})", draw.hires ? "hires" : "lores");

    const double bh = height();
    // Target from y-up device pixels back to y-down points.
    const QRectF target(draw.targetRect.x() / dpr, bh - (draw.targetRect.y() + draw.targetRect.height()) / dpr,
                        draw.targetRect.width() / dpr, draw.targetRect.height() / dpr);
    const QRectF& src = draw.sourceRect;
    QImage pixels;
    QRectF pixelsSource;
    // The block path needs both a pixellated preview and a blocks image; otherwise the visible
    // rectangle is rendered at device size.
    if (draw.pixellateScale > 0 && previewBlocks(picture, draw.pixellateScale, &draw.rendered)) {
        const QRectF extent = currentExtent();
        const double b = draw.pixellateScale;
        pixels = m_blocks.pixels;
        // The blocks image has ceil(H / b) rows, its first row the top one: its top edge lies at
        // extent.y() + rows * b, above the extent's top when H is not a multiple of b.
        const double top = extent.y() + pixels.height() * b;
        // Extent (0, 0, 1000, 801) at blocks of 4 gives 201 rows and top = 804. A full-extent
        // source then reads (0, 0.75, 250, 200.25) of the blocks image: src.bottom() is the y-up
        // top edge.
        pixelsSource = QRectF((src.x() - extent.x()) / b, (top - src.bottom()) / b, src.width() / b, src.height() / b);
    } else {
        // The source rectangle scaled onto the target's device pixels.
        const int tw = std::max(1, int(std::lround(draw.targetRect.width())));
        const int th = std::max(1, int(std::lround(draw.targetRect.height())));
        const RenderedKey key = renderedKey(draw, tw, th);
        if (key == m_rendered.key && !m_rendered.pixels.isNull()) {
            // A redraw of the same picture over the same rectangle (the view exposed again, a
            // widget above it repainted): what was rendered is drawn again.
            pixels = m_rendered.pixels;
        } else {
            // The cache is emptied before rendering, so a failed render leaves nothing stale and
            // draws nothing.
            m_rendered = {};
            pixels = renderVisible(picture, draw, tw, th);
            if (pixels.isNull()) return;
            m_rendered.key = key;
            m_rendered.pixels = pixels;
        }
        pixelsSource = QRectF(0, 0, tw, th);
    }
    const QRectF frameUp = viewSpaceFrame();
    // The frame in y-down points for the shadow and edge line.
    const QRectF frame(frameUp.x(), bh - frameUp.y() - frameUp.height(), frameUp.width(), frameUp.height());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The layer's shadow: black at 0.7, 3 points soft, one point down.
    for (int i = 3; i >= 1; --i) {
        QPainterPath path;
        path.addRoundedRect(frame.translated(0, 1).adjusted(-i, -i, i, i), i, i);
        painter->fillPath(path, QColor::fromRgbF(0, 0, 0, 0.7 / 4.0));
    }
    painter->setRenderHint(QPainter::Antialiasing, false);
    // No smoothing, so preview blocks keep hard edges when scaled up and rendered pixels map one
    // to one.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, pixels, pixelsSource);
    // A faint white line along the picture's top and left edges, half a device pixel in.
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.15));
    pen.setCosmetic(true);
    pen.setWidthF(1.0);
    painter->setPen(pen);
    const double half = 0.5 / dpr;
    const QPointF strip[3] = {QPointF(frame.right() - half, frame.top() + half),
                              QPointF(frame.left() + half, frame.top() + half),
                              QPointF(frame.left() + half, frame.bottom() - half)};
    painter->drawPolyline(strip, 3);
    painter->restore();

    JXLogVerbose("drawImage done.      <<<<<<<<<<<<<<");
    // Sent after every drawn picture with the Draw record: which picture, tint or flash, block
    // size and whether a render happened this time.
    emit pictureDrawn(draw);
}

// Any change in the images in use, in the flash filter while flashed, in phase, block size, source
// rectangle or pixel size misses the cache.
VOImageView::RenderedKey VOImageView::renderedKey(const Draw& draw, int width, int height) const {
    RenderedKey key;
    key.image = draw.hires ? m_hiresImage.identity() : m_image.identity();
    key.temporary = m_temporaryImage.identity();
    key.overlay = m_overlayImage.identity();
    key.flash = draw.flashed ? m_flashFilter.get() : nullptr;
    key.hires = draw.hires;
    key.pixellateScale = draw.pixellateScale;
    key.sourceRect = draw.sourceRect;
    key.size = QSize(width, height);
    return key;
}

QImage VOImageView::renderVisible(const vorla::CIImage& picture, Draw& draw, int width, int height) {
    vorla::CIContext* context = mainThreadContext();
    if (!context) return {};
    vorla::CIImage graph = picture;
    // Reached with a block size only when previewBlocks failed; the graph is rebuilt with the
    // pixel-block filter in it.
    if (draw.pixellateScale > 0) graph = pictureToDraw(draw, true);
    const QRectF& src = draw.sourceRect;
    // Moves the source origin to 0, then scales to target pixels: 666.67 x 416.67 into 800 x 500
    // is 1.2 each way.
    const vorla::AffineTransform toTarget =
        vorla::AffineTransform::translation(-src.x(), -src.y())
            .concat(vorla::AffineTransform::scale(width / src.width(), height / src.height()));
    QImage pixels(width, height, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::transparent);
    // Set before rendering, so it is also true when the render fails.
    draw.rendered = true;
    if (!context->render(sampledNearestThrough(graph, toTarget), pixels.bits(), pixels.bytesPerLine(),
                         vorla::Rect(0, 0, width, height), vorla::kCIFormatRGBA8, vorla::ColorSpace::genericRGB())) {
        JXLogWarning("image view: the picture could not be drawn: {}", context->lastError());
        return {};
    }
    return pixels;
}

bool VOImageView::previewBlocks(const vorla::CIImage& picture, int blocks, bool* rendered) {
    // Keyed on the preview image, since blocks are used only outside the full-resolution phase;
    // the flash filter counts only while shown.
    const BlocksKey key{m_image.identity(),
                        m_temporaryImage.identity(),
                        m_overlayImage.identity(),
                        (m_flashFilter && m_flashIn) ? m_flashFilter.get() : nullptr,
                        blocks};
    // A cache hit leaves *rendered untouched.
    if (key == m_blocks.key && !m_blocks.pixels.isNull()) return true;
    // The whole preview at one pixel per block costs no more than the visible part through the
    // pixel-block filter, which evaluates the picture at full-size coordinates over the visible
    // rectangle; and a pan or zoom of the same picture then renders nothing.
    m_blocks = {};
    const QRectF extent = currentExtent();
    // One pixel per block, with partial blocks rounded up: 1000 x 801 at blocks of 4 gives 250 x
    // 201.
    const double w = std::ceil(extent.width() / blocks), h = std::ceil(extent.height() / blocks);
    // Beyond 64 megapixels of preview the graph is drawn directly instead.
    if (!(w >= 1 && h >= 1) || w * h > 64e6) return false;
    vorla::CIContext* context = mainThreadContext();
    if (!context) return false;
    const vorla::AffineTransform toBlocks = vorla::AffineTransform::translation(-extent.x(), -extent.y())
                                                .concat(vorla::AffineTransform::scale(1.0 / blocks, 1.0 / blocks));
    QImage pixels(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::transparent);
    *rendered = true;
    // On a failed render m_blocks stays empty and the caller falls back the same way.
    if (!context->render(sampledNearestThrough(picture, toBlocks), pixels.bits(), pixels.bytesPerLine(),
                         vorla::Rect(0, 0, w, h), vorla::kCIFormatRGBA8, vorla::ColorSpace::genericRGB()))
        return false;
    m_blocks.key = key;
    m_blocks.pixels = pixels;
    return true;
}
