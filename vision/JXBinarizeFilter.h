#pragma once
// Document binarisation on the image engine. Kernel outputs are black (0) or white (1) in R, G, B
// with the input's alpha, over the input's extent.
//
// JXBinarizeFilter: white where the luma 0.3 R + 0.59 G + 0.11 B is above "inputThreshold" (0.1),
// black elsewhere (a luma equal to the threshold is black).
// JXAdaptiveBinarizeFilter: black where the luma is below (1 - "inputThreshold") times the luma of
// a reference: "inputBackground" when set (a page background of the image's extent), else the
// local mean, a Gaussian blur of radius "inputMeanSize" of the image. Defaults 0.15 and 20.
//
// A null value (QVariant::fromValue(nullptr)) set for a threshold or the mean size sets 0.

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>
#include <vector>

class JXBinarizeFilter : public vorla::CIFilter {
public:
    JXBinarizeFilter();

    static QString inputThresholdKey(); // "inputThreshold"
    double inputThreshold() const { return numberValue(inputThresholdKey()); }
    void setInputThreshold(double threshold) { setValue(threshold, inputThresholdKey()); }

    static QString kernelText();
    // Raises an invalid-argument exception "image" without an input image.
    vorla::CIImage outputImage() const override;
    bool setNilValueForKey(const QString& key) override;
};

class JXAdaptiveBinarizeFilter : public vorla::CIFilter {
public:
    // Loads the two kernels of the resource "JXAdaptiveBinarize" (once per process); fewer than two
    // raise an internal-inconsistency exception "kernel == nil".
    JXAdaptiveBinarizeFilter();

    static QString inputBackgroundKey(); // "inputBackground"
    static QString inputMeanSizeKey();   // "inputMeanSize"
    vorla::CIImage inputBackground() const { return imageValue(inputBackgroundKey()); }
    // A null image clears the background (back to the local mean).
    void setInputBackground(const vorla::CIImage& background);
    double inputThreshold() const { return numberValue(JXBinarizeFilter::inputThresholdKey()); }
    void setInputThreshold(double threshold) { setValue(threshold, JXBinarizeFilter::inputThresholdKey()); }
    double inputMeanSize() const { return numberValue(inputMeanSizeKey()); }
    void setInputMeanSize(double radius) { setValue(radius, inputMeanSizeKey()); }

    static QString kernelResourceName(); // "JXAdaptiveBinarize"
    // Null without an input image.
    vorla::CIImage outputImage() const override;
    bool setNilValueForKey(const QString& key) override;

private:
    std::vector<std::shared_ptr<vorla::CIKernel>> m_kernels;
};
