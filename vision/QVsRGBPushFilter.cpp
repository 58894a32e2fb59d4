/*
 * Applies the push curve through a kernel compiled once per process and shared by every instance;
 * outputImage samples the input and maps each pixel over the input's extent.
 */
#include "QVsRGBPushFilter.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"

namespace {

std::shared_ptr<vorla::CIKernel> pushKernel() {
    // Initialised once, under the language's guard for local statics.
    static const std::shared_ptr<vorla::CIKernel> kernel = [] {
        auto k = vorla::CIKernel::kernelWithString(QVsRGBPushFilter::kernelText());
        if (!k) JXLogError("kernel {} does not compile", "srgb_push");
        return k;
    }();
    return kernel;
}

} // namespace

QVsRGBPushFilter::QVsRGBPushFilter()
    : vorla::CIFilter(QStringLiteral("QVsRGBPushFilter")), m_kernel(pushKernel()) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
}

QString QVsRGBPushFilter::kernelText() {
    // Example: m = 1 gives t = 0.75, and 2 * 0.421875 = 0.84375, plus 0.522 is 1.36575. At m =
    // 0.65, t^3 = 0.064 and the result is 0.65, so the curve has no jump.
    return QStringLiteral(R"(kernel vec4 srgb_push(sampler image)
{
    vec4 rgba = sample(image, samplerCoord(image));
    float m = max(max(rgba.r, rgba.g), max(rgba.b, 0.0001));
    vec3 c = rgba.rgb / m;
    // Above 0.65 the curve 0.522 + 2 (m - 0.25)^3 takes over: it meets the identity at 0.65 and
    // maps 1 to 1.36575.
    if (m >= 0.65) {
        float t = m - 0.25;
        m = 0.522 + 2.0 * t * t * t;
    }
    rgba.rgb = m * c;
    return rgba;
}
)");
}

vorla::CIImage QVsRGBPushFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) return {};
    // Every call logs while the cached kernel is null, so a failed compile shows up once per
    // output request.
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), "srgb_push");
        return {};
    }
    const vorla::CISampler sampler(input);
    return m_kernel->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
