/*
 * Sets up the perceptive filter's keys, inputs and defaults, and renders it by passing all seven
 * images as samplers and the three numbers to one kernel loaded from the main bundle. setValue
 * turns a null number into 0 before the base class stores it. outputImage checks that every image
 * is set before it touches the kernel, and takes the output extent from the luminance sampler.
 */
#include "VOPerceptiveFilter.h"

#include "JXDebug.h"
#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/image/CISampler.h"

const QString VOPerceptiveFilter::kInputLuminanceKey = QStringLiteral("inputLuminance");
const QString VOPerceptiveFilter::kInputBlurredKey = QStringLiteral("inputBlurred");
const QString VOPerceptiveFilter::kInputBlurred2Key = QStringLiteral("inputBlurred2");
const QString VOPerceptiveFilter::kInputBlurred4Key = QStringLiteral("inputBlurred4");
const QString VOPerceptiveFilter::kInputBlurred8Key = QStringLiteral("inputBlurred8");
const QString VOPerceptiveFilter::kInputChromaKey = QStringLiteral("inputChroma");
const QString VOPerceptiveFilter::kInputMixKey = QStringLiteral("inputMix");
const QString VOPerceptiveFilter::kInputGainKey = QStringLiteral("inputGain");
const QString VOPerceptiveFilter::kInputOffsetKey = QStringLiteral("inputOffset");

// Loaded once per process on the first call; if the loader gives a null kernel, that null stays
// cached and every later output is null.
std::shared_ptr<vorla::CIKernel> VOPerceptiveFilter::kernel() {
    static const std::shared_ptr<vorla::CIKernel> shared =
        JXKernelLoader::kernel(vorla::Bundle::mainBundle(), QStringLiteral("VOPerceptive"));
    return shared;
}

VOPerceptiveFilter::VOPerceptiveFilter() : vorla::CIFilter(QStringLiteral("VOPerceptiveFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(kInputLuminanceKey, InputType::Image);
    declareInput(kInputBlurredKey, InputType::Image);
    declareInput(kInputBlurred2Key, InputType::Image);
    declareInput(kInputBlurred4Key, InputType::Image);
    declareInput(kInputBlurred8Key, InputType::Image);
    declareInput(kInputChromaKey, InputType::Image);
    declareInput(kInputMixKey, InputType::Number, 0.5);
    declareInput(kInputGainKey, InputType::Number, 0.64);
    declareInput(kInputOffsetKey, InputType::Number, 1.0);
    // Runs only after every input is declared, so it reaches the three number defaults declared
    // just above.
    setDefaults();
    // Loads the kernel when the first filter is built, so loading cost and errors come at
    // construction rather than at the first render.
    kernel();
}

bool VOPerceptiveFilter::setValue(const QVariant& value, const QString& key) {
    // An invalid QVariant for mix, gain or offset is stored as 0.0 instead of being passed on;
    // image keys and any other key go to the base class unchanged. Example: setValue(QVariant(),
    // "inputGain") makes inputGain() return 0.
    if (!value.isValid() && (key == kInputMixKey || key == kInputGainKey || key == kInputOffsetKey))
        return vorla::CIFilter::setValue(0.0, key);
    return vorla::CIFilter::setValue(value, key);
}

vorla::CIImage VOPerceptiveFilter::outputImage() const {
    const vorla::CIImage lum = inputLuminance(), image = inputImage(), chroma = inputChroma();
    const vorla::CIImage blurred = inputBlurred(), blurred2 = inputBlurred2(), blurred4 = inputBlurred4(),
                         blurred8 = inputBlurred8();
    // With any image missing, the failure is logged with the filter's name and the kernel never
    // runs.
    if (!(lum && image && chroma && blurred && blurred2 && blurred4 && blurred8)) {
        JXLogError(
            "{}: precondition failed: lum && image && chroma && blurred && blurred2 && blurred4 && blurred8",
            name());
        return {};
    }
    const auto k = kernel();
    if (!k) return {};
    // The luminance sampler is built on its own because its definition is the output extent.
    const vorla::CISampler lumSampler(lum);
    auto s = [](const vorla::CIImage& i) { return QVariant::fromValue(vorla::CISampler(i)); };
    // Kernel arguments are positional: luminance, the four blurs from smallest radius up, chroma,
    // the image, then mix, gain and offset. Each number is rounded to float and widened back, so
    // the kernel gets float precision.
    return k->applyWithExtent(lumSampler.definition(),
                              QVariantList{QVariant::fromValue(lumSampler), s(blurred), s(blurred2),
                                           s(blurred4), s(blurred8), s(chroma), s(image),
                                           double(float(inputMix())), double(float(inputGain())),
                                           double(float(inputOffset()))});
}
