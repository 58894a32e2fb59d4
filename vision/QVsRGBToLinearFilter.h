#pragma once
// The sRGB curve back to linear light: each of R, G, B becomes 0.0774 v below 0.04045 and (0.9479 v +
// 0.05213)^2.4 from 0.04045 on. Alpha passes unchanged. The kernel is compiled once per process by
// prepareKernelIfNeeded, which the constructor calls; a kernel that does not compile raises an
// internal-inconsistency exception with the reason "kernel == ((void *)0)" (and a later construction tries
// again).

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class QVsRGBToLinearFilter : public vorla::CIFilter {
public:
    QVsRGBToLinearFilter();

    // Compiles the kernel "srgb_to_lin" unless done; safe when called on several threads at once.
    static void prepareKernelIfNeeded();
    // The kernel text, as compiled.
    static QString kernelText();
    // The compiled kernel (null before prepareKernelIfNeeded has succeeded).
    static std::shared_ptr<vorla::CIKernel> kernel();

    // The input mapped pixel by pixel, over the input's extent; null without an input image.
    vorla::CIImage outputImage() const override;
};
