#pragma once
// Linear light to the sRGB curve: each of R, G, B becomes 12.92 v below 0.00313 and 1.055 v^0.4167 - 0.055
// from 0.00313 on. Alpha passes unchanged. The kernel is compiled once per process by prepareKernelIfNeeded,
// which the constructor calls; a kernel that does not compile raises an internal-inconsistency exception with
// the reason "kernel == ((void *)0)" (and a later construction tries again).

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class QVLinearTosRGBFilter : public vorla::CIFilter {
public:
    QVLinearTosRGBFilter();

    // Compiles the kernel "lin_to_srgb" unless done; safe when called on several threads at once.
    static void prepareKernelIfNeeded();
    // The kernel text, as compiled.
    static QString kernelText();
    // The compiled kernel (null before prepareKernelIfNeeded has succeeded).
    static std::shared_ptr<vorla::CIKernel> kernel();

    // The input mapped pixel by pixel, over the input's extent; null without an input image.
    vorla::CIImage outputImage() const override;
};
