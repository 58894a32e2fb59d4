/*
 * Builds one pairwise HDR merge stage around a kernel loaded from the main bundle. The constructor
 * declares seven inputs with defaults and applies them, and the typed setters store values through
 * the overridden setValue. outputImage and runningMaskImage both go through apply, which fills in
 * absent inputs and passes samplers and numbers to the kernel with a mode that selects the result.
 */
#include "VOHdrMergeFilter.h"

#include "JXDebug.h"
#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/image/CIColor.h"
#include "platform/image/CISampler.h"

const QString VOHdrMergeFilter::kInputDarkImageKey = QStringLiteral("inputDarkImage");
const QString VOHdrMergeFilter::kInputBrightImageKey = QStringLiteral("inputBrightImage");
const QString VOHdrMergeFilter::kInputDarkMaskKey = QStringLiteral("inputDarkMask");
const QString VOHdrMergeFilter::kInputBrightMaskKey = QStringLiteral("inputBrightMask");
const QString VOHdrMergeFilter::kInputDeltaEVKey = QStringLiteral("inputDeltaEV");
const QString VOHdrMergeFilter::kInputGhostRepairKey = QStringLiteral("inputGhostRepair");
const QString VOHdrMergeFilter::kInputGhostDetectionSensitivityKey =
    QStringLiteral("inputGhostDetectionSensitivity");

std::shared_ptr<vorla::CIKernel> VOHdrMergeFilter::kernel() {
    // The loader's result, null included, is kept, so loading is attempted once per process.
    static const std::shared_ptr<vorla::CIKernel> shared =
        JXKernelLoader::kernel(vorla::Bundle::mainBundle(), QStringLiteral("VOHdrMerge"));
    return shared;
}

VOHdrMergeFilter::VOHdrMergeFilter() : vorla::CIFilter(QStringLiteral("VOHdrMergeFilter")) {
    declareInput(kInputDarkImageKey, InputType::Image);
    declareInput(kInputBrightImageKey, InputType::Image);
    declareInput(kInputDarkMaskKey, InputType::Image);
    declareInput(kInputBrightMaskKey, InputType::Image);
    declareInput(kInputDeltaEVKey, InputType::Number, 1.0);
    declareInput(kInputGhostRepairKey, InputType::Number, false);
    declareInput(kInputGhostDetectionSensitivityKey, InputType::Number, 0.75);
    // Runs after every input is declared, so the declared defaults (1.0, false, 0.75) are stored
    // before first use.
    setDefaults();
    // Loads the kernel at construction rather than at first render.
    kernel();
}

void VOHdrMergeFilter::setInputDarkImage(const vorla::CIImage& image) {
    // A null image is stored as an invalid QVariant, which clears the input instead of holding an
    // empty image.
    setValue(image.isNull() ? QVariant() : QVariant::fromValue(image), kInputDarkImageKey);
}

void VOHdrMergeFilter::setInputBrightImage(const vorla::CIImage& image) {
    setValue(image.isNull() ? QVariant() : QVariant::fromValue(image), kInputBrightImageKey);
}

void VOHdrMergeFilter::setInputDarkMask(const vorla::CIImage& image) {
    setValue(image.isNull() ? QVariant() : QVariant::fromValue(image), kInputDarkMaskKey);
}

void VOHdrMergeFilter::setInputBrightMask(const vorla::CIImage& image) {
    setValue(image.isNull() ? QVariant() : QVariant::fromValue(image), kInputBrightMaskKey);
}

void VOHdrMergeFilter::setInputDeltaEV(double deltaEV) {
    setValue(deltaEV, kInputDeltaEVKey);
}

void VOHdrMergeFilter::setInputGhostRepair(bool repair) {
    setValue(repair, kInputGhostRepairKey);
}

void VOHdrMergeFilter::setInputGhostDetectionSensitivity(double sensitivity) {
    setValue(sensitivity, kInputGhostDetectionSensitivityKey);
}

// Clearing the two number inputs stores a value instead. For example, null for the sensitivity
// stores 0.0, which by the header's formula gives a tolerance of 0.25 + 2 x 1 = 2.25 EV.
bool VOHdrMergeFilter::setValue(const QVariant& value, const QString& key) {
    if (!value.isValid()) {
        if (key == kInputGhostDetectionSensitivityKey) return vorla::CIFilter::setValue(0.0, key);
        if (key == kInputGhostRepairKey) return vorla::CIFilter::setValue(false, key);
    }
    return vorla::CIFilter::setValue(value, key);
}

vorla::CIImage VOHdrMergeFilter::outputImage() const {
    // Modes: output 0 or 1, running image 2 or 3. For example, with the clipped share carried, the
    // output uses 1 and the running image 3.
    return apply(m_carriesClippedShare ? 1.0 : 0.0);
}

vorla::CIImage VOHdrMergeFilter::runningMaskImage() const {
    return apply(m_carriesClippedShare ? 3.0 : 2.0);
}

// The kernel's last argument: bit 0 reads the clipped share from the bright mask's green, 2 and
// above answers the running image instead of the merge.
vorla::CIImage VOHdrMergeFilter::apply(double mode) const {
    const vorla::CIImage dark = inputDarkImage();
    // The dark image is required because its sampler supplies the output extent.
    if (dark.isNull()) return {};
    const auto k = kernel();
    if (!k) return {};
    // Absent inputs read as nothing: a transparent bright side, black (non-excluding) masks.
    vorla::CIImage bright = inputBrightImage();
    if (bright.isNull()) bright = vorla::CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 0));
    vorla::CIImage darkMask = inputDarkMask();
    // An opaque black mask reads as 0, meaning nothing is excluded.
    if (darkMask.isNull()) darkMask = vorla::CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1));
    vorla::CIImage brightMask = inputBrightMask();
    if (brightMask.isNull()) brightMask = vorla::CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1));

    const vorla::CISampler darkSampler(dark);
    // The order must match the kernel's parameters. Ghost repair goes in as 1.0 or 0.0 because the
    // kernel takes numbers.
    const QVariantList arguments{
        QVariant::fromValue(darkSampler),
        QVariant::fromValue(vorla::CISampler(bright)),
        QVariant::fromValue(vorla::CISampler(darkMask)),
        QVariant::fromValue(vorla::CISampler(brightMask)),
        inputDeltaEV(),
        inputGhostRepair() ? 1.0 : 0.0,
        inputGhostDetectionSensitivity(),
        mode,
    };
    // The result covers the dark image's extent whatever the other inputs cover.
    return k->applyWithExtent(darkSampler.definition(), arguments);
}
