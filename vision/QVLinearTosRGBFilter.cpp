/*
 * All instances share one lazily built QVFixedKernel made from kernelText. The constructor
 * declares the image input and prepares the kernel, and outputImage applies it to the input.
 */
#include "QVLinearTosRGBFilter.h"

#include "QVFixedKernel.h"

namespace {
QVFixedKernel& linearTosRGBKernel() {
    static QVFixedKernel kernel(&QVLinearTosRGBFilter::kernelText);
    return kernel;
}
} // namespace

QVLinearTosRGBFilter::QVLinearTosRGBFilter() : vorla::CIFilter(QStringLiteral("QVLinearTosRGBFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    prepareKernelIfNeeded();
}

// max clamps negatives before pow, and step picks the curve from 0.00313 up: 0.002 becomes
// 0.02584, and 0.5 becomes about 0.7354.
QString QVLinearTosRGBFilter::kernelText() {
    return QStringLiteral("kernel vec4 lin_to_srgb(sampler image) { vec4 rgba = sample(image, "
                          "samplerCoord(image)); rgba.rgb = mix(rgba.rgb*12.92, pow(max(rgba.rgb,vec3(0.0)),vec3(0.4167)) * "
                          "1.055 - 0.055, step(0.00313,rgba.rgb)); return rgba; }");
}

void QVLinearTosRGBFilter::prepareKernelIfNeeded() {
    linearTosRGBKernel().prepare();
}

std::shared_ptr<vorla::CIKernel> QVLinearTosRGBFilter::kernel() {
    return linearTosRGBKernel().kernel();
}

vorla::CIImage QVLinearTosRGBFilter::outputImage() const {
    return linearTosRGBKernel().apply(inputImage());
}
