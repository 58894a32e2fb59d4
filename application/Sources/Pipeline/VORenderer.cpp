// The renderer's creation, links to its document and matcher, dirty flags, observation of the
// document and of its own sub-objects, teardown and keyed archive.
#include "VORenderer.h"

#include "VODevelopProbe.h"
#include "VOEditorServices.h"
#include "VOGhostZone.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOMerger.h"
#include "VONotifications.h"
#include "VOScopedDevelopFilterInput.h"

#include "JXDebug.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/RunLoopThread.h"
#include "platform/image/CIContext.h"

#include <QPointer>

#include <cmath>

// Holds the Qt connections made to one scoped input, probe or ghost zone, and disconnects them all
// when destroyed. Erasing its entry from m_subObjectObservations is therefore what stops the
// observation. Because entries share it through a shared_ptr, the disconnect happens when the last
// holder lets it go.
struct VORenderer::SubObjectObservation {
    std::vector<QMetaObject::Connection> connections;
    ~SubObjectObservation() {
        for (const auto& connection : connections)
            QObject::disconnect(connection);
    }
};

// The renderer and VOScopedDevelopFilterInput use one list of keys, so the keys of
// m_scopedFilterInputs always match the inputs' own scope keys.
const QStringList& VORenderer::scopeKeys() {
    return VOScopedDevelopFilterInput::scopeKeys();
}

VORenderer::VORenderer(QObject* parent) : QObject(parent) {
    initCommonVORenderer();
}

// Runs from the constructor, while m_document is still null. recordEdit therefore returns at once,
// and setOutputNeedsUpdate only sets flags. The setters called here store defaults without adding
// an edit to any document.
void VORenderer::initCommonVORenderer() {
    observeSelections();
    setOutputNeedsUpdate(true);
    m_renderingStatus = QStringLiteral("");
    m_hasImageAlignment = true;
    m_outputType = 0;
    m_outputSizing = 3;
    resetGamma();
    resetDevelopTonemapper();
    m_outputName = QStringLiteral("Vorla");
    m_hasToneMapping = true;
    // Two mergers, each told whether it works on preview-size (lores) or full-size images. The
    // renderer keeps a shared_ptr to each for its whole life.
    m_loresMerger = std::make_shared<VOMerger>();
    m_loresMerger->setUsesLores(true);
    m_hiresMerger = std::make_shared<VOMerger>();
    m_hiresMerger->setUsesLores(false);
    m_ldrHistogramNeedsUpdate = true;
    m_forcesHiresFormat = false;
    m_forcedHiresFormat = vorla::kCIFormatRGBAf;
    // Each of the nine scope keys gets its own fresh input. attachToScopedInput links the input
    // back to this renderer and marks the output dirty on any of its adjustment signals.
    for (const QString& key : scopeKeys()) {
        auto input = VOScopedDevelopFilterInput::scopedInput();
        m_scopedFilterInputs.insert(key, input);
        attachToScopedInput(input);
    }
    m_probes.clear();
    m_selectedProbeIndexes.clear();
    m_cropFrame = vorla::Rect::null();
    m_ghostZones.clear();
    m_selectedGhostZoneIndexes.clear();
    m_ghostMaskBitmaps.clear();
    setGhostMaskSoftness(0.5f);
    // Setting the defaults above is no user change; it must leave no trace but the flags.
    observeMatcher();
}

VORenderer::~VORenderer() {
    JXLogVerbose("VORenderer dealloc");
    // Background work first (it may still send work to the thread), then the thread itself.
    cancelPipelineWork();
    stopSoftwareContextThread();
    stopObservingMatcher();
    if (m_document) {
        for (auto token : m_documentObservers)
            m_document->notificationCenter()->removeObserver(token);
        // Drops the undo steps that recordEdit registered with this renderer as their target. An
        // undo after destruction then finds nothing to call.
        if (vorla::UndoManager* undo = m_document->undoManager()) undo->removeAllActions(this);
    }
    m_documentObservers.clear();
    // The inputs are handed out as shared_ptrs and may outlive the renderer, so their back-link is
    // cleared here.
    for (const auto& input : m_scopedFilterInputs)
        input->setRenderer(nullptr);
    // Clearing the list destroys each SubObjectObservation, which disconnects every input, probe
    // and zone signal.
    m_subObjectObservations.clear();
}

// ---- Links ------------------------------------------------------------------------------------

void VORenderer::setDocument(VODocumentAbstraction* document) {
    // Only the old document's lock is taken, and it is held for the whole swap. Without an old
    // document the default-constructed lock owns nothing.
    std::unique_lock<std::recursive_mutex> lock;
    if (m_document) lock = std::unique_lock<std::recursive_mutex>(m_document->documentLock());
    if (m_document && m_document != document) {
        for (auto token : m_documentObservers)
            m_document->notificationCenter()->removeObserver(token);
        m_documentObservers.clear();
    }
    // Calling again with the same, already observed document returns here, so its handlers are
    // never registered twice. The same document with no observers yet falls through and registers
    // them.
    if (m_document == document && !m_documentObservers.empty()) return;
    m_document = document;
    if (!document) return;
    vorla::NotificationCenter* center = document->notificationCenter();
    // A document without a centre is still stored, but nothing is observed. A later call with the
    // same document then tries again, because m_documentObservers is empty.
    if (!center) return;
    // The centre may keep its handlers after the renderer is gone. Each handler checks the guarded
    // pointer and does nothing once the renderer has been destroyed.
    QPointer<VORenderer> self(this);
    // Turns a member handler into a centre callback, so that the six registrations below share the
    // same guard.
    auto bind = [self](void (VORenderer::*handler)(const vorla::Notification&)) {
        return [self, handler](const vorla::Notification& notification) {
            if (self) (self.data()->*handler)(notification);
        };
    };
    m_documentObservers.push_back(
        center->addObserver(VOPointMovedNotification, nullptr, bind(&VORenderer::pointsChanged)));
    m_documentObservers.push_back(
        center->addObserver(VOPointsChangedNotification, nullptr, bind(&VORenderer::pointsChanged)));
    m_documentObservers.push_back(
        center->addObserver(VOPointMovingNotification, nullptr, bind(&VORenderer::pointsMoving)));
    m_documentObservers.push_back(
        center->addObserver(VODocumentDidImportImages, nullptr, bind(&VORenderer::didImportImages)));
    m_documentObservers.push_back(center->addObserver(VOImageInputFilterDidChange, nullptr,
                                                      bind(&VORenderer::inputImageParamsDidChanged)));
    // An exposure set by hand changes the step between two photographs that the merge stages take.
    m_documentObservers.push_back(center->addObserver(VOImageExposureDidChange, nullptr,
                                                      bind(&VORenderer::inputImageParamsDidChanged)));
}

void VORenderer::setMatcher(std::shared_ptr<VOMatcher> matcher) {
    // The comparison is made before the move. Passing the current matcher again still reconnects
    // it: the old connections are dropped first, so they never double. No change is announced in
    // that case.
    const bool changed = matcher != m_matcher;
    stopObservingMatcher();
    m_matcher = std::move(matcher);
    observeMatcher();
    // Observers of "matcher.images" and "matcher.referencePoints" hear of a new matcher too.
    if (changed) matcherImagesChanged();
}

void VORenderer::observeMatcher() {
    if (!m_matcher) return;
    VOMatcher* matcher = m_matcher.get();
    // DirectConnection runs the handler on the emitting thread before emit returns. The dirty
    // flags are therefore set by the time the matcher's change call finishes.
    m_matcherConnections.push_back(connect(matcher, &VOMatcher::imagesChanged, this,
                                           &VORenderer::matcherImagesChanged, Qt::DirectConnection));
    m_matcherConnections.push_back(connect(matcher, &VOMatcher::referencePointsChanged, this,
                                           &VORenderer::matcherReferencePointsChanged, Qt::DirectConnection));
}

void VORenderer::stopObservingMatcher() {
    for (const auto& connection : m_matcherConnections)
        disconnect(connection);
    m_matcherConnections.clear();
}

// Follows the same order as the destructor: pipeline work, then the thread, then the matcher.
// setDocument(nullptr) removes the document observers under the old document's lock.
void VORenderer::prepareForDeallocation() {
    cancelPipelineWork();
    stopSoftwareContextThread();
    stopObservingMatcher();
    setDocument(nullptr);
}

// ---- Document services ------------------------------------------------------------------------

void VORenderer::recordEdit(const QString& name, std::function<void(VORenderer&)> inverse) {
    // Without a document nothing is recorded. This covers construction and any setter called
    // before a document is linked.
    if (!m_document) return;
    if (!inverse) {
        m_document->recordEdit(name, this);
        return;
    }
    QPointer<VORenderer> self(this);
    // The document calls this callback with its undo manager. The undo step is registered with the
    // renderer as target, which lets the destructor's removeAllActions(this) drop it. Both levels
    // check the guarded pointer before touching the renderer.
    m_document->recordEdit(name, this, [self, inverse = std::move(inverse)](vorla::UndoManager& undo) {
        if (!self) return;
        VORenderer* renderer = self.data();
        undo.registerUndo(renderer, [self, inverse](vorla::UndoManager&) {
            if (self) inverse(*self);
        });
    });
}

VOEditingMode VORenderer::currentEditingMode() const {
    // Without a document the renderer reports image editing mode.
    return m_document ? m_document->editingMode() : VOEditingModeImage;
}

void VORenderer::switchEditingMode(VOEditingMode from, VOEditingMode to) {
    // A switch only happens when the document is in the expected mode. A request made while it is
    // in any other mode is ignored.
    if (m_document && m_document->editingMode() == from) m_document->setEditingMode(to);
}

void VORenderer::postOnDocumentCenter(const QString& name, const void* object, const QVariantMap& userInfo) {
    if (!m_document) return;
    // The notification is dropped without a document or without a centre.
    if (vorla::NotificationCenter* center = m_document->notificationCenter())
        center->post(name, object, userInfo);
}

// ---- Dirty flags ------------------------------------------------------------------------------

void VORenderer::setOutputNeedsUpdate(bool) {
    std::unique_lock<std::recursive_mutex> lock;
    // The lock is a recursive mutex, so a thread that already holds the document lock can call
    // this again without deadlock. didChange and the flag writes happen under it.
    if (m_document) lock = std::unique_lock<std::recursive_mutex>(m_document->documentLock());
    if (m_document) m_document->didChange();
    m_outputNeedsUpdate = true;
    // Setting the output dirty always makes the full-size output and the LDR histogram dirty too.
    // Each flag has its own change signal.
    setHiresOutputNeedsUpdate(true);
    m_ldrHistogramNeedsUpdate = true;
    emit outputNeedsUpdateChanged();
}

void VORenderer::clearOutputNeedsUpdate() {
    // The atomic exchange returns the old value. The signal is sent only on a true-to-false
    // change, so repeated or racing clears emit once.
    if (!m_outputNeedsUpdate.exchange(false)) return;
    emit outputNeedsUpdateChanged();
}

void VORenderer::setHiresOutputNeedsUpdate(bool needsUpdate) {
    // The signal is sent even when the value is unchanged.
    m_hiresOutputNeedsUpdate = needsUpdate;
    emit hiresOutputNeedsUpdateChanged();
}

void VORenderer::setMergedImageNeedsUpdate(bool needsUpdate) {
    m_mergedImageNeedsUpdate = needsUpdate;
    // A probe's colour is what the merge holds under it: another merge is read again.
    if (needsUpdate)
        for (const auto& probe : m_probes)
            if (probe) probe->setColor(std::nullopt);
    emit mergedImageNeedsUpdateChanged();
}

// ---- Observation ------------------------------------------------------------------------------

void VORenderer::matcherReferencePointsChanged() {
    // Moved reference points change the alignment. The merge, the base layer and every output are
    // marked for rebuilding.
    JXLogVerbose("outputNeedsUpdate <- YES, (points changed)");
    setOutputNeedsUpdate(true);
    setMergedImageNeedsUpdate(true);
    m_baseImageNeedsUpdate = true;
}

void VORenderer::matcherImagesChanged() {
    JXLogVerbose("KVO VORenderer images changed (count={})", m_matcher ? m_matcher->imageCount() : 0);
    // The output name is built from the source images' names, so it is recomputed on every image
    // change. setMatcher also comes here when the matcher object itself changes.
    updateOutputName();
    m_ldrHistogramNeedsUpdate = true;
    setOutputNeedsUpdate(true);
    setMergedImageNeedsUpdate(true);
    m_baseImageNeedsUpdate = true;
}

void VORenderer::attachToScopedInput(const std::shared_ptr<VOScopedDevelopFilterInput>& input) {
    if (!input) return;
    // Detaching first means a second attach of the same input replaces its connections instead of
    // doubling them.
    detachFromScopedInput(input);
    input->setRenderer(this);
    auto observation = std::make_shared<SubObjectObservation>();
    // The six develop signals only mark the output dirty. These adjustments do not touch the merge
    // or the base layer.
    auto dirty = [this] { setOutputNeedsUpdate(true); };
    VOScopedDevelopFilterInput* object = input.get();
    for (auto signal :
         {&VOScopedDevelopFilterInput::detailsChanged, &VOScopedDevelopFilterInput::brightnessChanged,
          &VOScopedDevelopFilterInput::contrastChanged, &VOScopedDevelopFilterInput::saturationChanged,
          &VOScopedDevelopFilterInput::hueChanged, &VOScopedDevelopFilterInput::colorChanged})
        observation->connections.push_back(connect(object, signal, this, dirty, Qt::DirectConnection));
    // Entries are keyed by the raw object pointer. The detach and end-observing methods erase by
    // that pointer.
    m_subObjectObservations.emplace_back(object, observation);
}

void VORenderer::detachFromScopedInput(const std::shared_ptr<VOScopedDevelopFilterInput>& input) {
    if (!input) return;
    // The back-link is cleared only when it still names this renderer. An input linked to another
    // renderer keeps its link.
    if (input->renderer() == this) input->setRenderer(nullptr);
    std::erase_if(m_subObjectObservations, [&](const auto& entry) { return entry.first == input.get(); });
}

void VORenderer::beginObservingProbe(const std::shared_ptr<VODevelopProbe>& probe) {
    if (!probe) return;
    endObservingProbe(probe);
    auto observation = std::make_shared<SubObjectObservation>();
    VODevelopProbe* object = probe.get();
    // A probe's change does not set dirty flags directly: it goes to probeChanged, which records
    // an edit and posts the probe on the document's centre.
    auto changed = [this, object] { probeChanged(object); };
    for (auto signal : {&VODevelopProbe::positionChanged, &VODevelopProbe::distanceToleranceChanged,
                        &VODevelopProbe::luminanceToleranceChanged, &VODevelopProbe::colorToleranceChanged})
        observation->connections.push_back(connect(object, signal, this, changed, Qt::DirectConnection));
    m_subObjectObservations.emplace_back(object, observation);
}

void VORenderer::endObservingProbe(const std::shared_ptr<VODevelopProbe>& probe) {
    if (!probe) return;
    std::erase_if(m_subObjectObservations, [&](const auto& entry) { return entry.first == probe.get(); });
}

void VORenderer::attachToGhostZone(const std::shared_ptr<VOGhostZone>& zone) {
    if (!zone) return;
    detachFromGhostZone(zone);
    auto observation = std::make_shared<SubObjectObservation>();
    // Only a zone's set of excluded images is observed here.
    observation->connections.push_back(connect(zone.get(), &VOGhostZone::excludedImageIndexesChanged, this,
                                               &VORenderer::ghostZoneExclusionsChanged,
                                               Qt::DirectConnection));
    m_subObjectObservations.emplace_back(zone.get(), observation);
}

void VORenderer::detachFromGhostZone(const std::shared_ptr<VOGhostZone>& zone) {
    if (!zone) return;
    std::erase_if(m_subObjectObservations, [&](const auto& entry) { return entry.first == zone.get(); });
}

void VORenderer::probeChanged(const VODevelopProbe* probe) {
    // A probe's position and tolerances are stored with the document.
    recordEdit(QStringLiteral("probe"));
    postOnDocumentCenter(kVOProbeChangedNotification, probe);
}

void VORenderer::ghostZoneExclusionsChanged() {
    // A changed exclusion set means the mask bitmaps must be repainted, and the merge that uses
    // them rebuilt.
    m_ghostMasksNeedUpdate = true;
    setOutputNeedsUpdate(true);
    setMergedImageNeedsUpdate(true);
    m_baseImageNeedsUpdate = true;
    // Which photographs a ghost zone leaves out is stored with the document.
    recordEdit(QStringLiteral("ghostZoneExclusions"));
}

// ---- Document notifications -------------------------------------------------------------------

void VORenderer::pointsChanged(const vorla::Notification&) {
    // After any change of the points no source image is in focus.
    m_focusImageIndex = -1;
    setOutputNeedsUpdate(true);
    setMergedImageNeedsUpdate(true);
    m_baseImageNeedsUpdate = true;
}

void VORenderer::pointsMoving(const vorla::Notification& notification) {
    const QVariant value = notification.userInfo.value(QStringLiteral("imageIndex"));
    bool ok = false;
    const qint64 index = value.toLongLong(&ok);
    // The typeId test rejects text: only a numeric value sets the focus. For example,
    // {"imageIndex": 2} sets the focus to 2. A missing key gives an invalid QVariant, ok stays
    // false, and the previous focus is kept.
    if (ok && value.typeId() != QMetaType::QString)
        m_focusImageIndex = index;
    else // the editor's own point drag names no image: the previous focus stays
        JXLogVerbose("pointsMoving: no image index in the notification");
    JXLogVerbose("pointsMoving: {}", qint64(m_focusImageIndex));
    // Dragging a point rebuilds the images only while the document aligns interactively. Otherwise
    // only the focus index follows the drag.
    if (m_document && m_document->usesInteractiveAlignment()) {
        setOutputNeedsUpdate(true);
        setMergedImageNeedsUpdate(true);
        m_baseImageNeedsUpdate = true;
    }
}

void VORenderer::didImportImages(const vorla::Notification& notification) {
    // A step that added no photograph (every file refused) leaves the exposure and the frame as
    // the user set them.
    if (notification.userInfo.value(VODocumentAddedImageCountKey, 1).toLongLong() == 0) return;
    resetGamma();
    // setCropFrame clamps and makes the frame integral, so the new reference extent becomes the
    // crop.
    setCropFrame(referenceExtent());
}

void VORenderer::inputImageParamsDidChanged(const vorla::Notification&) {
    // A photograph's decoding settings (colour temperature, RAW settings) are taken into the
    // mergers' graphs when the bracket is handed to them: both mergers are handed it again, so
    // that the next bake of the merge, the base layer made from it, the histograms and the preset
    // thumbnails are made with the new settings instead of those of the previous hand-over.
    setOutputNeedsUpdate(true);
    setMergedImageNeedsUpdate(true);
    m_baseImageNeedsUpdate = true;
}

// ---- Keyed archive ----------------------------------------------------------------------------

namespace {

// decode finds each value only under the exact key that encode wrote.
const QString kMatcherKey = QStringLiteral("VO_matcher");
const QString kHasImageAlignmentKey = QStringLiteral("hasImageAlignment");
const QString kCroppedKey = QStringLiteral("VO_cropped");
const QString kCropFrameKey = QStringLiteral("VO_cropFrame");
const QString kUsesGhostAutofixKey = QStringLiteral("VO_usesGhostAutofix");
const QString kUsesGhostZonesKey = QStringLiteral("VO_usesGhostZones");
const QString kGhostMaskSoftnessKey = QStringLiteral("VO_ghostMaskSoftness");
const QString kGhostZonesKey = QStringLiteral("VO_ghostZones");
const QString kConfigurationKey = QStringLiteral("VO_configuration");
const QString kProbesKey = QStringLiteral("VO_probes");

// Rectangles are archived as the text "{{x, y}, {w, h}}"; the null rectangle as "{{inf, inf}, {0, 0}}".
QString stringFromRect(const vorla::Rect& rect) {
    auto number = [](double v) {
        if (std::isinf(v)) return QString(v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
        // Seventeen significant digits let a double survive the trip through text unchanged.
        // Infinities are spelled "inf" and "-inf", which rectFromString reads back.
        return QString::number(v, 'g', 17);
    };
    // For example, Rect(10, 20, 300, 200) becomes "{{10, 20}, {300, 200}}".
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.origin.x), number(rect.origin.y), number(rect.size.width), number(rect.size.height));
}

// Reads what stringFromRect writes; nullopt for any other text.
std::optional<vorla::Rect> rectFromString(const QString& text) {
    // Text longer than 256 characters is refused before any parsing.
    if (text.size() > 256) return std::nullopt;
    QString digits = text;
    // All braces are stripped and their nesting is not checked. "{{10, 20}, {300, 200}}" becomes
    // "10, 20, 300, 200", four parts; "{10, 20, 300, 200}" gives the same four.
    digits.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    const QStringList parts = digits.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const QString part = parts[i].trimmed();
        bool ok = true;
        if (part == QLatin1String("inf"))
            values[i] = std::numeric_limits<double>::infinity();
        else if (part == QLatin1String("-inf"))
            values[i] = -std::numeric_limits<double>::infinity();
        else
            values[i] = part.toDouble(&ok);
        // A part that is not a number fails, and a NaN is refused however it was spelled.
        if (!ok || std::isnan(values[i])) return std::nullopt;
    }
    // The four numbers are read in the order x, y, width, height.
    return vorla::Rect(values[0], values[1], values[2], values[3]);
}

} // namespace

QStringList VORenderer::archiveClassNames() {
    QStringList names{QStringLiteral("VORenderer")};
    names += VOGhostZone::archiveClasses();
    names += VODevelopProbe::archiveClassNames();
    // The zone and probe lists may share names; each name is kept once.
    names.removeDuplicates();
    return names;
}

void VORenderer::registerArchiveClass() {
    static std::once_flag once;
    // call_once registers everything once, even when called from several threads. The classes a
    // renderer archive contains are registered before the "VORenderer" factory, which makes a
    // default renderer for decode to fill.
    std::call_once(once, [] {
        VOGhostZone::registerArchiveClasses();
        VODevelopProbe::registerArchiveClasses();
        VOMatcher::registerArchiveClass();
        vorla::KeyedUnarchiver::registerClass(QStringLiteral("VORenderer"),
                                              [] { return std::make_shared<VORenderer>(); });
    });
}

void VORenderer::encode(vorla::KeyedArchiver& archiver) const {
    archiver.encodeConditionalObject(m_matcher, kMatcherKey);
    archiver.encodeBool(m_hasImageAlignment, kHasImageAlignmentKey);
    archiver.encodeBool(m_cropped, kCroppedKey);
    archiver.encodeString(stringFromRect(m_cropFrame), kCropFrameKey);
    archiver.encodeBool(m_usesGhostAutofix, kUsesGhostAutofixKey);
    archiver.encodeBool(m_usesGhostZones, kUsesGhostZonesKey);
    // The softness is stored as a double and narrowed back to float on decode.
    archiver.encodeDouble(double(m_ghostMaskSoftness), kGhostMaskSoftnessKey);
    QVariantList zones;
    for (const auto& zone : m_ghostZones)
        zones.append(vorla::archivableValue(zone));
    archiver.encodeValue(zones, kGhostZonesKey);
    // The develop settings go out as one preset dictionary. decode applies it last, through
    // setFromPreset.
    archiver.encodeValue(presetFromCurrentConfiguration(), kConfigurationKey);
    QVariantList probes;
    for (const auto& probe : m_probes)
        probes.append(vorla::archivableValue(probe));
    archiver.encodeValue(probes, kProbesKey);
}

void VORenderer::decode(vorla::KeyedUnarchiver& unarchiver) {
    // The constructor has set every default. Each value below is checked before it is used: the
    // unarchiver raises for a value of the wrong type; values out of range are clamped or dropped.
    setMatcher(
        unarchiver.decodeConditionalObjectOfClass<VOMatcher>(kMatcherKey, {QStringLiteral("VOMatcher")}));

    // A key missing from the archive keeps the constructor's default. Some values below are
    // assigned to the member and announced directly, without going through their setter, so no
    // edit is recorded for them.
    if (unarchiver.containsValueForKey(kHasImageAlignmentKey)) {
        m_hasImageAlignment = unarchiver.decodeBool(kHasImageAlignmentKey);
        emit hasImageAlignmentChanged();
    }
    if (unarchiver.containsValueForKey(kCropFrameKey)) {
        const QString text = unarchiver.decodeString(kCropFrameKey);
        const std::optional<vorla::Rect> frame = rectFromString(text);
        if (!frame)
            vorla::KeyedUnarchiver::fail(
                QStringLiteral("value for key \"%1\" is not a rectangle").arg(kCropFrameKey));
        // The null rectangle is restored as null, so no crop frame remains no crop frame.
        if (frame->isNull()) {
            m_cropFrame = vorla::Rect::null();
        } else {
            // A frame from a file must be a plain finite rectangle; inside the image when one is known.
            const vorla::Rect r = *frame;
            // Each coordinate and each side is limited to ten million, and negative sides are
            // refused. For example, {{0, 0}, {-5, 10}} is dropped and the crop frame becomes null.
            const double limit = 1.0e7;
            const bool sane = std::isfinite(r.origin.x) && std::isfinite(r.origin.y) &&
                              std::isfinite(r.size.width) && std::isfinite(r.size.height) &&
                              r.size.width >= 0 && r.size.height >= 0 && std::abs(r.origin.x) <= limit &&
                              std::abs(r.origin.y) <= limit && r.size.width <= limit &&
                              r.size.height <= limit;
            if (!sane) {
                JXLogWarning("archived crop frame {} dropped", text);
                m_cropFrame = vorla::Rect::null();
            } else {
                const vorla::Rect extent = referenceExtent();
                // With no reference extent known, or a frame inside it, the frame is stored as
                // read. For example, with an extent of 4000 x 3000, the frame {{3900, 0}, {500,
                // 500}} sticks out and goes through applyCropFrame, with no undo step.
                if (!extent.isEmpty() && !extent.contains(r))
                    applyCropFrame(r, false);
                else
                    m_cropFrame = r;
            }
        }
        emit cropFrameChanged();
    }
    if (unarchiver.containsValueForKey(kCroppedKey)) {
        m_cropped = unarchiver.decodeBool(kCroppedKey);
        emit croppedChanged();
    }
    if (unarchiver.containsValueForKey(kUsesGhostAutofixKey))
        setUsesGhostAutofix(unarchiver.decodeBool(kUsesGhostAutofixKey));
    if (unarchiver.containsValueForKey(kUsesGhostZonesKey)) {
        m_usesGhostZones = unarchiver.decodeBool(kUsesGhostZonesKey);
        // The masks depend on whether zones are used, so they are marked for repainting.
        m_ghostMasksNeedUpdate = true;
        emit usesGhostZonesChanged();
    }
    if (unarchiver.containsValueForKey(kGhostZonesKey)) {
        // Only the ghost-zone classes are accepted in this list. An entry that does not cast to a
        // zone raises.
        const QVariantList list = unarchiver.decodeArray(kGhostZonesKey, VOGhostZone::archiveClasses());
        std::vector<std::shared_ptr<VOGhostZone>> zones;
        for (const QVariant& entry : list) {
            auto zone = std::dynamic_pointer_cast<VOGhostZone>(vorla::archivableFromValue(entry));
            if (!zone)
                vorla::KeyedUnarchiver::fail(
                    QStringLiteral("value in \"%1\" is not a ghost zone").arg(kGhostZonesKey));
            zones.push_back(std::move(zone));
        }
        setGhostZones(std::move(zones));
    }
    if (unarchiver.containsValueForKey(kGhostMaskSoftnessKey)) {
        const double softness = unarchiver.decodeDouble(kGhostMaskSoftnessKey);
        if (std::isnan(softness))
            JXLogWarning("archived ghost-mask softness is not a number; default kept");
        else
            setGhostMaskSoftness(float(std::clamp(softness, 0.0, 1.0)));
    }
    if (unarchiver.containsValueForKey(kProbesKey)) {
        const QVariantList list = unarchiver.decodeArray(kProbesKey, VODevelopProbe::archiveClassNames());
        std::vector<std::shared_ptr<VODevelopProbe>> probes;
        for (const QVariant& entry : list) {
            auto probe = std::dynamic_pointer_cast<VODevelopProbe>(vorla::archivableFromValue(entry));
            if (!probe)
                vorla::KeyedUnarchiver::fail(
                    QStringLiteral("value in \"%1\" is not a probe").arg(kProbesKey));
            probes.push_back(std::move(probe));
        }
        // Only three probe scopes exist: more probes than that cannot be developed.
        if (probes.size() > size_t(maximumNumberOfProbes)) {
            JXLogWarning("archive holds {} probes; the first {} are kept", qint64(probes.size()),
                         maximumNumberOfProbes);
            // The first three probes in archive order are kept.
            probes.resize(size_t(maximumNumberOfProbes));
        }
        // The old probes' connections are dropped before the list is replaced, and each new probe
        // is observed. The connections therefore always match m_probes.
        for (const auto& probe : m_probes)
            endObservingProbe(probe);
        m_probes = std::move(probes);
        for (const auto& probe : m_probes)
            beginObservingProbe(probe);
        emit probesChanged();
    }
    if (unarchiver.containsValueForKey(kConfigurationKey)) {
        const QVariant configuration = unarchiver.decodeValue(kConfigurationKey);
        // The configuration must be a dictionary. Anything else raises before any develop setting
        // changes.
        if (configuration.typeId() != QMetaType::QVariantMap)
            vorla::KeyedUnarchiver::fail(
                QStringLiteral("value for key \"%1\" is not a dictionary").arg(kConfigurationKey));
        setFromPreset(configuration);
    }
}
