/*
 * A filter with one image input whose output runs the shared VOToneMap kernel over a sampler of
 * that image. The constructor calls kernel() so the one-time load happens when the first filter is
 * made.
 */
#include "VOToneMapFilter.h"

#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/image/CISampler.h"

std::shared_ptr<vorla::CIKernel> VOToneMapFilter::kernel() {
    static const std::shared_ptr<vorla::CIKernel> shared =
        JXKernelLoader::kernel(vorla::Bundle::mainBundle(), QStringLiteral("VOToneMap"));
    return shared;
}

VOToneMapFilter::VOToneMapFilter() : vorla::CIFilter(QStringLiteral("VOToneMapFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    kernel();
}

vorla::CIImage VOToneMapFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    const auto k = kernel();
    // A kernel that failed to load stays null for the process, so every output is then null.
    if (input.isNull() || !k) return {};
    const vorla::CISampler sampler(input);
    return k->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
