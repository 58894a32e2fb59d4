#pragma once
// Flattens the illumination of a page: divides the image by a reference (a page background) while
// keeping the image's colours. Per pixel, image p, reference m (premultiplied samples):
//   c = p / max(m, 0.005), l = max(0.3 c.r + 0.59 c.g + 0.11 c.b, 1e-5), k = c / l   (hue)
//   q = p / max(m - noiseLevel, 0.005), q = q (1 - blackAdjustment) + blackAdjustment
//   rgb = (0.3 q.r + 0.59 q.g + 0.11 q.b) k, alpha = p's alpha
// The floors keep a reference (or ratio) of 0 from giving infinities or NaN: a black pixel stays
// black. The output covers the image's extent; the reference is sampled at the same coordinates.

#include "platform/image/CIFilter.h"

class QVNormalizeFilter : public vorla::CIFilter {
public:
    QVNormalizeFilter();

    static QString inputReferenceImageKey(); // "inputReferenceImage"
    vorla::CIImage inputReferenceImage() const { return imageValue(inputReferenceImageKey()); }
    void setInputReferenceImage(const vorla::CIImage& reference);
    float noiseLevel() const { return m_noiseLevel; }
    void setNoiseLevel(float level) { m_noiseLevel = level; }
    float blackAdjustment() const { return m_blackAdjustment; }
    void setBlackAdjustment(float adjustment) { m_blackAdjustment = adjustment; }

    static QString kernelText();
    // Raises an invalid-argument exception "self.inputImage == nil || self.inputReferenceImage == nil"
    // when either image is missing.
    vorla::CIImage outputImage() const override;

private:
    float m_noiseLevel = 0;
    float m_blackAdjustment = 0;
};
