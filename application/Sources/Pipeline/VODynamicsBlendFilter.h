#pragma once
// Blends a darker and a lighter rendering of one scene: the dark image replaces the light one
// where the light image's largest component rises from inputThreshold - inputMargin to
// inputThreshold + inputMargin (smoothly), but only where the dark image's largest component
// reaches inputMinThreshold (so a dark image with nothing in it never darkens the light one).
// The inputs have no defaults; an unset number reads as 0, and a margin below 1e-6 is a hard
// step. The output lies over the dark image's extent. The kernel is the first kernel of the main
// bundle's resource "VODynamicsBlend.quorkernel", compiled once per process.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VODynamicsBlendFilter : public vorla::CIFilter {
public:
    static const QString kInputDarkImageKey;    // "inputDarkImage"
    static const QString kInputLightImageKey;   // "inputLightImage"
    static const QString kInputThresholdKey;    // "inputThreshold"
    static const QString kInputMinThresholdKey; // "inputMinThreshold"
    static const QString kInputMarginKey;       // "inputMargin"

    VODynamicsBlendFilter();

    vorla::CIImage inputDarkImage() const { return imageValue(kInputDarkImageKey); }
    void setInputDarkImage(const vorla::CIImage& image) {
        setValue(QVariant::fromValue(image), kInputDarkImageKey);
    }
    vorla::CIImage inputLightImage() const { return imageValue(kInputLightImageKey); }
    void setInputLightImage(const vorla::CIImage& image) {
        setValue(QVariant::fromValue(image), kInputLightImageKey);
    }
    QVariant inputThreshold() const { return valueForKey(kInputThresholdKey); }
    void setInputThreshold(const QVariant& value) { setValue(value, kInputThresholdKey); }
    QVariant inputMinThreshold() const { return valueForKey(kInputMinThresholdKey); }
    void setInputMinThreshold(const QVariant& value) { setValue(value, kInputMinThresholdKey); }
    QVariant inputMargin() const { return valueForKey(kInputMarginKey); }
    void setInputMargin(const QVariant& value) { setValue(value, kInputMarginKey); }

    // Kernel arguments: dark sampler, light sampler, threshold, margin, min threshold; over the
    // dark image's extent. Null without either image or without kernel.
    vorla::CIImage outputImage() const override;

    static std::shared_ptr<vorla::CIKernel> kernel();
};
