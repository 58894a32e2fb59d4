/*
 * Builds a luminance-dependent exposure filter from an inline kernel. kernel() compiles kernelText
 * once per process and shares it. The constructor declares the image and EV inputs and warms that
 * cache. outputImage samples the input and passes the sampler and the EV value to the kernel over
 * the input's extent.
 */
#include "VOExpoAdjustFilter.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"

QString VOExpoAdjustFilter::kernelText() {
    // For example, mid grey 0.5 has l = 0.5 and l^3 = 0.125, so base = 1.875 and EV 1 multiplies
    // the colour by 1.875. White has l = 1, so base = 1 and any EV leaves it unchanged.
    return QStringLiteral(R"(kernel vec4 voexpoadjust(sampler image, float ev)
{
    vec4 c = sample(image, samplerCoord(image));
    float l = dot(c.rgb, vec3(0.30, 0.59, 0.11));
    // The base is held positive: beyond l^3 = 2 the power would be undefined.
    float base = max(2.0 - l * l * l, 1.0e-30);
    return vec4(c.rgb * exp2(ev * log2(base)), c.a);
}
)");
}

std::shared_ptr<vorla::CIKernel> VOExpoAdjustFilter::kernel() {
    // The local static is initialised once. A failed compile is logged that one time and the null
    // result is kept, so later calls answer null without retrying.
    static const std::shared_ptr<vorla::CIKernel> shared = [] {
        auto k = vorla::CIKernel::kernelWithString(kernelText());
        if (!k) JXLogError("kernel {} does not compile", "voexpoadjust");
        return k;
    }();
    return shared;
}

VOExpoAdjustFilter::VOExpoAdjustFilter() : vorla::CIFilter(QStringLiteral("VOExpoAdjustFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(vorla::kCIInputEVKey, InputType::Number);
    kernel();
}

vorla::CIImage VOExpoAdjustFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    const auto k = kernel();
    if (input.isNull() || !k) return {};
    const vorla::CISampler sampler(input);
    return k->applyWithExtent(sampler.definition(),
                              QVariantList{QVariant::fromValue(sampler), numberValue(vorla::kCIInputEVKey)});
}
