/*
 * Exposes the shared dynamics-blend kernel as a filter with two image inputs and three numeric
 * ones. Construction declares the inputs and compiles the kernel once per process. outputImage
 * reads the inputs back through the base filter and hands them to the kernel in its own argument
 * order. It returns null when either image or the kernel is missing.
 */
#include "VODynamicsBlendFilter.h"

#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/image/CISampler.h"

const QString VODynamicsBlendFilter::kInputDarkImageKey = QStringLiteral("inputDarkImage");
const QString VODynamicsBlendFilter::kInputLightImageKey = QStringLiteral("inputLightImage");
const QString VODynamicsBlendFilter::kInputThresholdKey = QStringLiteral("inputThreshold");
const QString VODynamicsBlendFilter::kInputMinThresholdKey = QStringLiteral("inputMinThreshold");
const QString VODynamicsBlendFilter::kInputMarginKey = QStringLiteral("inputMargin");

std::shared_ptr<vorla::CIKernel> VODynamicsBlendFilter::kernel() {
    static const std::shared_ptr<vorla::CIKernel> shared =
        JXKernelLoader::kernel(vorla::Bundle::mainBundle(), QStringLiteral("VODynamicsBlend"));
    return shared;
}

VODynamicsBlendFilter::VODynamicsBlendFilter() : vorla::CIFilter(QStringLiteral("VODynamicsBlendFilter")) {
    declareInput(kInputDarkImageKey, InputType::Image);
    declareInput(kInputLightImageKey, InputType::Image);
    declareInput(kInputThresholdKey, InputType::Number);
    declareInput(kInputMinThresholdKey, InputType::Number);
    declareInput(kInputMarginKey, InputType::Number);
    // Called only for its side effect, so compiling costs the first construction rather than the
    // first render.
    kernel();
}

vorla::CIImage VODynamicsBlendFilter::outputImage() const {
    const vorla::CIImage dark = inputDarkImage();
    const vorla::CIImage light = inputLightImage();
    const auto k = kernel();
    if (dark.isNull() || light.isNull() || !k) return {};
    const vorla::CISampler darkSampler(dark);
    // Margin precedes the minimum threshold here, unlike the declaration order. The kernel takes
    // its arguments by position, so swapping them changes the blend.
    return k->applyWithExtent(darkSampler.definition(),
                              QVariantList{QVariant::fromValue(darkSampler),
                                           QVariant::fromValue(vorla::CISampler(light)),
                                           numberValue(kInputThresholdKey), numberValue(kInputMarginKey),
                                           numberValue(kInputMinThresholdKey)});
}
