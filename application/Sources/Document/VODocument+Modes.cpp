// Editing modes, the develop preparation, the displayed view, the image selection and the
// thumbnail strip's delegate.
#include "VODocument.h"

#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "JXDebug.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {
// Delay between entering develop mode and starting the base-image preparation (the progress
// HUD shows first).
constexpr int kDevelopPreparationDelayMs = 200;
// How long the two ghost-editing hints stay up; passed as the duration argument of the editor's
// showMessages.
constexpr double kGhostHintDuration = 5.0;
} // namespace

// ---- Mode switch -------------------------------------------------------------------------------

void VODocument::setEditingMode(VOEditingMode mode) {
    // Each derived mode flag is captured before the switch and compared afterwards, so only the
    // change signals whose value actually flipped are emitted.
    bool wasAlignment = false, wasCrop = false, wasGhosts = false, wasImage = false, wasBlend = false;
    {
        // Released on every way out, exceptions included.
        std::lock_guard lock(m_lock);
        // Setting the current mode returns before any side effect: no signal, no HUD change, and
        // no new develop preparation.
        if (mode == m_editingMode) return;
        wasAlignment = editingAlignment();
        wasCrop = editingCropFrame();
        wasGhosts = editingGhosts();
        wasImage = isImageMode();
        wasBlend = isBlendMode();
        m_editingMode = mode;

        // Runs after m_editingMode is assigned because the HUD reads the new mode: alignment with
        // matched points shows it, and any other mode closes it.
        showOrHideMatchingPanel();
        // Entering develop drops the renderer's focus frame and starts a base preparation only
        // when the renderer reports one is needed.
        if (mode == VOEditingModeDevelop && m_renderer) {
            m_renderer->discardFocusFrame();
            if (m_renderer->prepareBaseImageNeeded()) prepareDevelopBaseImage();
        }
        if (VOEditorServices* editor = previewEditor()) {
            // The hints appear only for a renderer that uses ghost zones; every other mode, or a
            // renderer without zones, hides whatever message the editor shows.
            if (mode == VOEditingModeGhosts && m_renderer && m_renderer->usesGhostZones())
                editor->showMessages({VODocumentStrings::localized(QStringLiteral("editor_msg_ghosts1")),
                                      VODocumentStrings::localized(QStringLiteral("editor_msg_ghosts2"))},
                                     kGhostHintDuration);
            else
                editor->hideMessage();
        }
        // The strip's selection highlight is visible only in image mode and hidden in all other
        // modes.
        if (VOThumbnailStripServices* thumbs = thumbView())
            thumbs->setSelectedThumbVisible(mode == VOEditingModeImage);
        setPreviewNeedsDisplay();
        synchronizeWindowTitleWithDocumentName();
    }
    // Signals go out after the lock is released, so slots that call back into the document do not
    // run under it.
    emit editingModeChanged();
    // Develop entered with the base layer current: the sharper tiles of the visible part, dropped on
    // the way in, are asked for again (a base preparation asks for them when it completes).
    if (mode == VOEditingModeDevelop && m_renderer && !m_renderer->prepareBaseImageNeeded())
        if (VOEditorServices* editor = previewEditor()) editor->updateFocusFrame();
    // An alignment change also fires isMatchModeChanged; for example, alignment to develop emits
    // editingAlignmentChanged, isMatchModeChanged and isBlendModeChanged.
    if (wasAlignment != editingAlignment()) {
        emit editingAlignmentChanged();
        emit isMatchModeChanged();
    }
    if (wasCrop != editingCropFrame()) emit editingCropFrameChanged();
    if (wasGhosts != editingGhosts()) emit editingGhostsChanged();
    if (wasImage != isImageMode()) emit isImageModeChanged();
    if (wasBlend != isBlendMode()) emit isBlendModeChanged();
}

// Puts the image view into its preparing display and shows a progress, then counts the preparation
// so that prepareDevelopBaseImageIfNeeded starts no second one while it runs.
void VODocument::prepareDevelopBaseImage() {
    if (VOImageViewServices* view = imageView())
        view->setDisplayMode(VOImageViewServices::DisplayWhilePreparing);
    startGenericProgressWithTitle(VODocumentStrings::localized(QStringLiteral("progresstitle_prepare")));
    // The count goes down only in the delayed block when no renderer is left, or in the completion
    // handler; while it is above zero, further checks return early.
    ++m_developBaseImagePreparations;
    // The preparation is not cancelled by a later mode change: its completion always restores the
    // display. Neither the start nor the completion runs once the document is torn down.
    afterDelay(kDevelopPreparationDelayMs, [this] {
        // A local shared_ptr keeps this renderer alive for the call even if m_renderer is replaced
        // meanwhile.
        const std::shared_ptr<VORenderer> renderer = m_renderer;
        if (!renderer) {
            --m_developBaseImagePreparations;
            return;
        }
        // The guard sees a destroyed document, and m_tornDown sees one that is torn down but still
        // alive; in both cases the count, progress and display mode are left untouched.
        QPointer<VODocument> self(this);
        renderer->prepareBaseImageWithCompletionHandler([self] {
            if (!self || self->m_tornDown) return;
            JXLogVerbose("Finished...");
            --self->m_developBaseImagePreparations;
            self->setPreviewNeedsDisplay();
            self->stopGenericProgress();
            if (VOImageViewServices* view = self->imageView())
                view->setDisplayMode(VOImageViewServices::DisplayPicture);
            if (VOEditorServices* editor = self->previewEditor()) editor->updateFocusFrame();
            // A change that came while it ran (or a renderer that took the place of the one
            // prepared) is prepared now.
            self->prepareDevelopBaseImageIfNeeded();
        });
    });
}

void VODocument::followRendererBase() {
    // Without a renderer nothing is connected; otherwise each change of the renderer's
    // merged-image flag leads to one scheduled check.
    if (!m_renderer) return;
    // Queued when the flag is set off the main thread: the check runs on the document's thread.
    m_rendererConnections.push_back(connect(m_renderer.get(), &VORenderer::mergedImageNeedsUpdateChanged, this,
                                            [this] { scheduleDevelopBaseImageCheck(); }));
}

void VODocument::scheduleDevelopBaseImageCheck() {
    // Coalesces bursts: signals that arrive before the queued call runs find the flag set, so they
    // produce a single check.
    if (m_developBaseImageCheckScheduled || m_tornDown) return;
    m_developBaseImageCheckScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the check, so a signal arriving during or after it schedules a fresh
            // one.
            m_developBaseImageCheckScheduled = false;
            prepareDevelopBaseImageIfNeeded();
        },
        Qt::QueuedConnection);
}

void VODocument::prepareDevelopBaseImageIfNeeded() {
    // Checks only in develop mode with a renderer on a live document; in other modes the need is
    // picked up when develop is entered again.
    if (m_tornDown || m_editingMode != VOEditingModeDevelop || !m_renderer) return;
    // The preparation under way checks again when it completes.
    if (m_developBaseImagePreparations > 0) return;
    if (m_renderer->prepareBaseImageNeeded()) prepareDevelopBaseImage();
}

void VODocument::setEditingCropFrame(bool editing) {
    // Turning either editor off always returns to image mode, not to the mode used before; a value
    // equal to the current state does nothing.
    if (editing != editingCropFrame()) setEditingMode(editing ? VOEditingModeCropFrame : VOEditingModeImage);
}

void VODocument::setEditingGhosts(bool editing) {
    if (editing != editingGhosts()) setEditingMode(editing ? VOEditingModeGhosts : VOEditingModeImage);
}

void VODocument::setIsImageMode(bool on) {
    // Only true switches modes; false leaves the current mode as it is, and the same holds for the
    // two setters below.
    if (on) setEditingMode(VOEditingModeImage);
}

void VODocument::setIsMatchMode(bool on) {
    if (on) setEditingMode(VOEditingModeAlignment);
}

void VODocument::setIsBlendMode(bool on) {
    if (on) setEditingMode(VOEditingModeDevelop);
}

bool VODocument::validateIsImageMode(QVariant* value, QString*) {
    // Any proposed value is coerced to true and accepted, so a binding can only turn these modes
    // on.
    if (value) *value = true;
    return true;
}

bool VODocument::validateIsBlendMode(QVariant* value, QString*) {
    if (value) *value = true;
    return true;
}

void VODocument::setCurrentTool(qint32 tool) {
    // The tool is stored and passed to the editor even when it is unchanged; the signal fires only
    // on a real change.
    const bool changed = tool != m_currentTool;
    m_currentTool = tool;
    // The property is the integer of the tool (0 pick, 1 add), as the window's controls bind it.
    if (VOEditorServices* editor = previewEditor()) editor->setTool(VOEditorTool(tool));
    if (changed) emit currentToolChanged();
}

void VODocument::toggleLoupe(const void*) {
    // The argument is ignored; each call flips the loupe state.
    setShowsLoupe(!showsLoupe());
}

void VODocument::setGhostEditingMode(qint32 mode) {
    if (mode == m_ghostEditingMode) return;
    m_ghostEditingMode = mode;
    emit ghostEditingModeChanged();
}

void VODocument::setDevelopMode(qint64 mode) {
    if (mode == m_developMode) return;
    m_developMode = mode;
    emit developModeChanged();
}

// ---- Alignment HUD and thumbnails ----------------------------------------------------------------

void VODocument::showOrHideMatchingPanel(const void*) {
    if (!m_matchHUD) return;
    // Shown only in alignment mode with at least one matched point; a HUD whose window was never
    // loaded is left alone instead of being closed.
    if (m_editingMode == VOEditingModeAlignment && m_matcher && m_matcher->pointCount() > 0)
        m_matchHUD->showWindow();
    else if (m_matchHUD->isWindowLoaded())
        m_matchHUD->closeWindow();
}

void VODocument::showMatchingHUD(const void*) {
    if (m_matchHUD) m_matchHUD->showWindow();
}

void VODocument::prepareMatchingView() {
    if (m_matchHUD) m_matchHUD->prepareMatchingView();
}

void VODocument::updateThumbs() {
    VOThumbnailStripServices* thumbs = thumbView();
    if (!thumbs) return;
    QList<QImage> stamps;
    // One stamp per matcher image, in order: an empty QImage for a null entry and the shared card
    // for an unreadable one. With no matcher, an empty list is passed.
    if (m_matcher)
        for (const auto& image : m_matcher->images())
            stamps.append(!image ? QImage() : image->isUnreadable() ? unreadableThumbnail() : image->stamp());
    thumbs->setThumbnails(stamps);
}

QImage VODocument::unreadableCard(const QSize& size) {
    // Clamped to at least one pixel, so a zero or negative size still gives a drawable image.
    const int w = std::max(1, size.width());
    const int h = std::max(1, size.height());
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(70, 18, 18));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Measured in eightieths of the short side: the strip's card (128 x 80) is drawn in pixels.
    const double unit = std::min(w, h) / 80.0;
    p.setPen(QPen(QColor(220, 40, 40), 6 * unit));
    const QRectF inner = QRectF(image.rect()).adjusted(8 * unit, 8 * unit, -8 * unit, -8 * unit);
    p.drawLine(inner.topLeft(), inner.bottomRight());
    p.drawLine(inner.topRight(), inner.bottomLeft());
    // The text needs the fonts of a graphical application; the crossed card stands without it.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return image;
    QFont font = p.font();
    font.setPixelSize(std::max(1, int(18 * unit)));
    font.setBold(true);
    // The word keeps inside a narrow (upright) card.
    const int advance = QFontMetrics(font).horizontalAdvance(QStringLiteral("unreadable"));
    // The size is scaled by inner width over advance; for example, an inner width of 40 with an
    // advance of 80 at 18 px gives 9 px.
    if (advance > inner.width()) font.setPixelSize(std::max(1, int(font.pixelSize() * inner.width() / advance)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("unreadable"));
    return image;
}

QImage VODocument::unreadableThumbnail() {
    // Built once on the first call; if no GUI application exists at that moment, the card keeps no
    // text for the rest of the process.
    static const QImage card = unreadableCard(QSize(128, 80));
    return card;
}

void VODocument::setPreviewNeedsDisplay() {
    if (VOEditorServices* editor = previewEditor()) editor->setNeedsDisplay();
}

// ---- Displayed view ----------------------------------------------------------------------------

qint64 VODocument::displayedView() const {
    const qint64 count = m_matcher ? m_matcher->imageCount() : 0;
    // Clamped to the image count; an index equal to the count is the preview entry that
    // displayedViewNames appends last. For example, with 3 images, a stored 7 reads as 3
    // (preview).
    return std::min(m_displayedView, count);
}

void VODocument::setDisplayedView(qint64 view) {
    // Stored unclamped; clamping happens on each read, so the value stays valid as images come and
    // go.
    m_displayedView = view;
    announceChanges();
}

QStringList VODocument::displayedViewNames() const {
    // Looked up once and kept for the process.
    static const QString preview = VODocumentStrings::localized(QStringLiteral("preview_segment"));
    QStringList names;
    if (m_matcher)
        for (const auto& image : m_matcher->images())
            names.append(image ? image->channelName() : QString());
    names.append(preview);
    return names;
}

QString VODocument::displayedViewName() const {
    const QStringList names = displayedViewNames();
    const qint64 index = displayedView();
    // A negative stored index yields an empty name instead of an out-of-range lookup.
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

void VODocument::navigateDisplayedView(int tag) {
    // Tag 2 moves forward and tag 0 moves back; any other tag is ignored.
    if (tag == 2)
        nextDisplayedView();
    else if (tag == 0)
        previousDisplayedView();
}

void VODocument::nextDisplayedView(const void*) {
    const qint64 n = m_matcher ? m_matcher->imageCount() : 0;
    const std::set<qint64> selection = selectedImageIndexes();
    if (selection.empty() || n == 0) return;
    // Steps from the lowest selected index and wraps; for example, with n = 4, a selection of {3}
    // becomes {0}.
    setSelectedImageIndexes({(*selection.begin() + 1) % n});
}

void VODocument::previousDisplayedView(const void*) {
    const qint64 n = m_matcher ? m_matcher->imageCount() : 0;
    const std::set<qint64> selection = selectedImageIndexes();
    if (selection.empty() || n == 0) return;
    // Adding n before the modulo keeps the result non-negative: {0} with n = 4 gives (0 + 3) % 4 =
    // 3.
    setSelectedImageIndexes({(*selection.begin() + n - 1) % n});
}

// ---- Image selection ---------------------------------------------------------------------------

std::set<qint64> VODocument::selectedImageIndexes() const {
    // The cast lets a const reader take the lock; because it is recursive, a caller already
    // holding it does not deadlock. The set is returned as a copy.
    std::lock_guard lock(const_cast<std::recursive_mutex&>(m_lock));
    return m_selectedImageIndexes;
}

void VODocument::setSelectedImageIndexes(const std::set<qint64>& indexes) {
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        // Compared before assignment, so the signal below fires only on a real difference.
        changed = indexes != m_selectedImageIndexes;
        m_selectedImageIndexes = indexes;
        if (VOThumbnailStripServices* thumbs = thumbView()) {
            // A selection of two or more leaves the strip's highlighted thumb as it was.
            if (indexes.size() == 1)
                thumbs->setSelectedThumb(*indexes.begin());
            else if (indexes.empty())
                thumbs->setSelectedThumb(-1);
        }
        // Changing the image leaves crop mode (the recursive lock is taken again there).
        if (m_editingMode == VOEditingModeCropFrame) setEditingMode(VOEditingModeImage);
    }
    if (changed) emit selectedImageIndexesChanged();
    // Runs even when the selection is unchanged.
    announceChanges();
}

void VODocument::clearImageSelection(const void*) {
    setSelectedImageIndexes({});
}

std::shared_ptr<VOImage> VODocument::selectedImage() const {
    const std::set<qint64> selection = selectedImageIndexes();
    if (selection.empty() || !m_matcher) return nullptr;
    // Uses the lowest selected index when several are selected.
    return m_matcher->imageAt(*selection.begin());
}

QString VODocument::selectedImageLabel() const {
    const std::set<qint64> selection = selectedImageIndexes();
    if (selection.empty()) return QString();
    const qint64 count = m_matcher ? m_matcher->imageCount() : 0;
    // One-based; for example, a selection of {2} with 5 images reads "3 / 5".
    return QStringLiteral("%1 / %2").arg(*selection.begin() + 1).arg(count);
}

// ---- Thumbnail strip delegate and point navigation --------------------------------------------------

void VODocument::thumbViewDidSelectThumbAtIndex(qint64 index) {
    const qint64 count = m_matcher ? m_matcher->imageCount() : 0;
    // Out-of-range indexes are dropped before the matcher is asked for an image.
    if (index < 0 || index >= count) return;
    // Outside image mode, the clicked image is shown temporarily; in alignment and develop, the
    // selection stays. In crop or ghosts, it also selects, and that selection leaves crop mode.
    if (m_editingMode != VOEditingModeImage) {
        if (VOImageViewServices* view = imageView()) view->setTemporaryImage(m_matcher->imageAt(index));
    }
    if (m_editingMode == VOEditingModeAlignment || m_editingMode == VOEditingModeDevelop) return;
    JXLogVerbose("selecting {} using thumb view", index);
    setSelectedImageIndexes({index});
}

void VODocument::thumbViewDidDeselectThumb() {
    // Clears any temporary image that a thumb click outside image mode put in the view.
    if (VOImageViewServices* view = imageView()) view->setTemporaryImage(nullptr);
}

void VODocument::selectNextPoint(const void*) {
    if (VOEditorServices* editor = previewEditor()) editor->selectNextPoint();
}

void VODocument::selectPreviousPoint(const void*) {
    if (VOEditorServices* editor = previewEditor()) editor->selectPreviousPoint();
}
