// The renderer's parameter setters (validation, undo, dirty flags, editing-mode switches), the
// coupled scope and probe selections, probes, ghost zones, the crop frame and the output settings.
#include "VORenderer.h"

#include "VODevelopProbe.h"
#include "VOEditorServices.h"
#include "VOGhostZone.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOScopedDevelopFilterInput.h"

#include "JXDebug.h"
#include "NSString+QuorBase.h"

#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"
#include "platform/image/CIContext.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// A develop value that is not a finite number would poison every pixel of the develop kernel.
bool acceptsDevelopValue(double value, const char* name) {
    // Infinity and NaN both fail std::isfinite, so a setter handed either one logs the warning
    // with the given name and keeps its previous value.
    if (std::isfinite(value)) return true;
    JXLogWarning("{} that is not a finite number ignored", name);
    return false;
}

// The scope titles and editor messages of this file are all looked up through this one helper,
// against the main bundle.
QString localized(const QString& key) {
    return jx_localizedStringFrom(key, vorla::Bundle::mainBundle(), QStringLiteral("translate"),
                                  QStringLiteral("en"));
}

} // namespace

// ---- Develop parameters -----------------------------------------------------------------------

void VORenderer::setExposure(double exposure) {
    // NaN compares unequal to every value, so it gets past the equality test and is stopped by
    // acceptsDevelopValue. For example, setExposure(NaN) logs a warning and returns with
    // m_exposure untouched.
    if (exposure == m_exposure || !acceptsDevelopValue(exposure, "exposure")) return;
    std::unique_lock<std::recursive_mutex> lock;
    // When there is no document the lock stays empty. Otherwise the document's recursive lock is
    // held to the end of the method, across the signal, the dirty flag and the recorded step.
    if (m_document) lock = std::unique_lock<std::recursive_mutex>(m_document->documentLock());
    const double old = m_exposure;
    m_exposure = exposure;
    emit exposureChanged();
    setOutputNeedsUpdate(true);
    // The undo closure calls setExposure(old), which goes through the same checks and records its
    // own step holding the value it replaces.
    recordEdit(QStringLiteral("setExposure:"), [old](VORenderer& r) { r.setExposure(old); });
}

void VORenderer::setShadows(double shadows) {
    if (shadows == m_shadows || !acceptsDevelopValue(shadows, "shadows")) return;
    const double old = m_shadows;
    // Here the step is recorded before the value changes. The closure holds only the previous
    // value, so the order does not change what undo restores.
    recordEdit(QStringLiteral("setShadows:"), [old](VORenderer& r) { r.setShadows(old); });
    m_shadows = shadows;
    emit shadowsChanged();
    setOutputNeedsUpdate(true);
}

void VORenderer::setHighlights(double highlights) {
    if (highlights == m_highlights || !acceptsDevelopValue(highlights, "highlights")) return;
    const double old = m_highlights;
    recordEdit(QStringLiteral("setHighlights:"), [old](VORenderer& r) { r.setHighlights(old); });
    m_highlights = highlights;
    emit highlightsChanged();
    setOutputNeedsUpdate(true);
}

void VORenderer::setHasToneMapping(bool hasToneMapping) {
    if (hasToneMapping == m_hasToneMapping) return;
    std::unique_lock<std::recursive_mutex> lock;
    // Same optional document lock as setExposure: it is taken only when a document exists.
    if (m_document) lock = std::unique_lock<std::recursive_mutex>(m_document->documentLock());
    const bool old = m_hasToneMapping;
    recordEdit(QStringLiteral("setHasToneMapping:"), [old](VORenderer& r) { r.setHasToneMapping(old); });
    m_hasToneMapping = hasToneMapping;
    emit hasToneMappingChanged();
    setOutputNeedsUpdate(true);
}

void VORenderer::setHasGlow(bool hasGlow) {
    if (hasGlow == m_hasGlow) return;
    m_hasGlow = hasGlow;
    // The flag changes only when it differs from the stored one, so !hasGlow is always the
    // previous value. For example, setHasGlow(true) from false records an undo that calls
    // setHasGlow(false).
    recordEdit(QStringLiteral("setHasGlow:"), [hasGlow](VORenderer& r) { r.setHasGlow(!hasGlow); });
    emit hasGlowChanged();
    setOutputNeedsUpdate(true);
}

void VORenderer::setHasVignetting(bool hasVignetting) {
    if (hasVignetting == m_hasVignetting) return;
    m_hasVignetting = hasVignetting;
    recordEdit(QStringLiteral("setHasVignetting:"),
               [hasVignetting](VORenderer& r) { r.setHasVignetting(!hasVignetting); });
    emit hasVignettingChanged();
    setOutputNeedsUpdate(true);
}

void VORenderer::setHasFrame(bool hasFrame) {
    if (hasFrame == m_hasFrame) return;
    m_hasFrame = hasFrame;
    // The negated capture restores the previous value, as in setHasGlow.
    recordEdit(QStringLiteral("setHasFrame:"), [hasFrame](VORenderer& r) { r.setHasFrame(!hasFrame); });
    emit hasFrameChanged();
    setOutputNeedsUpdate(true);
}

void VORenderer::setPreviewExposureAmplitude(float amplitude) {
    // The float is widened to double for the finiteness check. This setter records no undo step;
    // it only marks the output for an update.
    if (amplitude == m_previewExposureAmplitude ||
        !acceptsDevelopValue(amplitude, "preview exposure amplitude"))
        return;
    m_previewExposureAmplitude = amplitude;
    emit previewExposureAmplitudeChanged();
    setOutputNeedsUpdate(true);
}

float VORenderer::previewExposure() const {
    const double span = evSpanOfDynamicRange();
    // The expression reduces to 0.5 × span × (1 − amplitude). With a span of 10 EV, amplitude 0
    // gives 5, amplitude 1 gives 0, and amplitude 2 gives −5.
    return float(span * (double(m_previewExposureAmplitude) * -0.5) - (-0.5 * span));
}

void VORenderer::resetGamma() {
    // Only the exposure is reset; the tone-mapping parameters are left to resetDevelopTonemapper.
    setExposure(0.0);
}

void VORenderer::resetDevelopTonemapper() {
    // Each setter returns early when its value already matches, so only parameters that actually
    // change emit and record a step. Exposure and the tone-mapping switch are left as they are.
    setShadows(0.5);
    setHighlights(0.0);
    setHasGlow(false);
    setHasVignetting(false);
    setHasFrame(false);
    // Every scoped filter input is reset as well, including those of the colour scopes.
    for (const auto& input : m_scopedFilterInputs)
        input->reset();
}

void VORenderer::resetToneMappingParams(const void*) {
    // The argument is ignored.
    resetDevelopTonemapper();
}

// ---- Scopes and probes ------------------------------------------------------------------------

std::shared_ptr<VOScopedDevelopFilterInput> VORenderer::scopedFilterInputForKey(const QString& key) const {
    // A key with no input gives an empty pointer.
    return m_scopedFilterInputs.value(key);
}

void VORenderer::setIndexOfSelectedScopedFilterInput(quint64 index) {
    if (index == m_indexOfSelectedScopedFilterInput) return;
    // The index is stored before the probe selection is touched. When setSelectedProbeIndexes
    // calls back with the same index, the early return at the top ends the recursion.
    m_indexOfSelectedScopedFilterInput = index;
    emit indexOfSelectedScopedFilterInputChanged();
    // When no probe is selected, a scope change selects none. Only an existing probe selection
    // follows the scope.
    if (m_selectedProbeIndexes.empty()) return;
    // Scopes below numberOfColorScopes are colour scopes and clear the probe selection. With N
    // colour scopes, index N + 2 selects probe 2.
    if (index < quint64(numberOfColorScopes))
        setSelectedProbeIndexes({});
    else
        setSelectedProbeIndexes({qint64(index - numberOfColorScopes)});
}

std::shared_ptr<VOScopedDevelopFilterInput> VORenderer::selectedScopedFilterInput() const {
    const QStringList& keys = scopeKeys();
    // An index at or past the end of scopeKeys() yields no input instead of reading out of range.
    if (m_indexOfSelectedScopedFilterInput >= quint64(keys.size())) return nullptr;
    return m_scopedFilterInputs.value(keys[qsizetype(m_indexOfSelectedScopedFilterInput)]);
}

QStringList VORenderer::scopedFilterInputNames() const {
    QStringList names;
    const QStringList& keys = scopeKeys();
    // keys must hold at least numberOfColorScopes entries.
    for (int i = 0; i < numberOfColorScopes; ++i)
        names.append(localized(VOScopedDevelopFilterInput::titleKeyForScope(keys[i])));
    const QString format = localized(QStringLiteral("scope_probe_x"));
    // One title per probe, lettered from 'A' in probe order. The format may use a printf-style %c
    // or a Qt %1 placeholder; if it has neither, the format text is used unchanged.
    for (size_t k = 0; k < m_probes.size(); ++k) {
        const QChar letter(char16_t(u'A' + k));
        QString title = format;
        if (title.contains(QStringLiteral("%c")))
            title.replace(QStringLiteral("%c"), QString(letter));
        else if (title.contains(QStringLiteral("%1")))
            title = title.arg(letter);
        names.append(title);
    }
    return names;
}

quint64 VORenderer::indexOfFirstProbeScope() const {
    // The name list holds the colour-scope titles followed by one title per probe. With N colour
    // scopes and 3 probes, this gives (N + 3) − 3 = N.
    return quint64(scopedFilterInputNames().size()) - quint64(m_probes.size());
}

void VORenderer::setSelectedProbeIndexes(const VOIndexSet& indexes) {
    if (indexes == m_selectedProbeIndexes) return;
    // The indexes are stored before the scope is moved. The scope setter then calls back with the
    // same set, which returns at the equality test.
    m_selectedProbeIndexes = indexes;
    emit selectedProbeIndexesChanged();
    // Only a non-negative first index moves the scope, to numberOfColorScopes plus that index. An
    // empty set leaves the scope where it is.
    if (!indexes.empty() && *indexes.begin() >= 0)
        setIndexOfSelectedScopedFilterInput(quint64(numberOfColorScopes + *indexes.begin()));
}

std::shared_ptr<VODevelopProbe> VORenderer::selectedProbe() const {
    if (m_selectedProbeIndexes.empty()) return nullptr;
    const qint64 index = *m_selectedProbeIndexes.begin();
    // Negative indexes and indexes past the last probe both give no probe.
    if (index < 0 || index >= qint64(m_probes.size())) return nullptr;
    return m_probes[size_t(index)];
}

void VORenderer::addProbe(const void*) {
    auto probe = std::make_shared<VODevelopProbe>();
    const vorla::Rect extent = referenceExtent();
    // A new probe starts at the centre of the reference image's full-size extent.
    probe->setPosition(
        vorla::Point(extent.origin.x + extent.size.width * 0.5, extent.origin.y + extent.size.height * 0.5));
    m_probes.push_back(probe);
    beginObservingProbe(probe);
    emit probesChanged();
    // Selecting the new probe also moves the scope to numberOfColorScopes + (probes − 1).
    setSelectedProbeIndexes({qint64(m_probes.size()) - 1});
    // The name list has numberOfColorScopes + probes entries, so its last index is the new probe's
    // scope.
    setIndexOfSelectedScopedFilterInput(quint64(scopedFilterInputNames().size()) - 1);
    recordEdit(QStringLiteral("addProbe:"));
}

void VORenderer::removeProbe(const void*) {
    if (m_selectedProbeIndexes.empty()) return;
    const VOIndexSet selection = m_selectedProbeIndexes;
    // Both selections are cleared before anything is erased, so neither the selection nor the
    // scope points at a removed probe. Scope 0 is the first colour scope.
    setSelectedProbeIndexes({});
    setIndexOfSelectedScopedFilterInput(0);
    // Erasing from the highest index down keeps the lower indexes valid. With a selection {1, 3}
    // among 5 probes, probe 3 goes first and then probe 1; in ascending order, the second erase
    // would hit the probe that was at 4. Out-of-range indexes are skipped.
    for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
        if (*it < 0 || *it >= qint64(m_probes.size())) continue;
        endObservingProbe(m_probes[size_t(*it)]);
        m_probes.erase(m_probes.begin() + *it);
    }
    emit probesChanged();
    recordEdit(QStringLiteral("removeProbe:"));
}

// ---- Merge parameters -------------------------------------------------------------------------

void VORenderer::setHasImageAlignment(bool hasImageAlignment) {
    if (hasImageAlignment == m_hasImageAlignment) return;
    m_hasImageAlignment = hasImageAlignment;
    emit hasImageAlignmentChanged();
    // Alignment changes the merge itself, so both the merged image and the output are marked for
    // an update.
    setMergedImageNeedsUpdate(true);
    setOutputNeedsUpdate(true);
    // An edit without an undo step of its own: Align now records the alignment it makes (points and
    // switch) as its step.
    recordEdit(QStringLiteral("setHasImageAlignment:"));
    // The mode pair passed to switchEditingMode flips with the switch.
    if (hasImageAlignment)
        switchEditingMode(VOEditingModeImage, VOEditingModeAlignment);
    else
        switchEditingMode(VOEditingModeAlignment, VOEditingModeImage);
}

void VORenderer::setUsesGhostAutofix(bool usesGhostAutofix) {
    if (usesGhostAutofix == m_usesGhostAutofix) return;
    m_usesGhostAutofix = usesGhostAutofix;
    emit usesGhostAutofixChanged();
    setOutputNeedsUpdate(true);
    setMergedImageNeedsUpdate(true);
    // Only turning autofix on switches the editing mode. Turning it off leaves the mode as it is.
    if (usesGhostAutofix) switchEditingMode(VOEditingModeImage, VOEditingModeGhosts);
    recordEdit(QStringLiteral("setUsesGhostAutofix:"),
               [usesGhostAutofix](VORenderer& r) { r.setUsesGhostAutofix(!usesGhostAutofix); });
}

void VORenderer::setUsesGhostZones(bool usesGhostZones) {
    if (usesGhostZones == m_usesGhostZones) return;
    m_usesGhostZones = usesGhostZones;
    emit usesGhostZonesChanged();
    setOutputNeedsUpdate(true);
    setMergedImageNeedsUpdate(true);
    // A change of zone use means the ghost masks must be painted again.
    m_ghostMasksNeedUpdate = true;
    VOEditorServices* editor = m_document ? m_document->previewEditor() : nullptr;
    if (usesGhostZones) {
        // The messages are shown only when the ghosts mode is already current before the switch
        // below.
        if (currentEditingMode() == VOEditingModeGhosts && editor && m_document)
            editor->showMessages({localized(QStringLiteral("editor_msg_ghosts1")),
                                  localized(QStringLiteral("editor_msg_ghosts2"))},
                                 4.0);
        switchEditingMode(VOEditingModeImage, VOEditingModeGhosts);
    } else if (currentEditingMode() == VOEditingModeGhosts && editor && m_document) {
        editor->hideMessage();
    }
    recordEdit(QStringLiteral("setUsesGhostZones:"),
               [usesGhostZones](VORenderer& r) { r.setUsesGhostZones(!usesGhostZones); });
}

void VORenderer::setGhostMaskSoftness(float softness) {
    // The blur radius grows with the softness (48 x softness mask pixels): a value from a file or a
    // binding outside 0..1, or not a number, must not ask for an unbounded blur.
    if (std::isnan(softness)) {
        JXLogWarning("ghost-mask softness is not a number; ignored");
        return;
    }
    // Clamping happens before the equality test, so out-of-range values collapse onto the bounds.
    // For example, 1.7 and +infinity both become 1.0, and are ignored if 1.0 is already stored.
    softness = std::clamp(softness, 0.0f, 1.0f);
    if (softness == m_ghostMaskSoftness) return;
    const float old = m_ghostMaskSoftness;
    recordEdit(QStringLiteral("setGhostMaskSoftness:"), [old](VORenderer& r) { r.setGhostMaskSoftness(old); });
    m_ghostMaskSoftness = softness;
    emit ghostMaskSoftnessChanged();
    setOutputNeedsUpdate(true);
    setMergedImageNeedsUpdate(true);
}

void VORenderer::setGhostZones(std::vector<std::shared_ptr<VOGhostZone>> zones) {
    // Null entries are dropped. The old zones are all detached before the new ones are attached,
    // so a zone present in both lists ends up attached once.
    std::erase(zones, nullptr);
    for (const auto& zone : m_ghostZones)
        detachFromGhostZone(zone);
    m_ghostZones = std::move(zones);
    for (const auto& zone : m_ghostZones)
        attachToGhostZone(zone);
    // Other zones paint other masks.
    m_ghostMasksNeedUpdate = true;
    emit ghostZonesChanged();
}

void VORenderer::setSelectedGhostZoneIndexes(const VOIndexSet& indexes) {
    // The signal is emitted even when the set is unchanged.
    m_selectedGhostZoneIndexes = indexes;
    emit selectedGhostZoneIndexesChanged();
}

std::shared_ptr<VOGhostZone> VORenderer::selectedGhostZone() const {
    if (m_selectedGhostZoneIndexes.empty()) return nullptr;
    const qint64 index = *m_selectedGhostZoneIndexes.begin();
    // Indexes out of range give no zone.
    if (index < 0 || index >= qint64(m_ghostZones.size())) return nullptr;
    return m_ghostZones[size_t(index)];
}

void VORenderer::addGhostZoneWithBezierPath(const QPainterPath& path) {
    auto zone = VOGhostZone::ghostZone();
    zone->setPath(path);
    // A new zone needs its mask painted.
    m_ghostMasksNeedUpdate = true;
    m_ghostZones.push_back(zone);
    emit ghostZonesChanged();
    attachToGhostZone(zone);
    recordEdit(QStringLiteral("addGhostZone:"));
}

qint64 VORenderer::indexOfGhostZoneAtPoint(const QPointF& imagePoint) const {
    // Zones are tested in list order, so where zones overlap the lowest index wins. The result is
    // −1 when no zone contains the point.
    for (size_t k = 0; k < m_ghostZones.size(); ++k)
        if (m_ghostZones[k]->containsPoint(imagePoint)) return qint64(k);
    return -1;
}

bool VORenderer::addGhostZoneFromStroke(const QPainterPath& stroke, int strokePoints) {
    // The stroke must be non-empty and have more than kMinimumGhostZoneStrokePoints points. A
    // stroke at exactly the minimum is also refused. A refused stroke clears the zone selection
    // and reports false.
    if (stroke.isEmpty() || strokePoints <= kMinimumGhostZoneStrokePoints) {
        setSelectedGhostZoneIndexes({});
        return false;
    }
    QPainterPath closed = stroke;
    // The subpath is closed on a copy, so the caller's path is left open.
    closed.closeSubpath();
    addGhostZoneWithBezierPath(closed);
    // The new zone is the last one, so it becomes the selection.
    setSelectedGhostZoneIndexes({qint64(m_ghostZones.size()) - 1});
    return true;
}

void VORenderer::removeGhostZonesAtIndexes(const VOIndexSet& indexes) {
    setSelectedGhostZoneIndexes({});
    m_ghostMasksNeedUpdate = true;
    // Zones are removed from the highest index down, as probes are in removeProbe, so earlier
    // erasures do not shift the indexes still to be removed.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it < 0 || *it >= qint64(m_ghostZones.size())) continue;
        detachFromGhostZone(m_ghostZones[size_t(*it)]);
        m_ghostZones.erase(m_ghostZones.begin() + *it);
    }
    emit ghostZonesChanged();
    recordEdit(QStringLiteral("removeGhostZones:"));
}

void VORenderer::setCameraResponse(std::shared_ptr<QVSampledFunction> cameraResponse) {
    // Only the signal follows: no dirty flag and no undo step.
    m_cameraResponse = std::move(cameraResponse);
    emit cameraResponseChanged();
}

// ---- Crop -------------------------------------------------------------------------------------

vorla::Rect VORenderer::referenceExtent() const {
    if (!m_matcher) return vorla::Rect();
    const std::shared_ptr<VOImage> reference = m_matcher->referenceImage();
    // An empty rect is returned when there is no matcher or no reference image.
    return reference ? reference->hiresExtent() : vorla::Rect();
}

void VORenderer::setCropped(bool cropped) {
    if (cropped == m_cropped) return;
    if (m_cropFrame.isNull())
        m_cropFrame = referenceExtent(); // stored directly: no change of the frame is announced
    const bool old = m_cropped;
    m_cropped = cropped;
    // Undo calls setCropped(old), which records its own step and switches the mode back.
    recordEdit(QStringLiteral("setCropped:"), [old](VORenderer& r) { r.setCropped(old); });
    emit croppedChanged();
    if (cropped)
        switchEditingMode(VOEditingModeImage, VOEditingModeCropFrame);
    else
        switchEditingMode(VOEditingModeCropFrame, VOEditingModeImage);
}

void VORenderer::setCropFrame(const vorla::Rect& frame) {
    // Edits from outside always go through the clamping path with an undo step.
    applyCropFrame(frame, true);
}

void VORenderer::applyCropFrame(const vorla::Rect& frame, bool undoable) {
    // A frame that is not a number cannot be clamped into anything meaningful.
    if (std::isnan(frame.origin.x) || std::isnan(frame.origin.y) || std::isnan(frame.size.width) ||
        std::isnan(frame.size.height)) {
        JXLogWarning("crop frame with a coordinate that is not a number ignored");
        return;
    }
    const vorla::Rect extent = referenceExtent();
    // Each side is at least 50 and at most the extent's side. With a 4000×3000 extent, a 20×5000
    // frame at (3900, 100) becomes 50×3000, and the intersection below cuts it to 50×2900.
    const double width = std::min(std::max(50.0, frame.size.width), extent.size.width);
    const double height = std::min(std::max(50.0, frame.size.height), extent.size.height);
    const vorla::Rect clamped = vorla::Rect(frame.origin, vorla::Size(width, height)).intersected(extent);
    // The clamped rect is compared before integral() is applied. An edit that clamps to the stored
    // frame emits nothing and records nothing.
    if (clamped == m_cropFrame) return;
    const vorla::Rect old = m_cropFrame;
    m_cropFrame = clamped.isNull() ? clamped : clamped.integral();
    emit cropFrameChanged();
    if (undoable)
        recordEdit(QStringLiteral("setCropFrame:"), [old](VORenderer& r) {
            // The previous frame was valid when it was stored; bring it back as it was.
            if (r.m_cropFrame == old) return;
            const vorla::Rect current = r.m_cropFrame;
            r.m_cropFrame = old;
            emit r.cropFrameChanged();
            // The undo sets the field directly, without clamping again. It records a redo that
            // replays the replaced frame through setCropFrame, so the redo is clamped and undoable
            // in turn.
            r.recordEdit(QStringLiteral("setCropFrame:"),
                                    [current](VORenderer& again) { again.setCropFrame(current); });
        });
}

void VORenderer::setCropWidth(double width) {
    // The origin and the other side are kept, and the new width goes through the same clamping and
    // undo as setCropFrame.
    setCropFrame(vorla::Rect(m_cropFrame.origin, vorla::Size(width, m_cropFrame.size.height)));
}

void VORenderer::setCropHeight(double height) {
    // The height goes through the same path as setCropWidth.
    setCropFrame(vorla::Rect(m_cropFrame.origin, vorla::Size(m_cropFrame.size.width, height)));
}

namespace {

bool validateCropSide(QVariant& value) {
    bool ok = false;
    const double side = value.toDouble(&ok);
    // NaN fails the < 50 test, so it is checked on its own. Values that do not convert to a number
    // are left unchanged, and every value is accepted.
    if (ok && (side < 50.0 || std::isnan(side))) value = 50.0;
    return true;
}

} // namespace

bool VORenderer::validateCropWidth(QVariant& value, QString*) const {
    return validateCropSide(value);
}

bool VORenderer::validateCropHeight(QVariant& value, QString*) const {
    return validateCropSide(value);
}

// ---- Output settings --------------------------------------------------------------------------

void VORenderer::setOutputType(qint32 type) {
    // The output settings below only store the value and emit. They mark nothing for an update and
    // record no undo step.
    m_outputType = type;
    emit outputTypeChanged();
}

void VORenderer::setOutputSizing(qint32 sizing) {
    m_outputSizing = sizing;
    emit outputSizingChanged();
}

void VORenderer::setOutputPath(const QString& path) {
    m_outputPath = path;
    emit outputPathChanged();
}

void VORenderer::setRequestedOutputPath(const QString& path) {
    m_requestedOutputPath = path;
    emit requestedOutputPathChanged();
}

void VORenderer::setOutputName(const QString& name) {
    m_outputName = name;
    emit outputNameChanged();
}

QString VORenderer::renderingStatus() const {
    // The status is read and written under m_statusLock.
    std::lock_guard lock(m_statusLock);
    return m_renderingStatus;
}

void VORenderer::setRenderingStatus(const QString& status) {
    {
        std::lock_guard lock(m_statusLock);
        m_renderingStatus = status;
    }
    // The signal is emitted after the lock is released, so a handler can call renderingStatus()
    // without waiting on the same lock.
    emit renderingStatusChanged();
}

void VORenderer::setIsRendering(bool rendering) {
    m_isRendering = rendering;
    emit isRenderingChanged();
}

void VORenderer::setShouldAbortRendering(bool abort) {
    // The stored flag keeps the caller's value. The context request is raised only when a software
    // context already exists.
    m_shouldAbortRendering = abort;
    // The request reaches the render in progress once; clearing the flag drops a request no render took.
    m_contextAbortRequest->store(abort && existingSoftwareContext() != nullptr);
    emit shouldAbortRenderingChanged();
}

void VORenderer::setForcesHiresFormat(bool forces) {
    m_forcesHiresFormat = forces;
    emit forcesHiresFormatChanged();
}

void VORenderer::setForcedHiresFormat(qint32 format) {
    m_forcedHiresFormat = format;
    emit forcedHiresFormatChanged();
}

void VORenderer::setPresetShells(const QVariantList& shells) {
    m_presetShells = shells;
    emit presetShellsChanged();
}

void VORenderer::setDisplayContextDisabled(bool disabled) {
    m_displayContextDisabled = disabled;
    emit displayContextDisabledChanged();
}

QString VORenderer::extensionForOutputType(qint32 type) {
    switch (type) {
    case 0:
        return QStringLiteral("jpg");
    case 1:
    case 2:
        return QStringLiteral("tiff");
    case 3:
        return QStringLiteral("exr");
    case 4:
        return QStringLiteral("hdr");
    default:
        // Types other than 0 to 4 throw, so callers must pass a known type or catch
        // vorla::Exception. Types 1 and 2 share the TIFF extension.
        throw vorla::Exception(QStringLiteral("Unsupported output type"), QString());
    }
}

QString VORenderer::utiForOutputType(qint32 type) {
    switch (type) {
    case 0:
        return QStringLiteral("public.jpeg");
    case 1:
    case 2:
        return QStringLiteral("public.tiff");
    case 3:
        return QStringLiteral("com.ilm.openexr-image");
    case 4:
        return QStringLiteral("public.radiance");
    default:
        // Same type range and exception as extensionForOutputType.
        throw vorla::Exception(QStringLiteral("Unsupported output type"), QString());
    }
}

namespace {

// The standard folder, made when it is missing (a desktop without ~/Desktop, for one); the home
// folder when there is none or it cannot be made.
QString existingFolderOrHome(vorla::files::StandardFolder which) {
    const QString folder = vorla::files::standardFolder(which);
    if (folder.isEmpty()) return QDir::homePath();
    // A path that exists as a file is not a folder, and mkpath cannot make it one, so the home
    // folder is used.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        JXLogWarning("cannot make the folder {}; the home folder is used", folder);
        return QDir::homePath();
    }
    return folder;
}

} // namespace

QString VORenderer::pathToPicturesFolder() {
    // Falls back to the home folder when the pictures folder is missing and cannot be made.
    return existingFolderOrHome(vorla::files::StandardFolder::Pictures);
}

QString VORenderer::pathToDesktopFolder() {
    // Falls back to the home folder when the desktop folder is missing and cannot be made.
    return existingFolderOrHome(vorla::files::StandardFolder::Desktop);
}
