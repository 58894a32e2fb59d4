/*
 * Converts sRGB values to linear light with a kernel held by one process-wide QVFixedKernel. The
 * constructor prepares it, and kernel and outputImage reach it through the same object.
 */
#include "QVsRGBToLinearFilter.h"

#include "QVFixedKernel.h"

namespace {
QVFixedKernel& sRGBToLinearKernel() {
    static QVFixedKernel kernel(&QVsRGBToLinearFilter::kernelText);
    return kernel;
}
} // namespace

QVsRGBToLinearFilter::QVsRGBToLinearFilter() : vorla::CIFilter(QStringLiteral("QVsRGBToLinearFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    prepareKernelIfNeeded();
}

QString QVsRGBToLinearFilter::kernelText() {
    // Example: v = 0.5 gives (0.5 * 0.9479 + 0.05213)^2.4 = 0.526^2.4, about 0.214. step picks the
    // power branch when v is at least 0.04045.
    return QStringLiteral("kernel vec4 srgb_to_lin(sampler image) { vec4 rgba = sample(image, "
                          "samplerCoord(image)); rgba.rgb = mix(rgba.rgb*0.0774, pow(rgba.rgb*0.9479 + "
                          "0.05213, vec3(2.4)), step(0.04045,rgba.rgb)); return rgba; }");
}

void QVsRGBToLinearFilter::prepareKernelIfNeeded() {
    sRGBToLinearKernel().prepare();
}

std::shared_ptr<vorla::CIKernel> QVsRGBToLinearFilter::kernel() {
    return sRGBToLinearKernel().kernel();
}

vorla::CIImage QVsRGBToLinearFilter::outputImage() const {
    return sRGBToLinearKernel().apply(inputImage());
}
