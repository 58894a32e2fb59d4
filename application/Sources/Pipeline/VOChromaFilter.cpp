/*
 * Wraps the shared chroma kernel as a filter with one image input. Construction compiles the
 * kernel once per process. outputImage applies the kernel to a sampler of the input over that
 * sampler's domain, and returns null when the input or the kernel is missing.
 */
#include "VOChromaFilter.h"

#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/image/CISampler.h"

std::shared_ptr<vorla::CIKernel> VOChromaFilter::kernel() {
    static const std::shared_ptr<vorla::CIKernel> shared =
        JXKernelLoader::kernel(vorla::Bundle::mainBundle(), QStringLiteral("VOChroma"));
    return shared;
}

VOChromaFilter::VOChromaFilter() : vorla::CIFilter(QStringLiteral("VOChromaFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    kernel();
}

vorla::CIImage VOChromaFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    const auto k = kernel();
    if (input.isNull() || !k) return {};
    const vorla::CISampler sampler(input);
    return k->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
