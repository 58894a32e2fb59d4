#pragma once
// Edge-preserving smoothing of an image's grey signal in gamma space: the engine filter in front of
// the bilateral grid. The image's luma (colour controls, saturation 0) is gamma-encoded with
// 1 / inputValueGamma into a buffer of one float a pixel, smoothed there in place by the grid
// (inputSpatialSigma pixels, inputValueSigma in encoded values) and decoded there with
// inputValueGamma; that buffer is the output, a one-component float image read back as an opaque
// grey (R = G = B). Float and half-float RGBA pixels already in memory in the working space are
// encoded on the CPU; any other image is rendered by the engine a band of rows at a time.
//
// The output is computed once on request, on the calling thread, and kept until the input image
// becomes another image, a sigma changes to another number, or clearOutputImage is called; changing
// inputValueGamma or the processing context keeps it. It lies over the input's extent (moved to the
// input's whole-pixel origin) and is opaque.
//
// Without an input, or with an extent narrower or lower than one pixel, infinite, or beyond the
// size the engine renders, outputImage answers the null image (the last ones with a log line).

#include "platform/image/CIContext.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIImage.h"

#include <memory>

class QVBilateralFilter : public vorla::CIFilter {
public:
    static const QString kInputSpatialSigmaKey; // "inputSpatialSigma", default 16
    static const QString kInputValueSigmaKey;   // "inputValueSigma", default 0.1
    static const QString kInputValueGammaKey;   // "inputValueGamma", default 2.2

    QVBilateralFilter();

    double inputSpatialSigma() const { return numberValue(kInputSpatialSigmaKey, 16.0); }
    void setInputSpatialSigma(double sigma) { setValue(sigma, kInputSpatialSigmaKey); }
    double inputValueSigma() const { return numberValue(kInputValueSigmaKey, 0.1); }
    void setInputValueSigma(double sigma) { setValue(sigma, kInputValueSigmaKey); }
    double inputValueGamma() const { return numberValue(kInputValueGammaKey, 2.2); }
    void setInputValueGamma(double gamma) { setValue(gamma, kInputValueGammaKey); }

    // The context that renders the encoded grey signal; without one each computation makes its own.
    std::shared_ptr<vorla::CIContext> processingContext() const { return m_processingContext; }
    void setProcessingContext(std::shared_ptr<vorla::CIContext> context) {
        m_processingContext = std::move(context);
    }

    // Whether computing the output renders through the processing context (on its thread): false
    // for float and half-float pixels in memory in the working space, or without an input.
    bool needsProcessingContext() const;

    // Clears the kept output when the image or a sigma changes (see above).
    bool setValue(const QVariant& value, const QString& key) override;
    vorla::CIImage outputImage() const override;
    void clearOutputImage() { m_output = vorla::CIImage(); }

private:
    std::shared_ptr<vorla::CIContext> m_processingContext;
    mutable vorla::CIImage m_output;
};
