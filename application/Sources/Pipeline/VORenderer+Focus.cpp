// The renderer's focus tiles (the visible part at display resolution), its HDR and developed
// histograms, and the comparison and mean images of the alignment views.
#include "VORenderer+PipelineWork.h"
#include "VORenderer.h"

#include "VOEVHistoTransform.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOMerger.h"
#include "VONotifications.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "QVImageAdapter.h"
#include "QVLinearTosRGBFilter.h"
#include "QVSampledFunction.h"

#include "platform/core/RunLoopThread.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIFilter.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using vorla::AffineTransform;
using vorla::CIImage;
using vorla::Rect;

namespace {

constexpr std::chrono::milliseconds kFocusDelay{300};
constexpr double kHistogramMinEV = -12.0;
constexpr double kHistogramMaxEV = 12.0;
constexpr float kHistogramLift = 6.0f; // EV added before binning, taken off the statistics
constexpr std::uint64_t kFocusHistogramSamples = 256;
constexpr std::uint64_t kFocusHistogramComponents = 4;
constexpr double kStatisticPoints[3] = {0.05, 0.5, 0.95};
constexpr float kEdgeLift = 1.5f;

CIImage desaturated(const CIImage& image) {
    return image.isNull() ? image : jx_imageWithSaturation(image, 0.0f);
}

} // namespace

// ---- Focus tiles ---------------------------------------------------------------------------------

void VORenderer::requestFocusFrameUpdate(const Rect& frame, double displayScale) {
    discardFocusFrame();
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        m_requestedFocusFrame = frame;
        m_requestedFocusScale = displayScale;
    }
    const std::shared_ptr<PipelineWork> work = pipelineWork();
    std::lock_guard<std::mutex> lock(work->mutex);
    if (work->focusTimer) work->focusTimer->invalidate();
    // The timer never fires once the renderer has gone; teardown invalidates it.
    work->focusTimer = vorla::Timer::singleShot(kFocusDelay, this, [this] { updateFocusFrame(); });
}

void VORenderer::updateFocusFrame() {
    Rect frame;
    double scale = 1.0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        frame = m_requestedFocusFrame;
        scale = m_requestedFocusScale;
        m_focusBaseImage = CIImage();
        m_focusMergedImage = CIImage();
    }
    const std::shared_ptr<PipelineWork> work = pipelineWork();
    vorla::OperationQueue* queue = nullptr;
    {
        std::lock_guard<std::mutex> lock(work->mutex);
        if (work->focusTimer) {
            work->focusTimer->invalidate();
            work->focusTimer.reset();
        }
        if (!work->focusQueue) {
            work->focusQueue = std::make_unique<vorla::OperationQueue>(QStringLiteral("VORenderer focus"));
            work->focusQueue->setMaxConcurrentOperationCount(1);
        }
        queue = work->focusQueue.get();
    }
    queue->waitUntilAllOperationsAreFinished();
    const quint64 generation = m_pipelineGeneration;
    queue->addOperation([this, frame, scale, generation] { renderFocusTiles(frame, scale, generation); });
}

void VORenderer::renderFocusTiles(const Rect& frame, double requestedScale, quint64 generation) {
    if (generation != m_pipelineGeneration) return;
    const double s = std::min(1.0, requestedScale);
    const bool renderable = s > 0 && std::isfinite(s) && !frame.isEmpty() && !frame.isInfinite();
    const Rect scaledFrame(frame.origin.x * s, frame.origin.y * s, frame.size.width * s,
                           frame.size.height * s);
    const AffineTransform back = AffineTransform::translation(frame.origin.x, frame.origin.y);

    auto tile = [&](const CIImage& source) -> CIImage {
        if (!renderable || source.isNull()) return {};
        const CIImage scaled = source.imageByApplyingTransform(AffineTransform::scale(s, s));
        const CIImage baked = bakedRect(scaledFrame, scaled);
        if (baked.isNull()) return {};
        return baked.imageByApplyingTransform(AffineTransform::scale(1.0 / s, 1.0 / s))
            .imageByApplyingTransform(back);
    };
    const CIImage base = tile(baseLayer());
    if (generation != m_pipelineGeneration) return;
    const CIImage merged = tile(mergedCache());
    if (generation != m_pipelineGeneration) return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        m_focusBaseImage = base;
        m_focusMergedImage = merged;
        m_focusTileScale = s;
    }
    JXLogVerbose("focus image updated");

    QPointer<VORenderer> self(this);
    vorla::performOnMainThread(
        [self, generation] {
            if (!self || generation != self->m_pipelineGeneration) return;
            if (VODocumentAbstraction* document = self->document())
                if (vorla::NotificationCenter* center = document->notificationCenter())
                    center->post(VORendererFocusedImageAvailableNotification, nullptr);
            emit self->focusedImageAvailable();
        },
        false);
}

void VORenderer::discardFocusFrame() {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    m_focusBaseImage = CIImage();
    m_focusMergedImage = CIImage();
}

bool VORenderer::focusedImageReady() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return !m_focusBaseImage.isNull();
}

CIImage VORenderer::focusBaseImage() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_focusBaseImage;
}

CIImage VORenderer::focusMergedImage() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_focusMergedImage;
}

Rect VORenderer::requestedFocusFrame() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_requestedFocusFrame;
}

// ---- Histograms ----------------------------------------------------------------------------------

std::shared_ptr<QVSampledFunction> VORenderer::hdrHistogram() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_hdrHistogram;
}

std::shared_ptr<QVSampledFunction> VORenderer::ldrHistogram() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_ldrHistogram;
}

namespace {

// The histogram's options: the rendering thread and its context once the context exists.
QVariantMap histogramOptions(VORenderer& renderer) {
    QVariantMap options;
    if (const std::shared_ptr<vorla::CIContext> context = renderer.existingSoftwareContext()) {
        options.insert(kQVSampledFunctionContextKey, QVariant::fromValue(context));
        options.insert(kQVSampledFunctionThreadKey, QVariant::fromValue(renderer.softwareContextThread()));
    }
    return options;
}

} // namespace

void VORenderer::updateHdrHistogramFromMainThread() {
    updateHdrHistogramFromPreviewMerge(loresMergedCache());
}

void VORenderer::updateHdrHistogramFromPreviewMerge(const CIImage& previewMerge) {
    // The baked preview of the merge, once the base preparation has made it: the same picture as
    // the preview merge, without evaluating the preview merge's whole graph at full-size coordinates.
    CIImage merged = previewMerge;
    if (!merged.isNull()) {
        // Counted at the preview's own size: the cache is drawn in full-size coordinates.
        const std::shared_ptr<VOMatcher> matcher = m_matcher;
        if (const std::shared_ptr<VOImage> reference = matcher ? matcher->referenceImage() : nullptr)
            merged = reference->imageByScalingToLoresDimensions(merged);
    } else {
        merged = loresMergedImage();
    }
    if (merged.isNull()) {
        JXLogVerbose("no merged preview: the HDR histogram is not computed");
        return;
    }
    // Luminance lifted into the middle of the EV range, then mapped to EV bins; the values stay
    // linear (no transfer curve) up to the mapping, so each bin is an EV interval.
    const CIImage lifted = jx_imageWithExposureDelta(desaturated(merged), kHistogramLift);
    VOEVHistoTransform transform;
    transform.setDefaults();
    transform.setInputImage(lifted);
    transform.setMinEV(kHistogramMinEV);
    transform.setMaxEV(kHistogramMaxEV);
    const CIImage mapped = transform.outputImage();
    if (mapped.isNull()) {
        JXLogWarning("the EV mapping is unavailable: the HDR histogram is not computed");
        return;
    }
    const QVariantMap options = histogramOptions(*this);

    double statistics[3];
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        if (!m_hdrHistogram)
            m_hdrHistogram = std::make_shared<QVSampledFunction>(kFocusHistogramSamples, kFocusHistogramComponents);
        m_hdrHistogram->setWithImageHistogram(mapped, options);
        const auto inverse = m_hdrHistogram->integralFunction()->inverseFunction();
        for (int i = 0; i < 3; ++i) {
            const double x = inverse->evaluateAtAbscissa(float(kStatisticPoints[i]), 0);
            statistics[i] = kHistogramMinEV + (kHistogramMaxEV - kHistogramMinEV) * x - kHistogramLift;
        }
    }
    setHdrEVStatistics(statistics[0], statistics[1], statistics[2]);
    JXLogVerbose("center EV is: {} {} {}", statistics[0], statistics[1], statistics[2]);
}

CIImage VORenderer::ldrHistogramSource() {
    // The developed preview hands its bracket to the preview merger itself when it reads the
    // merge; with a base layer it reads neither, and re-handing the bracket here would make the
    // main thread wait for the rendering thread at every develop step.
    if (m_hasToneMapping && m_basePreparationsQueued > 0 && loresBaseLayer().isNull()) {
        // Until the base layer comes the tone-mapped preview is the merge, and handing the bracket
        // to the merger now waits for the threads the preparation keeps busy. The layer's arrival
        // marks the output changed, which asks for a count of the real picture.
        JXLogVerbose("developed histogram deferred until the base layer is prepared");
        // Still wanted: a preparation that ends without a layer must not leave the count stale.
        setLdrHistogramNeedsUpdate(true);
        return {};
    }
    CIImage developed = loresDevelopedImage();
    if (developed.isNull()) return {};
    // A tenth of the full size, made from the preview at its own size: the encoding below would
    // otherwise run over every full-size pixel before the scale.
    double scale = 0.1;
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (const std::shared_ptr<VOImage> reference = matcher ? matcher->referenceImage() : nullptr) {
        const Rect lores = reference->loresNativeExtent(), hires = reference->hiresExtent();
        if (lores.size.width > 0 && hires.size.width > 0 && lores.size.width < hires.size.width) {
            developed = reference->imageByScalingToLoresDimensions(developed);
            scale = 0.1 * hires.size.width / lores.size.width;
        }
    }
    // The developed picture is read as the display shows it: sRGB-encoded.
    QVLinearTosRGBFilter encode;
    encode.setInputImage(desaturated(developed));
    const CIImage encoded = encode.outputImage();
    if (encoded.isNull()) return {};
    const CIImage small = jx_imageByScaling(encoded, scale);
    const Rect extent = small.extent();
    if (small.isNull() || extent.isEmpty() || extent.isInfinite()) return {};
    return small;
}

void VORenderer::fillLdrHistogram() {
    // Cleared before the recipe is read: a change made meanwhile, or a deferral, asks again.
    setLdrHistogramNeedsUpdate(false);
    try {
        const CIImage small = ldrHistogramSource();
        // No developed picture yet: still wanted, so that the next request counts it.
        if (small.isNull()) setLdrHistogramNeedsUpdate(true);
        if (!small.isNull()) {
            const QVariantMap options = histogramOptions(*this);
            std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
            if (!m_ldrHistogram)
                m_ldrHistogram = std::make_shared<QVSampledFunction>(kFocusHistogramSamples, kFocusHistogramComponents);
            m_ldrHistogram->setWithImageHistogram(small, options);
            // Newer than every count still on its way: those are dropped when they arrive.
            m_storedLdrHistogramTicket = ++m_ldrHistogramTickets;
        }
    } catch (const vorla::Exception& e) {
        JXLogWarning("developed histogram not computed: {} {}", e.name(), e.reason());
    }
}

void VORenderer::storeLdrHistogram(const std::shared_ptr<QVSampledFunction>& counted, quint64 ticket) {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    // A count started before the one already stored describes an older picture.
    if (ticket <= m_storedLdrHistogramTicket) {
        JXLogVerbose("stale developed histogram dropped ({} <= {})", ticket, m_storedLdrHistogramTicket);
        return;
    }
    m_storedLdrHistogramTicket = ticket;
    if (!m_ldrHistogram || m_ldrHistogram->sampleCount() != counted->sampleCount() ||
        m_ldrHistogram->componentCount() != counted->componentCount()) {
        m_ldrHistogram = counted;
        return;
    }
    // Refilled in place: readers holding the function object see the new counts.
    std::copy_n(counted->sampleValues(), counted->sampleCount() * counted->componentCount(),
                m_ldrHistogram->sampleValues());
}

void VORenderer::updateHistogramIfNeeded() {
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (!matcher || !matcher->hasImages() || !m_ldrHistogramNeedsUpdate) return;
    if (vorla::pipeline::isMainThread()) {
        fillLdrHistogram();
        return;
    }
    // Off the main thread only the picture's recipe is made there (the model is read and the
    // preview merge prepared on the thread that owns them); its pixels are counted here, and the
    // counts go back to the main thread as a queued call, so the main thread never waits for them.
    const quint64 ticket = ++m_ldrHistogramTickets;
    QPointer<VORenderer> self(this);
    CIImage small;
    QVariantMap options;
    bool built = false;
    if (!vorla::performOnMainThread(
            [self, &small, &options, &built] {
                if (!self) return;
                // Cleared before the recipe is read: a change made meanwhile asks for another count.
                self->setLdrHistogramNeedsUpdate(false);
                try {
                    small = self->ldrHistogramSource();
                    options = histogramOptions(*self);
                } catch (const vorla::Exception& e) {
                    JXLogWarning("developed histogram not computed: {} {}", e.name(), e.reason());
                }
                // No developed picture yet: still wanted, so that the next request counts it.
                if (small.isNull()) self->setLdrHistogramNeedsUpdate(true);
                built = true;
            },
            true)) {
        JXLogWarning("the main thread is not running: the developed histogram is not computed");
        return;
    }
    if (!built || small.isNull()) return;
    auto counted = std::make_shared<QVSampledFunction>(kFocusHistogramSamples, kFocusHistogramComponents);
    try {
        counted->setWithImageHistogram(small, options);
    } catch (const vorla::Exception& e) {
        JXLogWarning("developed histogram not computed: {} {}", e.name(), e.reason());
        setLdrHistogramNeedsUpdate(true); // the next request retries
        return;
    }
    // Dropped with the renderer's other posted calls when the renderer is gone first.
    QMetaObject::invokeMethod(
        this, [self, counted, ticket] {
            if (self) self->storeLdrHistogram(counted, ticket);
        },
        Qt::QueuedConnection);
}

// ---- Comparison and mean images ------------------------------------------------------------------

CIImage VORenderer::localComparisonImageForPointIndex(qint64 pointIndex) {
    const qint64 focusIndex = m_focusImageIndex;
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (focusIndex == -1 || !matcher) return {};
    const std::shared_ptr<VOImage> reference = matcher->referenceImage();
    const std::shared_ptr<VOImage> focused = matcher->imageAt(focusIndex);
    if (!reference || !focused) return {};
    const CIImage a = desaturated(reference->hiresImage());
    const CIImage b = desaturated(focused->hiresAlignedImageForPointAtIndex(pointIndex));
    if (a.isNull() || b.isNull()) return {};
    const CIImage aMedian = a.imageByApplyingFilter(QStringLiteral("CIMedianFilter"));
    const CIImage bMedian = b.imageByApplyingFilter(QStringLiteral("CIMedianFilter"));
    const float d = float(reference->exposureValue() - focused->exposureValue());
    // The Sobel magnitude scales with its input, so lifting before or after the edges is the same.
    const float bLift = d > 0 ? kEdgeLift : kEdgeLift - d;
    const CIImage bEdges =
        jx_imageWithExposureDelta(bMedian, bLift).imageByApplyingFilter(QStringLiteral("CIEdges"));
    const CIImage aEdges =
        jx_imageWithExposureDelta(aMedian, kEdgeLift).imageByApplyingFilter(QStringLiteral("CIEdges"));
    QVariantMap magenta, cyan;
    magenta.insert(vorla::kCIInputColorKey, QVariant::fromValue(vorla::CIColor(1, 0, 1)));
    cyan.insert(vorla::kCIInputColorKey, QVariant::fromValue(vorla::CIColor(0, 1, 1)));
    const CIImage bTinted = bEdges.imageByApplyingFilter(QStringLiteral("CIWhitePointAdjust"), magenta);
    const CIImage aTinted = aEdges.imageByApplyingFilter(QStringLiteral("CIWhitePointAdjust"), cyan);
    QVariantMap sum;
    sum.insert(vorla::kCIInputBackgroundImageKey, QVariant::fromValue(aTinted));
    return bTinted.imageByApplyingFilter(QStringLiteral("CIAdditionCompositing"), sum)
        .imageByCroppingToRect(aMedian.extent());
}

namespace {

// The difference of the focused image, warped onto the reference, and the reference: at full size,
// or at preview size with the warped image cropped to the reference's full-size extent. Null
// without a focus, a matcher, either image, or the reference's pixels.
CIImage comparisonWithReference(qint64 focusIndex, std::shared_ptr<VOMatcher> matcher, bool lores) {
    if (focusIndex < 0 || !matcher) return {};
    const std::shared_ptr<VOImage> reference = matcher->referenceImage();
    const std::shared_ptr<VOImage> focused = matcher->imageAt(focusIndex);
    if (!reference || !focused) return {};
    const CIImage background = lores ? reference->loresImage() : reference->hiresImage();
    if (background.isNull()) return {};
    QVariantMap inputs;
    inputs.insert(vorla::kCIInputBackgroundImageKey, QVariant::fromValue(background));
    const CIImage warped = lores ? focused->loresWarpedImage().imageByCroppingToRect(reference->hiresExtent())
                                 : focused->hiresWarpedImage();
    return warped.imageByApplyingFilter(QStringLiteral("CIDifferenceBlendMode"), inputs);
}

} // namespace

CIImage VORenderer::activeComparisonImage() {
    return comparisonWithReference(m_focusImageIndex, m_matcher, false);
}

CIImage VORenderer::loresActiveComparisonImage() {
    return comparisonWithReference(m_focusImageIndex, m_matcher, true);
}

CIImage VORenderer::meanImageWithImageProvider(const std::function<CIImage(qint64)>& provider) const {
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    const qint64 count = matcher ? matcher->imageCount() : 0;
    if (count < 1 || !provider) return {};
    // The images with pixels only (one whose file could not be read has nothing to show).
    std::vector<qint64> indexes;
    for (qint64 i = 0; i < count; ++i)
        if (const auto image = matcher->imageAt(i); image && !image->isUnreadable()) indexes.push_back(i);
    if (indexes.empty()) return {};
    CIImage mean = provider(indexes.front());
    for (size_t k = 1; k < indexes.size(); ++k) {
        const CIImage next = provider(indexes[k]);
        if (mean.isNull() || next.isNull()) return {};
        // mean <- (k / (k + 1)) mean + (1 / (k + 1)) image k: each image weighs 1 / count at the end.
        QVariantMap inputs;
        inputs.insert(vorla::kCIInputTargetImageKey, QVariant::fromValue(next));
        inputs.insert(vorla::kCIInputTimeKey, double(1.0f / float(k + 1)));
        mean = mean.imageByApplyingFilter(QStringLiteral("CIDissolveTransition"), inputs);
    }
    return mean;
}

CIImage VORenderer::localMeanImageForPointIndex(qint64 pointIndex, bool hires) {
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (!matcher) return {};
    return meanImageWithImageProvider([&](qint64 i) -> CIImage {
        const std::shared_ptr<VOImage> image = matcher->imageAt(i);
        if (!image) return {};
        return hires ? image->hiresAlignedImageForPointAtIndex(pointIndex)
                     : image->loresAlignedImageForPointAtIndex(pointIndex);
    });
}

CIImage VORenderer::meanImageHires(bool hires) {
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (!matcher) return {};
    const bool warped = m_hasImageAlignment;
    return meanImageWithImageProvider([&](qint64 i) -> CIImage {
        const std::shared_ptr<VOImage> image = matcher->imageAt(i);
        if (!image) return {};
        if (warped) return hires ? image->hiresWarpedImage() : image->loresWarpedImage();
        return hires ? image->hiresImage() : image->loresImage();
    });
}

CIImage VORenderer::bakedRect(const Rect& rect, const CIImage& image) {
    if (image.isNull() || rect.isEmpty() || rect.isInfinite() || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height) || rect.size.width < 0 || rect.size.height < 0)
        return {};
    const Rect target(0, 0, rect.size.width, rect.size.height);
    // Over a transparent background, so that a rectangle reaching beyond the image keeps its size
    // and its origin (the image's pixel (x, y) stays at (x - rect.x, y - rect.y)).
    const CIImage moved =
        image.imageByApplyingTransform(AffineTransform::translation(-rect.origin.x, -rect.origin.y))
            .imageByCompositingOverImage(CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 0)))
            .imageByCroppingToRect(target);
    return bakeOnSoftwareThread(moved);
}
