#pragma once
// The input extended to an infinite extent with a constant colour: a destination position with
// x > w, x < 0, y > h or y < 0 ((w, h) the size of the input's extent) shows backgroundColor, any
// other position samples the input there. Like JXMirrorFilter it uses the extent's size alone, so
// it fits inputs whose extent starts at the origin.
//
// The kernel ("mirror" with a colour argument) is compiled once per process by the first
// construction (also when the first instances are made on several threads at once); should it
// fail to compile, the failure is logged and every output is null.

#include "platform/image/CIColor.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class JXInfiniteExtentFilter : public vorla::CIFilter {
public:
    JXInfiniteExtentFilter(); // backgroundColor: transparent black

    static QString kernelText();
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    // The key "backgroundColor" (a CIColor).
    static QString backgroundColorKey();
    vorla::CIColor backgroundColor() const;
    void setBackgroundColor(const vorla::CIColor& color);

    // Infinite extent; null without an input image.
    vorla::CIImage outputImage() const override;

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
};
