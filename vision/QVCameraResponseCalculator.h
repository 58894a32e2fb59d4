#pragma once
// Gathers, from a series of camera frames taken at different exposures, the material for estimating
// the camera's response: per frame its histogram and cumulated histogram, per pair of consecutive
// frames the two brightness-transfer functions between their cumulated histograms. The collected
// functions can be written as a text file of assignments for a numerical scripting tool.
//
// Frames are biplanar 4:2:0 Y'CbCr pixel buffers ('420v', '420f'), analysed at the chroma plane's
// resolution as A, R, G, B bytes (histogram components in that order). A collector is used from one
// thread at a time.

#include "QVImageAdapter.h"
#include "QVSampledFunction.h"

#include "platform/imageio/PixelBuffer.h"

#include <QList>
#include <QString>

#include <memory>

class QVCameraResponseCalculator {
public:
    static std::shared_ptr<QVCameraResponseCalculator> cameraResponseCalculator();
    QVCameraResponseCalculator() = default;

    // Adds one frame. Raises "pixelBuffer == ((void *)0)" for a null buffer and
    // "!CVPixelBufferIsPlanar(pixelBuffer)" for a packed one; a buffer whose chroma plane is smaller
    // than 2 x 2 is logged and dropped.
    void addPixelBuffer(const vorla::PixelBuffer* pixelBuffer, double exposureValue);
    // Adds one frame from an 8-bit four-component image (raises as the adapter histogram does).
    void _addResizedRGBAImage(const QVImageAdapter& image, double exposureValue);
    // Writes the collected functions to "device_<k>.m" in the private temporary folder, k counting the
    // dumps of the process from 0. An old file of that name is removed first; the new one is created
    // exclusively without following links. Fits nothing and leaves the coefficients untouched. A
    // failed write is not reported (a verbose log line); answers the path it wrote, empty on failure.
    QString computeResponseAsPolynomialOfDegree(long degree, double* coefficients);
    // The text the dump writes.
    QString dumpText() const;
    // Empties all five lists (the dump counter keeps counting).
    void reset();

    const QList<QVSampledFunctionRef>& histograms() const { return m_histograms; }
    const QList<QVSampledFunctionRef>& chistograms() const { return m_chistograms; }
    const QList<QVSampledFunctionRef>& btfunctions() const { return m_btfunctions; }
    const QList<QVSampledFunctionRef>& ibtfunctions() const { return m_ibtfunctions; }
    const QList<double>& exposureValues() const { return m_exposureValues; }

private:
    QList<QVSampledFunctionRef> m_histograms;
    QList<QVSampledFunctionRef> m_chistograms;
    QList<QVSampledFunctionRef> m_btfunctions;
    QList<QVSampledFunctionRef> m_ibtfunctions;
    QList<double> m_exposureValues;
};
