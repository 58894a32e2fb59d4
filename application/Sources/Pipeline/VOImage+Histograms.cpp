// VOImage: histograms of the preview, brightness transfer functions and the brightness order.
#include "VOImage.h"
#include "VOImagePrivate.h"

#include "JXDebug.h"
#include "QVImageAdapter.h"
#include "QVLinearTosRGBFilter.h"
#include "QVSampledFunction.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace vorla;

namespace {

constexpr std::uint64_t kHistogramSamples = 64;
constexpr std::uint64_t kHistogramComponents = 4;

// The running sum of a histogram with its last sample exactly 1 in every component.
std::shared_ptr<QVSampledFunction> cumulated(const QVSampledFunction& histogram) {
    auto integral = histogram.integralFunction();
    integral->setSampleValue(1.0f, integral->sampleCount() - 1);
    return integral;
}

// A histogram of 64 levels (or `levels`) in red, green, blue and alpha, all bins empty.
std::shared_ptr<QVSampledFunction> emptyHistogram(std::uint64_t levels = kHistogramSamples) {
    return std::make_shared<QVSampledFunction>(levels, kHistogramComponents);
}

// The levels of the histograms exposure estimates compare: the previews are baked to 8 bits, so
// every level counts on its own (64 would round the shadows' ratios by a fifth of a stop).
constexpr std::uint64_t kTonalHistogramLevels = 256;

// Linear light from an sRGB-encoded level.
double linearLevel(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

} // namespace

std::shared_ptr<QVSampledFunction> VOImage::histogramFunction() {
    updateHistogramFunctionIfNeeded();
    std::lock_guard lock(d->histogramMutex);
    return d->histogramFunction;
}

std::shared_ptr<QVSampledFunction> VOImage::cumulatedHistogramFunction() {
    updateHistogramFunctionIfNeeded();
    std::lock_guard lock(d->histogramMutex);
    return d->cumulatedHistogramFunction;
}

void VOImage::updateHistogramFunctionIfNeeded() {
    if (!d->histogramFunctionNeedsUpdate) return;
    // Computed on the loading thread, where the preview is rendered; the image's lock is taken
    // there, so no caller waits for that thread while holding it.
    performOnLoadingThread([this] {
        std::lock_guard lock(d->histogramMutex);
        computeHistogramsLocked();
    });
}

// The long side the engine's histogram reduces an image to before counting.
constexpr double kHistogramPreviewMaxSize = 640;

void VOImage::computeHistogramsLocked() {
    if (!d->histogramFunctionNeedsUpdate) return;
    // Cleared first: a settings change while the histogram is computed marks it stale again.
    d->histogramFunctionNeedsUpdate = false;
    auto histogram = emptyHistogram();
    // A preview made from the decoded pixels is counted on the CPU.
    const QByteArray stored =
        vo_isNeutralTemperature(colorTemperature()) ? loresPreviewPixels() : QByteArray();
    int smallWidth = 0, smallHeight = 0;
    const QByteArray small = stored.isEmpty()
                                 ? QByteArray()
                                 : vo_histogramPixelsFromPreviewPixels(
                                       stored, int(d->previewSize.width), int(d->previewSize.height),
                                       kHistogramPreviewMaxSize, &smallWidth, &smallHeight);
    if (!small.isEmpty()) {
        try {
            const auto adapter = QVImageAdapter::imageAdapterWithBytes(
                small, std::uint64_t(smallWidth), std::uint64_t(smallHeight), std::uint64_t(smallWidth) * 4,
                8, 4, kQVImageFormat_32RGBA);
            histogram->setWithImageAdapterHistogram(*adapter);
            d->histogramFunction = histogram;
            d->cumulatedHistogramFunction = cumulated(*histogram);
            return;
        } catch (const Exception& e) {
            JXLogError("could not compute the histogram: {} {}", e.name(), e.reason());
            histogram = emptyHistogram();
        }
    }
    const CIImage preview = loresNativeImage();
    if (preview.isNull()) {
        JXLogWarning("no preview for the histogram of {}", d->channelName);
        // Every level counts alike: the cumulated histogram rises evenly and comparisons stay defined.
        for (std::uint64_t i = 0; i < kHistogramSamples; ++i)
            histogram->setSampleValue(1.0f / kHistogramSamples, i);
    } else {
        QVariantMap options;
        if (const auto context = renderingContext())
            options.insert(kQVSampledFunctionContextKey, QVariant::fromValue(context));
        try {
            histogram->setWithImageHistogram(preview, options);
        } catch (const Exception& e) {
            JXLogError("could not compute the histogram: {} {}", e.name(), e.reason());
        }
    }
    d->histogramFunction = histogram;
    d->cumulatedHistogramFunction = cumulated(*histogram);
}

std::shared_ptr<QVSampledFunction> VOImage::cumulatedHistogramOfImage(const CIImage& image, bool encode,
                                                                      std::uint64_t levels) {
    auto histogram = emptyHistogram(levels);
    if (image.isNull()) {
        for (std::uint64_t i = 0; i < levels; ++i)
            histogram->setSampleValue(1.0f / float(levels), i);
        return cumulated(*histogram);
    }
    CIImage input = image;
    if (encode) {
        QVLinearTosRGBFilter filter;
        filter.setInputImage(image);
        const CIImage encoded = filter.outputImage();
        if (!encoded.isNull()) input = encoded;
    }
    performOnLoadingThread([&] {
        QVariantMap options;
        if (const auto context = renderingContext())
            options.insert(kQVSampledFunctionContextKey, QVariant::fromValue(context));
        try {
            histogram->setWithImageHistogram(input, options);
        } catch (const Exception& e) {
            JXLogError("could not compute the histogram: {} {}", e.name(), e.reason());
        }
    });
    return cumulated(*histogram);
}

std::shared_ptr<QVSampledFunction> VOImage::brightnessTransferFunctionToImage(VOImage& other,
                                                                              bool forceOriginalSpace) {
    std::shared_ptr<QVSampledFunction> source, target;
    if (!forceOriginalSpace) {
        source = cumulatedHistogramFunction();
        target = other.cumulatedHistogramFunction();
    } else {
        // In the tonal space the files were encoded in: sRGB unless the receiver is a RAW file.
        const bool encode = !isRaw();
        // Both previews at their own size: a preview scaled up to the full size has the same
        // distribution, at many times the cost.
        source = cumulatedHistogramOfImage(loresNativeImage(), encode);
        target = other.cumulatedHistogramOfImage(other.loresNativeImage(), encode);
    }
    return source->functionByConcatenatingWith(*target->inverseFunction());
}

std::shared_ptr<QVSampledFunction> VOImage::tonalCumulatedHistogram() {
    {
        std::lock_guard lock(d->histogramMutex);
        if (!d->tonalHistogramNeedsUpdate && d->tonalCumulatedHistogram) return d->tonalCumulatedHistogram;
    }
    // Rendered without the image's lock (the loading thread takes it for the other histogram); two
    // callers at once both compute it, and either result stands. Cleared first: a settings change
    // while the histogram is computed marks it stale again.
    d->tonalHistogramNeedsUpdate = false;
    auto histogram = cumulatedHistogramOfImage(loresNativeImage(), true, kTonalHistogramLevels);
    std::lock_guard lock(d->histogramMutex);
    d->tonalCumulatedHistogram = histogram;
    return histogram;
}

void VOImage::prepareExposureEstimate() {
    updateHistogramFunctionIfNeeded();
    tonalCumulatedHistogram();
}

double VOImage::exposureStepFromImage(VOImage& brighter, int* samples) {
    // Shadows below this level are mostly noise and the files' rounding; levels above the highlight
    // limit are clipped, or rolled off by the camera's tone curve.
    constexpr double kShadowLevel = 0.04;
    constexpr double kHighlightLevel = 0.92;
    constexpr int kQuantiles = 200;
    constexpr int kMinimumSamples = 8;
    const auto mine = tonalCumulatedHistogram()->inverseFunction();
    const auto theirs = brighter.tonalCumulatedHistogram()->inverseFunction();
    std::vector<double> steps;
    const std::uint64_t components = std::min<std::uint64_t>(3, mine->componentCount());
    for (std::uint64_t component = 0; component < components; ++component)
        for (int q = 1; q < kQuantiles; ++q) {
            const float p = float(q) / float(kQuantiles);
            const double x = mine->evaluateAtAbscissa(p, component);
            const double y = theirs->evaluateAtAbscissa(p, component);
            if (x < kShadowLevel || y < kShadowLevel || x > kHighlightLevel || y > kHighlightLevel) continue;
            steps.push_back(std::log2(linearLevel(y) / linearLevel(x)));
        }
    if (samples) *samples = int(steps.size());
    if (int(steps.size()) < kMinimumSamples) return std::numeric_limits<double>::quiet_NaN();
    // The median: a few quantiles thrown off by a moved subject or a coloured cast do not count.
    const auto middle = steps.begin() + std::ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

int VOImage::compareMeanLuminance(VOImage& other) {
    const float mine = cumulatedHistogramFunction()->inverseFunction()->middleValueForComponent(1);
    const float theirs = other.cumulatedHistogramFunction()->inverseFunction()->middleValueForComponent(1);
    if (mine < theirs) return -1;
    if (mine > theirs) return 1;
    return 0;
}

int VOImage::compareMeanLuminanceInverse(VOImage& other) {
    return other.compareMeanLuminance(*this);
}
