/*
 * Undoes the push curve: pixels whose largest component m is below 0.65 pass unchanged, and larger
 * m become 0.25 + ((m - 0.522) / 2)^(1/3), keeping hue and alpha. Every instance shares one kernel
 * compiled at the first construction.
 */
#include "QVsRGBPullFilter.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"

namespace {

std::shared_ptr<vorla::CIKernel> pullKernel() {
    // Initialised once, under the language's guard for local statics.
    static const std::shared_ptr<vorla::CIKernel> kernel = [] {
        auto k = vorla::CIKernel::kernelWithString(QVsRGBPullFilter::kernelText());
        if (!k) JXLogError("kernel {} does not compile", "srgb_pull");
        return k;
    }();
    return kernel;
}

} // namespace

QVsRGBPullFilter::QVsRGBPullFilter()
    : vorla::CIFilter(QStringLiteral("QVsRGBPullFilter")), m_kernel(pullKernel()) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
}

QString QVsRGBPullFilter::kernelText() {
    // Example: m = 1.36575 gives (0.84375 / 2)^(1/3) = 0.75, plus 0.25 is 1. At m = 0.65 the
    // result is 0.65, so the two branches meet.
    return QStringLiteral(R"(kernel vec4 srgb_pull(sampler image)
{
    vec4 rgba = sample(image, samplerCoord(image));
    float m = max(max(rgba.r, rgba.g), max(rgba.b, 0.0001));
    vec3 c = rgba.rgb / m;
    // The inverse of the push curve above 0.65.
    if (m >= 0.65) m = 0.25 + pow((m - 0.522) / 2.0, 1.0 / 3.0);
    rgba.rgb = m * c;
    return rgba;
}
)");
}

vorla::CIImage QVsRGBPullFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) return {};
    // A kernel that failed to compile logs on every call and yields a null image.
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), "srgb_pull");
        return {};
    }
    const vorla::CISampler sampler(input);
    return m_kernel->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
