/*
 * Extends an image to an infinite extent with a kernel that returns a constant colour outside the
 * rectangle from (0, 0) to the input's width and height, and samples the input inside it. The
 * kernel is built once per process. The colour is an ordinary filter input that defaults to
 * transparent black. outputImage passes the sampler, the size and the colour to the kernel in that
 * order.
 */
#include "JXInfiniteExtentFilter.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"

namespace {

std::shared_ptr<vorla::CIKernel> infiniteExtentKernel() {
    // A function-local static is initialised once even under concurrent first calls; a failed
    // compile is stored as a null pointer and never retried.
    static const std::shared_ptr<vorla::CIKernel> kernel = [] {
        auto k = vorla::CIKernel::kernelWithString(JXInfiniteExtentFilter::kernelText());
        if (!k) JXLogError("kernel {} does not compile", "mirror");
        return k;
    }();
    return kernel;
}

} // namespace

JXInfiniteExtentFilter::JXInfiniteExtentFilter()
    : vorla::CIFilter(QStringLiteral("JXInfiniteExtentFilter")), m_kernel(infiniteExtentKernel()) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(backgroundColorKey(), InputType::Color);
    setBackgroundColor(vorla::CIColor(0, 0, 0, 0));
}

QString JXInfiniteExtentFilter::kernelText() {
    // The comparisons are strict, so a position exactly on x = w or y = h still samples the input.
    return QStringLiteral(R"(kernel vec4 mirror(sampler image, vec2 size, __color bkgCol)
{
    vec2 p = destCoord();
    bool outside = p.x > size.x || p.x < 0.0 || p.y > size.y || p.y < 0.0;
    return outside ? bkgCol : sample(image, samplerTransform(image, p));
}
)");
}

QString JXInfiniteExtentFilter::backgroundColorKey() {
    return QStringLiteral("backgroundColor");
}

vorla::CIColor JXInfiniteExtentFilter::backgroundColor() const {
    return colorValue(backgroundColorKey());
}

void JXInfiniteExtentFilter::setBackgroundColor(const vorla::CIColor& color) {
    setValue(QVariant::fromValue(color), backgroundColorKey());
}

vorla::CIImage JXInfiniteExtentFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) return {};
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), "mirror");
        return {};
    }
    const vorla::Rect e = input.extent();
    // An unset colour (removed by setting an invalid value) reads as transparent black.
    const vorla::CIColor background = backgroundColor();
    return m_kernel->applyWithExtent(
        vorla::Rect::infinite(),
        QVariantList{QVariant::fromValue(vorla::CISampler(input)),
                     QVariant::fromValue(vorla::CIVector::vectorWithXY(e.width(), e.height())),
                     QVariant::fromValue(background)});
}
