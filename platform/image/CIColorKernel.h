#pragma once
// A kernel that computes each pixel from its inputs at that pixel (__sample, __color and number
// parameters). Applied with an extent and arguments only: it has no region of interest of its own.
// A text whose first kernel reads samplers is accepted too and runs as a general kernel.

#include "platform/image/CIKernel.h"

namespace vorla {

class CIColorKernel : public CIKernel {
public:
    static std::vector<std::shared_ptr<CIColorKernel>> kernelsWithString(const QString& text);
    static std::shared_ptr<CIColorKernel> kernelWithString(const QString& text);

    CIImage applyWithExtent(const Rect& extent, const QVariantList& arguments) const {
        return CIKernel::applyWithExtent(extent, ROICallback(), arguments);
    }

private:
    friend class CIKernel;
    CIColorKernel(std::shared_ptr<const KernelTranslator::Text> text, int index)
        : CIKernel(std::move(text), index) {}
};

} // namespace vorla
