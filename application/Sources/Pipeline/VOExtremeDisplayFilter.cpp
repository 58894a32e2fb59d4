/*
 * Builds the clipping display filter. An anonymous helper compiles the inline kernel text once per
 * process, and each constructed filter keeps a shared pointer to that compiled kernel. outputImage
 * samples the input and runs the kernel over the input's extent.
 */
#include "VOExtremeDisplayFilter.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"

namespace {

std::shared_ptr<vorla::CIKernel> extremeDisplayKernel() {
    // A compile failure is logged once here and the null pointer is cached, so every later filter
    // holds null too.
    static const std::shared_ptr<vorla::CIKernel> kernel = [] {
        auto k = vorla::CIKernel::kernelWithString(VOExtremeDisplayFilter::kernelText());
        if (!k) JXLogError("kernel {} does not compile", "extermeFilter");
        return k;
    }();
    return kernel;
}

} // namespace

VOExtremeDisplayFilter::VOExtremeDisplayFilter()
    : vorla::CIFilter(QStringLiteral("VOExtremeDisplayFilter")), m_kernel(extremeDisplayKernel()) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
}

QString VOExtremeDisplayFilter::kernelText() {
    // The order of the two tests matters. A clipped pixel (0.995 each, sum 2.985 > 2.97) becomes
    // 0.01 each, and its new sum of 0.03 is above 0.009, so the shadow test does not flip it back.
    return QStringLiteral(R"(kernel vec4 extermeFilter(sampler image)
{
    vec4 pixel = unpremultiply(sample(image, samplerCoord(image)));
    vec3 c = pixel.rgb;
    // Clipped highlights turn near-black ...
    if (c.r + c.g + c.b > 0.99 * 3.0)
        c = vec3(0.01);
    // ... and crushed shadows white.
    if (c.r + c.g + c.b < 0.003 * 3.0)
        c = vec3(1.0);
    return premultiply(vec4(c, pixel.a));
}
)");
}

vorla::CIImage VOExtremeDisplayFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) return {};
    // A null kernel yields a null image, and this logs again on every request for output.
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), "extermeFilter");
        return {};
    }
    const vorla::CISampler sampler(input);
    return m_kernel->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
