/*
 * Warps an image through a 3x3 homography using a kernel that receives the inverse matrix as three
 * row vectors, so each destination pixel looks up its own source position. The forward matrix sets
 * the output extent through warpedExtent. The inverse sets, through regionOf, which input
 * rectangle a destination tile reads. Both outputImage and the member regionOf invert the current
 * matrix again on every call, and a matrix that cannot be inverted makes both return null.
 */
#include "JXHomographyFilter.h"

#include "JXDebug.h"
#include "JXLinearAlgebra.h"
#include "QVKernelResources.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// (X, Y, W) of the point (x, y) under a row-major matrix.
std::array<double, 3> apply(const double* h, double x, double y) {
    // X, Y and W are the rows of h times the column (x, y, 1), and the caller divides by W. For
    // the translation [1 0 3; 0 1 4; 0 0 1], the point (0, 0) gives (3, 4, 1).
    return {h[0] * x + h[1] * y + h[2], h[3] * x + h[4] * y + h[5], h[6] * x + h[7] * y + h[8]};
}

// Returns false at the first NaN or infinity among the n values; callers pass 9 for a 3x3 matrix.
bool allFinite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The rectangle's corners, in the order (x, y), (x + w, y), (x + w, y + h), (x, y + h).
std::array<std::array<double, 2>, 4> corners(const vorla::Rect& r) {
    const double x = r.minX(), y = r.minY(), w = r.width(), h = r.height();
    return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
}

// The extent of the warped input: the mapped corners' bounding box when no corner is on or
// across the horizon; otherwise the image may reach infinity.
vorla::Rect warpedExtent(const double* h, const vorla::Rect& extent) {
    // Null and empty extents give null, and infinite or non-finite ones give infinite, before any
    // corner is mapped.
    if (extent.isNull() || extent.isEmpty()) return vorla::Rect::null();
    if (extent.isInfinite() || !vorla::rectIsFinite(extent)) return vorla::Rect::infinite();
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    int positive = 0, negative = 0;
    for (const auto& c : corners(extent)) {
        const auto p = apply(h, c[0], c[1]);
        // The band of plus or minus 1e-12 treats W as on the horizon, where the division below
        // cannot be done, so the whole result becomes infinite at once.
        if (p[2] > 1e-12)
            ++positive;
        else if (p[2] < -1e-12)
            ++negative;
        else
            return vorla::Rect::infinite();
        const double X = p[0] / p[2], Y = p[1] / p[2];
        minX = std::min(minX, X);
        minY = std::min(minY, Y);
        maxX = std::max(maxX, X);
        maxY = std::max(maxY, Y);
    }
    // Mixed signs mean the quadrilateral crosses the horizon, so the box of the four mapped
    // corners would not contain the warped image. With the identity and extent (0, 0, 10, 5),
    // every W is 1 and the box is (0, 0, 10, 5).
    if (positive != 4 && negative != 4) return vorla::Rect::infinite();
    const vorla::Rect box(minX, minY, maxX - minX, maxY - minY);
    return vorla::rectIsFinite(box) ? box : vorla::Rect::infinite();
}

} // namespace

JXHomographyFilter::JXHomographyFilter()
    : vorla::CIFilter(QStringLiteral("JXHomographyFilter")),
      m_kernel(QVKernelResources::kernel(kernelName())) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
}

QString JXHomographyFilter::kernelName() {
    return QStringLiteral("JXHomography");
}

std::optional<std::array<double, 9>> JXHomographyFilter::invertedHomography(const JXMatrix3& matrix) {
    std::array<double, 9> inverse{};
    const double* h = matrix.getValues();
    // The inverse itself is checked too, so an inverse with a non-finite entry is rejected the
    // same way as a singular matrix.
    if (!allFinite(h, 9) || !mat3_invert(inverse.data(), h) || !allFinite(inverse.data(), 9)) {
        JXLogError("homography [{} {} {}; {} {} {}; {} {} {}] has no inverse", h[0], h[1], h[2], h[3], h[4],
                   h[5], h[6], h[7], h[8]);
        return std::nullopt;
    }
    return inverse;
}

vorla::CIImage JXHomographyFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    // A missing input returns before inversion, so no inversion error is logged for it.
    if (input.isNull()) return {};
    const auto inverse = invertedHomography(m_homography);
    if (!inverse) return {};
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), kernelName());
        return {};
    }
    const std::array<double, 9> hi = *inverse;
    // The lambda captures a copy of the inverse, so this image's region callback keeps the matrix
    // it was built with even if setHomographyMatrix is called later.
    const vorla::CIKernel::ROICallback roi = [hi](int, const vorla::Rect& dest, const QVariant&) {
        return regionOf(hi, dest);
    };
    // The extent uses the forward matrix, while the kernel arguments use the inverse: first the
    // sampler, then the inverse's three rows in order.
    return m_kernel->applyWithExtent(warpedExtent(m_homography.getValues(), input.extent()), roi,
                                     QVariantList{QVariant::fromValue(vorla::CISampler(input)),
                                                  QVariant::fromValue(vorla::CIVector{hi[0], hi[1], hi[2]}),
                                                  QVariant::fromValue(vorla::CIVector{hi[3], hi[4], hi[5]}),
                                                  QVariant::fromValue(vorla::CIVector{hi[6], hi[7], hi[8]})});
}

vorla::Rect JXHomographyFilter::regionOf(int, const vorla::Rect& destRect, const QVariant&) const {
    // Inverts the current matrix on each call and logs every time it is singular.
    const auto inverse = invertedHomography(m_homography);
    return inverse ? regionOf(*inverse, destRect) : vorla::Rect::null();
}

vorla::Rect JXHomographyFilter::regionOf(const std::array<double, 9>& inverse, const vorla::Rect& destRect) {
    // A null rectangle passes through unchanged and an infinite one stays infinite; finite
    // rectangles are handled through their four corners.
    if (destRect.isNull()) return destRect;
    if (destRect.isInfinite()) return vorla::Rect::infinite();
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const auto& c : corners(destRect)) {
        auto p = apply(inverse.data(), c[0], c[1]);
        // A point whose W lies within plus or minus 1e-6 keeps its undivided X and Y rather than
        // being divided by that W.
        if (!(p[2] > -1e-6 && p[2] < 1e-6)) {
            p[0] /= p[2];
            p[1] /= p[2];
        }
        minX = std::min(minX, p[0]);
        minY = std::min(minY, p[1]);
        maxX = std::max(maxX, p[0]);
        maxY = std::max(maxY, p[1]);
    }
    const vorla::Rect box(minX, minY, maxX - minX, maxY - minY);
    // A box with a non-finite edge, such as one from a W just outside the band, becomes the
    // infinite rectangle.
    return vorla::rectIsFinite(box) ? box : vorla::Rect::infinite();
}
