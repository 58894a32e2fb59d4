/*
 * Shows a document's picture for its current editing mode in a VOImageView child and stacks
 * several items around it: a navigator thumbnail, a shadow and drop-border view, a fading hint box
 * in the image view's scene, and a ghost toolbar that slides up from the bottom edge. Document key
 * paths and notifications are attached in attachDocument and released in detachObservations.
 * Changes that affect the picture go through scheduleImageRefresh, which merges a burst of changes
 * into one queued call of setImageForCurrentMode and updateOverlayImage. Zoom is stored as a
 * base-2 logarithm, kept between the fitted zoom (minLogZoom) and its negation, and wheel, pinch
 * and resize all pass through setLogZoom. setupLayers must run exactly once, from awakeFromNib,
 * before the image view, message box and shadowed view exist; most methods return early while
 * these are still null.
 */
#include "VOEditorView3.h"

#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VOExtremeDisplayFilter.h"
#include "VOGhostToolbarViewController.h"
#include "VOImage.h"
#include "VOImageNavigationView.h"
#include "VOImageView.h"
#include "VOMatcher.h"
#include "VONotifications.h"
#include "VORenderer.h"
#include "VOShadowedView.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "platform/core/BindingRegistry.h"
#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIFilter.h"
#include "platform/imageio/ImportableTypes.h"
#include "platform/ui/FocusRing.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QGraphicsObject>
#include <QGraphicsOpacityEffect>
#include <QGraphicsScene>
#include <QLinearGradient>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

// The hint message box: a rounded grey box with white 16-point text, above every other item.
class VOMessageBoxItem : public QGraphicsObject {
public:
    // The box starts fully transparent. Its animation is a child of the item and drives the item's
    // own opacity property, so fadeTo only has to set the two end points.
    VOMessageBoxItem() {
        setZValue(1e6);
        setOpacity(0);
        m_animation = new QPropertyAnimation(this, "opacity", this);
        m_animation->setDuration(250);
    }
    // The bounds grow by one pixel on each side so that the 1-pixel outline drawn along m_rect's
    // edge stays inside the area the scene repaints.
    QRectF boundingRect() const override { return m_rect.adjusted(-1, -1, 1, 1); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(m_rect, 10, 10);
        p->fillPath(path, QColor::fromRgbF(0.1, 0.1, 0.1, 0.6));
        p->setPen(QPen(Qt::black, 1));
        p->drawPath(path);
        // An empty text still draws the box and its outline; only the font and text steps are
        // skipped.
        if (m_text.isEmpty()) return;
        QFont font = p->font();
        font.setPixelSize(16);
        p->setFont(font);
        p->setPen(Qt::white);
        p->drawText(m_rect, Qt::AlignCenter, m_text);
    }
    void setRect(const QRectF& rect) {
        // prepareGeometryChange must come before m_rect changes, because boundingRect is derived
        // from m_rect and the scene needs the old bounds to invalidate them.
        prepareGeometryChange();
        m_rect = rect;
    }
    QRectF rect() const { return m_rect; }
    void setText(const QString& text) {
        m_text = text;
        update();
    }
    QString text() const { return m_text; }
    // Fades to the target over 0.25 s.
    void fadeTo(double target) {
        // m_target holds the end value rather than the current opacity, so target() tells where a
        // running fade is heading; isMessageShown reads it.
        m_target = target;
        m_animation->stop();
        // Starting from the current opacity lets a fade that is reversed half way continue from
        // where it is, without a jump.
        m_animation->setStartValue(opacity());
        m_animation->setEndValue(target);
        m_animation->start();
    }
    double target() const { return m_target; }

private:
    QRectF m_rect;
    QString m_text;
    double m_target = 0;
    QPropertyAnimation* m_animation = nullptr;
};

namespace {

// Largest gap between two resize events for inLiveResize to count them as one continuous resize.
const std::chrono::milliseconds LiveResizeWindow{100};
// How long the navigator stays opaque after a zoom change made while the pointer is away, before
// hideNavigationFrame fades it out.
const std::chrono::milliseconds NavigationFlash{100};

bool fullResolutionPreviewing() {
    return vorla::UserDefaults::standard().boolForKey(VODefaultsKeys::FullResolutionPreviewing);
}

// Wheel deltas in lines: pixel deltas of touch pads / 10, else angle deltas / 120.
QPointF wheelLines(const QWheelEvent* event) {
    // For example, a touch-pad pixel delta of (0, 30) gives 3 lines, and one wheel notch with an
    // angle delta of 120 gives 1 line.
    if (!event->pixelDelta().isNull()) return QPointF(event->pixelDelta()) / 10.0;
    return QPointF(event->angleDelta()) / 120.0;
}

// The document's high-resolution render size converted to QSizeF; the zoom limits and the
// navigator both measure against it.
QSizeF renderSize(const VODocument& document) {
    const vorla::Size size = document.hiresRenderSize();
    return QSizeF(size.width, size.height);
}

} // namespace

// The navigator exists from construction on; setupImageView stacks the picture under it, and
// several methods use m_navigationView without a null check.
VOEditorView3::VOEditorView3(QWidget* parent) : QWidget(parent) {
    // paintEvent fills its whole clip region with the gradient and the noise tile, so Qt does not
    // need to erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The editor paints the picture edge to edge: a ring shows when Tab brings the focus to it.
    vorla::ui::showFocusRing(this);
    setMouseTracking(true);
    setAcceptDrops(true);
    // The navigator sits at a fixed 160x120 spot near the top-left corner and does not follow
    // resizes.
    m_navigationView = new VOImageNavigationView(this);
    m_navigationView->setGeometry(10, 10, 160, 120);
    m_navigationEffect = new QGraphicsOpacityEffect(m_navigationView);
    m_navigationEffect->setOpacity(1.0);
    m_navigationView->setGraphicsEffect(m_navigationEffect);
    // The animation belongs to the editor but drives the opacity of the effect;
    // setNavigationOpacity reprograms it on every call.
    m_navigationAnimation = new QPropertyAnimation(m_navigationEffect, "opacity", this);
    m_navigationAnimation->setDuration(int(NavigationFadeDuration.count()));
}

// Observations are dropped first so that document callbacks cannot reach a view that is being
// destroyed. Pending timed calls are cancelled, and the two bindings made in setupImageView are
// removed.
VOEditorView3::~VOEditorView3() {
    detachObservations();
    if (m_heartbeat) m_heartbeat->cancel();
    if (m_navigationHideCall) m_navigationHideCall->cancel();
    if (m_navigationView) {
        m_navigationView->unbind(QStringLiteral("imageCenter"));
        m_navigationView->unbind(QStringLiteral("imageScale"));
    }
}

// ---- Set-up --------------------------------------------------------------------------------------

void VOEditorView3::awakeFromNib() {
    // setupLayers raises if it runs twice, so this must be called only once. A document set before
    // this point is attached here if its observations are not already in place.
    setupLayers();
    if (m_document && m_observations.empty()) attachDocument();
    JXLogVerbose("VOEditorView awakeFromNib");
    if (m_document && !m_document->hasImages()) JXLogVerbose("add welcome layer");
    update();
    // The navigator stays hidden until imagesDidChange finds images to show.
    m_navigationView->hide();
}

void VOEditorView3::setupLayers() {
    // m_caReady marks a finished set-up; a second call logs and raises an exception instead of
    // building the children again.
    if (m_caReady) {
        vorla::systemLog(QStringLiteral("setupLayers again"));
        vorla::Exception::raise(QStringLiteral("Can't setup layers twice"), QString());
    }
    setupImageView();
    setupShadowedView();
    setMouseTracking(true);
    // m_caReady is set before prepareTrackingAreas; resizeEvent also only prepares tracking areas
    // once this flag is true.
    m_caReady = true;
    prepareTrackingAreas();
}

void VOEditorView3::setupImageView() {
    // The image view is created only once. Later calls, for example from imagesDidChange, only
    // refresh the lores scale and the message box.
    if (!m_imageView) {
        m_imageView = new VOImageView(this);
        m_imageView->setGeometry(rect());
        // Placed under the navigator so the thumbnail stays visible above the picture.
        m_imageView->stackUnder(m_navigationView);
        m_imageView->show();
        // A change of either centre or scale lays out the layers again and sends a new focus-frame
        // request to the renderer.
        connect(m_imageView, &VOImageView::imageCenterChanged, this, [this] { imageViewGeometryDidChange(); });
        connect(m_imageView, &VOImageView::imageScaleChanged, this, [this] { imageViewGeometryDidChange(); });
        // The navigator follows the image view's centre and scale through these bindings; the
        // destructor unbinds the same two keys.
        m_navigationView->bind(QStringLiteral("imageCenter"), m_imageView, QStringLiteral("imageCenter"));
        m_navigationView->bind(QStringLiteral("imageScale"), m_imageView, QStringLiteral("imageScale"));
    }
    // The lores scale comes from the matcher's reference image; with no document, matcher or
    // reference image the previous scale is kept.
    if (m_document)
        if (const auto reference = m_document->matcher() ? m_document->matcher()->referenceImage() : nullptr)
            m_imageView->setLoresScale(reference->loresScale());
    // Each set-up either resizes the message box in place or rebuilds it in the image view's
    // current scene.
    setupMessageLayers();
}

void VOEditorView3::setupShadowedView() {
    // Built once. It starts with neither side shadow and is raised above the image view so its
    // drop border draws over the picture.
    if (m_shadowedView) return;
    m_shadowedView = new VOShadowedView(this);
    m_shadowedView->setLeft(false);
    m_shadowedView->setRight(false);
    m_shadowedView->setGeometry(rect());
    m_shadowedView->raise();
    m_shadowedView->show();
}

// The probe panel is built lazily on the first request and then reused.
QWidget* VOEditorView3::probeView() {
    if (!m_probeView) buildProbePanel();
    return m_probeView;
}

void VOEditorView3::setupMessageLayers() {
    // A set-up on the same scene keeps the box, and with it a message being shown; a box of another
    // scene is replaced.
    if (m_messageBox && m_messageBox->scene() == m_imageView->scene()) {
        m_messageBox->setRect(messageBoxRect());
        return;
    }
    if (m_messageBox) {
        // Deleting the item also takes it out of its old scene before a new box is added to the
        // current one.
        delete m_messageBox;
        m_messageBox = nullptr;
    }
    m_messageBox = new VOMessageBoxItem();
    m_imageView->scene()->addItem(m_messageBox);
    m_messageBox->setRect(messageBoxRect());
}

QRectF VOEditorView3::messageBoxRect() const {
    // Before the image view exists the editor's own width is used. For example, an 800-pixel width
    // gives (10, 10, 780, 40); widths under 20 give a zero-width box.
    const double w = m_imageView ? m_imageView->width() : width();
    return QRectF(10, 10, std::max(0.0, w - 20), 40);
}

// ---- Document observation -------------------------------------------------------------------------

void VOEditorView3::setDocument(VODocument* document) {
    // A document that went first leaves m_document null and its observations still held: null
    // then detaches them.
    if (document && document == m_document) return;
    m_cropEdit.reset(); // a drag of the document left behind ends here
    // Detaching must happen while m_observedDocument still names the old document, because the
    // notification observers are removed from that document's centre. Attaching a null document
    // then does nothing.
    detachObservations();
    m_document = document;
    attachDocument();
}

void VOEditorView3::attachDocument() {
    // Returns early with no document, or when observations are already held, so observers are
    // never registered twice. Every key path gets its own token in m_observations.
    if (!m_document || !m_observations.empty()) return;
    JXLogVerbose("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ attaching document @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
    using Handler = std::function<void()>;
    // The change details are thrown away and only the handler runs, so all key paths in a group
    // are handled the same way.
    const auto observe = [this](const QString& keyPath, Handler handler) {
        m_observations.push_back(vorla::KeyValueObserving::observe(
            m_document, keyPath, {}, [handler](QObject*, const QString&, const QVariantMap&) { handler(); }));
    };
    // Paths that change the picture go through refreshPictureUnlessDisabled, which skips them
    // while the renderer's display context is disabled.
    for (const char* path : {"displayedView", "renderer.outputNeedsUpdate", "selectedImageIndexes"})
        observe(QLatin1String(path), [this] { refreshPictureUnlessDisabled(); });
    observe(QStringLiteral("matcher.images"), [this] { imagesDidChange(); });
    // These paths change only point, crop, ghost or probe geometry, so they just lay out the
    // layers again.
    for (const char* path : {"matcher.referencePoints", "matcher.selectedPointIndexes", "renderer.hasImageAlignment",
                             "renderer.cropFrame", "ghostEditingMode", "renderer.probes",
                             "renderer.indexOfSelectedScopedFilterInput"})
        observe(QLatin1String(path), [this] { placeLayersInView(); });
    observe(QStringLiteral("editingMode"), [this] { editingModeDidChange(); });
    // Ghost-zone changes can show or hide the ghost toolbar, so the subviews are updated before
    // the layout.
    for (const char* path : {"renderer.usesGhostZones", "renderer.ghostZones", "renderer.selectedGhostZoneIndexes"})
        observe(QLatin1String(path), [this] {
            updateSubviews();
            placeLayersInView();
        });
    // Selecting a probe changes both the layer layout and the overlay picture.
    observe(QStringLiteral("renderer.selectedProbeIndexes"), [this] {
        placeLayersInView();
        scheduleImageRefresh();
    });

    vorla::NotificationCenter* center = m_document->notificationCenter();
    // The centre's owner is remembered because m_document can change before detachObservations
    // runs and must remove these tokens.
    m_observedDocument = m_document;
    const auto add = [this, center](const QString& name, std::function<void()> handler) {
        m_notificationTokens.push_back(
            center->addObserver(name, nullptr, [handler](const vorla::Notification&) { handler(); }));
    };
    add(VOImageInputFilterDidChange, [this] { scheduleImageRefresh(); });
    add(VOPointMovingNotification, [this] { placeLayersInView(); });
    // After a load the picture and navigator are refreshed, and the zoom fits the new images into
    // the view.
    add(VODocumentDidLoad, [this] {
        imagesDidChange();
        zoomToMinimum();
    });
    add(kVOProbeChangedNotification, [this] {
        // A probe drag updates the overlay at each step itself. (The renderer records the change
        // of the probe as an edit of the document.)
        if (m_dragging) return;
        updateOverlayImage();
    });
    // The focused image becoming available changes the develop-mode preview, so a refresh is
    // queued.
    add(VORendererFocusedImageAvailableNotification, [this] { scheduleImageRefresh(); });
}

void VOEditorView3::detachObservations() {
    // Invalidates the key-value tokens and removes the notification observers from the document
    // they were added to. A second call finds empty lists and a null document and does nothing.
    for (auto& token : m_observations)
        if (token) token->invalidate();
    m_observations.clear();
    if (m_observedDocument)
        for (vorla::ObserverToken token : m_notificationTokens)
            m_observedDocument->notificationCenter()->removeObserver(token);
    m_notificationTokens.clear();
    m_observedDocument = nullptr;
}

void VOEditorView3::refreshPictureUnlessDisabled() {
    if (!m_document) return;
    const auto renderer = m_document->renderer();
    // While the renderer's display context is disabled, picture changes are dropped instead of
    // queued.
    if (renderer && renderer->displayContextDisabled()) return;
    scheduleImageRefresh();
}

void VOEditorView3::scheduleImageRefresh() {
    // Model changes arrive while the document may hold its lock (an import adding images), and
    // reading a preview waits for the loading thread, which takes that lock: the picture is
    // fetched on the next pass of the event loop, once for a burst of changes.
    if (m_refreshPending) return;
    // The flag stays set until the queued call runs, so every change that arrives in between
    // returns at the line above.
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared first so that a change arriving during this refresh queues
            // another one. Document and renderer are checked again because either may have changed
            // since the call was queued.
            m_refreshPending = false;
            if (!m_document) return;
            const auto renderer = m_document->renderer();
            if (renderer && renderer->displayContextDisabled()) return;
            setImageForCurrentMode();
            updateOverlayImage();
        },
        Qt::QueuedConnection);
}

void VOEditorView3::editingModeDidChange() {
    JXLogVerbose("editing mode changed");
    placeLayersInView();
    scheduleImageRefresh();
    updateSubviews();
    // The navigator is forced hidden in crop-frame mode and shown again in every other mode.
    setNavViewForceHide(m_document && m_document->editingMode() == VOEditingModeCropFrame);
}

bool VOEditorView3::hasImages() const { return m_document && m_document->hasImages(); }

// ---- The picture of the mode -----------------------------------------------------------------------

void VOEditorView3::setImageForCurrentMode() {
    // Each mode picks a high- and a low-resolution picture. Unhandled modes, or a missing
    // renderer, leave both null, and the view is then given null images.
    if (!m_imageView || !m_document) return;
    const auto renderer = m_document->renderer();
    vorla::CIImage hires, lores;
    // Fills both pictures from the selected photograph, and leaves them null when nothing is
    // selected.
    const auto selectedImages = [&] {
        if (const auto image = m_document->selectedImage()) {
            // A photograph whose file could not be read shows the unreadable card in its frame.
            if (image->isUnreadable()) {
                hires = lores = VOImageView::unreadablePicture(image->hiresExtent());
                return;
            }
            hires = image->hiresImage();
            lores = image->loresImage();
        }
    };
    switch (m_document->editingMode()) {
    case VOEditingModeImage:
        selectedImages();
        break;
    case VOEditingModeAlignment:
    case VOEditingModeCropFrame:
        if (renderer) {
            // Alignment and crop modes show the mean image; true gives the high-resolution version
            // and false the low-resolution one.
            hires = renderer->meanImageHires(true);
            lores = renderer->meanImageHires(false);
        }
        break;
    case VOEditingModeDevelop:
        // Until the renderer has prepared its base image, develop mode shows the selected
        // photograph instead of a developed one.
        if (!renderer || renderer->prepareBaseImageNeeded()) {
            selectedImages();
        } else {
            hires = renderer->developedImage();
            lores = renderer->loresDevelopedImage();
            if (renderer->focusedImageReady()) {
                // The same preview keeps its tagged handle, so the image view sees no change.
                if (lores.identity() != m_untaggedPreview.identity() || m_taggedPreview.isNull())
                    m_taggedPreview = VOImageView::imageTaggedFocused(lores);
                // The untagged preview is kept so that the next refresh can tell a new preview
                // from the same one coming back.
                m_untaggedPreview = lores;
                lores = m_taggedPreview;
            }
        }
        break;
    case VOEditingModeGhosts:
        if (renderer) {
            const float exposure = renderer->previewExposure();
            // Ghost mode shows the merged image, with the renderer's preview exposure applied to
            // both resolutions.
            hires = jx_imageWithExposureDelta(renderer->mergedImage(), exposure);
            lores = jx_imageWithExposureDelta(renderer->loresMergedImage(), exposure);
        }
        break;
    default:
        break;
    }
    // The image view takes the low-resolution picture first and the high-resolution one second.
    m_imageView->setImage(lores, hires);
    updateOverlayImage();
}

void VOEditorView3::updateOverlayImage() {
    if (!m_imageView) return;
    const auto renderer = m_document ? m_document->renderer() : nullptr;
    // Only develop mode has an overlay, the renderer's probe image at lores size; every other
    // mode, or no document, clears it with a null image.
    if (renderer && m_document->editingMode() == VOEditingModeDevelop)
        m_imageView->setOverlayImage(renderer->probeImageInLores(true));
    else
        m_imageView->setOverlayImage(vorla::CIImage());
}

void VOEditorView3::imagesDidChange() {
    JXLogVerbose("######################### Images changed");
    if (!m_imageView) return;
    // Runs again so the lores scale follows a reference image that may have changed with the
    // images.
    setupImageView();
    placeLayersInView();
    if (hasImages()) {
        // The navigator gets the render size and the reference image's stamp as its thumbnail, and
        // becomes visible only while there are images.
        m_navigationView->setImageSize(renderSize(*m_document));
        if (const auto reference = m_document->matcher()->referenceImage())
            m_navigationView->setThumbnail(reference->stamp());
        m_navigationView->show();
    } else {
        m_navigationView->hide();
        JXLogVerbose("add welcome layer");
    }
    // The toolbar's check-box pane is rebuilt only while ghost mode is active.
    if (m_ghostToolbar && m_document && m_document->editingMode() == VOEditingModeGhosts)
        m_ghostToolbar->updateCheckBoxPane();
}

void VOEditorView3::setupGhostToolbar() {
    // Created on first need, starting at its hidden frame below the bottom edge, so that the first
    // updateSubviews slides it into view.
    if (m_ghostToolbar) return;
    m_ghostToolbar = new VOGhostToolbarViewController(this);
    m_ghostToolbar->setDocument(m_document);
    QWidget* toolbar = m_ghostToolbar->view();
    toolbar->setParent(this);
    toolbar->setGeometry(ghostToolbarFrame(false));
    toolbar->show();
    toolbar->raise();
    m_ghostToolbarAnimation = new QPropertyAnimation(toolbar, "geometry", this);
    m_ghostToolbarAnimation->setDuration(250);
}

QRect VOEditorView3::ghostToolbarFrame(bool shown) const {
    const int h = VOGhostToolbarViewController::ToolbarHeight;
    // Both frames span the full width. For a 600-pixel-tall editor the shown frame starts at 600
    // minus ToolbarHeight and the hidden one at 600, just past the visible area.
    return QRect(0, shown ? height() - h : height(), width(), h);
}

void VOEditorView3::updateSubviews() {
    const auto renderer = m_document ? m_document->renderer() : nullptr;
    // The toolbar is wanted only in ghost mode with ghost zones in use. It is created only when
    // first wanted, and after that it is animated towards the shown or the hidden frame.
    const bool shown = renderer && m_document->editingMode() == VOEditingModeGhosts && renderer->usesGhostZones();
    if (shown) setupGhostToolbar();
    if (!m_ghostToolbar) return;
    m_ghostToolbar->setDocument(m_document);
    // The animation starts from the current geometry, so a reversal in mid-slide continues from
    // where the toolbar is.
    m_ghostToolbarAnimation->stop();
    m_ghostToolbarAnimation->setStartValue(m_ghostToolbar->view()->geometry());
    m_ghostToolbarAnimation->setEndValue(ghostToolbarFrame(shown));
    m_ghostToolbarAnimation->start();
    if (shown) m_ghostToolbar->updateCheckBoxPane();
}

void VOEditorView3::setFlashingExtremes(bool flashing) {
    // Repeated calls with the same value do nothing and emit nothing; the signal fires only on a
    // real change.
    if (flashing == m_flashingExtremes) return;
    m_flashingExtremes = flashing;
    if (m_imageView) {
        if (flashing)
            m_imageView->flashWithFilter(std::make_shared<VOExtremeDisplayFilter>(), 1.0, true);
        else
            m_imageView->stopFlashing();
    }
    emit flashingExtremesChanged(m_flashingExtremes);
}

void VOEditorView3::terminateOpenGL() { JXLogVerbose("####################### terminateOpenGL"); }

void VOEditorView3::setNeedsDisplay() {
    update();
    // The picture is drawn by the image view's viewport, which has to be repainted together with
    // the editor.
    if (m_imageView) m_imageView->viewport()->update();
}

void VOEditorView3::setHidden(bool hidden) { QWidget::setHidden(hidden); }

void VOEditorView3::placeLayersInView() {
    JXLogVerbose("viewSize: {} {}", width(), height());
    // Logs the view size and hands the layout to updateLayers.
    updateLayers();
}

void VOEditorView3::imageViewGeometryDidChange() {
    placeLayersInView();
    updateFocusFrame();
}

// ---- Zoom ------------------------------------------------------------------------------------------

float VOEditorView3::minLogZoomFor(double insetWidth, double insetHeight, double imageWidth, double imageHeight) {
    // Returns the log2 of the scale that fits the image into the inset area, made non-positive.
    // Insets are raised to at least 1, and a non-positive image size gives NaN. For example, an
    // 800x600 inset with a 4000x3000 image has equal aspect ratios, so the width fits: 800/4000 =
    // 0.2, and log2 0.2 is about -2.32.
    const double w = std::max(insetWidth, 1.0), h = std::max(insetHeight, 1.0);
    if (!(imageWidth > 0) || !(imageHeight > 0)) return std::numeric_limits<float>::quiet_NaN();
    // A view that is wider, in aspect ratio, than the image fits by height; otherwise it fits by
    // width. The ratios are compared in float.
    const double fitted = float(w / h) > float(imageWidth / imageHeight) ? h / imageHeight : w / imageWidth;
    // fabs makes an image smaller than the view give a negative value too: a fit scale of 2 gives
    // -1. So the minimum never exceeds 0, and the maximum (its negation) is never below 0.
    const float result = -std::fabs(std::log2(float(fitted)));
    return std::isfinite(result) ? result : std::numeric_limits<float>::quiet_NaN();
}

float VOEditorView3::minLogZoom() const {
    // With no images, or an unusable size, the range falls back to -1 to 1. ZoomInset is kept free
    // on each side of the view.
    if (!hasImages()) return -1.0f;
    const QSizeF size = renderSize(*m_document);
    const float result =
        minLogZoomFor(width() - 2 * ZoomInset, height() - 2 * ZoomInset, size.width(), size.height());
    return std::isfinite(result) ? result : -1.0f;
}

// The range is symmetric: a minimum of -2.32 allows zooming in up to about 5x.
float VOEditorView3::maxLogZoom() const { return -minLogZoom(); }

// Converts the stored log back to a factor: a log zoom of -1 means a scale of 0.5.
float VOEditorView3::zoom() const { return std::exp2(m_logZoom); }

void VOEditorView3::setLogZoom(float x) {
    // NaN or infinite values are logged and ignored, and the zoom is not changed.
    if (!std::isfinite(x)) {
        JXLogWarning("editor: zoom {} ignored", x);
        return;
    }
    const float lo = minLogZoom(), hi = maxLogZoom();
    x = std::min(std::max(x, lo), hi);
    const bool changed = x != m_logZoom;
    m_logZoom = x;
    // The value is clamped to the current range above before the image view gets 2^x as its scale.
    if (m_imageView) m_imageView->setImageScale(std::exp2(double(x)));
    placeLayersInView();
    // A zoom coming from outside the view (the pointer is not over it), outside a live resize and
    // above the fitted zoom flashes the navigator and then fades it out. With the pointer over the
    // view and zoomed in, the navigator stays shown; at the fitted zoom it hides.
    if (!underMouse() && !inLiveResize() && x > lo) {
        showNavigationFrame();
        if (m_navigationHideCall) m_navigationHideCall->cancel();
        // Each new flash cancels the pending hide, so the fade comes NavigationFlash after the
        // last zoom step.
        m_navigationHideCall = vorla::Clock::current().callAfter(NavigationFlash, this, [this] { hideNavigationFrame(); });
    } else if (m_logZoom > lo) {
        showNavigationFrame();
    } else {
        hideNavigationFrame();
    }
    // Layout and navigator update on every call, but the signal is emitted only when the clamped
    // value differs.
    if (changed) emit logZoomChanged(m_logZoom);
}

bool VOEditorView3::inLiveResize() const {
    // A live resize is a run of resize events each within the window of the one before; a single
    // resize (a window zoomed or tiled at once) is not one.
    const auto within = [](const QDateTime& earlier, const QDateTime& later) {
        return earlier.isValid() && later.isValid() && earlier.msecsTo(later) < LiveResizeWindow.count();
    };
    // Both gaps must be under the window. For example, resizes at 0 and 50 ms count as live when
    // checked at 120 ms (70 ms since the last), but not at 200 ms.
    return within(m_previousResize, m_lastResize) && within(m_lastResize, vorla::Clock::current().now());
}

void VOEditorView3::wheelEvent(QWheelEvent* event) {
    // The event is always accepted, so the wheel never reaches the parent, even when it is ignored
    // here.
    event->accept();
    if (!hasImages() || !m_imageView) return;
    const QPointF lines = wheelLines(event);
    if (event->modifiers() & Qt::AltModifier) {
        // X11 may turn an Alt-wheel into a horizontal one: take whichever axis moved.
        double delta = lines.y() != 0 ? lines.y() : lines.x();
        // The clamp keeps huge deltas finite in float arithmetic. Each line changes the log zoom
        // by 0.05, so one notch zooms by about 3.5%.
        delta = std::clamp(delta, -1e6, 1e6);
        const float lo = minLogZoom(), hi = maxLogZoom();
        setLogZoom(std::min(std::max(float(m_logZoom + 0.05 * delta), lo), hi));
        return;
    }
    // Panning moves 5 lines' worth of image units divided by the zoom, so one notch moves the
    // picture the same screen distance at any zoom. For example, at zoom 0.5 one notch moves the
    // centre 10 image units.
    const double z = zoom();
    const QPointF c = m_imageView->imageCenter();
    const double dx = std::clamp(lines.x(), -1e6, 1e6), dy = std::clamp(lines.y(), -1e6, 1e6);
    m_imageView->setImageCenter(QPointF(c.x() - 5 * dx / z, c.y() + 5 * dy / z));
}

void VOEditorView3::magnify(double magnification) {
    JXLogVerbose("magnification: {}", magnification);
    // A magnification of -1 or less would give a factor of zero or less, whose logarithm is
    // undefined, so it is ignored along with NaN and infinity.
    if (!(magnification > -1) || !std::isfinite(magnification)) return;
    // The magnification is a relative change: at zoom 0.5, a magnification of 0.5 gives log2 0.75,
    // about -0.415.
    setLogZoom(std::log2(float((magnification + 1) * zoom())));
}

bool VOEditorView3::event(QEvent* event) {
    // Tab and back-tab select points: taken before the focus chain sees them. With Ctrl held they
    // move the focus on, forwards or (with Shift) backwards, as in other views that take Tab, so
    // the keyboard can always leave the editor.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (key->modifiers() & Qt::ControlModifier) {
                const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                focusNextPrevChild(!back);
            } else {
                // Plain Tab and back-tab go straight to keyPressEvent for point selection.
                keyPressEvent(key);
            }
            // Returning true keeps QWidget::event from using Tab to move the focus.
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // A pinch's value is taken as a relative magnification; other gestures go to the default
        // handling.
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void VOEditorView3::resizeEvent(QResizeEvent* event) {
    JXLogVerbose("VOEditorView2 setFrameSize:");
    // The fitted zoom of the old size is worked out before the widget takes on the new size.
    const float before = minLogZoomFor(event->oldSize().width() - 2 * ZoomInset,
                                       event->oldSize().height() - 2 * ZoomInset,
                                       hasImages() ? renderSize(*m_document).width() : 0,
                                       hasImages() ? renderSize(*m_document).height() : 0);
    // The view counts as fitted when it has no images, when its zoom equals the old fit exactly,
    // or on the first resize with no valid old size. A fitted view is fitted again to the new
    // size; any other zoom is only clamped to the new range.
    const bool fitted = !hasImages() || m_logZoom == (std::isfinite(before) ? before : -1.0f) ||
                        !event->oldSize().isValid();
    QWidget::resizeEvent(event);
    // The previous and last resize times are what inLiveResize compares.
    m_previousResize = m_lastResize;
    m_lastResize = vorla::Clock::current().now();
    if (m_imageView) m_imageView->setGeometry(rect());
    if (m_shadowedView) m_shadowedView->setGeometry(rect());
    if (m_messageBox) m_messageBox->setRect(messageBoxRect());
    if (m_caReady) prepareTrackingAreas();
    placeLayersInView();
    // The navigator is given the new view size so its frame rectangle matches what is visible.
    m_navigationView->setViewSize(QSizeF(size()));
    if (fitted) {
        setLogZoom(minLogZoom());
    } else if (m_logZoom < minLogZoom() || m_logZoom > maxLogZoom()) {
        setLogZoom(m_logZoom);
    }
    if (m_ghostToolbar) {
        // Whether the toolbar was shown is read from where its last animation was heading: shown
        // frames start above the old height and hidden ones at it. The toolbar then jumps, without
        // animation, to the matching frame for the new size.
        const bool shown = m_ghostToolbarAnimation->endValue().toRect().y() < event->oldSize().height();
        m_ghostToolbarAnimation->stop();
        m_ghostToolbar->view()->setGeometry(ghostToolbarFrame(shown));
        m_ghostToolbar->updateCheckBoxPane();
    }
}

// ---- Navigator -------------------------------------------------------------------------------------

void VOEditorView3::setNavigationOpacity(double opacity) {
    // The target is remembered, and the effect animates from its current opacity over
    // NavigationFadeDuration.
    m_navigationOpacity = opacity;
    m_navigationAnimation->stop();
    m_navigationAnimation->setStartValue(m_navigationEffect->opacity());
    m_navigationAnimation->setEndValue(opacity);
    m_navigationAnimation->start();
}

void VOEditorView3::showNavigationFrame() {
    // A hidden navigator (forced, or with no images) is not faded in.
    if (m_navigationView->isHidden()) return;
    setNavigationOpacity(1.0);
}

void VOEditorView3::hideNavigationFrame() { setNavigationOpacity(0.0); }

// Hiding is done on the widget itself, so navViewForceHide also reports true when the navigator is
// hidden for lack of images.
void VOEditorView3::setNavViewForceHide(bool hide) { m_navigationView->setHidden(hide); }

void VOEditorView3::setShadowedViewRight(bool right) {
    if (m_shadowedView) m_shadowedView->setRight(right);
}

void VOEditorView3::toggleRenderMode() {
    JXLogVerbose("toggleRenderMode:");
}

// Reports the navigator widget's hidden state.
bool VOEditorView3::navViewForceHide() const { return m_navigationView->isHidden(); }

// ---- Messages --------------------------------------------------------------------------------------

void VOEditorView3::showMessages(const QStringList& messages, double duration) {
    // A new list replaces the queue and cancels the pending step, and the first entry shows at
    // once. For example, ["A", "B"] with 2.0 shows A at once and B at 2 s, then clears the text
    // and fades the box out at 4 s.
    if (m_heartbeat) m_heartbeat->cancel();
    m_pendingMessages = messages;
    m_messageDuration = duration;
    messageHeartBeat();
}

void VOEditorView3::messageHeartBeat() {
    // Before the message box exists nothing happens, and the queued messages stay in place.
    if (!m_messageBox) return;
    if (m_pendingMessages.isEmpty()) {
        m_messageBox->setText(QString());
        hideMessage();
        return;
    }
    const QString first = m_pendingMessages.takeFirst();
    // A null entry keeps the previous text on screen for one more period, while an empty, non-null
    // string is shown as empty text.
    if (!first.isNull()) {
        m_messageBox->setText(first);
        m_messageBox->fadeTo(1.0);
    }
    // A duration of zero or less, or a non-finite one, shows only the first message and schedules
    // no further steps, so the box stays up.
    if (m_messageDuration > 0 && std::isfinite(m_messageDuration)) {
        // Seconds are rounded to whole milliseconds: 1.5 becomes 1500 ms.
        const auto delay = std::chrono::milliseconds(qint64(std::llround(m_messageDuration * 1000)));
        m_heartbeat = vorla::Clock::current().callAfter(delay, this, [this] { messageHeartBeat(); });
    }
}

void VOEditorView3::hideMessage() {
    // Cancelling the step also drops the rest of the queue from display, though it stays in
    // m_pendingMessages.
    if (m_heartbeat) m_heartbeat->cancel();
    if (m_messageBox) m_messageBox->fadeTo(0.0);
}

QGraphicsObject* VOEditorView3::messageBox() const { return m_messageBox; }

QString VOEditorView3::messageText() const { return m_messageBox ? m_messageBox->text() : QString(); }

// True from the start of a fade-in, and false as soon as a fade-out begins, because it reads the
// target rather than the current opacity.
bool VOEditorView3::isMessageShown() const { return m_messageBox && m_messageBox->target() > 0; }

// ---- Drops -----------------------------------------------------------------------------------------

bool VOEditorView3::acceptsDrop(const QMimeData* data) const {
    // Drops are refused while the document window has an attached sheet, or while any visible
    // modal dialog belongs to this window.
    if (!data) return false;
    // Not while a window-modal dialog of the document window is open.
    if (m_document && m_document->mainWindow() && m_document->mainWindow()->hasAttachedSheet()) return false;
    if (QWidget* top = window())
        for (const QDialog* dialog : top->findChildren<QDialog*>())
            if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) return false;
    JXLogVerbose("draggingEntered");
    JXLogVerbose("dragging entered : {}", data->formats().join(QStringLiteral(", ")));
    // Raw image data is accepted as it is; any other drop needs a URI list.
    if (data->hasImage()) return true;
    if (!data->hasFormat(QStringLiteral("text/uri-list"))) return false;
    const QStringList extra = VODocumentBase::additionalImageTypes();
    // Every URL must be a local file of a readable image type, including the document's additional
    // types. One bad URL refuses the whole drop, and an empty list is accepted.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            JXLogWarning("editor: drop of {} refused (not a local file)", url.toString());
            return false;
        }
        if (!vorla::imageio::isReadableImagePath(url.toLocalFile(), extra)) return false;
    }
    return true;
}

// The width is 0 before the shadowed view exists.
double VOEditorView3::dropBorderWidth() const { return m_shadowedView ? m_shadowedView->dropBorderWidth() : 0; }

void VOEditorView3::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // A 5-pixel border marks an accepted drag; leaving or dropping sets it back to 0.
    if (m_shadowedView) m_shadowedView->setDropBorderWidth(5);
}

void VOEditorView3::dragLeaveEvent(QDragLeaveEvent* event) {
    JXLogVerbose("draggingExited");
    if (m_shadowedView) m_shadowedView->setDropBorderWidth(0);
    event->accept();
}

void VOEditorView3::dropEvent(QDropEvent* event) {
    // The border is cleared before the check, so a refused drop also clears it.
    if (m_shadowedView) m_shadowedView->setDropBorderWidth(0);
    // Checked again, because a dialog may have opened between the drag entering and the drop.
    if (!acceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    // Only URLs are read here, so a drop carrying just image data yields no paths and adds
    // nothing.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) paths << url.toLocalFile();
    JXLogVerbose("dropped:{}", paths.join(QStringLiteral(", ")));
    if (!m_document) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The document receives the local paths in drop order.
    if (!paths.isEmpty()) m_document->addImagesWithPaths(paths);
    JXLogVerbose("conclude");
}

// ---- Focus frame -----------------------------------------------------------------------------------

void VOEditorView3::updateFocusFrame() {
    if (!m_document || !m_imageView) return;
    const auto renderer = m_document->renderer();
    if (!renderer) return;
    // With full-resolution previewing turned off in the user defaults, the renderer drops its
    // focus frame and no request is made.
    if (!fullResolutionPreviewing()) {
        renderer->discardFocusFrame();
        return;
    }
    const FocusRequest request = focusFrameRequest();
    // An empty frame, with the view showing none of the image, sends no request.
    if (request.frame.isEmpty()) return;
    const QRectF& f = request.frame;
    // The request drops the focus tiles. That changes the picture only when the renderer had some
    // or the view shows a focused picture; otherwise the picture is the one shown, and fetching it
    // again would hand the view a new handle on it, which it would render again at every pan step.
    const bool pictureChanges = renderer->focusedImageReady() || VOImageView::isFocusedImage(m_imageView->image());
    // pictureChanges was read before this request because the request drops the focus tiles, which
    // changes what focusedImageReady reports.
    renderer->requestFocusFrameUpdate(vorla::Rect(f.x(), f.y(), f.width(), f.height()), request.displayScale);
    if (pictureChanges) setImageForCurrentMode();
}

VOEditorView3::FocusRequest VOEditorView3::focusFrameRequest() const {
    FocusRequest request;
    if (!m_imageView) return request;
    VOLayerItem* layer = m_imageView->imageLayer();
    // The editor's rectangle is mapped into image-layer coordinates and clipped to the layer,
    // which works because the image view always has the editor's geometry.
    request.frame = layer->sceneTransform().inverted().mapRect(QRectF(rect())).intersected(layer->bounds());
    // The display scale is the device pixel ratio times the zoom: 2 times 0.5 gives 1.
    request.displayScale = m_imageView->backingScaleFactor() * zoom();
    return request;
}

// ---- Background ------------------------------------------------------------------------------------

QImage VOEditorView3::noiseTile() {
    // Built once on the first call and reused for every paint afterwards.
    static const QImage tile = [] {
        QImage out(512, 512, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        const auto context = vorla::CIContext::context();
        vorla::CIImage streaks;
        if (const auto generator = vorla::CIFilter::filterWithName(QStringLiteral("CIRandomGenerator")))
            streaks = jx_imageWithSaturation(generator->outputImage(), 0)
                          .imageByApplyingTransform(vorla::AffineTransform::scale(20, 0.5));
        // Random noise, desaturated and stretched 20x wide and halved in height into streaks, is
        // rendered into a 256-pixel quarter. Without the filter or a context the quarter stays
        // black.
        QImage quarter(256, 256, QImage::Format_RGBA8888_Premultiplied);
        quarter.fill(Qt::black);
        if (context && !streaks.isNull())
            context->render(streaks, quarter.bits(), quarter.bytesPerLine(), vorla::Rect(0, 0, 256, 256),
                            vorla::kCIFormatRGBA8, vorla::ColorSpace::genericRGB());
        QPainter p(&out);
        // The tile is drawn at 2.5% opacity over a transparent background, so it only faintly
        // textures the gradient.
        p.setOpacity(0.025);
        p.drawImage(QRectF(0, 0, 256, 256), quarter);
        // The four quarters are mirror images, so the 512-pixel tile's edges match its neighbours
        // when it repeats.
        p.drawImage(QRectF(256, 0, 256, 256), quarter.mirrored(true, false));
        p.drawImage(QRectF(0, 256, 256, 256), quarter.mirrored(false, true));
        p.drawImage(QRectF(256, 256, 256, 256), quarter.mirrored(true, true));
        return out;
    }();
    return tile;
}

void VOEditorView3::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setClipRegion(event->region());
    // A vertical gradient runs from 0.15 grey at the top to 0.1 grey at the bottom.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor::fromRgbF(0.15, 0.15, 0.15));
    gradient.setColorAt(1, QColor::fromRgbF(0.1, 0.1, 0.1));
    p.fillRect(rect(), gradient);
    // The tile's phase is the editor's top-left corner.
    p.setBrushOrigin(0, 0);
    // Only the dirty rectangle is filled, but the fixed brush origin lines up partial repaints
    // with the rest of the tiling.
    p.fillRect(event->rect(), QBrush(noiseTile()));
}
