/*
 * Holds the develop kernel's inputs as plain members and turns them into its 31 arguments. Images
 * and numbers arrive through typed setters or through setValue, which accepts only the listed
 * keys; the scoped inputs come as one dictionary. outputImage first builds the arguments with
 * kernelArguments, which raises for a missing required input, then applies the kernel shared by
 * every instance over the luminance image's extent. Scopes absent from the dictionary are filled
 * with neutral values, so the kernel always receives all nine.
 */
#include "VODevelopFilter.h"

#include "JXDebug.h"
#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"

#include <array>
#include <numbers>

const QString VODevelopFilter::kLumImageKey = QStringLiteral("lumImage");
const QString VODevelopFilter::kBaseImageKey = QStringLiteral("baseImage");
const QString VODevelopFilter::kChromaImageKey = QStringLiteral("chromaImage");
const QString VODevelopFilter::kProbesWeightImageKey = QStringLiteral("probesWeightImage");
const QString VODevelopFilter::kExposureKey = QStringLiteral("exposure");
const QString VODevelopFilter::kShadowsGainKey = QStringLiteral("shadowsGain");
const QString VODevelopFilter::kHighlightsGainKey = QStringLiteral("highlightsGain");

namespace {

std::shared_ptr<vorla::CIKernel> developKernel() {
    // Loaded once per process, under the language's guard for local statics.
    static const std::shared_ptr<vorla::CIKernel> kernel =
        JXKernelLoader::kernel(vorla::Bundle::mainBundle(), VODevelopFilter::kernelName());
    return kernel;
}

// The eight values one scope hands the kernel, already scaled.
using ScopeValues = std::array<double, 8>;

// Neutral settings for a scope the dictionary lacks, scaled as valuesOf scales real ones (details
// times 0.99); the last three form a tint of 1, 1, 1.
ScopeValues neutralValues() {
    return {VOScopedDevelopFilterInput::defaultDetails * 0.99,
            VOScopedDevelopFilterInput::defaultSaturation,
            VOScopedDevelopFilterInput::defaultBrightness,
            VOScopedDevelopFilterInput::defaultContrast,
            VOScopedDevelopFilterInput::defaultHue,
            1.0,
            1.0,
            1.0};
}

// The index order here (details, saturation, brightness, contrast, hue, red, green, blue) is the
// value index kernelArguments walks. Hue goes from degrees to radians, e.g. 90 becomes pi / 2,
// about 1.5708.
ScopeValues valuesOf(const std::shared_ptr<VOScopedDevelopFilterInput>& input) {
    // A scope the dictionary lacks changes nothing: it passes the neutral settings.
    if (!input) return neutralValues();
    return {double(input->details()) * 0.99,
            double(input->saturation()),
            double(input->brightness()),
            double(input->contrast()),
            double(input->hue()) * std::numbers::pi / 180.0,
            double(input->linearRed()),
            double(input->linearGreen()),
            double(input->linearBlue())};
}

} // namespace

QString VODevelopFilter::kernelName() {
    return QStringLiteral("VODevelop");
}

// Takes the per-process kernel, so the first construction compiles it; a null kernel is kept and
// reported only when outputImage runs.
VODevelopFilter::VODevelopFilter()
    : vorla::CIFilter(QStringLiteral("VODevelopFilter")), m_kernel(developKernel()) {
    m_shadowsGain = 0.0f;
    m_highlightsGain = 0.0f;
}

// Image keys and number keys are separate tables. An image key takes only a QVariant holding
// exactly a CIImage, or an invalid QVariant to clear it. A number key takes anything QVariant
// converts to double except a string, so 2 or 2.5f pass but "2" is refused. Unknown keys return
// false and touch nothing.
bool VODevelopFilter::setValue(const QVariant& value, const QString& key) {
    vorla::CIImage* image = nullptr;
    if (key == kLumImageKey)
        image = &m_lumImage;
    else if (key == kBaseImageKey)
        image = &m_baseImage;
    else if (key == kChromaImageKey)
        image = &m_chromaImage;
    else if (key == kProbesWeightImageKey)
        image = &m_probesWeightImage;
    if (image) {
        // A cleared image is null, which kernelArguments then treats as missing, or as black for
        // the weights.
        if (!value.isValid()) {
            *image = {};
            return true;
        }
        if (!value.canConvert<vorla::CIImage>() || value.typeId() != qMetaTypeId<vorla::CIImage>())
            return false;
        *image = value.value<vorla::CIImage>();
        return true;
    }
    float* number = nullptr;
    if (key == kExposureKey)
        number = &m_exposure;
    else if (key == kShadowsGainKey)
        number = &m_shadowsGain;
    else if (key == kHighlightsGainKey)
        number = &m_highlightsGain;
    if (!number) return false;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || value.typeId() == QMetaType::QString) return false;
    *number = float(v);
    return true;
}

// Reads back what setValue stores, with numbers widened to double. The output key runs
// outputImage, so it can raise the same exceptions; any other key gives an invalid QVariant.
QVariant VODevelopFilter::valueForKey(const QString& key) const {
    if (key == kLumImageKey) return QVariant::fromValue(m_lumImage);
    if (key == kBaseImageKey) return QVariant::fromValue(m_baseImage);
    if (key == kChromaImageKey) return QVariant::fromValue(m_chromaImage);
    if (key == kProbesWeightImageKey) return QVariant::fromValue(m_probesWeightImage);
    if (key == kExposureKey) return double(m_exposure);
    if (key == kShadowsGainKey) return double(m_shadowsGain);
    if (key == kHighlightsGainKey) return double(m_highlightsGain);
    if (key == vorla::kCIOutputImageKey) return QVariant::fromValue(outputImage());
    return {};
}

// Collects the nine scopes in scopeKeys() order, so that list must hold at least nine keys, the
// required one first. It then validates and lays out the arguments.
QVariantList VODevelopFilter::kernelArguments() const {
    const QStringList& keys = VOScopedDevelopFilterInput::scopeKeys();
    std::array<std::shared_ptr<VOScopedDevelopFilterInput>, 9> scopes;
    for (size_t i = 0; i < scopes.size(); ++i)
        scopes[i] = m_scopedFilterInputs.value(keys[qsizetype(i)]);

    // The checks run before any value is computed, so the exception names the earliest-tested
    // missing input.
    if (!scopes[0]) throw vorla::Exception(vorla::InvalidArgumentException, QStringLiteral("overall == nil"));
    if (m_lumImage.isNull())
        throw vorla::Exception(vorla::InvalidArgumentException, QStringLiteral("lumImage == nil"));
    if (m_chromaImage.isNull())
        throw vorla::Exception(vorla::InvalidArgumentException, QStringLiteral("chromaImage == nil"));
    if (m_baseImage.isNull())
        throw vorla::Exception(vorla::InvalidArgumentException, QStringLiteral("baseImage == nil"));

    // Without a probes weight image every channel reads 0, so no probe scope moves any value.
    const vorla::CIImage weights = m_probesWeightImage.isNull()
                                       ? vorla::CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1))
                                       : m_probesWeightImage;

    std::array<ScopeValues, 9> values;
    for (size_t i = 0; i < scopes.size(); ++i)
        values[i] = valuesOf(scopes[i]);

    const auto& overall = scopes[0];
    // Only the overall scope's settings are logged, and only at verbose level.
    JXLogVerbose("Develop Filter Output with parameters: shadows={} highlights={} details={} saturation={} "
                 "brightness={} contrast={} hue={}",
                 m_shadowsGain, m_highlightsGain, overall->details(), overall->saturation(),
                 overall->brightness(), overall->contrast(), overall->hue());

    QVariantList arguments{QVariant::fromValue(vorla::CISampler(m_lumImage)),
                           QVariant::fromValue(vorla::CISampler(m_baseImage)),
                           QVariant::fromValue(vorla::CISampler(m_chromaImage)),
                           QVariant::fromValue(vorla::CISampler(weights)),
                           double(m_exposure),
                           double(m_shadowsGain),
                           double(m_highlightsGain)};
    // Value outer, group inner: argument 7 + 3 x value + group holds (values[3g][value],
    // values[3g+1][value], values[3g+2][value]). For example saturation (value 1) of group 1 is
    // argument 7 + 3 + 1 = 11, the saturations of scopes 3, 4 and 5; the last, value 7 of group 2,
    // is argument 30.
    for (size_t value = 0; value < 8; ++value)
        for (size_t group = 0; group < 3; ++group)
            arguments.append(QVariant::fromValue(vorla::CIVector::vectorWithXYZ(
                values[group * 3][value], values[group * 3 + 1][value], values[group * 3 + 2][value])));
    return arguments;
}

vorla::CIImage VODevelopFilter::outputImage() const {
    // Arguments are built before the kernel is checked, so missing inputs raise even when the
    // kernel is unavailable.
    const QVariantList arguments = kernelArguments();
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), kernelName());
        return {};
    }
    // The luminance extent bounds the result whatever the other images' extents are.
    return m_kernel->applyWithExtent(m_lumImage.extent(), arguments);
}
