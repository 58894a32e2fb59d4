#pragma once
// Turns an image and a colour probe into the probe's selection weight: grey, opaque, 1 at the
// probe's position on pixels of the probe's colour, falling off smoothly with the distance to the
// probe (relative to the image's diagonal), with the luminance difference (in EV) and with the
// chromaticity difference; each tolerance of the probe widens its fall-off in proportion (a
// tolerance at or below 0 counts as 0.001). A probe without a colour compares against black.
//
// Kernel arguments, in order: a sampler of inputImage; (position x, position y, diagonal of the
// input's extent); (luminanceTolerance, colorTolerance, distanceTolerance); (red, green, blue) of
// the probe's colour, 0 without one. The output's domain of definition is the input's extent.
// The kernel is the first kernel of the main bundle's resource "VOProbeSelection.quorkernel",
// compiled once per process at the first construction; unavailable, the output is null (logged).

#include "VODevelopProbe.h"

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <QVariantList>

#include <memory>

class VOProbeSelectionFilter : public vorla::CIFilter {
public:
    // The resource's name: "VOProbeSelection".
    static QString kernelName();

    VOProbeSelectionFilter();
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    // inputImage is the base class's input image.
    std::shared_ptr<VODevelopProbe> inputProbe() const { return m_probe; }
    void setInputProbe(std::shared_ptr<VODevelopProbe> probe) { m_probe = std::move(probe); }

    // The probe's position is in full-size pixels; this scale takes it to the input's pixels (the
    // preview's scale for a preview-size input). The distance fall-off is relative to the input's
    // diagonal, so the selection is the same at every scale.
    vorla::Size inputPositionScale() const { return m_positionScale; }
    void setInputPositionScale(vorla::Size scale) { m_positionScale = scale; }

    // The kernel's four arguments; raises an invalid-argument exception "inputProbe == nil" without
    // a probe. Without an input image the sampler is null and the diagonal 0.
    QVariantList kernelArguments() const;
    // Raises as kernelArguments() does; null without an input image or kernel.
    vorla::CIImage outputImage() const override;

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
    std::shared_ptr<VODevelopProbe> m_probe;
    vorla::Size m_positionScale{1, 1};
};
