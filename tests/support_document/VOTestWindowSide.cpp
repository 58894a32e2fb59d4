/*
 * Each fake stores the state it is given in public fields, appends the call to its own log and
 * also records it in the event log shared by the whole window side under its part name.
 * VOTestWindowSide makes the fakes per document, keeps them in partsFor entries, and hands out one
 * alerts and one panels object for all documents. Completions run synchronously unless the window
 * holds animations.
 */
#include "VOTestWindowSide.h"

void VOTestImageView::setDisplayMode(int newMode) {
    mode = newMode;
    const QString call = QStringLiteral("setDisplayMode:%1").arg(newMode);
    // The same text goes to both logs, the shared one prefixed "imageView.".
    log.append(call);
    m_events->record(QStringLiteral("imageView"), call);
}

void VOTestImageView::setTemporaryImage(std::shared_ptr<VOImage> image) {
    temporaryImage = std::move(image);
    const QString call =
        temporaryImage ? QStringLiteral("setTemporaryImage") : QStringLiteral("setTemporaryImage:nil");
    log.append(call);
    m_events->record(QStringLiteral("imageView"), call);
}

void VOTestThumbnailStrip::setThumbnails(const QList<QImage>& stamps) {
    // thumbnailCount keeps only the latest size; setThumbnailsCount counts every call.
    thumbnailCount = int(stamps.size());
    ++setThumbnailsCount;
    const QString call = QStringLiteral("setThumbnails:%1").arg(stamps.size());
    log.append(call);
    m_events->record(QStringLiteral("thumbs"), call);
}

void VOTestThumbnailStrip::setSelectedThumb(qint64 index) {
    selectedThumb = index;
    const QString call = QStringLiteral("setSelectedThumb:%1").arg(index);
    log.append(call);
    m_events->record(QStringLiteral("thumbs"), call);
}

void VOTestThumbnailStrip::setSelectedThumbVisible(bool visible) {
    selectedThumbVisible = visible;
    const QString call = visible ? QStringLiteral("setSelectedThumbVisible:YES")
                                 : QStringLiteral("setSelectedThumbVisible:NO");
    log.append(call);
    m_events->record(QStringLiteral("thumbs"), call);
}

void VOTestAlignmentHUD::record(const QString& call) {
    log.append(call);
    m_events->record(QStringLiteral("hud"), call);
}

void VOTestAlignmentHUD::setDocumentAbs(VODocumentAbstraction* doc) {
    document = doc;
    record(doc ? QStringLiteral("setDocumentAbs") : QStringLiteral("setDocumentAbs:nil"));
}

void VOTestAlignmentHUD::showWindow() {
    // windowLoaded is never cleared: closeWindow and close only hide.
    windowLoaded = true;
    windowVisible = true;
    record(QStringLiteral("showWindow"));
}

void VOTestAlignmentHUD::closeWindow() {
    windowVisible = false;
    record(QStringLiteral("closeWindow"));
}

void VOTestAlignmentHUD::close() {
    // Same state change as closeWindow, logged under its own name so tests can tell them apart.
    windowVisible = false;
    record(QStringLiteral("close"));
}

void VOTestInspector::setDocument(VODocumentAbstraction* document) {
    m_document = document;
    const QString call = document ? QStringLiteral("setDocument") : QStringLiteral("setDocument:nil");
    log.append(call);
    m_events->record(QStringLiteral("inspector"), call);
}

void VOTestInspector::hideEVCalculatorNow() {
    // Changes no state; only the call is recorded.
    log.append(QStringLiteral("hideEVCalculatorNow"));
    m_events->record(QStringLiteral("inspector"), QStringLiteral("hideEVCalculatorNow"));
}

void VOTestExportSettings::setDocument(VODocumentAbstraction* document) {
    m_document = document;
    const QString call = document ? QStringLiteral("setDocument") : QStringLiteral("setDocument:nil");
    log.append(call);
    m_events->record(QStringLiteral("exportSettings"), call);
}

void VOTestProgressHUD::presentAnimated() {
    visible = true;
    // The title is captured at presenting time, so a later setTitle leaves this entry unchanged.
    log.append(QStringLiteral("present:") + title);
    m_events->record(QStringLiteral("progress"), QStringLiteral("present:") + title);
}

void VOTestProgressHUD::dismissAnimated() {
    visible = false;
    log.append(QStringLiteral("dismiss"));
    m_events->record(QStringLiteral("progress"), QStringLiteral("dismiss"));
}

void VOTestProgressHUD::pressCancel() {
    // A copy is called, so the handler may replace or clear cancellationHandler while it runs;
    // with no handler set nothing happens.
    if (const auto handler = cancellationHandler) handler();
}

void VOTestWindow::record(const QString& call) {
    log.append(call);
    m_events->record(QStringLiteral("window"), call);
}

void VOTestWindow::setFrame(const vorla::Rect& frame, bool animate, std::function<void()> completion) {
    // The frame changes at once even when the completion is held.
    currentFrame = frame;
    record(animate ? QStringLiteral("setFrame:animated") : QStringLiteral("setFrame"));
    if (!completion) return;
    if (animate && holdAnimations)
        m_held.push_back(std::move(completion));
    else
        completion();
}

void VOTestWindow::finishAnimations() {
    // The held list is taken out before running it: a completion that starts another held
    // animation adds to m_held for a later call instead of this loop. clear() leaves the
    // moved-from vector known empty.
    std::vector<std::function<void()>> held = std::move(m_held);
    m_held.clear();
    for (auto& f : held)
        f();
}

void VOTestWindow::setMinSize(const vorla::Size& size) {
    minSize = size;
    record(QStringLiteral("setMinSize"));
}

void VOTestWindow::setFullScreenPrimary(bool primary) {
    fullScreenPrimary = primary;
    record(primary ? QStringLiteral("setFullScreenPrimary:YES") : QStringLiteral("setFullScreenPrimary:NO"));
}

void VOTestWindow::toggleInspector(VOInspectorSlide slide, std::function<void()> completion) {
    // The log reads, for example, "showInspector:animated" or "hideInspector".
    inspectorVisible = !inspectorVisible;
    const bool animated = slide == VOInspectorSlide::Animated;
    record(
        QStringLiteral("%1Inspector%2").arg(inspectorVisible ? "show" : "hide", animated ? ":animated" : ""));
    if (!completion) return;
    // Held like the frame animations when animated and asked to; otherwise done at once.
    if (animated && inspectorVisible && holdAnimations)
        m_held.push_back(std::move(completion));
    else
        completion();
}

void VOTestAlerts::showAlert(const VOAlert& alert, std::function<void(int button)> completion) {
    // The alert is recorded before its completion runs, so an alert shown from a completion
    // follows it in shown. Without scripted answers the answer is button 0.
    shown.push_back(alert);
    int answer = 0;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (completion) completion(answer);
}

QStringList VOTestAlerts::messages() const {
    QStringList texts;
    for (const VOAlert& alert : shown)
        texts.append(alert.messageText);
    return texts;
}

void VOTestPanels::runOpenPanel(const VOOpenPanelRequest& request,
                                std::function<void(const QStringList& paths)> completion) {
    openRequests.push_back(request);
    QStringList answer;
    // An empty queue answers an empty list, which is how a cancelled panel is represented.
    if (!openAnswers.empty()) {
        answer = openAnswers.front();
        openAnswers.pop_front();
    }
    if (completion) completion(answer);
}

void VOTestPanels::runSavePanel(const VOSavePanelRequest& request,
                                std::function<void(const QString& path)> completion) {
    saveRequests.push_back(request);
    QString answer;
    // An empty queue answers an empty path (cancelled).
    if (!saveAnswers.empty()) {
        answer = saveAnswers.front();
        saveAnswers.pop_front();
    }
    if (completion) completion(answer);
}

std::shared_ptr<VOTestWindowSide> VOTestWindowSide::install() {
    auto side = std::make_shared<VOTestWindowSide>();
    // The factory keeps a shared pointer, so the side stays alive until uninstall even if the
    // caller drops its own.
    VOWindowSideFactory::install(side);
    return side;
}

void VOTestWindowSide::uninstall() {
    VOWindowSideFactory::install(nullptr);
}

VOTestDocumentWindow& VOTestWindowSide::partsFor(const VODocumentAbstraction* document) {
    // Documents are matched by address alone; a new document gets an empty entry. Adding an entry
    // may move the others, so a returned reference is held only until the next new document.
    for (auto& entry : m_parts)
        if (entry.first == document) return entry.second;
    m_parts.emplace_back(document, VOTestDocumentWindow{});
    return m_parts.back().second;
}

std::shared_ptr<VOInspectorServices> VOTestWindowSide::makeInspector(VODocumentAbstraction* document) {
    auto& parts = partsFor(document);
    // A second call for the same document replaces the inspector kept for it.
    parts.inspector = std::make_shared<VOTestInspector>(m_events);
    m_events->record(QStringLiteral("factory"), QStringLiteral("makeInspector"));
    return parts.inspector;
}

std::shared_ptr<VOAlignmentHUDServices> VOTestWindowSide::makeAlignmentHUD(VODocumentAbstraction* document) {
    auto& parts = partsFor(document);
    parts.hud = std::make_shared<VOTestAlignmentHUD>(m_events);
    m_events->record(QStringLiteral("factory"), QStringLiteral("makeAlignmentHUD"));
    return parts.hud;
}

std::shared_ptr<VOExportSettingsServices>
VOTestWindowSide::makeExportSettings(VODocumentAbstraction* document) {
    auto& parts = partsFor(document);
    parts.exportSettings = std::make_shared<VOTestExportSettings>(m_events);
    m_events->record(QStringLiteral("factory"), QStringLiteral("makeExportSettings"));
    return parts.exportSettings;
}

VOWindowParts VOTestWindowSide::makeWindow(VODocumentAbstraction* document) {
    auto& parts = partsFor(document);
    parts.window = std::make_shared<VOTestWindow>(m_events);
    // The screen frame is copied now; changing screenFrame later affects only windows made
    // afterwards.
    parts.window->screenFrame = screenFrame;
    // The editor does not take the event log, so its calls do not appear in events().
    parts.editor = std::make_shared<VOTestEditor>();
    parts.imageView = std::make_shared<VOTestImageView>(m_events);
    parts.thumbnails = std::make_shared<VOTestThumbnailStrip>(m_events);
    parts.progressHUD = std::make_shared<VOTestProgressHUD>(m_events);
    m_events->record(QStringLiteral("factory"), QStringLiteral("makeWindow"));
    return VOWindowParts{parts.window, parts.editor, parts.imageView, parts.thumbnails, parts.progressHUD};
}
