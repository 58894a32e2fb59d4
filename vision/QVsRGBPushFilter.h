#pragma once
// Gives a display-referred sRGB image headroom above 1 before HDR merging: the largest component m of each
// pixel stays below 0.65 and becomes 0.522 + 2 (m - 0.25)^3 from 0.65 on (1 becomes 1.36575). With m = max(R,
// G, B, 0.0001) and the chromaticity c = (R, G, B) / m, the kernel changes m alone and answers m c, so hue
// and saturation are kept and black stays black; alpha passes unchanged. The kernel "srgb_push" is compiled
// once per process by the first construction (also when the first instances are made on several threads at
// once); should it fail to compile, the failure is logged and every output is null.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class QVsRGBPushFilter : public vorla::CIFilter {
public:
    QVsRGBPushFilter();

    // The kernel text, as compiled.
    static QString kernelText();
    // The process-wide kernel (null when it did not compile).
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    // The input mapped pixel by pixel, over the input's extent; null without an input image.
    vorla::CIImage outputImage() const override;

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
};
