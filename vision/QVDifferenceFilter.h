#pragma once
// The per-pixel difference of two images: R, G, B = A - B, alpha = A's alpha, over A's extent
// (whatever B's extent is). The colour kernel "differenceOp" is compiled once per process.

#include "platform/image/CIColorKernel.h"
#include "platform/image/CIFilter.h"

#include <memory>

class QVDifferenceFilter : public vorla::CIFilter {
public:
    QVDifferenceFilter();

    static QString inputImageAKey(); // "inputImageA"
    static QString inputImageBKey(); // "inputImageB"
    vorla::CIImage inputImageA() const { return imageValue(inputImageAKey()); }
    void setInputImageA(const vorla::CIImage& image);
    vorla::CIImage inputImageB() const { return imageValue(inputImageBKey()); }
    void setInputImageB(const vorla::CIImage& image);

    static QString kernelText();

    // Null without both input images.
    vorla::CIImage outputImage() const override;

private:
    // Compiled under a once-only guard; a kernel that does not compile raises an
    // internal-inconsistency exception with the reason "kernel == ((void *)0)" (a later call tries
    // again).
    static std::shared_ptr<vorla::CIColorKernel> _differenceKernel();
};
