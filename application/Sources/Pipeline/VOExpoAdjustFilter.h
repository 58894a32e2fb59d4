#pragma once
// A luminance-dependent exposure change: with l = 0.30 r + 0.59 g + 0.11 b, the colour is
// multiplied by (2 - l^3)^inputEV and alpha is unchanged. inputEV 0 is the identity; with
// inputEV 1 a pixel of luminance 1 is unchanged and black stays black. Where l^3 reaches 2 the
// base is held at a tiny positive number instead of going negative (which would answer NaN).
// The input has no default; unset, it reads as 0. Output over the input's extent.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOExpoAdjustFilter : public vorla::CIFilter {
public:
    VOExpoAdjustFilter();

    QVariant inputEV() const { return valueForKey(vorla::kCIInputEVKey); }
    void setInputEV(double ev) { setValue(ev, vorla::kCIInputEVKey); }

    vorla::CIImage outputImage() const override;

    static QString kernelText();
    static std::shared_ptr<vorla::CIKernel> kernel();
};
