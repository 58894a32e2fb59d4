/*
 * Compiles the luminance kernel from its source text once per process and applies it to the input
 * image through a sampler, over the sampler's own extent. The constructor declares the single
 * image input and calls kernel() at once, so a compile failure is logged when the first filter is
 * built rather than at the first render.
 */
#include "VOLuminanceFilter.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"

QString VOLuminanceFilter::kernelText() {
    return QStringLiteral(R"(kernel vec4 luminance(sampler image)
{
    vec4 c = sample(image, samplerCoord(image));
    float l = dot(c.rgb, vec3(0.30, 0.59, 0.11));
    return vec4(l, l, l, 1.0);
}
)");
}

std::shared_ptr<vorla::CIKernel> VOLuminanceFilter::kernel() {
    // The lambda runs once, under C++ thread-safe static initialisation. A failed compile is kept
    // as null, so later calls neither retry nor log again.
    static const std::shared_ptr<vorla::CIKernel> shared = [] {
        auto k = vorla::CIKernel::kernelWithString(kernelText());
        if (!k) JXLogError("kernel {} does not compile", "luminance");
        return k;
    }();
    return shared;
}

VOLuminanceFilter::VOLuminanceFilter() : vorla::CIFilter(QStringLiteral("VOLuminanceFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    kernel();
}

vorla::CIImage VOLuminanceFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    const auto k = kernel();
    if (input.isNull() || !k) return {};
    const vorla::CISampler sampler(input);
    return k->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
