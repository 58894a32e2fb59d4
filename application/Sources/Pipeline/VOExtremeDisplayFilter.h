#pragma once
// Flashes the clipped parts of a displayed image: a pixel whose red, green and blue add up to more
// than 0.99 x 3 becomes (0.01, 0.01, 0.01); then a pixel whose components add up to less than
// 0.003 x 3 becomes (1, 1, 1); alpha is kept. Colours are compared un-premultiplied, so a
// translucent pixel is judged by its colour, not by its coverage. Clipped highlights thus show
// as near-black and crushed shadows as white. The kernel ("extermeFilter", plain text held by the
// class) is compiled once per process at the first construction; the output covers the input's
// extent and is null without an input image.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOExtremeDisplayFilter : public vorla::CIFilter {
public:
    VOExtremeDisplayFilter();

    static QString kernelText();
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    vorla::CIImage outputImage() const override;

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
};
