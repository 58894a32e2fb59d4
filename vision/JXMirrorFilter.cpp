/*
 * Surrounds an image with mirrored copies. The output extent is three times the input's in each
 * direction, and a kernel folds each destination position back into 0..w by 0..h before sampling.
 * The region callback built in outputImage captures the input extent and uses sourceRange and fold
 * to find the part of the input a destination tile reads. The kernel is compiled once per process
 * and shared by all instances.
 */
#include "JXMirrorFilter.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::shared_ptr<vorla::CIKernel> mirrorKernel() {
    // Initialised once even under concurrent first calls; a null result from a failed compile
    // stays cached and is never retried.
    static const std::shared_ptr<vorla::CIKernel> kernel = [] {
        auto k = vorla::CIKernel::kernelWithString(JXMirrorFilter::kernelText());
        if (!k) JXLogError("kernel {} does not compile", "mirror");
        return k;
    }();
    return kernel;
}

// An edge folded into 0..size.
double fold(double edge, double size) {
    // Reflects once: with size 10, edge -3 gives 3 and edge 14 gives 6. A position more than one
    // size beyond an edge is not reflected a second time.
    double v = std::fabs(edge);
    if (v > size) v = 2 * size - v;
    return v;
}

// The source range [lo, hi] that the destination range [a, b] reads in one direction.
void sourceRange(double a, double b, double size, double* lo, double* hi) {
    const double fa = fold(a, size), fb = fold(b, size);
    *lo = std::min(fa, fb);
    *hi = std::max(fa, fb);
    // The fold is not monotonic, so the folded ends alone can miss interior values. Destination
    // [-3, 4] with size 10 folds to [3, 4], but it passes 0, which maps to 0, so lo becomes 0.
    // Destination [8, 14] folds to [6, 8] but crosses 10, so hi becomes 10.
    if (a <= 0 && 0 <= b) *lo = 0;
    if (a <= size && size <= b) *hi = size;
}

} // namespace

JXMirrorFilter::JXMirrorFilter()
    : vorla::CIFilter(QStringLiteral("JXMirrorFilter")), m_kernel(mirrorKernel()) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
}

QString JXMirrorFilter::kernelText() {
    return QStringLiteral(R"(kernel vec4 mirror(sampler image, vec2 size)
{
    vec2 p = destCoord();
    p.x = p.x > size.x ? 2.0 * size.x - p.x : (p.x < 0.0 ? -p.x : p.x);
    p.y = p.y > size.y ? 2.0 * size.y - p.y : (p.y < 0.0 ? -p.y : p.y);
    return sample(image, samplerTransform(image, p));
}
)");
}

vorla::CIImage JXMirrorFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) return {};
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), "mirror");
        return {};
    }
    const vorla::Rect e = input.extent();
    const double w = e.width(), h = e.height();
    // For an input at (0, 0, w, h) this gives (-w, -h, 3w, 3h), which is the range a single
    // reflection brings back inside.
    const vorla::Rect outExtent(e.minX() - w, e.minY() - h, 3 * w, 3 * h);
    const vorla::CISampler sampler(input);
    // The extent is captured now, so the callback does not follow later changes to the filter's
    // input.
    const vorla::CIKernel::ROICallback roi = [e](int index, const vorla::Rect& dest, const QVariant&) {
        return regionOf(index, dest, e);
    };
    return m_kernel->applyWithExtent(
        outExtent, roi,
        QVariantList{QVariant::fromValue(sampler), QVariant::fromValue(vorla::CIVector::vectorWithXY(w, h))});
}

vorla::Rect JXMirrorFilter::regionOf(int sampler, const vorla::Rect& destRect, const QVariant&) const {
    const vorla::CIImage input = inputImage();
    return regionOf(sampler, destRect, input.isNull() ? vorla::Rect::null() : input.extent());
}

vorla::Rect JXMirrorFilter::mirroredRegion(const vorla::Rect& destRect, const vorla::Rect& inputExtent) {
    const double w = inputExtent.width(), h = inputExtent.height();
    double x0, x1, y0, y1;
    sourceRange(destRect.minX(), destRect.maxX(), w, &x0, &x1);
    sourceRange(destRect.minY(), destRect.maxY(), h, &y0, &y1);
    // The intersection clamps the folded range to the input, since the fold works in 0..size and
    // ignores the extent's origin.
    return vorla::Rect(x0, y0, x1 - x0, y1 - y0).intersected(inputExtent);
}

vorla::Rect JXMirrorFilter::regionOf(int sampler, const vorla::Rect& destRect,
                                     const vorla::Rect& inputExtent) {
    // Samplers other than 0 read the destination rectangle itself.
    if (sampler != 0) return destRect;
    const vorla::Rect answer = mirroredRegion(destRect, inputExtent);
    std::printf("%f dest=(%f %f %f %f) -> src=(%f %f %f %f)\n", inputExtent.width(), destRect.minX(),
                destRect.minY(), destRect.width(), destRect.height(), answer.origin.x, answer.origin.y,
                answer.width(), answer.height());
    return answer;
}
