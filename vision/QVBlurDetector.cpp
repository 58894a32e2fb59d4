#include "QVBlurDetector.h"

#include "CIFilter+QuorBase.h"
#include "CIImage+QuorBase.h"
#include "CIVector+QuorBase.h"
#include "JXBinarizeFilter.h"
#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/image/CIFilter.h"

#include <cmath>

namespace {

vorla::CIImage filtered(const QString& name, const QVariantMap& inputs) {
    return jx_outputImage(vorla::CIFilter::filterWithName(name, inputs));
}

bool measurable(const vorla::CIImage& image) {
    if (image.isNull()) return false;
    const vorla::Rect extent = image.extent();
    return !extent.isInfinite() && !extent.isEmpty();
}

} // namespace

bool QVBlurDetector::isImageBlurry(const vorla::CIImage& image) const {
    bool read = false;
    double red = 0;
    try {
        if (measurable(image)) {
            const vorla::CIImage grey = jx_imageWithSaturation(image, 0);
            // The median reads the edge-clamped image: pixels outside the extent are transparent and
            // would otherwise turn the corners into false detail.
            const vorla::CIImage median =
                filtered(QStringLiteral("CIMedianFilter"),
                         {{vorla::kCIInputImageKey, QVariant::fromValue(jx_imageWithInfiniteClamping(grey))}})
                    .imageByCroppingToRect(grey.extent());
            const vorla::CIImage blurred = jx_blurredImageWithRadius(median, 5);
            const vorla::CIImage difference =
                filtered(QStringLiteral("CIDifferenceBlendMode"),
                         {{vorla::kCIInputImageKey, QVariant::fromValue(blurred)},
                          {vorla::kCIInputBackgroundImageKey, QVariant::fromValue(median)}});
            if (measurable(difference)) {
                JXBinarizeFilter binarize;
                binarize.setInputImage(difference);
                binarize.setInputThreshold(0.1);
                const vorla::CIImage thresholded = binarize.outputImage();
                const vorla::CIImage average =
                    filtered(QStringLiteral("CIAreaAverage"),
                             {{vorla::kCIInputImageKey, QVariant::fromValue(thresholded)},
                              {vorla::kCIInputExtentKey, QVariant::fromValue(jx_vectorWithRect(thresholded.extent()))}});
                if (measurable(average)) {
                    red = jx_colorAtPoint(average, vorla::Point(0, 0), 0).red();
                    read = std::isfinite(red);
                }
            }
        }
    } catch (const vorla::Exception&) {
        read = false;
    }
    if (!read) {
        JXLogWarning("Could not determine blurriness of image (color evaluation failed)");
        return false;
    }
    return red < 0.01;
}
