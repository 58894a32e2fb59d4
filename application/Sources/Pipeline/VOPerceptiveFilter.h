#pragma once
// A multi-scale local-contrast operator on a luminance image and four blurred copies of it
// (inputBlurred, inputBlurred2, inputBlurred4, inputBlurred8: blurs of growing radius): with l
// the luminance and D the mean of (l - blurred_k) over the four scales, the new luminance is
// y = inputOffset * mix(l, l + inputGain * D, inputMix), floored at 0, and the output colour is
// y * chroma (inputChroma: colour divided by its luminance), with the alpha of inputImage.
// Defaults: inputMix 0.5, inputGain 0.64, inputOffset 1.0; setting null for a number stores 0.
// All seven images are required: without any of them the output is null and logged. The output
// lies over the luminance image's extent. The kernel is the first kernel of the main bundle's
// resource "VOPerceptive.quorkernel", compiled once per process.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOPerceptiveFilter : public vorla::CIFilter {
public:
    static const QString kInputLuminanceKey; // "inputLuminance"
    static const QString kInputBlurredKey;   // "inputBlurred"
    static const QString kInputBlurred2Key;  // "inputBlurred2"
    static const QString kInputBlurred4Key;  // "inputBlurred4"
    static const QString kInputBlurred8Key;  // "inputBlurred8"
    static const QString kInputChromaKey;    // "inputChroma"
    static const QString kInputMixKey;       // "inputMix", default 0.5
    static const QString kInputGainKey;      // "inputGain", default 0.64
    static const QString kInputOffsetKey;    // "inputOffset", default 1.0

    VOPerceptiveFilter();

    vorla::CIImage inputLuminance() const { return imageValue(kInputLuminanceKey); }
    void setInputLuminance(const vorla::CIImage& i) { setValue(QVariant::fromValue(i), kInputLuminanceKey); }
    vorla::CIImage inputBlurred() const { return imageValue(kInputBlurredKey); }
    void setInputBlurred(const vorla::CIImage& i) { setValue(QVariant::fromValue(i), kInputBlurredKey); }
    vorla::CIImage inputBlurred2() const { return imageValue(kInputBlurred2Key); }
    void setInputBlurred2(const vorla::CIImage& i) { setValue(QVariant::fromValue(i), kInputBlurred2Key); }
    vorla::CIImage inputBlurred4() const { return imageValue(kInputBlurred4Key); }
    void setInputBlurred4(const vorla::CIImage& i) { setValue(QVariant::fromValue(i), kInputBlurred4Key); }
    vorla::CIImage inputBlurred8() const { return imageValue(kInputBlurred8Key); }
    void setInputBlurred8(const vorla::CIImage& i) { setValue(QVariant::fromValue(i), kInputBlurred8Key); }
    vorla::CIImage inputChroma() const { return imageValue(kInputChromaKey); }
    void setInputChroma(const vorla::CIImage& i) { setValue(QVariant::fromValue(i), kInputChromaKey); }
    double inputMix() const { return numberValue(kInputMixKey, 0.0); }
    void setInputMix(double v) { setValue(v, kInputMixKey); }
    double inputGain() const { return numberValue(kInputGainKey, 0.0); }
    void setInputGain(double v) { setValue(v, kInputGainKey); }
    double inputOffset() const { return numberValue(kInputOffsetKey, 0.0); }
    void setInputOffset(double v) { setValue(v, kInputOffsetKey); }

    // Null (an invalid QVariant) for a number key stores 0.
    bool setValue(const QVariant& value, const QString& key) override;
    vorla::CIImage outputImage() const override;

    static std::shared_ptr<vorla::CIKernel> kernel();
};
