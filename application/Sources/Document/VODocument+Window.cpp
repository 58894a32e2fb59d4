// The document's window: set-up, frames, the inspector slide and the generic progress HUD. Every
// member does nothing for a document without a window side.
#include "VODocument.h"

#include "VOApplicationServices.h"
#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOMatcher.h"

#include "platform/core/UndoManager.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
// Between the first images of an empty document and the window growing to its default frame.
constexpr int kDefaultFrameDelayMs = 1000;
} // namespace

// Returns without building anything for a headless document, for one whose window has already
// loaded, or when no window-side factory is installed. Otherwise the factory builds the window
// parts and hands them straight to windowControllerDidLoadNib.
void VODocument::makeWindowControllers() {
    if (m_headless || m_windowLoaded) return;
    const std::shared_ptr<VOWindowSideFactory> factory = VOWindowSideFactory::installed();
    if (!factory) return;
    windowControllerDidLoadNib(factory->makeWindow(this));
}

void VODocument::windowControllerDidLoadNib(const VOWindowParts& parts) {
    // The guards of makeWindowControllers are repeated here, and teardown is also refused, so the
    // window parts are taken at most once and never after prepareForDeallocation.
    if (m_headless || m_windowLoaded || m_tornDown) return;
    m_window = parts;
    m_windowLoaded = true;
    // The HUD starts with no cancel button and in indeterminate mode.
    // startGenericProgressWithTitle sets the cancel button again on each use.
    if (m_window.progressHUD) {
        m_window.progressHUD->setShowsCancelButton(false);
        m_window.progressHUD->setIndeterminate(true);
    }
    // The frame of the window before it has any images. didRemoveLastImage animates the window
    // back to it.
    if (VOWindowServices* window = mainWindow()) m_emptyWindowFrame = window->frame();
    // The editor's animation runs only while the document is empty.
    if (VOEditorServices* editor = previewEditor()) {
        if (hasImages())
            editor->stopAnimation();
        else
            editor->startAnimation();
    }
    if (hasImages()) updateThumbs();
    if (loadedFromFile()) {
        m_center.post(VODocumentDidLoad, this);
        if (VOWindowServices* window = mainWindow()) {
            // A document loaded from a file whose images are present or still loading gets the
            // default frame at once, with no animation, and the minimum size. An empty loaded
            // document keeps the frame it was built with.
            if (hasImages() || m_isLoadingDocumentImages) {
                window->setFrame(defaultWindowFrame(), false, {});
                window->setMinSize(minWindowSize());
            }
            window->setFullScreenPrimary(true);
        }
        // A zero delay presents the HUD after this set-up has finished. afterDelay drops the call
        // after teardown, and the loading flag is read again when the call fires, because loading
        // may have ended by then.
        afterDelay(0, [this] {
            if (m_isLoadingDocumentImages)
                startGenericProgressWithTitle(
                    VODocumentStrings::localized(QStringLiteral("progresstitle_load")));
        });
    }
    // In the commanded mode the window is centred, and this takes the place of the position given
    // by the default frame above.
    if (VOApplicationServices::sharedAppController()->commanded()) {
        if (VOWindowServices* window = mainWindow()) window->center();
    }
    // Compares the state with the last announced snapshot, so that only the properties this set-up
    // changed, such as inspectorVisible, emit their signals.
    announceChanges();
}

// Without a window this assumes a visible screen of 1440 by 900. The ratio is the reference
// image's width over its height, or 1.0 when the height is zero. With no reference image, no ratio
// is passed and VODefaultWindowFrame uses its own default.
vorla::Rect VODocument::defaultWindowFrame() const {
    const VOWindowServices* window = mainWindow();
    const vorla::Rect visible = window ? window->visibleScreenFrame() : vorla::Rect(0, 0, 1440, 900);
    const std::shared_ptr<VOImage> reference = m_matcher ? m_matcher->referenceImage() : nullptr;
    double ratio = 1.333;
    if (reference) {
        const vorla::Rect extent = reference->hiresExtent();
        ratio = extent.size.height == 0 ? 1.0 : extent.size.width / extent.size.height;
    }
    return VODefaultWindowFrame(visible, reference ? std::optional<double>(ratio) : std::nullopt,
                                VOApplicationServices::sharedAppController()->commanded(),
                                window ? window->cascadeOffset() : vorla::Point(0, 0));
}

vorla::Rect VODefaultWindowFrame(const vorla::Rect& visible, std::optional<double> aspectRatio,
                                 bool commanded, const vorla::Point& cascadeOffset) {
    // s is 90 percent of the shorter side of the screen. For 1440 by 900 this gives s = 810.
    const double s = 0.9 * std::min(visible.size.width, visible.size.height);
    const double r = aspectRatio.value_or(1.333);
    double width = 0, height = 0;
    // A landscape or unknown ratio fills the width with s. The height is the image height for the
    // width left after 300 and 128, plus a fixed 216. With s = 810 and r = 1.333, the height is
    // (810 − 428) / 1.333 + 216 ≈ 502.6.
    if (!aspectRatio || r > 1) {
        width = s;
        height = (s - 300 - 128) / r + 32 + 56 + 128;
    } else {
        // A portrait or square ratio (r ≤ 1) fills the height with s and derives the width the
        // other way round. With s = 810 and r = 0.75, the width is (810 − 216) × 0.75 + 428 =
        // 873.5.
        width = (s - 32 - 56 - 128) * r + 300 + 128;
        height = s;
    }
    const vorla::Size minimum = VODocument::minWindowSize();
    // Each scale-up keeps the proportions. The width is checked first, so the height step can push
    // the width back above the screen. The clamps below then cut it.
    if (width < minimum.width) {
        const double k = minimum.width / width;
        width *= k;
        height *= k;
    }
    if (height < minimum.height) {
        const double k = minimum.height / height;
        width *= k;
        height *= k;
    }
    // A screen smaller than the minimum keeps the window whole on it.
    width = std::min(width, visible.size.width);
    height = std::min(height, visible.size.height);
    double x = 0, y = 0;
    if (commanded) {
        // The window is centred across, and placed 0.66 of the free height above the visible
        // origin.
        x = visible.origin.x + 0.5 * (visible.size.width - width);
        y = visible.origin.y + 0.66 * (visible.size.height - height);
    } else {
        // The free room on each axis; an offset beyond it starts again from the edge.
        const auto wrapped = [](double offset, double room) {
            // Less than one point of room, or a negative offset, puts the window at the edge.
            // Otherwise the offset wraps modulo floor(room) + 1. With room 400.5 and offset 450,
            // the result is 450 mod 401 = 49.
            if (room < 1 || offset < 0) return 0.0;
            return std::fmod(offset, std::floor(room) + 1);
        };
        x = visible.origin.x + wrapped(cascadeOffset.x, visible.size.width - width);
        // Counted from the far edge, origin.y plus the visible height. A larger cascade offset
        // therefore moves the window towards origin.y.
        y = visible.origin.y + visible.size.height - height -
            wrapped(cascadeOffset.y, visible.size.height - height);
    }
    return vorla::Rect(x, y, width, height);
}

// The frame change is animated. Its completion may run after the document has closed, so it goes
// through a QPointer and checks for teardown. Then it sets the minimum size, fits the zoom, shows
// the picture, and shows the inspector if it is hidden.
void VODocument::setDefaultFrame(const void*) {
    VOWindowServices* window = mainWindow();
    if (!window || m_tornDown) return;
    QPointer<VODocument> self(this);
    window->setFrame(defaultWindowFrame(), true, [self] {
        if (!self || self->m_tornDown) return;
        if (VOWindowServices* w = self->mainWindow()) w->setMinSize(minWindowSize());
        if (VOEditorServices* editor = self->previewEditor()) editor->zoomToFit();
        if (VOImageViewServices* view = self->imageView())
            view->setDisplayMode(VOImageViewServices::DisplayPicture);
        // showInspector only toggles, so the visibility check keeps this from hiding an inspector
        // that is already shown.
        if (!self->isInspectorVisible()) self->showInspector();
    });
}

void VODocument::scheduleDefaultFrame() {
    if (!mainWindow()) return;
    // Nothing when the images were removed meanwhile: the empty window keeps its frame.
    afterDelay(kDefaultFrameDelayMs, [this] {
        if (hasImages()) setDefaultFrame();
    });
}

// Called by matcherImagesDidChange when the count drops to zero. The image editing mode is set
// before the inspector hides. The window animates back to the empty frame recorded at load, and
// the undo history is emptied.
void VODocument::didRemoveLastImage() {
    if (isInspectorVisible()) {
        setEditingMode(VOEditingModeImage);
        toggleInspector();
    }
    if (VOWindowServices* window = mainWindow()) window->setFrame(m_emptyWindowFrame, true, {});
    if (vorla::UndoManager* undo = undoManager()) undo->removeAllActions();
}

// prepareForDeallocation returns at once on a second call, so the destructor's own call after this
// one does nothing.
void VODocument::windowWillClose() {
    if (VOWindowServices* window = mainWindow()) window->orderOut();
    prepareForDeallocation();
}

// Outside the commanded mode the base class decides. In the commanded mode a three-button sheet is
// shown and the completion is always answered false at once. This also holds when there are no
// alerts or after teardown, in which case no sheet appears.
void VODocument::canClose(std::function<void(bool shouldClose)> completion) {
    if (!VOApplicationServices::sharedAppController()->commanded()) {
        vorla::Document::canClose(std::move(completion));
        return;
    }
    if (VOAlertServices* sheet = alerts(); sheet && !m_tornDown) {
        VOAlert alert;
        alert.messageText = VODocumentStrings::localized(QStringLiteral("alert_pluginexit_msg"));
        alert.buttons = {VODocumentStrings::localized(QStringLiteral("Save")),
                         VODocumentStrings::localized(QStringLiteral("Don't Save")),
                         VODocumentStrings::localized(QStringLiteral("Cancel"))};
        const QPointer<VODocument> self(this);
        sheet->showAlert(alert, [self](int button) {
            if (self && !self->m_tornDown) self->pluginExitSheetDidEnd(button);
        });
    }
    // The document stays open: the sheet's answer decides later.
    if (completion) completion(false);
}

// Button 0 is Save and button 1 is Don't Save. Any other answer, such as Cancel, leaves the
// document open and does nothing.
void VODocument::pluginExitSheetDidEnd(int button) {
    if (button == 0) {
        // Renders into the host's file, which then ends the program; nothing once the window has gone.
        afterDelay(0, [this] { exportToHostApplication(nullptr); });
    } else if (button == 1) {
        if (VOWindowServices* window = mainWindow()) window->orderOut();
        requestTermination(0);
    }
}

vorla::Size VODocument::windowWillResize(const vorla::Size& proposed) const {
    const VOWindowServices* window = mainWindow();
    // An empty window keeps its size: every proposed size is answered with the current frame size.
    // Resizing is free once there are images, or when there is no window.
    if (hasImages() || !window) return proposed;
    return window->frame().size;
}

// ---- Inspector -----------------------------------------------------------------------------------

bool VODocument::isInspectorVisible() const {
    const VOWindowServices* window = mainWindow();
    return window && window->isInspectorVisible();
}

void VODocument::setInspectorVisible(bool visible) {
    // Always uses the animated slide. Does nothing when the inspector is already in the requested
    // state.
    if (visible != isInspectorVisible()) toggleInspectorAnimated();
}

void VODocument::slideInspector(VOInspectorSlide slide) {
    VOWindowServices* window = mainWindow();
    if (!window) return;
    // Hiding is always immediate, whatever slide is asked for. The EV calculator is hidden first,
    // and the editor loses its right-edge shadow.
    if (window->isInspectorVisible()) {
        if (m_inspector) m_inspector->hideEVCalculatorNow();
        window->toggleInspector(VOInspectorSlide::Immediate, {});
        if (VOEditorServices* editor = previewEditor()) editor->setShadowedViewRight(false);
    } else {
        // The navigator stays hidden while the inspector slides in, and comes back when the
        // slide has ended; the editor's right edge gets its shadow beside the inspector at once.
        if (VOEditorServices* editor = previewEditor()) editor->setNavViewForceHide(true);
        QPointer<VODocument> self(this);
        window->toggleInspector(slide, [self] {
            if (!self) return;
            if (VOEditorServices* editor = self->previewEditor()) editor->setNavViewForceHide(false);
        });
        if (VOEditorServices* editor = previewEditor()) editor->setShadowedViewRight(true);
    }
    // inspectorVisible is part of the snapshot, so this emits inspectorVisibleChanged when the
    // toggle has taken effect.
    announceChanges();
}

void VODocument::toggleInspector(const void*) {
    slideInspector(VOInspectorSlide::Immediate);
}

void VODocument::toggleInspectorAnimated(const void*) {
    slideInspector(VOInspectorSlide::Animated);
}

void VODocument::showInspector(const void* sender) {
    // Toggles without checking, so on a visible inspector it hides it. setDefaultFrame checks
    // visibility before calling it.
    toggleInspector(sender);
}

// ---- Generic progress ------------------------------------------------------------------------------

void VODocument::startGenericProgressWithTitle(const QString& title) {
    startGenericProgressWithTitle(title, false, {});
}

void VODocument::startGenericProgressWithTitle(const QString& title, bool cancellable,
                                               std::function<void()> cancellationHandler) {
    // The handler is kept on the document, and a copy goes to the HUD. A call without a handler
    // replaces the previous one with an empty function.
    m_progressCancellationHandler = std::move(cancellationHandler);
    if (VOProgressHUDServices* hud = progressHUDController()) {
        hud->setTitle(title);
        hud->setShowsCancelButton(cancellable);
        hud->setCancellationHandler(m_progressCancellationHandler);
    }
    // The processing flag is set before the HUD is presented. A HUD that is already visible is
    // only retitled and has its cancel button updated, so nested starts do not present it again.
    setProcessing(true);
    if (VOProgressHUDServices* hud = progressHUDController())
        if (!hud->isVisible()) hud->presentAnimated();
}

void VODocument::stopGenericProgress(const void*) {
    // Clears the processing flag even when there is no HUD. The HUD is dismissed only if it is
    // visible.
    setProcessing(false);
    if (VOProgressHUDServices* hud = progressHUDController())
        if (hud->isVisible()) hud->dismissAnimated();
}

void VODocument::setProcessing(bool processing) {
    // Emits processingChanged only on a real change.
    if (processing == m_processing) return;
    m_processing = processing;
    emit processingChanged();
}
