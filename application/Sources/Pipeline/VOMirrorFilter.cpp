#include "VOMirrorFilter.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"

#include <algorithm>
#include <cmath>

namespace {

// An edge folded into 0..size.
double fold(double edge, double size) {
    double v = std::fabs(edge);
    if (v > size) v = 2 * size - v;
    return v;
}

// The source range [lo, hi] that the destination range [a, b] reads along one axis.
void sourceRange(double a, double b, double size, double* lo, double* hi) {
    const double fa = fold(a, size), fb = fold(b, size);
    *lo = std::min(fa, fb);
    *hi = std::max(fa, fb);
    if (a <= 0 && 0 <= b) *lo = 0;
    if (a <= size && size <= b) *hi = size;
}

} // namespace

QString VOMirrorFilter::kernelText() {
    return QStringLiteral(R"(kernel vec4 mirror(sampler image, vec2 size)
{
    vec2 p = destCoord();
    p.x = p.x > size.x ? 2.0 * size.x - p.x : (p.x < 0.0 ? -p.x : p.x);
    p.y = p.y > size.y ? 2.0 * size.y - p.y : (p.y < 0.0 ? -p.y : p.y);
    return sample(image, samplerTransform(image, p));
}
)");
}

std::shared_ptr<vorla::CIKernel> VOMirrorFilter::kernel() {
    static const std::shared_ptr<vorla::CIKernel> shared = [] {
        auto k = vorla::CIKernel::kernelWithString(kernelText());
        if (!k) JXLogError("kernel {} does not compile", "mirror");
        return k;
    }();
    return shared;
}

VOMirrorFilter::VOMirrorFilter() : vorla::CIFilter(QStringLiteral("VOMirrorFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    kernel();
}

vorla::CIImage VOMirrorFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    const auto k = kernel();
    if (input.isNull() || !k) return {};
    const vorla::Rect e = input.extent();
    if (!vorla::rectIsFinite(e)) return {};
    const double w = e.width(), h = e.height();
    const vorla::Rect outExtent(e.minX() - w, e.minY() - h, 3 * w, 3 * h);
    const vorla::CIKernel::ROICallback roi = [e](int index, const vorla::Rect& dest, const QVariant&) {
        return regionOf(index, dest, e);
    };
    return k->applyWithExtent(outExtent, roi,
                              QVariantList{QVariant::fromValue(vorla::CISampler(input)),
                                           QVariant::fromValue(vorla::CIVector::vectorWithXY(w, h))});
}

vorla::Rect VOMirrorFilter::regionOf(int sampler, const vorla::Rect& destRect,
                                     const vorla::Rect& inputExtent) {
    if (sampler != 0) return destRect;
    const double w = inputExtent.width(), h = inputExtent.height();
    double x0, x1, y0, y1;
    sourceRange(destRect.minX(), destRect.maxX(), w, &x0, &x1);
    sourceRange(destRect.minY(), destRect.maxY(), h, &y0, &y1);
    return vorla::Rect(x0, y0, x1 - x0, y1 - y0).intersected(inputExtent);
}
