#pragma once
// The chroma image the develop filter reads: the first kernel of the main bundle's resource
// "VOChroma.quorkernel" (compiled once per process) applied to a sampler of inputImage, over that
// sampler's domain (the input's extent). Each pixel's colour divided by its luminance, so that
// grey is (1, 1, 1); see the kernel's text for the details. Null without an input or kernel.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOChromaFilter : public vorla::CIFilter {
public:
    VOChromaFilter();

    vorla::CIImage outputImage() const override;

    static std::shared_ptr<vorla::CIKernel> kernel();
};
