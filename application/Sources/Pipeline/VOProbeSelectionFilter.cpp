/*
 * Applies a selection kernel over the input image's extent, feeding it four arguments built from
 * the input image and a colour probe. kernelArguments measures the input's diagonal, scales the
 * probe's position into input pixels, and packs the tolerances and the probe's colour. outputImage
 * builds those arguments before anything else, so a missing probe raises even without an input
 * image.
 */
#include "VOProbeSelectionFilter.h"

#include "JXDebug.h"
#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"

#include <cmath>

namespace {

std::shared_ptr<vorla::CIKernel> probeSelectionKernel() {
    // A function-local static, compiled at the first call only; a null kernel stays cached for
    // every later filter.
    static const std::shared_ptr<vorla::CIKernel> kernel =
        JXKernelLoader::kernel(vorla::Bundle::mainBundle(), VOProbeSelectionFilter::kernelName());
    return kernel;
}

} // namespace

QString VOProbeSelectionFilter::kernelName() {
    return QStringLiteral("VOProbeSelection");
}

VOProbeSelectionFilter::VOProbeSelectionFilter()
    : vorla::CIFilter(QStringLiteral("VOProbeSelectionFilter")), m_kernel(probeSelectionKernel()) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
}

QVariantList VOProbeSelectionFilter::kernelArguments() const {
    if (!m_probe)
        throw vorla::Exception(vorla::InvalidArgumentException, QStringLiteral("inputProbe == nil"));
    const vorla::CIImage image = inputImage();
    // Stays 0 for a null, empty or infinite extent; a 3000 × 4000 extent gives 5000.
    double diagonal = 0;
    if (!image.isNull()) {
        const vorla::Rect extent = image.extent();
        if (!extent.isEmpty() && !extent.isInfinite())
            diagonal =
                std::sqrt(extent.size.width * extent.size.width + extent.size.height * extent.size.height);
    }
    const vorla::Point position = m_probe->position();
    const auto color = m_probe->color();
    vorla::CIVector rgb{0, 0, 0};
    // A probe without a colour leaves rgb at black.
    if (color) {
        const auto c = color->workingComponents();
        rgb = vorla::CIVector::vectorWithXYZ(c[0], c[1], c[2]);
    }
    return {QVariant::fromValue(vorla::CISampler(image)),
            QVariant::fromValue(vorla::CIVector::vectorWithXYZ(position.x * m_positionScale.width,
                                                               position.y * m_positionScale.height, diagonal)),
            QVariant::fromValue(vorla::CIVector::vectorWithXYZ(
                m_probe->luminanceTolerance(), m_probe->colorTolerance(), m_probe->distanceTolerance())),
            QVariant::fromValue(rgb)};
}

vorla::CIImage VOProbeSelectionFilter::outputImage() const {
    // Computed before the null checks, so the missing-probe exception comes first.
    const QVariantList arguments = kernelArguments();
    const vorla::CIImage image = inputImage();
    if (image.isNull()) return {};
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), kernelName());
        return {};
    }
    return m_kernel->applyWithExtent(image.extent(), arguments);
}
