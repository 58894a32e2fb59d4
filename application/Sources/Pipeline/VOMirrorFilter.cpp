/*
 * Builds the mirror filter's output by running one shared kernel over an extent three times the
 * input's width and height, with a region-of-interest callback that tells the engine which part of
 * the input each destination rectangle reads. Both the kernel source and the folding of a
 * destination rectangle into the input come from JXMirrorFilter; this class only wires them into a
 * filter.
 */
#include "VOMirrorFilter.h"

#include "JXDebug.h"
#include "JXMirrorFilter.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"

QString VOMirrorFilter::kernelText() {
    return JXMirrorFilter::kernelText();
}

std::shared_ptr<vorla::CIKernel> VOMirrorFilter::kernel() {
    // Compiled once per process, on the first call, in a static initialiser; a failed compile is
    // logged once, and the null kernel then makes every outputImage null.
    static const std::shared_ptr<vorla::CIKernel> shared = [] {
        auto k = vorla::CIKernel::kernelWithString(kernelText());
        if (!k) JXLogError("kernel {} does not compile", "mirror");
        return k;
    }();
    return shared;
}

VOMirrorFilter::VOMirrorFilter() : vorla::CIFilter(QStringLiteral("VOMirrorFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    // Compiles the kernel when the first filter is built, so the cost and any compile error come
    // at construction rather than at the first render.
    kernel();
}

vorla::CIImage VOMirrorFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    const auto k = kernel();
    if (input.isNull() || !k) return {};
    const vorla::Rect e = input.extent();
    // An input without a finite extent gives a null image, because the three-fold extent below
    // needs its width and height.
    if (!vorla::rectIsFinite(e)) return {};
    const double w = e.width(), h = e.height();
    // Example: an input extent of (0, 0, 100, 50) gives an output extent of (-100, -50, 300, 150).
    const vorla::Rect outExtent(e.minX() - w, e.minY() - h, 3 * w, 3 * h);
    const vorla::CIKernel::ROICallback roi = [e](int index, const vorla::Rect& dest, const QVariant&) {
        return regionOf(index, dest, e);
    };
    // The kernel gets the input as a sampler and the input's size (w, h) as a vector, which it
    // uses to fold each coordinate.
    return k->applyWithExtent(outExtent, roi,
                              QVariantList{QVariant::fromValue(vorla::CISampler(input)),
                                           QVariant::fromValue(vorla::CIVector::vectorWithXY(w, h))});
}

vorla::Rect VOMirrorFilter::regionOf(int sampler, const vorla::Rect& destRect,
                                     const vorla::Rect& inputExtent) {
    // Only sampler 0, the input, is folded; any other index gets the destination rectangle
    // unchanged.
    if (sampler != 0) return destRect;
    return JXMirrorFilter::mirroredRegion(destRect, inputExtent);
}
