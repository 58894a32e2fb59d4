#pragma once
// The input surrounded by mirrored copies of itself on every side: a destination x above the
// input's width w becomes 2w - x, below 0 becomes -x (likewise y with the height h), and the input
// is sampled there. The output's extent is (x - w, y - h, 3w, 3h) of the input's extent
// (x, y, w, h); the fold uses the size alone, so the mirror is exact for inputs at the origin.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"
#include "platform/image/ImageGeometry.h"

#include <memory>

class VOMirrorFilter : public vorla::CIFilter {
public:
    VOMirrorFilter();

    vorla::CIImage outputImage() const override;

    // The source rectangle sampler 0 needs for a destination rectangle: the edges folded into the
    // input's size, widened to 0 and w (0 and h) when the destination range spans them, and
    // intersected with the input's extent; any other sampler needs the destination rectangle.
    static vorla::Rect regionOf(int sampler, const vorla::Rect& destRect, const vorla::Rect& inputExtent);

    static QString kernelText();
    static std::shared_ptr<vorla::CIKernel> kernel();
};
