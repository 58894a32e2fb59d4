#include "QVBilateralFilter.h"

#include "QVBilateralProcessor.h"
#include "QVImageAdapter.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIVector.h"
#include "platform/image/ImageGeometry.h"

#include <cmath>

using namespace vorla;

const QString QVBilateralFilter::kInputSpatialSigmaKey = QStringLiteral("inputSpatialSigma");
const QString QVBilateralFilter::kInputValueSigmaKey = QStringLiteral("inputValueSigma");
const QString QVBilateralFilter::kInputValueGammaKey = QStringLiteral("inputValueGamma");

namespace {
// Pixels of the grey buffer at most (16 bytes each: 4 GiB).
constexpr double kMaxPixels = double(1u << 28);
// The engine's largest bitmap side.
constexpr double kMaxSide = 1000000;
} // namespace

QVBilateralFilter::QVBilateralFilter() : CIFilter(QStringLiteral("QVBilateralFilter")) {
    declareInput(kCIInputImageKey, InputType::Image);
    declareInput(kInputSpatialSigmaKey, InputType::Number, 16.0);
    declareInput(kInputValueSigmaKey, InputType::Number, 0.1);
    declareInput(kInputValueGammaKey, InputType::Number, 2.2);
    setDefaults();
}

bool QVBilateralFilter::setValue(const QVariant& value, const QString& key) {
    const QVariant old = valueForKey(key);
    if (!CIFilter::setValue(value, key)) return false;
    if (key == kCIInputImageKey) {
        if (old.value<CIImage>() != value.value<CIImage>()) clearOutputImage();
    } else if (key == kInputSpatialSigmaKey || key == kInputValueSigmaKey) {
        if (!old.isValid() || old.toDouble() != value.toDouble()) clearOutputImage();
    }
    return true;
}

CIImage QVBilateralFilter::outputImage() const {
    if (!m_output.isNull()) return m_output;
    const CIImage input = inputImage();
    if (input.isNull()) return {};
    const Rect extent = input.extent();
    if (extent.isNull() || extent.isInfinite() || !rectIsFinite(extent)) {
        if (!extent.isNull())
            JXLogWarning("bilateral filter: input extent {} is not finite", rectDescription(extent));
        return {};
    }
    const double wd = std::trunc(extent.size.width), hd = std::trunc(extent.size.height);
    if (!(wd >= 1 && hd >= 1)) return {};
    if (wd > kMaxSide || hd > kMaxSide || wd * hd > kMaxPixels) {
        JXLogError("bilateral filter: input of {} x {} pixels is too large", wd, hd);
        return {};
    }
    const double gamma = inputValueGamma();
    if (!(std::isfinite(gamma) && gamma > 0)) {
        JXLogError("bilateral filter: value gamma {} is not positive", gamma);
        return {};
    }
    const int W = int(wd), H = int(hd);
    const qsizetype rowBytes = qsizetype(16) * W;

    QVBilateralProcessor processor;
    processor.setSpatialSigma(float(inputSpatialSigma()));
    processor.setValueSigma(float(inputValueSigma()));

    const CIImage grey =
        input.imageByApplyingFilter(QStringLiteral("CIColorControls"), {{kCIInputSaturationKey, 0.0}});
    const CIImage encoded = grey.imageByApplyingFilter(QStringLiteral("CIGammaAdjust"),
                                                       {{QStringLiteral("inputPower"), 1.0 / gamma}});
    if (encoded.isNull()) return {};

    std::shared_ptr<CIContext> context = m_processingContext;
    if (!context) {
        CIContext::Options options;
        options.useSoftwareRenderer = jx_softwareContextSupported();
        context = CIContext::context(options);
    }
    if (!context) {
        JXLogError("bilateral filter: no rendering context");
        return {};
    }

    // Whole pixels from the extent's origin, so that the render fills exactly W x H pixels.
    const double ox = std::floor(extent.origin.x), oy = std::floor(extent.origin.y);
    auto block = std::make_shared<QByteArray>(rowBytes * H, '\0');
    const ColorSpaceRef linear = ColorSpace::genericLinearRGB();
    if (!context->render(encoded, block->data(), rowBytes, Rect(ox, oy, W, H), kCIFormatRGBAf, linear)) {
        JXLogError("bilateral filter: could not render the grey signal: {}", context->lastError());
        return {};
    }

    auto adapter = QVImageAdapter::imageAdapterWithData(block->data(), block, uint64_t(W), uint64_t(H),
                                                        uint64_t(rowBytes), 32, 4, kQVImageFormat_128RGBAF);
    processor.processSourceAdapter(*adapter, *adapter);

    const CIImage filtered =
        CIImage::imageWithBitmapData(*block, rowBytes, W, H, kCIFormatRGBAf, linear, CIAlphaMode::Skipped);
    const QVariant red = QVariant::fromValue(CIVector({1, 0, 0, 0}));
    const CIImage copied = filtered.imageByApplyingFilter(QStringLiteral("CIColorMatrix"),
                                                          {{QStringLiteral("inputRVector"), red},
                                                           {QStringLiteral("inputGVector"), red},
                                                           {QStringLiteral("inputBVector"), red}});
    const CIImage decoded = copied.imageByApplyingFilter(QStringLiteral("CIGammaAdjust"),
                                                         {{QStringLiteral("inputPower"), gamma}});
    if (decoded.isNull()) return {};
    m_output = (ox != 0 || oy != 0) ? decoded.imageByApplyingTransform(AffineTransform::translation(ox, oy))
                                    : decoded;
    return m_output;
}
