#pragma once
// A global tone-mapping operator on linear colour: rgb / (1 + Y), with Y the luminance
// 0.2126 r + 0.7152 g + 0.0722 b, so dark values pass almost unchanged and any brightness is
// brought below 1 with its hue kept. Alpha passes unchanged; NaN and negative components read
// as 0. The kernel is the first kernel of the main bundle's resource "VOToneMap.quorkernel",
// compiled once per process.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOToneMapFilter : public vorla::CIFilter {
public:
    VOToneMapFilter();

    // The input mapped pixel by pixel over its extent; null without input or kernel.
    vorla::CIImage outputImage() const override;

    static std::shared_ptr<vorla::CIKernel> kernel();
};
