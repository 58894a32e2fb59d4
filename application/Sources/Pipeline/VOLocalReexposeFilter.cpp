/*
 * Wraps the VOLocalReexpose kernel as an engine filter. It takes an input image, a luminance map
 * and two numbers, push and pull, and hands the kernel both images as samplers followed by the two
 * numbers. The output is null when either image or the kernel is missing.
 */
#include "VOLocalReexposeFilter.h"

#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/image/CISampler.h"

const QString VOLocalReexposeFilter::kInputLuminanceMapKey = QStringLiteral("inputLuminanceMap");
const QString VOLocalReexposeFilter::kLocalPushKey = QStringLiteral("localPush");
const QString VOLocalReexposeFilter::kLocalPullKey = QStringLiteral("localPull");

// The kernel is loaded once from the main bundle into a function-local static, which C++
// initialises once even with concurrent callers, and every instance shares it. If loading fails it
// stays null, and outputImage then returns null.
std::shared_ptr<vorla::CIKernel> VOLocalReexposeFilter::kernel() {
    static const std::shared_ptr<vorla::CIKernel> shared =
        JXKernelLoader::kernel(vorla::Bundle::mainBundle(), QStringLiteral("VOLocalReexpose"));
    return shared;
}

VOLocalReexposeFilter::VOLocalReexposeFilter() : vorla::CIFilter(QStringLiteral("VOLocalReexposeFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(kInputLuminanceMapKey, InputType::Image);
    declareInput(kLocalPushKey, InputType::Number);
    declareInput(kLocalPullKey, InputType::Number);
    // Called here so the kernel loads when the first filter is created rather than at the first
    // render.
    kernel();
}

vorla::CIImage VOLocalReexposeFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    const vorla::CIImage map = inputLuminanceMap();
    const auto k = kernel();
    if (input.isNull() || map.isNull() || !k) return {};
    const vorla::CISampler sampler(input);
    // The output extent is the input sampler's definition, so the map is only read over the
    // input's extent. The argument order must match the kernel's parameter order.
    return k->applyWithExtent(sampler.definition(),
                              QVariantList{QVariant::fromValue(sampler),
                                           QVariant::fromValue(vorla::CISampler(map)),
                                           numberValue(kLocalPushKey), numberValue(kLocalPullKey)});
}
