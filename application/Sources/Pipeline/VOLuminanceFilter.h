#pragma once
// The grey image of an image's luminance l = 0.30 r + 0.59 g + 0.11 b: (l, l, l, 1) per pixel,
// over the input's extent. (1, 0, 0, 0.5) becomes (0.30, 0.30, 0.30, 1).

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOLuminanceFilter : public vorla::CIFilter {
public:
    VOLuminanceFilter();

    vorla::CIImage outputImage() const override;

    static QString kernelText();
    static std::shared_ptr<vorla::CIKernel> kernel();
};
