#pragma once
// The input surrounded by mirrored copies of itself: one on every side, so the output extent is
// three times the input's in each direction. A destination position p becomes x' = 2w - x when
// x > w, -x when x < 0, x otherwise (likewise y with h), with (w, h) the size of the input's
// extent, and the input is sampled there. The fold uses the size alone, so the result is a true
// mirror only for inputs whose extent starts at the origin.
//
// The kernel "mirror" is compiled once per process by the first construction (also when the
// first instances are made on several threads at once); should it fail to compile, the failure
// is logged and every output is null.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class JXMirrorFilter : public vorla::CIFilter {
public:
    JXMirrorFilter();

    static QString kernelText();
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    // Extent (x - w, y - h, 3w, 3h) of the input's extent (x, y, w, h); null without an input.
    vorla::CIImage outputImage() const override;

    // The source rectangle that a destination rectangle needs from sampler 0: its edges folded
    // into the input, widened to 0 and w (0 and h) when the destination range contains them, and
    // intersected with the input's extent. Other samplers need the destination rectangle. Each
    // computation writes a trace line to standard output.
    vorla::Rect regionOf(int sampler, const vorla::Rect& destRect, const QVariant& userInfo) const;
    // The same for a given input extent.
    static vorla::Rect regionOf(int sampler, const vorla::Rect& destRect, const vorla::Rect& inputExtent);
    // The source rectangle of sampler 0 alone, without the trace line.
    static vorla::Rect mirroredRegion(const vorla::Rect& destRect, const vorla::Rect& inputExtent);

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
};
