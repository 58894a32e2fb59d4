#include "QVLinearTosRGBFilter.h"

#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"

#include <mutex>

namespace {

std::once_flag s_once;
std::shared_ptr<vorla::CIKernel> s_kernel;

} // namespace

QVLinearTosRGBFilter::QVLinearTosRGBFilter() : vorla::CIFilter(QStringLiteral("QVLinearTosRGBFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    prepareKernelIfNeeded();
}

QString QVLinearTosRGBFilter::kernelText() {
    return QStringLiteral("kernel vec4 lin_to_srgb(sampler image) { vec4 rgba = sample(image, "
                          "samplerCoord(image)); rgba.rgb = mix(rgba.rgb*12.92, pow(rgba.rgb,vec3(0.4167)) * "
                          "1.055 - 0.055, step(0.00313,rgba.rgb)); return rgba; }");
}

void QVLinearTosRGBFilter::prepareKernelIfNeeded() {
    // An exception leaves the guard open, so a later call compiles again.
    std::call_once(s_once, [] {
        auto kernel = vorla::CIKernel::kernelWithString(kernelText());
        if (!kernel)
            vorla::Exception::raise(vorla::InternalInconsistencyException,
                                    QStringLiteral("kernel == ((void *)0)"));
        s_kernel = std::move(kernel);
    });
}

std::shared_ptr<vorla::CIKernel> QVLinearTosRGBFilter::kernel() {
    prepareKernelIfNeeded();
    return s_kernel;
}

vorla::CIImage QVLinearTosRGBFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) return {};
    const vorla::CISampler sampler(input);
    return kernel()->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
