// The document's object graph, teardown, coalesced undo, change count, render sizes and the
// observation of its own model.
#include "VODocument.h"

#include "VOApplicationServices.h"
#include "VODefaultsKeys.h"
#include "VOPanelServices.h"
#include "VOAlertServices.h"
#include "VODocumentBase.h"
#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOImageProxy.h"
#include "VOMatcher.h"
#include "VONotifications.h"
#include "VORenderer.h"
#include "VOSmartPoint.h"

#include "JXDebug.h"
#include "NSOpenGLPixelFormat+JXBaseAdditions.h"
#include "platform/core/Clock.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/UndoManager.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/UserDefaultsController.h"

#include "platform/image/CIContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {
// Undo recordings go through the private centre under this prefix, an underscore and the
// operation's name. processUndoRegistration picks out only the names with this prefix.
const QString kUndoRecordingPrefix = QStringLiteral("undoRecording");
// The userInfo key that carries the UndoBlock in a recording's notification.
const QString kUndoBlockKey = QStringLiteral("block");
// Image-loading operations that run at once.
constexpr int kImageLoadingConcurrency = 4;
} // namespace

// A document made this way is never headless.
VODocument::VODocument(QObject* parent) : VODocument(false, parent) {}

VODocument::VODocument(bool headless, QObject* parent) : vorla::Document(parent), m_headless(headless) {
    initialise();
}

void VODocument::initialise() {
    // A headless document gets no factory. It then has no inspector, alignment HUD, export
    // settings, alerts or panels, and every member that needs them returns early.
    const std::shared_ptr<VOWindowSideFactory> factory =
        m_headless ? nullptr : VOWindowSideFactory::installed();

    // The preset stack.
    m_documentBase = std::make_unique<VODocumentBase>();
    m_documentBase->setDocument(this);

    // The image-loading queue.
    m_imageLoadingQueue =
        std::make_unique<vorla::OperationQueue>(QStringLiteral("Vorla Image Loading Queue"));
    m_imageLoadingQueue->setMaxConcurrentOperationCount(kImageLoadingConcurrency);

    // The private centre's queue (the centre is a member).
    m_queue = std::make_unique<vorla::NotificationQueue>(m_center);

    // The inspector is built between the matcher's creation and the matcher's setDocument call.
    // The renderer then receives this same matcher.
    m_matcher = std::make_shared<VOMatcher>();
    if (factory) {
        m_inspector = factory->makeInspector(this);
        if (m_inspector) m_inspector->setDocument(this);
    }
    m_matcher->setDocument(this);

    m_renderer = std::make_shared<VORenderer>();
    m_renderer->setDocument(this);
    m_renderer->setMatcher(m_matcher);

    if (factory) {
        m_matchHUD = factory->makeAlignmentHUD(this);
        if (m_matchHUD) m_matchHUD->setDocumentAbs(this);
        m_exportSettings = factory->makeExportSettings(this);
        if (m_exportSettings) {
            m_exportSettings->setShouldCloseDocument(false);
            m_exportSettings->setDocument(this);
        }
        m_alerts = factory->alertsForDocument(this);
        m_panels = factory->panelsForDocument(this);
    }
    // A save the user asked for that fails is told, not only logged: the work is not on disk.
    connect(this, &vorla::Document::saveFailed, this, [this](SaveOperation operation, const QString& message) {
        // Only Save and SaveAs raise an alert here. Failures of other save operations get none
        // from this handler.
        if (operation == SaveOperation::Save || operation == SaveOperation::SaveAs)
            alertFileFailure(QStringLiteral("document_save_failed_msg"), message);
    });
    // A document saved under a new name: its folder is where the document panels start next. A
    // save that failed leaves the folder remembered before.
    connect(this, &vorla::Document::saved, this, [](SaveOperation operation, const QUrl& url) {
        // Only a SaveAs to a local file updates the remembered folder. A plain Save leaves it
        // unchanged.
        if (operation == SaveOperation::SaveAs && url.isLocalFile())
            vorla::UserDefaults::standard().setObject(QFileInfo(url.toLocalFile()).absolutePath(),
                                                      VODefaultsKeys::LastDocumentFolder);
    });
    // So is a "Don't Save" that could not put the saved version back: the document stays open.
    connect(this, &vorla::Document::discardingChangesFailed, this, [this](const QString& message) {
        alertFileFailure(QStringLiteral("document_revert_failed_msg"), message);
    });

    // The accelerated pixel format and the parent context, kept for the document's lifetime.
    m_hwPixelFormat = jx_acceleratedPixelFormat();
    m_hwParentContext = vorla::CIContext::context();
    JXLogVerbose("Hardware Context {}", static_cast<const void*>(m_hwParentContext.get()));

    // Self-observation: the matcher's images, points and selected point, the renderer's output type
    // (the displayed view's name is followed by announceChanges()).
    connectMatcher();
    connectRenderer();

    // The private centre: exposure changes, and every notification for the undo recordings.
    m_observers.push_back(
        m_center.addObserver(VOImageExposureDidChange, nullptr,
                             [this](const vorla::Notification& n) { imageExposureDidChange(n); }));
    m_observers.push_back(
        m_center.addObserver(VOImageInputFilterDidChange, nullptr, [this](const vorla::Notification& n) {
            // Only the proxies whose image is the notification's object are refreshed.
            for (VOImageProxy* proxy : m_proxies)
                if (proxy->image().get() == n.object) proxy->refresh();
        }));
    // An empty name observes every notification posted on the private centre.
    // processUndoRegistration ignores those without the recording prefix.
    m_observers.push_back(m_center.addObserver(
        QString(), nullptr, [this](const vorla::Notification& n) { processUndoRegistration(n); }));

    // The user setting read through the shared defaults controller.
    if (vorla::isMainThread())
        connect(&vorla::UserDefaultsController::shared(), &vorla::UserDefaultsController::valueChanged, this,
                [this](const QString& key) {
                    if (key == VODefaultsKeys::UsesInteractiveAlignment) announceChanges();
                });

    // The first snapshot is the baseline. announceChanges does nothing before it exists, so the
    // calls made during initialise emit no signals.
    m_announced = std::make_unique<Snapshot>(snapshot());
}

VODocument::~VODocument() {
    JXLogVerbose("VODocument dealloc");
    // Tears down first, which does nothing if windowWillClose already ran it. Observers and
    // connections are removed before the objects they lead to are released, so no callback reaches
    // a half-destroyed document.
    prepareForDeallocation();
    for (vorla::ObserverToken token : m_observers)
        m_center.removeObserver(token);
    m_observers.clear();
    for (const auto& c : m_matcherConnections)
        disconnect(c);
    for (const auto& c : m_rendererConnections)
        disconnect(c);
    if (m_inspector) m_inspector->setDocument(nullptr);
    m_inspector.reset();
    m_matchHUD.reset();
    m_exportSettings.reset();
    // Loading operations still queued are cancelled; running ones finish before the queue goes.
    m_imageLoadingQueue.reset();
    m_queue.reset();
    // The matcher and renderer are shared pointers that others may still hold, so their link back
    // to this document is cleared before the document releases its own references.
    if (m_matcher) m_matcher->setDocument(nullptr);
    if (m_renderer) m_renderer->setDocument(nullptr);
    m_renderer.reset();
    m_matcher.reset();
    m_hwParentContext.reset();
    m_hwPixelFormat.reset();
    if (m_documentBase) m_documentBase->setDocument(nullptr);
    m_documentBase.reset();
}

// ---- Teardown --------------------------------------------------------------------------------

void VODocument::prepareForDeallocation() {
    // Runs once. afterDelay, undo registration, the sheet callbacks and setDefaultFrame all check
    // m_tornDown afterwards.
    if (m_tornDown) return;
    m_tornDown = true;

    // Scheduled work and queued undo recordings never run now.
    for (const auto& call : m_scheduled)
        if (call) call->cancel();
    m_scheduled.clear();
    // The old queue is destroyed along with anything still waiting to post when idle. Its
    // replacement is bound to the same centre.
    m_queue = std::make_unique<vorla::NotificationQueue>(m_center);

    // 1. The progress HUD.
    if (m_window.progressHUD && m_window.progressHUD->isVisible()) m_window.progressHUD->dismissAnimated();
    m_window.progressHUD.reset();
    // 2. The undo history.
    if (vorla::UndoManager* undo = vorla::Document::undoManager()) undo->removeAllActions();
    // 3. The images, then the renderer (its threads stop).
    if (m_matcher)
        for (const auto& image : m_matcher->images())
            if (image) image->prepareForDeallocation();
    if (m_renderer) m_renderer->prepareForDeallocation();
    // 4. The editor view.
    if (VOEditorServices* editor = m_window.editor.get()) {
        editor->setHidden(true);
        editor->stopAnimation();
        editor->terminateOpenGL();
        editor->detachDocument();
    }
    // 5. The alignment HUD.
    if (m_matchHUD) {
        m_matchHUD->unprepareMatchingView();
        m_matchHUD->setDocumentAbs(nullptr);
        m_matchHUD->close();
    }
    // 6. The inspector and the export settings.
    if (m_inspector) m_inspector->setDocument(nullptr);
    if (m_exportSettings) m_exportSettings->setDocument(nullptr);
}

void VODocument::afterDelay(int milliseconds, std::function<void()> f) {
    // Scheduling does nothing after teardown. The callback holds a QPointer and checks for
    // teardown again, so f does not run on a destroyed or torn-down document. Pending calls are
    // kept so that prepareForDeallocation can cancel them.
    if (m_tornDown) return;
    QPointer<VODocument> self(this);
    auto call = vorla::Clock::current().callAfter(std::chrono::milliseconds(milliseconds), this,
                                                  [self, f = std::move(f)] {
                                                      if (self && !self->m_tornDown) f();
                                                  });
    // Forget the calls that have run, so the list stays short.
    std::erase_if(m_scheduled, [](const auto& c) { return !c || !c->isPending(); });
    m_scheduled.push_back(std::move(call));
}

// ---- Undo and change count ---------------------------------------------------------------------

vorla::UndoManager* VODocument::undoManager() {
    // A headless document has no undo manager, so registration, endContinuousEdit and
    // processUndoRegistration all do nothing for it.
    return m_headless ? nullptr : vorla::Document::undoManager();
}

void VODocument::registerCoalescedUndoOperation(vorla::UndoBlock operation, const QString& name,
                                                const void* sender) {
    vorla::UndoManager* undo = undoManager();
    if (!operation || !undo || m_tornDown) return;
    // A change made while registration is off (the work of an import) is no step, later either.
    if (!undo->isUndoRegistrationEnabled()) return;
    // During an undo or redo, the operation runs at once, so what it registers belongs to the undo
    // or redo in progress rather than waiting for idle.
    if (undo->isUndoing() || undo->isRedoing()) {
        operation(*undo);
        return;
    }
    if (m_continuousEditLevel > 0) {
        // Inside a continuous edit, one recording is held for each name and sender pair, and the
        // first one wins. A slider dragged through ten changes under the same name and sender
        // keeps only its first block.
        const bool held = std::any_of(m_heldUndoRecordings.begin(), m_heldUndoRecordings.end(),
                                      [&](const HeldUndoRecording& r) { return r.name == name && r.sender == sender; });
        if (!held) m_heldUndoRecordings.push_back({name, sender, std::move(operation)});
        return;
    }
    vorla::Notification notification{QStringLiteral("%1_%2").arg(kUndoRecordingPrefix, name),
                                     sender,
                                     {{kUndoBlockKey, QVariant::fromValue(operation)}}};
    // Coalesced by name and sender: the first recording of a burst is the one posted, and it
    // restores the value from before the burst.
    m_queue->enqueueNotification(
        notification, vorla::NotificationQueue::PostingStyle::WhenIdle,
        vorla::NotificationQueue::Coalescing(vorla::NotificationQueue::CoalescingOnName |
                                             vorla::NotificationQueue::CoalescingOnSender));
}

void VODocument::beginContinuousEdit() {
    ++m_continuousEditLevel;
}

void VODocument::endContinuousEdit() {
    // Levels nest: two begin calls need two end calls. An end call at level zero is ignored. Only
    // the outermost end replays the held recordings.
    if (m_continuousEditLevel == 0 || --m_continuousEditLevel > 0) return;
    // The held list is emptied even when there is no undo manager or the document has been torn
    // down, so blocks never carry over into the next edit.
    std::vector<HeldUndoRecording> held = std::move(m_heldUndoRecordings);
    m_heldUndoRecordings.clear();
    vorla::UndoManager* undo = undoManager();
    if (held.empty() || !undo || m_tornDown) return;
    // All held blocks run in a single undo group, in the order they were first registered, so one
    // Undo reverses the whole edit.
    undo->beginUndoGrouping();
    for (const HeldUndoRecording& recording : held)
        recording.operation(*undo);
    undo->endUndoGrouping();
}

void VODocument::processUndoRegistration(const vorla::Notification& notification) {
    // Runs for every notification on the centre. Only prefixed names whose userInfo converts to an
    // UndoBlock are applied, and they are applied when the queue posts at idle time.
    if (!notification.name.startsWith(kUndoRecordingPrefix)) return;
    const QVariant value = notification.userInfo.value(kUndoBlockKey);
    if (!value.canConvert<vorla::UndoBlock>()) return;
    const vorla::UndoBlock block = value.value<vorla::UndoBlock>();
    vorla::UndoManager* undo = undoManager();
    if (block && undo && !m_tornDown) block(*undo);
}

void VODocument::markAsChanged() {
    updateChangeCount(ChangeKind::Done);
}

void VODocument::updateChangeCount(ChangeKind change) {
    // In the commanded mode the change count is never updated.
    if (VOApplicationServices::sharedAppController()->commanded()) return;
    if (change == ChangeKind::Cleared) {
        m_holdsUnsavedPhotographs = false;
    } else if (m_holdsUnsavedPhotographs && changeCount() + (change == ChangeKind::Undone ? -1 : 1) == 0) {
        // Photographs added since the last save are no undo step: no Undo, nor a change that
        // makes up for a step undone before them, takes the document back to what was saved. A
        // change that would bring the count to zero (unedited) moves it away from zero instead.
        change = change == ChangeKind::Undone ? ChangeKind::Redone : ChangeKind::Undone;
    }
    vorla::Document::updateChangeCount(change);
}

bool VODocument::autosavesInPlace() const {
    // Autosaving in place is switched off exactly in the commanded mode.
    return !VOApplicationServices::sharedAppController()->commanded();
}

void VODocument::didChange() {
    setPreviewNeedsDisplay();
    m_center.post(VODisplayedImageDidChange, this);
}

// ---- Object graph accessors --------------------------------------------------------------------

void VODocument::setMatcher(std::shared_ptr<VOMatcher> matcher) {
    // The swap and reconnection happen under m_lock. The signals, proxy rebuild and announcement
    // follow after the lock is released. Dropping the old connections stops the previous matcher's
    // signals from reaching this document.
    if (matcher == m_matcher) return;
    {
        std::lock_guard lock(m_lock);
        for (const auto& c : m_matcherConnections)
            disconnect(c);
        m_matcherConnections.clear();
        m_matcher = std::move(matcher);
        if (m_matcher) m_matcher->setDocument(this);
        connectMatcher();
    }
    emit matcherChanged();
    rebuildImageProxies();
    announceChanges();
}

void VODocument::setRenderer(std::shared_ptr<VORenderer> renderer) {
    if (renderer == m_renderer) return;
    {
        std::lock_guard lock(m_lock);
        for (const auto& c : m_rendererConnections)
            disconnect(c);
        m_rendererConnections.clear();
        m_renderer = std::move(renderer);
        if (m_renderer) m_renderer->setDocument(this);
        connectRenderer();
    }
    emit rendererChanged();
}

void VODocument::connectMatcher() {
    if (!m_matcher) return;
    VOMatcher* matcher = m_matcher.get();
    // Connections are appended, never replaced. Every caller first clears the list, as setMatcher
    // does, or starts with an empty one, so signals are never connected twice.
    m_matcherConnections.push_back(
        connect(matcher, &VOMatcher::imagesChanged, this, [this] { matcherImagesDidChange(); }));
    // The rows that show an image's letter follow it when the bracket is named anew.
    m_matcherConnections.push_back(connect(matcher, &VOMatcher::imageNamesChanged, this, [this] {
        for (VOImageProxy* proxy : m_proxies)
            proxy->refresh();
    }));
    m_matcherConnections.push_back(
        connect(matcher, &VOMatcher::referencePointsChanged, this, [this] { showOrHideMatchingPanel(); }));
    m_matcherConnections.push_back(connect(matcher, &VOMatcher::selectedPointIndexesChanged, this, [this] {
        if (m_matchHUD) m_matchHUD->selectedPointDidChange();
    }));
}

void VODocument::connectRenderer() {
    if (!m_renderer) return;
    // Like connectMatcher, this appends to a list that the caller must have cleared.
    m_rendererConnections.push_back(connect(m_renderer.get(), &VORenderer::outputTypeChanged, this,
                                            [this] {
                                                JXLogVerbose("Renderer's output type changed");
                                                updateImageSavePanel();
                                            }));
    followRendererBase();
}

void VODocument::matcherImagesDidChange() {
    JXLogVerbose("changing displayed view because of image change");
    const qint64 count = m_matcher ? m_matcher->imageCount() : 0;
    // The displayed view follows the image count, and the full-screen role is given only to a
    // non-empty window. The proxies are rebuilt before the thumbnails. Any change to the images
    // resets the selection to the first image.
    setDisplayedView(count);
    if (VOWindowServices* window = mainWindow()) window->setFullScreenPrimary(count > 0);
    if (count == 0) didRemoveLastImage();
    if (m_matchHUD) m_matchHUD->prepareMatchingView();
    rebuildImageProxies();
    updateThumbs();
    if (count > 0) setSelectedImageIndexes({0});
    announceChanges();
}

void VODocument::rebuildImageProxies() {
    // previous keeps the old list so it can be compared at the end. Each old proxy can be matched
    // to one image at most, because it is erased once reused.
    const std::vector<VOImageProxy*> previous = m_proxies;
    std::vector<VOImageProxy*> old = std::move(m_proxies);
    m_proxies.clear();
    if (m_matcher) {
        for (const auto& image : m_matcher->images()) {
            // Keep the proxy of an image that stays, so observers of its values stay attached.
            auto it =
                std::find_if(old.begin(), old.end(), [&](VOImageProxy* p) { return p->image() == image; });
            if (it != old.end()) {
                m_proxies.push_back(*it);
                old.erase(it);
                m_proxies.back()->refresh();
            } else {
                m_proxies.push_back(new VOImageProxy(image, this));
            }
        }
    }
    // Proxies of removed images are deleted later by the event loop rather than at once.
    for (VOImageProxy* proxy : old)
        proxy->deleteLater();
    // Compares pointer lists, so a reorder of the same proxies also emits imageProxiesChanged.
    if (previous != m_proxies) emit imageProxiesChanged();
}

void VODocument::imageExposureDidChange(const vorla::Notification& notification) {
    // Exposure changes reach the matcher, force a new merged image in the renderer, and refresh
    // every proxy, not only the one for the changed image.
    if (m_matcher) m_matcher->exposuresChanged();
    if (m_renderer) m_renderer->setMergedImageNeedsUpdate(true);
    for (VOImageProxy* proxy : m_proxies)
        proxy->refresh();
}

bool VODocument::hasImages() const {
    return m_matcher && m_matcher->hasImages();
}

bool VODocument::hasMultipleImages() const {
    return m_matcher && m_matcher->imageCount() >= 2;
}

vorla::Size VODocument::hiresRenderSize() const {
    return vo_hiresRenderSizeOfMatcher(m_matcher.get());
}

vorla::Size VODocument::loresRenderSize() const {
    return vo_loresRenderSizeOfMatcher(m_matcher.get());
}

bool VODocument::usesInteractiveAlignment() const {
    // The shared defaults controller belongs to the main thread; elsewhere (a headless document on
    // a worker) the defaults answer the same.
    if (vorla::isMainThread())
        return vorla::UserDefaultsController::shared()
            .value(VODefaultsKeys::UsesInteractiveAlignment)
            .toBool();
    return vorla::UserDefaults::standard().boolForKey(VODefaultsKeys::UsesInteractiveAlignment);
}

void VODocument::setExportService(VOExportService service) {
    if (service == m_exportService) return;
    // Both derived flags are read before the change, so their signals fire only when the new
    // service actually changes them.
    const bool web = exportsToWeb(), choose = exportUserCanChooseFormat();
    m_exportService = service;
    emit exportServiceChanged();
    if (web != exportsToWeb()) emit exportsToWebChanged();
    if (choose != exportUserCanChooseFormat()) emit exportUserCanChooseFormatChanged();
}

void VODocument::changeValid(qint64 imageIndex, int state) {
    if (m_matcher) {
        // Only state 1 marks the image as included; any other state excludes it. Without a
        // selected point nothing is changed, but the renderer output is still marked for update.
        if (const std::shared_ptr<VOSmartPoint> point = m_matcher->selectedPoint())
            point->setStack(qint32(imageIndex), state == 1);
    }
    JXLogVerbose("changeValid, {}", imageIndex);
    if (m_renderer) m_renderer->setOutputNeedsUpdate(true);
}

void VODocument::setIsImporting(bool importing) {
    if (importing == m_isImporting) return;
    m_isImporting = importing;
    emit isImportingChanged();
}

void VODocument::setShouldCancelImageImport(bool cancel) {
    // The exchange is atomic, and the signal fires only when the stored value actually changes.
    if (m_shouldCancelImageImport.exchange(cancel) != cancel) emit shouldCancelImageImportChanged();
}

// ---- Derived keys ------------------------------------------------------------------------------

VODocument::Snapshot VODocument::snapshot() const {
    Snapshot s;
    s.displayedView = displayedView();
    s.displayedViewNames = displayedViewNames();
    s.displayedViewName = displayedViewName();
    s.selectedImageLabel = selectedImageLabel();
    s.selectedImage = selectedImage().get();
    s.selectedImageProxy = selectedImageProxy();
    // Reported as zero while there are no images.
    s.hiresRenderSize = hasImages() ? hiresRenderSizeValue() : QSizeF(0, 0);
    s.hasImages = hasImages();
    s.hasMultipleImages = hasMultipleImages();
    s.usesInteractiveAlignment = usesInteractiveAlignment();
    s.inspectorVisible = isInspectorVisible();
    return s;
}

void VODocument::announceChanges() {
    // Each property's signal fires only when its value differs from the last announcement. A new
    // displayed-view name also refreshes the thumbnails, and a change in hasImages emits
    // canRenderChanged as well.
    if (!m_announced) return;
    const Snapshot now = snapshot();
    const Snapshot before = *m_announced;
    *m_announced = now;
    if (now.displayedView != before.displayedView) emit displayedViewChanged();
    if (now.displayedViewNames != before.displayedViewNames) emit displayedViewNamesChanged();
    if (now.displayedViewName != before.displayedViewName) {
        emit displayedViewNameChanged();
        updateThumbs();
    }
    if (now.selectedImage != before.selectedImage) emit selectedImageChanged();
    if (now.selectedImageLabel != before.selectedImageLabel) emit selectedImageLabelChanged();
    if (now.selectedImageProxy != before.selectedImageProxy) emit selectedImageProxyChanged();
    if (now.hiresRenderSize != before.hiresRenderSize) emit hiresRenderSizeChanged();
    if (now.hasImages != before.hasImages) {
        emit hasImagesChanged();
        emit canRenderChanged();
    }
    if (now.hasMultipleImages != before.hasMultipleImages) emit hasMultipleImagesChanged();
    if (now.usesInteractiveAlignment != before.usesInteractiveAlignment)
        emit usesInteractiveAlignmentChanged();
    if (now.inspectorVisible != before.inspectorVisible) emit inspectorVisibleChanged();
}

QList<qint64> VODocument::selectedImageIndexList() const {
    const std::set<qint64> indexes = selectedImageIndexes();
    // The set yields the indexes in ascending order without repeats. Duplicates given to the
    // setter collapse into one.
    return QList<qint64>(indexes.begin(), indexes.end());
}

void VODocument::setSelectedImageIndexList(const QList<qint64>& indexes) {
    setSelectedImageIndexes(std::set<qint64>(indexes.begin(), indexes.end()));
}

QVariant VODocument::selectedImageValue() const {
    const std::shared_ptr<VOImage> image = selectedImage();
    return image ? QVariant::fromValue(image) : QVariant();
}

QList<QObject*> VODocument::imageProxyObjects() const {
    return QList<QObject*>(m_proxies.begin(), m_proxies.end());
}

VOImageProxy* VODocument::selectedImageProxy() const {
    const std::shared_ptr<VOImage> image = selectedImage();
    // Null when nothing is selected, or when no proxy has been built yet for the selected image.
    if (!image) return nullptr;
    for (VOImageProxy* proxy : m_proxies)
        if (proxy->image() == image) return proxy;
    return nullptr;
}

QObject* VODocument::selectedImageProxyObject() const {
    return selectedImageProxy();
}
QObject* VODocument::matcherObject() const {
    return m_matcher.get();
}
QObject* VODocument::rendererObject() const {
    return m_renderer.get();
}
QObject* VODocument::documentBaseObject() const {
    return m_documentBase.get();
}

QSizeF VODocument::hiresRenderSizeValue() const {
    const vorla::Size size = hiresRenderSize();
    return QSizeF(size.width, size.height);
}

void VODocument::revertDocumentToSaved(const void*) {
    const QPointer<VODocument> self(this);
    const auto revert = [self] {
        // The QPointer check stops a revert for a document destroyed or torn down while the
        // question was open. A failed revert is reported through an alert.
        if (!self || self->m_tornDown) return;
        QString error;
        if (!self->revertToSaved(&error))
            self->alertFileFailure(QStringLiteral("document_revert_failed_msg"), error);
    };
    // Without alerts, for example when headless, the document reverts at once and no question is
    // asked.
    if (!m_alerts) return revert();
    VOAlert question;
    question.style = VOAlert::Warning;
    question.messageText = VODocumentStrings::localized(QStringLiteral("revert_question_msg")).arg(displayName());
    question.informativeText = VODocumentStrings::localized(QStringLiteral("revert_question_info"));
    question.buttons = {VODocumentStrings::localized(QStringLiteral("revert_button")),
                        VODocumentStrings::localized(QStringLiteral("Cancel"))};
    m_alerts->showAlert(question, [revert](int button) {
        // Button 0 is the revert button. Cancel does nothing.
        if (button == 0) revert();
    });
}

void VODocument::runDocumentSavePanel(std::function<void(const QString& path)> completion) {
    if (!m_panels) {
        // Without panels, the completion is called at once with an empty path.
        if (completion) completion(QString());
        return;
    }
    VOSavePanelRequest request;
    request.allowedExtensions = {packageExtension()};
    request.fileName = displayName();
    request.folderKey = VODefaultsKeys::LastDocumentFolder;
    m_panels->runSavePanel(request, std::move(completion));
}

void VODocument::alertFileFailure(const QString& key, const QString& message) {
    // The failure is always logged. The alert appears only when there are alerts, and its callback
    // ignores the button.
    JXLogError("{}: {}", displayName(), message);
    if (!m_alerts) return;
    VOAlert alert;
    alert.style = VOAlert::Critical;
    alert.messageText = VODocumentStrings::localized(key);
    alert.informativeText = message;
    m_alerts->showAlert(alert, [](int) {});
}
