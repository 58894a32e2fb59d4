#pragma once
// Maps each colour component of an image through a sampled function: a value v in 0..1 becomes
// the function's value at v (linear interpolation between its n equally spaced samples, sample i
// at i / (n - 1)); values below 0 take the first sample, above 1 the last. The function's
// components are in R, G, B, A order; R, G and B map the image's un-premultiplied red, green and
// blue, and the image's alpha passes unchanged. A one-component function maps all three alike.
//
// The kernel is the library resource "QVSampledFunctionMap", compiled once per process (also when
// the first instances are made on several threads at once); when it is missing, undecipherable or
// does not compile, the failure is logged and every output is null.

#include "QVSampledFunction.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <QVariant>

#include <memory>

class QVSampledFunctionMapFilter : public vorla::CIFilter {
public:
    QVSampledFunctionMapFilter();

    static QString kernelName(); // "QVSampledFunctionMap"
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    QVSampledFunctionRef mappingFunction() const { return m_mappingFunction; }
    void setMappingFunction(QVSampledFunctionRef function) { m_mappingFunction = std::move(function); }

    // The mapped input over its extent: the kernel reads the input, the function's
    // sampleValueImage() and its sample count, with the user information {"map": the function}.
    // Null without an input image; null and a log line without a usable function (none, no
    // samples, or a component count other than 1 or 4) or without a kernel.
    vorla::CIImage outputImage() const override;

    // Sampler 1 (the map) reads (0, 0, n, 1), with n the sample count of the function held by the
    // user information under "map" (a QVSampledFunctionRef); any other sampler reads the
    // destination rect.
    vorla::Rect regionOf(int sampler, const vorla::Rect& destRect, const QVariant& userInfo) const;
    static vorla::Rect regionForSampler(int sampler, const vorla::Rect& destRect, const QVariant& userInfo);

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
    QVSampledFunctionRef m_mappingFunction;
};
