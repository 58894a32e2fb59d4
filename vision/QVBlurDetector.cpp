#include "QVBlurDetector.h"

#include "CIFilter+QuorBase.h"
#include "CIImage+QuorBase.h"
#include "CIVector+QuorBase.h"
#include "JXBinarizeFilter.h"
#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIFilter.h"

#include <algorithm>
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

// The average of the thresholded difference's red over its extent, added up tile by tile (the
// tiles' sums of premultiplied red and of alpha give the whole's un-premultiplied average). The
// answer only asks whether it reaches 0.01: once the red counted so far does, more tiles cannot
// bring it below, and the rest is left unread (a sharp picture usually shows it in its first tiles).
// False when a tile's average cannot be read.
bool sharpShare(const vorla::CIImage& thresholded, double& red) {
    if (!measurable(thresholded)) return false;
    const vorla::Rect extent = thresholded.extent();
    vorla::CIContext::Options contextOptions;
    contextOptions.useSoftwareRenderer = jx_softwareContextSupported();
    const std::shared_ptr<vorla::CIContext> context = vorla::CIContext::context(contextOptions);
    if (!context) return false;
    const QVariantMap options{{QStringLiteral("bakingContext"), QVariant::fromValue(context)}};
    const double area = extent.width() * extent.height();
    constexpr double tile = 1024;
    double redSum = 0, alphaSum = 0;
    for (double y = extent.minY(); y < extent.maxY() && redSum < 0.01 * area; y += tile)
        for (double x = extent.minX(); x < extent.maxX() && redSum < 0.01 * area; x += tile) {
            const vorla::Rect part(x, y, std::min(tile, extent.maxX() - x), std::min(tile, extent.maxY() - y));
            const vorla::CIImage average =
                filtered(QStringLiteral("CIAreaAverage"),
                         {{vorla::kCIInputImageKey, QVariant::fromValue(thresholded)},
                          {vorla::kCIInputExtentKey, QVariant::fromValue(jx_vectorWithRect(part))}});
            if (!measurable(average)) return false;
            const vorla::CIColor colour = jx_colorAtPoint(average, vorla::Point(0, 0), 0, options);
            const double weight = colour.alpha() * part.width() * part.height();
            if (!std::isfinite(colour.red()) || !std::isfinite(weight)) return false;
            redSum += colour.red() * weight;
            alphaSum += weight;
        }
    red = alphaSum > 0 ? redSum / alphaSum : 0;
    return std::isfinite(red);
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
                read = sharpShare(binarize.outputImage(), red);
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
