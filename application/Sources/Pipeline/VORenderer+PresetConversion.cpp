// The renderer's develop settings as a preset dictionary and back, a develop filter filled from a
// preset, and the exposure range of the bracket.
//
// Presets come from documents and preset files: outside input. Each value is taken only when it has
// the expected kind (a boolean or an integer for the switches, a finite number for the others, a
// dictionary for the scopes); anything else is ignored, logged, and leaves the setting as it was.
#include "VORenderer.h"

#include "VODevelopFilter.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOScopedDevelopFilterInput.h"

#include "JXDebug.h"

#include "platform/core/Exception.h"
#include "platform/core/VariantUtilities.h"

#include <cmath>
#include <optional>

namespace {

const QString kUseToneMappingKey = QStringLiteral("use_tone_mapping");
const QString kHasGlowKey = QStringLiteral("has_glow");
const QString kHasVignettingKey = QStringLiteral("has_vignetting");
const QString kHasFrameKey = QStringLiteral("has_frame");
const QString kExposureKey = QStringLiteral("exposure");
const QString kShadowsKey = QStringLiteral("shadows");
const QString kHighlightsKey = QStringLiteral("highlights");
const QString kScopedInputsKey = QStringLiteral("scopedInputs");

// Magnitudes beyond this are clamped (they only push every pixel to black or white anyway).
constexpr double kMaximumMagnitude = 1.0e6;

// A finite number, clamped to +-kMaximumMagnitude; nullopt (and a log line) otherwise.
std::optional<double> presetNumber(const QVariantMap& preset, const QString& key) {
    const QVariant value = preset.value(key);
    if (!vorla::isNumericVariant(value)) {
        JXLogWarning("preset value for \"{}\" is not a number; ignored", key);
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (std::isnan(number)) {
        JXLogWarning("preset value for \"{}\" is not a number; ignored", key);
        return std::nullopt;
    }
    return std::clamp(number, -kMaximumMagnitude, kMaximumMagnitude);
}

// A boolean (or an integer, as some property-list writers store them); nullopt otherwise.
std::optional<bool> presetBool(const QVariantMap& preset, const QString& key) {
    const QVariant value = preset.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (vorla::isNumericVariant(value) && value.typeId() != QMetaType::Double &&
        value.typeId() != QMetaType::Float)
        return value.toLongLong() != 0;
    JXLogWarning("preset value for \"{}\" is not a boolean; ignored", key);
    return std::nullopt;
}

} // namespace

QVariantMap VORenderer::presetFromCurrentConfiguration() const {
    QVariantMap preset;
    preset.insert(kUseToneMappingKey, m_hasToneMapping);
    preset.insert(kHasGlowKey, m_hasGlow);
    preset.insert(kHasVignettingKey, m_hasVignetting);
    preset.insert(kHasFrameKey, m_hasFrame);
    preset.insert(kExposureKey, m_exposure);
    preset.insert(kShadowsKey, float(m_shadows));
    preset.insert(kHighlightsKey, float(m_highlights));
    QVariantMap scopes;
    for (auto it = m_scopedFilterInputs.constBegin(); it != m_scopedFilterInputs.constEnd(); ++it)
        scopes.insert(it.key(), it.value()->plistRepresentation());
    preset.insert(kScopedInputsKey, scopes);
    return preset;
}

void VORenderer::setFromPreset(const QVariant& presetObject) {
    // Checked before the display is suspended: a bad object must not leave it suspended for good.
    if (presetObject.typeId() != QMetaType::QVariantMap)
        throw vorla::Exception(QStringLiteral("Bad preset object"), QString());
    const QVariantMap preset = presetObject.toMap();

    setDisplayContextDisabled(true);
    // Resumed on every way out, also when a setter throws.
    struct ResumeDisplay {
        VORenderer* renderer;
        void resume() {
            if (renderer) renderer->setDisplayContextDisabled(false);
            renderer = nullptr;
        }
        ~ResumeDisplay() { resume(); }
    } display{this};

    if (preset.contains(kUseToneMappingKey))
        if (auto value = presetBool(preset, kUseToneMappingKey)) setHasToneMapping(*value);
    // Glow, vignetting and frame are off unless the preset says otherwise.
    const std::pair<const QString*, void (VORenderer::*)(bool)> switches[] = {
        {&kHasGlowKey, &VORenderer::setHasGlow},
        {&kHasVignettingKey, &VORenderer::setHasVignetting},
        {&kHasFrameKey, &VORenderer::setHasFrame},
    };
    for (const auto& [key, setter] : switches) {
        if (!preset.contains(*key))
            (this->*setter)(false);
        else if (auto value = presetBool(preset, *key))
            (this->*setter)(*value);
    }
    if (preset.contains(kExposureKey))
        if (auto value = presetNumber(preset, kExposureKey)) setExposure(*value);
    if (preset.contains(kShadowsKey))
        if (auto value = presetNumber(preset, kShadowsKey)) setShadows(double(float(*value)));
    if (preset.contains(kHighlightsKey))
        if (auto value = presetNumber(preset, kHighlightsKey)) setHighlights(double(float(*value)));

    QVariantMap scopes;
    const QVariant scopesValue = preset.value(kScopedInputsKey);
    if (scopesValue.typeId() == QMetaType::QVariantMap)
        scopes = scopesValue.toMap();
    else if (scopesValue.isValid())
        JXLogWarning("preset value for \"{}\" is not a dictionary; scopes reset", kScopedInputsKey);
    for (auto it = m_scopedFilterInputs.constBegin(); it != m_scopedFilterInputs.constEnd(); ++it) {
        const std::shared_ptr<VOScopedDevelopFilterInput>& input = it.value();
        input->reset();
        const QVariant entry = scopes.value(it.key());
        if (entry.typeId() == QMetaType::QVariantMap) {
            if (!input->setFromPlistRepresentation(entry.toMap()))
                JXLogWarning("preset scope \"{}\" held values that were ignored", it.key());
        } else {
            if (entry.isValid()) JXLogWarning("preset scope \"{}\" is not a dictionary; reset", it.key());
            input->reset();
        }
    }
    display.resume();
    setOutputNeedsUpdate(true);
}

void VORenderer::setupDevelopFilter(VODevelopFilter& filter, const QVariantMap& preset) const {
    VOScopedDevelopFilterInputs inputs;
    const QVariant scopesValue = preset.value(kScopedInputsKey);
    if (scopesValue.typeId() == QMetaType::QVariantMap) {
        const QVariantMap scopes = scopesValue.toMap();
        for (auto it = scopes.constBegin(); it != scopes.constEnd(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap) {
                JXLogWarning("preset scope \"{}\" is not a dictionary; skipped", it.key());
                continue;
            }
            auto input = VOScopedDevelopFilterInput::scopedInput();
            input->setFromPlistRepresentation(it.value().toMap());
            inputs.insert(it.key(), input);
        }
    }
    filter.setScopedFilterInputs(inputs);
    filter.setProbesWeightImage(vorla::CIImage());
    auto number = [&](const QString& key) -> double {
        if (!preset.contains(key)) return 0.0;
        return presetNumber(preset, key).value_or(0.0);
    };
    filter.setShadowsGain(float(number(kShadowsKey)));
    filter.setHighlightsGain(float(number(kHighlightsKey)));
    filter.setExposure(float(number(kExposureKey)) + float(evOffsetToZeroExposure()));
}

// ---- Exposure range ---------------------------------------------------------------------------

double VORenderer::evSpanOfDynamicRange() const {
    if (!m_matcher || m_matcher->imageCount() < 2) return 0.0;
    const auto& images = m_matcher->images();
    return images.back()->exposureValue() - images.front()->exposureValue();
}

double VORenderer::evOffsetToCenterOfDynamicRange() const {
    return -0.5 * evSpanOfDynamicRange();
}

double VORenderer::evOffsetToZeroExposure() const {
    const double median = hdrEVStatistic(1);
    double offset = std::isnan(median) ? 0.0 : std::max(0.0, -2.75 - median);
    if (m_matcher && m_matcher->imageCount() >= 2) offset = std::min(offset, evSpanOfDynamicRange());
    return offset;
}

double VORenderer::hdrEVStatistic(int index) const {
    if (index < 0 || index > 2) return std::numeric_limits<double>::quiet_NaN();
    std::lock_guard lock(m_statusLock);
    return m_hdrEVStatistics[index];
}

void VORenderer::setHdrEVStatistics(double minimum, double median, double maximum) {
    std::lock_guard lock(m_statusLock);
    m_hdrEVStatistics[0] = minimum;
    m_hdrEVStatistics[1] = median;
    m_hdrEVStatistics[2] = maximum;
}
