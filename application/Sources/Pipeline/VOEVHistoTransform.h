#pragma once
// Maps linear values to a logarithmic EV scale for histograms: each of r, g, b becomes
// (log2(v) - minEV) / (maxEV - minEV); alpha is unchanged; values outside the range map outside
// 0..1 (no clamping). Values at or below 2^-40 (zero, negative, NaN) read as 2^-40, so the map
// never answers NaN or infinity; a range narrower than 1e-6 EV is widened to it. Defaults -10 and
// +10: 1 maps to 0.5, 2^-10 to 0 and 2^10 to 1. The output's domain is the input's extent.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOEVHistoTransform : public vorla::CIFilter {
public:
    static const QString kMinEVKey; // "minEV", default -10
    static const QString kMaxEVKey; // "maxEV", default +10

    VOEVHistoTransform();

    double minEV() const { return numberValue(kMinEVKey, -10.0); }
    void setMinEV(double ev) { setValue(ev, kMinEVKey); }
    double maxEV() const { return numberValue(kMaxEVKey, 10.0); }
    void setMaxEV(double ev) { setValue(ev, kMaxEVKey); }

    // The engine's defaults, then minEV -10 and maxEV +10.
    void setDefaults() override;
    vorla::CIImage outputImage() const override;

    static QString kernelText();
    static std::shared_ptr<vorla::CIKernel> kernel();
};
