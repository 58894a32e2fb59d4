#include "QVsRGBToLinearFilter.h"

#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"

#include <mutex>

namespace {

std::once_flag s_once;
std::shared_ptr<vorla::CIKernel> s_kernel;

} // namespace

QVsRGBToLinearFilter::QVsRGBToLinearFilter() : vorla::CIFilter(QStringLiteral("QVsRGBToLinearFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    prepareKernelIfNeeded();
}

QString QVsRGBToLinearFilter::kernelText() {
    return QStringLiteral("kernel vec4 srgb_to_lin(sampler image) { vec4 rgba = sample(image, "
                          "samplerCoord(image)); rgba.rgb = mix(rgba.rgb*0.0774, pow(rgba.rgb*0.9479 + "
                          "0.05213, vec3(2.4)), step(0.04045,rgba.rgb)); return rgba; }");
}

void QVsRGBToLinearFilter::prepareKernelIfNeeded() {
    // An exception leaves the guard open, so a later call compiles again.
    std::call_once(s_once, [] {
        auto kernel = vorla::CIKernel::kernelWithString(kernelText());
        if (!kernel)
            vorla::Exception::raise(vorla::InternalInconsistencyException,
                                    QStringLiteral("kernel == ((void *)0)"));
        s_kernel = std::move(kernel);
    });
}

std::shared_ptr<vorla::CIKernel> QVsRGBToLinearFilter::kernel() {
    prepareKernelIfNeeded();
    return s_kernel;
}

vorla::CIImage QVsRGBToLinearFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) return {};
    const vorla::CISampler sampler(input);
    return kernel()->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
