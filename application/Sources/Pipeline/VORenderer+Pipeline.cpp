// The renderer's merges, its merged cache and base layer, and the develop and post-processing
// chain of the preview and the full-size picture.
#include "VORenderer+PipelineWork.h"
#include "VORenderer.h"

#include "VOChromaFilter.h"
#include "VODevelopFilter.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOMerger.h"
#include "VOScopedDevelopFilterInput.h"

#include "CIImage+QuorBase.h"
#include "JXColorSpace.h"
#include "JXDebug.h"
#include "QVBilateralFilter.h"
#include "QVSampledFunction.h"

#include "platform/core/Exception.h"
#include "platform/core/RunLoopThread.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIFilter.h"
#include "platform/image/ImageGeometry.h"
#include "platform/image/ImageNode.h"
#include "platform/imageio/PixelData.h"

#include <QPointer>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

using vorla::CIImage;
using vorla::ColorSpaceRef;
using vorla::Rect;

namespace {

constexpr double kBaseSpatialSigma = 16.0;
constexpr double kBaseValueSigma = 0.1;
constexpr double kMiniMaxSize = 192.0;
constexpr float kGlowExposure = 1.75f;
constexpr float kGlowRadius = 48.0f;
constexpr float kGlowOpacity = 0.35f;
constexpr float kVignettingAmount = 1.0f;
constexpr double kFrameWidth = 32.0;
// Bakes of more bytes go through the ordinary bake, which reports them.
constexpr double kMaxBakeBytes = 4.0 * 1024 * 1024 * 1024;

std::vector<CIImage> toVector(const QList<CIImage>& list) {
    return std::vector<CIImage>(list.begin(), list.end());
}

// The image baked as half-float RGBA in the working space, alpha skipped; null when the render
// fails, where the ordinary bake would keep a blank image. Half floats keep eleven significant bits
// over a range of 2^-24 to 65504, more than the merge of a bracket of photographs resolves, in half
// the memory of floats: the merged picture is the largest thing kept for the rest of the road.
CIImage bakeLinearFloat(const CIImage& image, const std::shared_ptr<vorla::CIContext>& context) {
    const Rect bounds = jx_bakingExtent(image);
    const double bw = bounds.size.width, bh = bounds.size.height;
    if (bw * bh * 8.0 > kMaxBakeBytes) {
        QVariantMap options;
        options.insert(QStringLiteral("bakingContext"), QVariant::fromValue(context));
        return jx_bakedLinearFloatImageWithOptions(image, options);
    }
    const int W = int(bw), H = int(bh);
    const qsizetype rowBytes = qsizetype(W) * 8;
    QByteArray data;
    try {
        data = QByteArray(rowBytes * H, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        JXLogError("no memory to bake {} x {} pixels", W, H);
        return {};
    }
    const ColorSpaceRef linear = JXGenericLinearRGBColorSpace();
    // The engine maps in the fresh buffer's pages ahead of its copies out, once its first tile's
    // textures are allocated; helpers started here, before the render, held the process's memory
    // map while the engine allocated them, which stalled the first tiles.
    if (!context->render(image, data.data(), rowBytes, bounds, vorla::kCIFormatRGBAh, linear)) {
        JXLogError("baking {} failed: {}", vorla::rectDescription(bounds), context->lastError());
        return {};
    }
    return CIImage::imageWithBitmapData(data, rowBytes, W, H, vorla::kCIFormatRGBAh, linear,
                                        vorla::CIAlphaMode::Skipped);
}

// Whether two graphs make their images the same way from the same sources: nodes of the same
// kinds and extents, with the same kernels, numbers, transforms and rectangles, over the very same
// bitmaps and colours; such images have the same pixels. Pairs found equal are remembered in
// `equal`, so that a part shared within a graph is compared once.
bool sameRecipe(const vorla::engine::NodeRef& a, const vorla::engine::NodeRef& b,
                std::set<std::pair<quint64, quint64>>& equal) {
    using namespace vorla::engine;
    if (a == b) return true;
    if (!a || !b || a->kind != b->kind || a->extent != b->extent) return false;
    if (equal.count({a->id, b->id})) return true;
    bool same = false;
    switch (a->kind) {
    case NodeKind::Empty:
        same = true;
        break;
    case NodeKind::Source: // another bitmap, even with the same bytes, is not taken for this one
        same = false;
        break;
    case NodeKind::Constant:
        same = static_cast<const ConstantNode&>(*a).color == static_cast<const ConstantNode&>(*b).color;
        break;
    case NodeKind::Kernel: {
        const auto& x = static_cast<const KernelNode&>(*a);
        const auto& y = static_cast<const KernelNode&>(*b);
        same = x.kernel == y.kernel && x.nearestOutput == y.nearestOutput && x.userInfo == y.userInfo &&
               x.arguments.size() == y.arguments.size();
        for (size_t i = 0; same && i < x.arguments.size(); ++i) {
            const KernelArgument& p = x.arguments[i];
            const KernelArgument& q = y.arguments[i];
            same = p.type == q.type && p.nearest == q.nearest && p.value == q.value &&
                   sameRecipe(p.image, q.image, equal);
        }
        break;
    }
    case NodeKind::Transform: {
        const auto& x = static_cast<const TransformNode&>(*a);
        const auto& y = static_cast<const TransformNode&>(*b);
        same = x.forward.m == y.forward.m && sameRecipe(x.child, y.child, equal);
        break;
    }
    case NodeKind::Crop: {
        const auto& x = static_cast<const CropNode&>(*a);
        const auto& y = static_cast<const CropNode&>(*b);
        same = x.rect == y.rect && sameRecipe(x.child, y.child, equal);
        break;
    }
    case NodeKind::Clamp: {
        const auto& x = static_cast<const ClampNode&>(*a);
        const auto& y = static_cast<const ClampNode&>(*b);
        same = x.rect == y.rect && sameRecipe(x.child, y.child, equal);
        break;
    }
    case NodeKind::Reduction: {
        const auto& x = static_cast<const ReductionNode&>(*a);
        const auto& y = static_cast<const ReductionNode&>(*b);
        same = x.op == y.op && x.area == y.area && x.count == y.count && x.scale == y.scale &&
               sameRecipe(x.child, y.child, equal);
        break;
    }
    }
    if (same) equal.insert({a->id, b->id});
    return same;
}

bool sameRecipe(const CIImage& a, const CIImage& b) {
    std::set<std::pair<quint64, quint64>> equal;
    return sameRecipe(a.node(), b.node(), equal);
}

// The picture without tone mapping: the merge (in full-size coordinates) re-exposed by ev. Glow and
// vignetting belong to the development and are left out; the frame is laid on when it is switched
// on, as the output step frames every file it writes, so that the editor shows what is written.
CIImage reexposedMerge(const CIImage& merged, double ev, bool framed) {
    if (merged.isNull()) return {};
    const CIImage exposed = jx_imageWithExposureDelta(merged, float(ev));
    return framed ? VORenderer::framedImageFromImage(exposed) : exposed;
}

} // namespace

// ---- Background work ----------------------------------------------------------------------------

std::shared_ptr<VORenderer::PipelineWork> VORenderer::pipelineWork() {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    if (!m_pipelineWork) m_pipelineWork = std::make_shared<PipelineWork>();
    return m_pipelineWork;
}

void VORenderer::cancelPipelineWork() {
    // Work that was scheduled before this point sees a new generation and stops doing anything.
    ++m_pipelineGeneration;
    std::shared_ptr<PipelineWork> work;
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        work = m_pipelineWork;
    }
    if (!work) return;
    {
        std::lock_guard<std::mutex> lock(work->mutex);
        if (work->focusTimer) {
            work->focusTimer->invalidate();
            work->focusTimer.reset();
        }
    }
    vorla::OperationQueue* focusQueue = nullptr;
    {
        std::lock_guard<std::mutex> lock(work->mutex);
        focusQueue = work->focusQueue.get();
    }
    if (focusQueue) {
        focusQueue->cancelAllOperations();
        focusQueue->waitUntilAllOperationsAreFinished();
    }
    // Base preparations are not cancelled (their completions must still run); a stale one returns
    // at its next step, so the queue drains quickly.
    work->baseQueue.waitUntilAllOperationsAreFinished();
}

bool VORenderer::runOnSoftwareThread(
    const std::function<void(const std::shared_ptr<vorla::CIContext>&)>& work) {
    const std::shared_ptr<vorla::CIContext> context = softwareContext();
    if (!context) {
        JXLogWarning("no software-rendering context; the render is skipped");
        return false;
    }
    const bool ran = performOnSoftwareThread([&] { work(context); });
    if (!ran) JXLogWarning("the software-rendering thread is not running; the render is skipped");
    return ran;
}

CIImage VORenderer::bakeOnSoftwareThread(const CIImage& image) {
    if (image.isNull()) return {};
    const Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return {};
    CIImage baked;
    runOnSoftwareThread(
        [&](const std::shared_ptr<vorla::CIContext>& context) { baked = bakeLinearFloat(image, context); });
    return baked;
}

// ---- Mergers -------------------------------------------------------------------------------------

void VORenderer::loresPrepareOutput() {
    if (!m_outputNeedsUpdate) return;
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (!matcher || !matcher->hasImages()) return;
    JXLogVerbose("loresRender --- rendering...");
    m_loresMerger->setGhostRepair(m_usesGhostAutofix);
    prepareGhostMasks();
    m_loresMerger->setImages(matcher->images(), m_hasImageAlignment, toVector(ghostMasks()),
                             QVariant::fromValue(m_cameraResponse));
    clearOutputNeedsUpdate();
}

void VORenderer::hiresPrepareOutput() {
    if (m_shouldAbortRendering) setShouldAbortRendering(false);
    // Test and clear in one step: two threads never both hand the bracket over for one change.
    if (!m_hiresOutputNeedsUpdate.exchange(false)) return;
    setRenderingStatus(QStringLiteral("Warping Images"));
    setRenderingStatus(QStringLiteral("Blending Images"));
    m_hiresMerger->setGhostRepair(m_usesGhostAutofix);
    prepareGhostMasks();
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (!matcher) return;
    m_hiresMerger->setImages(matcher->images(), m_hasImageAlignment, toVector(ghostMasks()),
                             QVariant::fromValue(m_cameraResponse));
}

CIImage VORenderer::loresMergedImage() {
    loresPrepareOutput();
    return m_loresMerger->hdrOutput();
}

CIImage VORenderer::mergedImage() {
    hiresPrepareOutput();
    return m_hiresMerger->hdrOutput();
}

CIImage VORenderer::loresHdrOutput() const {
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (!matcher || !matcher->hasImages()) return {};
    if (matcher->imageCount() > 1) return m_loresMerger->hdrOutput();
    return matcher->imageAt(0)->isUnreadable() ? CIImage() : matcher->imageAt(0)->loresImage();
}

CIImage VORenderer::loresMixedWarpedImage() const {
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    if (!matcher || !matcher->hasImages()) return {};
    // The photographs with pixels only: one whose file could not be read would darken the mean.
    const VOMatcher::ImageList images = matcher->readableImages();
    if (images.empty()) return {};
    CIImage result = images.front()->loresWarpedImage();
    for (size_t k = 1; k < images.size(); ++k) {
        QVariantMap inputs;
        inputs.insert(vorla::kCIInputTargetImageKey, QVariant::fromValue(result));
        inputs.insert(vorla::kCIInputTimeKey, double(1.0f / float(k + 1)));
        result = images[k]->loresWarpedImage().imageByApplyingFilter(QStringLiteral("CIDissolveTransition"),
                                                                     inputs);
    }
    return result;
}

// ---- Merged cache and base layer ----------------------------------------------------------------

CIImage VORenderer::mergedCache() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_mergedCache;
}

CIImage VORenderer::currentMergedCache() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_mergedImageNeedsUpdate ? CIImage() : m_mergedCache;
}

CIImage VORenderer::baseLayer() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_baseLayer;
}

CIImage VORenderer::loresMergedCache() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_loresMergedCache;
}

CIImage VORenderer::loresBaseLayer() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_loresBaseLayer;
}

CIImage VORenderer::miniMergedCache() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_miniMergedCache;
}

CIImage VORenderer::miniBaseLayer() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_miniBaseLayer;
}

void VORenderer::prepareMergedImage() {
    if (!mergedCache().isNull() && !m_mergedImageNeedsUpdate) return;
    // Cleared before the work, so that a change arriving during the bake is not lost.
    m_mergedImageNeedsUpdate = false;
    hiresPrepareOutput();
    JXLogVerbose("Caching mergedImage...");
    const CIImage merged = m_hiresMerger->hdrOutput(); // the graph is built here, baked on the thread
    const CIImage baked = bakeOnSoftwareThread(merged);
    if (baked.isNull()) {
        JXLogWarning("the merged image could not be cached");
        m_mergedImageNeedsUpdate = true;
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        m_mergedCache = baked;
    }
    // The exposures' full-size textures (and the bake's intermediate ones) serve only to merge
    // again; everything after the merge reads the baked copy. Letting them go keeps the bracket
    // from being held on the rendering side for the rest of the road.
    if (const std::shared_ptr<vorla::CIContext> context = softwareContext()) context->clearCaches();
    // Nor are the exposures' decoded pixels needed until the next merge, which decodes them again
    // from the files' bytes (held in memory): a fraction of a second against a bracket's worth of
    // memory held for the rest of the road.
    if (const std::shared_ptr<VOMatcher> matcher = m_matcher)
        for (const auto& image : matcher->images())
            if (image) image->releaseFullSizePixels();
    JXLogVerbose("Caching mergedImage finished.");
    setBaseImageNeedsUpdate(true);
}

void VORenderer::prepareMergedImageSerially() {
    std::lock_guard<std::mutex> serial(m_basePreparationLock);
    prepareMergedImage();
}

bool VORenderer::prepareBaseImageNeeded() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_mergedCache.isNull() || m_mergedImageNeedsUpdate || m_baseLayer.isNull() ||
           m_baseImageNeedsUpdate;
}

void VORenderer::prepareBaseImageWithCompletionHandler(std::function<void()> completion) {
    JXLogVerbose("Preparing Base Image...");
    const quint64 generation = m_pipelineGeneration;
    ++m_basePreparationsQueued;
    pipelineWork()->baseQueue.addOperation([this, completion = std::move(completion), generation] {
        runBasePreparation(completion, generation);
        --m_basePreparationsQueued;
    });
}

void VORenderer::prepareBaseImage() {
    if (vorla::pipeline::isMainThread()) {
        // Waiting here for a completion that needs this very thread would never end: run inline.
        runBasePreparation({}, m_pipelineGeneration);
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    prepareBaseImageWithCompletionHandler([done] { done->set_value(); });
    JXLogVerbose("waiting for prepareBaseImage...");
    finished.wait();
    JXLogVerbose("finished prepareBaseImage.");
}

void VORenderer::runBasePreparation(std::function<void()> completion, quint64 generation) {
    const bool inlineOnMain = vorla::pipeline::isMainThread();
    // Hands the results (or nothing) to the main thread; the completion always runs, also when the
    // renderer has gone by then, so that a waiting caller is released.
    bool finished = false; // the completion runs exactly once, whatever path ends the work
    auto finish = [this, inlineOnMain, &completion, &finished](std::function<void()> store) {
        if (finished) return;
        finished = true;
        if (inlineOnMain) {
            if (store) store();
            if (completion) completion();
            return;
        }
        QPointer<VORenderer> self(this);
        auto onMain = [self, store = std::move(store), completion] {
            if (self && store) store();
            if (completion) completion();
        };
        if (!vorla::performOnMainThread(onMain, false) && completion) completion();
    };

    std::unique_lock<std::mutex> serial(m_basePreparationLock);
    auto stale = [this, generation] { return generation != m_pipelineGeneration; };
    if (stale()) {
        finish({});
        return;
    }
    try {
        prepareMergedImage();
        if (stale()) {
            finish({});
            return;
        }
        const CIImage merged = mergedCache();
        if (!baseLayer().isNull() && !m_baseImageNeedsUpdate) {
            finish({});
            return;
        }
        if (merged.isNull()) {
            JXLogWarning("no merged image: the base layer is not prepared");
            finish({});
            return;
        }

        const std::shared_ptr<VOMatcher> matcher = m_matcher;
        const std::shared_ptr<VOImage> reference = matcher ? matcher->referenceImage() : nullptr;
        const bool editorLayers = m_preparesEditorLayers && reference;
        // Preview-size copies (baked, then scaled back to full-size coordinates) and, for the
        // editor, thumbnails.
        auto previewAndMini = [&](const CIImage& image, CIImage* preview, CIImage* mini) {
            const CIImage baked = bakeOnSoftwareThread(reference->imageByScalingToLoresDimensions(image));
            if (baked.isNull()) return;
            if (editorLayers) *mini = bakeOnSoftwareThread(jx_imageByScalingToMaxSize(baked, kMiniMaxSize));
            *preview = reference->imageByScalingToHiresDimensions(baked);
        };
        // The preview-size merge is made on every road: the EV statistics counted from it place the
        // develop's exposure, so a file written without the editor's layers is the picture the
        // editor shows.
        const bool previewMerge = reference != nullptr;
        CIImage loresBase, miniBase, loresMerged, miniMerged;

        QVBilateralFilter bilateral;
        bilateral.setProcessingContext(softwareContext());
        bilateral.setInputImage(merged);
        bilateral.setInputSpatialSigma(float(kBaseSpatialSigma));
        bilateral.setInputValueSigma(float(kBaseValueSigma));
        CIImage base;
        if (bilateral.needsProcessingContext()) {
            runOnSoftwareThread(
                [&](const std::shared_ptr<vorla::CIContext>&) { base = bilateral.outputImage(); });
            if (previewMerge && !base.isNull()) previewAndMini(merged, &loresMerged, &miniMerged);
        } else {
            // The merge's pixels are in memory and the grid runs on the CPU alone: the software
            // thread bakes the merge's preview-size copies meanwhile.
            std::future<void> mergedLayers;
            if (previewMerge)
                mergedLayers = std::async(std::launch::async,
                                          [&] { previewAndMini(merged, &loresMerged, &miniMerged); });
            base = bilateral.outputImage();
            if (mergedLayers.valid()) mergedLayers.get();
        }
        if (base.isNull() || stale()) {
            if (base.isNull()) JXLogWarning("the base layer could not be computed");
            finish({});
            return;
        }
        if (!reference) {
            finish({});
            return;
        }
        if (editorLayers) previewAndMini(base, &loresBase, &miniBase);
        if (stale()) {
            finish({});
            return;
        }
        finish([this, merged, base, loresMerged, loresBase, miniMerged, miniBase, editorLayers] {
            storeBaseResults(merged, base, loresMerged, loresBase, miniMerged, miniBase, editorLayers);
        });
    } catch (const vorla::Exception& e) {
        JXLogError("base preparation failed: {} {}", e.name(), e.reason());
        finish({});
    } catch (const std::exception& e) {
        JXLogError("base preparation failed: {}", e.what());
        finish({});
    }
}

void VORenderer::storeBaseResults(const CIImage& merged, const CIImage& base, const CIImage& loresMerged,
                                  const CIImage& loresBase, const CIImage& miniMerged,
                                  const CIImage& miniBase, bool editorLayers) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        if (m_mergedCache.isNull()) m_mergedCache = merged;
        m_baseLayer = base;
        m_loresBaseLayer = loresBase;
        m_miniBaseLayer = miniBase;
        m_loresMergedCache = editorLayers ? loresMerged : CIImage();
        m_miniMergedCache = miniMerged;
        // A kept preview glow was made over the layers just replaced and can never be handed out
        // again: its picture and those layers go now rather than at the next glow.
        m_previewGlow = {};
    }
    setBaseImageNeedsUpdate(false);
    // The develop's exposure stands on the EV statistics of this merge: counted on every road, from
    // the same preview-size merge. This runs as a queued call on the main thread: nothing may
    // escape it.
    try {
        updateHdrHistogramFromPreviewMerge(loresMerged);
    } catch (const vorla::Exception& e) {
        JXLogWarning("HDR histogram not computed: {} {}", e.name(), e.reason());
    }
    setOutputNeedsUpdate(true);
    if (!editorLayers) {
        JXLogVerbose("Finished Preparing Base Image (without the editor's layers).");
        return;
    }
    JXLogVerbose("Finished Preparing Base Image.");
    JXLogVerbose("preparing preset shells");
    try {
        updatePresetShells();
    } catch (const vorla::Exception& e) {
        JXLogWarning("preset thumbnails not made: {} {}", e.name(), e.reason());
    }
}

// ---- Develop -------------------------------------------------------------------------------------

std::shared_ptr<VODevelopFilter> VORenderer::hiresDevelopFilter() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_hiresDevelopFilter;
}

std::shared_ptr<VODevelopFilter> VORenderer::loresDevelopFilter() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    return m_loresDevelopFilter;
}

CIImage VORenderer::lumImageFromImage(const CIImage& image) {
    if (image.isNull()) return {};
    QVariantMap inputs;
    inputs.insert(vorla::kCIInputSaturationKey, 0.0);
    inputs.insert(vorla::kCIInputContrastKey, 1.0);
    inputs.insert(vorla::kCIInputBrightnessKey, 0.0);
    return image.imageByApplyingFilter(QStringLiteral("CIColorControls"), inputs);
}

CIImage VORenderer::chromaImageFromImage(const CIImage& image) {
    if (image.isNull()) return {};
    VOChromaFilter filter;
    filter.setInputImage(image);
    return filter.outputImage();
}

CIImage VORenderer::possiblyFocusedLoresMergedImage() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    if (m_focusBaseImage.isNull() || m_focusMergedImage.isNull() || m_loresMergedCache.isNull())
        return m_loresMergedCache;
    return jx_imageByCompositingOverBackgroundImage(m_focusMergedImage, m_loresMergedCache)
        .imageByCroppingToRect(m_loresMergedCache.extent());
}

CIImage VORenderer::possiblyFocusedLoresBaseImage() const {
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    if (m_focusBaseImage.isNull() || m_loresBaseLayer.isNull()) return m_loresBaseLayer;
    return jx_imageByCompositingOverBackgroundImage(m_focusBaseImage, m_loresBaseLayer)
        .imageByCroppingToRect(m_loresBaseLayer.extent());
}

void VORenderer::configureDevelopFilter(VODevelopFilter& filter, const CIImage& base, const CIImage& merged,
                                        const CIImage& probesWeight) const {
    filter.setScopedFilterInputs(m_scopedFilterInputs);
    filter.setBaseImage(base);
    filter.setLumImage(lumImageFromImage(merged));
    filter.setChromaImage(chromaImageFromImage(merged));
    filter.setProbesWeightImage(probesWeight);
    filter.setShadowsGain(float(m_shadows));
    filter.setHighlightsGain(float(m_highlights));
    filter.setExposure(float(evOffsetToZeroExposure() + m_exposure));
}

void VORenderer::prepareDevelopFilter() {
    // Inputs are built before the lock is taken: a probe's colour capture waits for the rendering
    // thread, which must never wait for this lock in turn.
    const CIImage hiresWeights = probesWeightImageInLores(false);
    const CIImage loresWeights = probesWeightImageInLores(true);
    const CIImage loresBase = possiblyFocusedLoresBaseImage();
    const CIImage loresMerged = possiblyFocusedLoresMergedImage();

    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    if (!m_hiresDevelopFilter) {
        m_hiresDevelopFilter = std::make_shared<VODevelopFilter>();
        m_loresDevelopFilter = std::make_shared<VODevelopFilter>();
    }
    configureDevelopFilter(*m_hiresDevelopFilter, m_baseLayer, m_mergedCache, hiresWeights);
    JXLogVerbose("*** Reference corresponds to lighten darkest image by {} EV", evOffsetToZeroExposure());
    configureDevelopFilter(*m_loresDevelopFilter, loresBase, loresMerged, loresWeights);
}

CIImage VORenderer::developedImage() {
    if (m_hasToneMapping) {
        if (!baseLayer().isNull()) {
            prepareDevelopFilter();
            CIImage developed;
            {
                std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
                developed = m_hiresDevelopFilter->outputImage();
            }
            return postprocessedImageFromImage(developed);
        }
        return mergedImage();
    }
    return reexposedMerge(mergedImage(), evOffsetToZeroExposure() + m_exposure, m_hasFrame);
}

CIImage VORenderer::loresDevelopedImage() {
    if (m_hasToneMapping) {
        if (!loresBaseLayer().isNull()) {
            prepareDevelopFilter();
            // Built before the lock is taken, as the develop filters' inputs are.
            const CIImage previewWeights = focusedImageReady() ? CIImage() : previewSizeProbesWeightImage();
            CIImage developed;
            double pixelScale = 1.0;
            {
                std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
                developed = previewSizeDevelopedImage(previewWeights, &pixelScale);
                if (developed.isNull()) {
                    const CIImage focused = focusScaleDevelopedImage();
                    return postprocessedImageFromImage(focused.isNull() ? m_loresDevelopFilter->outputImage()
                                                                        : focused);
                }
            }
            // Post-processed at the preview size too (its blur is the costliest step of the
            // preview), then scaled to full-size coordinates.
            const std::shared_ptr<VOMatcher> matcher = m_matcher;
            const std::shared_ptr<VOImage> reference = matcher ? matcher->referenceImage() : nullptr;
            const CIImage glowing = m_hasGlow ? previewGlowingImage(developed, pixelScale) : developed;
            const CIImage postprocessed = postprocessedImageFromImage(glowing, pixelScale, false);
            return reference ? reference->imageByScalingToHiresDimensions(postprocessed) : CIImage();
        }
        return loresMergedImage();
    }
    return reexposedMerge(loresMergedImage(), evOffsetToZeroExposure() + m_exposure, m_hasFrame);
}

// The preview's layers are baked at the preview size and seen through a scale to full-size
// coordinates. Developed in those coordinates, the develop kernel would run over every full-size
// pixel for a picture shown at the preview size; it runs at the preview size instead, on the
// layers themselves, and the caller scales its result to full-size coordinates; pixelScale
// receives the preview's scale (preview width / full width). The probes' weights come at the
// preview size. The focused tiles (sharper than the preview) keep the full-size road: null then.
// Called under the pipeline lock.
CIImage VORenderer::previewSizeDevelopedImage(const CIImage& weights, double* pixelScale) const {
    if (!m_focusBaseImage.isNull() || !m_focusMergedImage.isNull() || !m_loresDevelopFilter || weights.isNull())
        return {};
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    const std::shared_ptr<VOImage> reference = matcher ? matcher->referenceImage() : nullptr;
    if (!reference || m_loresBaseLayer.isNull() || m_loresMergedCache.isNull()) return {};
    const CIImage base = reference->imageByScalingToLoresDimensions(m_loresBaseLayer);
    const CIImage merged = reference->imageByScalingToLoresDimensions(m_loresMergedCache);
    VODevelopFilter filter;
    configureDevelopFilter(filter, base, merged, weights);
    const Rect preview = reference->loresNativeExtent();
    const Rect full = reference->hiresExtent();
    if (preview.isEmpty() || full.isEmpty()) return {};
    *pixelScale = preview.size.width / full.size.width;
    return filter.outputImage();
}

// The focused tiles (sharper than the preview) over the preview, developed at the scale they were
// baked at, which is the display's when it shows the picture smaller than full size; the result is
// in full-size coordinates. Null at full size, or without tiles: the full-size road then. Called
// under the pipeline lock.
CIImage VORenderer::focusScaleDevelopedImage() const {
    if (!m_loresDevelopFilter || (m_focusBaseImage.isNull() && m_focusMergedImage.isNull())) return {};
    const double s = m_focusTileScale;
    if (!(s > 0 && s < 1) || !std::isfinite(s)) return {};
    const vorla::AffineTransform down = vorla::AffineTransform::scale(s, s);
    if (m_focusBaseImage.isNull() || m_focusMergedImage.isNull() || m_loresBaseLayer.isNull() ||
        m_loresMergedCache.isNull())
        return {};
    // The tiles over the preview, composited at the working scale: a composite at full-size
    // coordinates would be evaluated over every full-size pixel of the visible part.
    const auto focused = [&](const CIImage& tiles, const CIImage& preview) {
        return jx_imageByCompositingOverBackgroundImage(tiles.imageByApplyingTransform(down),
                                                        preview.imageByApplyingTransform(down))
            .imageByCroppingToRect(down.apply(preview.extent()));
    };
    const CIImage weights = m_loresDevelopFilter->probesWeightImage();
    VODevelopFilter filter;
    configureDevelopFilter(filter, focused(m_focusBaseImage, m_loresBaseLayer),
                           focused(m_focusMergedImage, m_loresMergedCache),
                           weights.extent().isInfinite() ? weights : weights.imageByApplyingTransform(down));
    const CIImage developed = filter.outputImage();
    return developed.isNull() ? developed
                              : developed.imageByApplyingTransform(vorla::AffineTransform::scale(1.0 / s, 1.0 / s));
}

// ---- Post-processing -----------------------------------------------------------------------------

CIImage VORenderer::glowingImageFromImage(const CIImage& image, double pixelScale) {
    if (image.isNull()) return {};
    const CIImage brighter = jx_imageWithExposureDelta(image, kGlowExposure);
    const CIImage blurred = jx_blurredImageWithRadius(brighter, float(kGlowRadius * pixelScale));
    const CIImage glow = jx_imageByDissolving(blurred, kGlowOpacity);
    return jx_imageByMaximumCompositingOverBackgroundImage(glow, image);
}

// The glow of the preview, made on the CPU: the developed preview is rendered into memory once
// (the glow reads it twice, under and through the blur), brightened and blurred there with the
// edge pixels repeated beyond the picture, as the engine's clamped blur does, and composited there
// too. At the preview size the blur takes the engine several times longer than the CPU on the
// software renderer. The result is kept: while the develop stays the same (the histogram's count
// after the editor's draw, the glow switched off and on again) it is handed out again. Falls back
// to the engine's glow when the render fails.
CIImage VORenderer::previewGlowingImage(const CIImage& developed, double pixelScale) {
    const Rect e = developed.isNull() ? Rect() : developed.extent();
    if (e.isEmpty() || e.isInfinite() || e.size.width * e.size.height > 4096.0 * 4096.0)
        return glowingImageFromImage(developed, pixelScale);
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        if (m_previewGlow.pixelScale == pixelScale && sameRecipe(m_previewGlow.developed, developed))
            return m_previewGlow.glowing;
    }
    const int w = int(e.size.width), h = int(e.size.height);
    const qsizetype rowBytes = qsizetype(w) * 16;
    QByteArray picture(rowBytes * h, Qt::Uninitialized);
    const vorla::ColorSpaceRef linear = JXGenericLinearRGBColorSpace();
    bool rendered = false;
    runOnSoftwareThread([&](const std::shared_ptr<vorla::CIContext>& context) {
        rendered = context->render(developed, picture.data(), rowBytes, e, vorla::kCIFormatRGBAf, linear);
    });
    if (!rendered) return glowingImageFromImage(developed, pixelScale);
    const cv::Mat pixels(h, w, CV_32FC4, picture.data(), size_t(rowBytes));
    QByteArray glowBytes(rowBytes * h, Qt::Uninitialized);
    cv::Mat glow(h, w, CV_32FC4, glowBytes.data(), size_t(rowBytes));
    // The glow is the picture brightened, blurred and laid over at its opacity (premultiplied, as
    // the engine's dissolve does): all linear, so brightened and weighed after the reduction below,
    // on a sixteenth of the pixels.
    const double gain = std::exp2(double(kGlowExposure)) * double(kGlowOpacity);
    const cv::Scalar weight(gain, gain, gain, double(kGlowOpacity));
    // A wide blur is as smooth at a fraction of the size: blurred there (a quarter of the radius in
    // pixels of at least two) and scaled back, it costs a few percent of the full-size blur and
    // differs from it by far less than one level of an 8-bit picture.
    const double sigma = double(kGlowRadius) * pixelScale;
    const int reduction = std::clamp(int(sigma / 2.0), 1, 4);
    if (reduction > 1 && w >= 4 * reduction && h >= 4 * reduction) {
        cv::Mat small;
        cv::resize(pixels, small, cv::Size((w + reduction - 1) / reduction, (h + reduction - 1) / reduction), 0, 0,
                   cv::INTER_AREA);
        cv::multiply(small, weight, small);
        cv::GaussianBlur(small, small, cv::Size(0, 0), sigma / reduction, 0, cv::BORDER_REPLICATE);
        cv::resize(small, glow, glow.size(), 0, 0, cv::INTER_LINEAR);
    } else {
        cv::multiply(pixels, weight, glow);
        cv::GaussianBlur(glow, glow, cv::Size(0, 0), sigma, 0, cv::BORDER_REPLICATE);
    }
    // Kept where it is brighter than the picture (the engine's maximum compositing): one picture
    // to hand back to the engine.
    cv::max(glow, pixels, glow);
    const CIImage glowing = CIImage::imageWithBitmapData(glowBytes, rowBytes, w, h, vorla::kCIFormatRGBAf, linear)
                                .imageByApplyingTransform(vorla::AffineTransform::translation(e.origin.x, e.origin.y));
    {
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        m_previewGlow = PreviewGlow{developed, pixelScale, glowing};
    }
    return glowing;
}

CIImage VORenderer::framedImageFromImage(const CIImage& image, double pixelScale) {
    if (image.isNull()) return {};
    const Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return image;
    const double w = extent.size.width;
    const double h = extent.size.height;
    const double frame = kFrameWidth * pixelScale;
    const CIImage white = CIImage::imageWithColor(vorla::CIColor(1, 1, 1, 1));
    const Rect bands[] = {
        Rect(0, 0, frame, h),         // left
        Rect(w - frame, 0, frame, h), // right
        Rect(0, 0, w, frame),         // bottom
        Rect(0, h - frame, w, frame), // top
    };
    CIImage result = image;
    for (const Rect& band : bands)
        result = white.imageByCroppingToRect(band).imageByCompositingOverImage(result);
    return result;
}

CIImage VORenderer::postprocessedImageFromImage(const CIImage& image, double pixelScale, bool includesGlow) const {
    CIImage result = image;
    if (result.isNull()) return result;
    // The vignetting is drawn relative to the image's extent: the same at every scale. Its
    // gradient has no edge, so the vignetted picture is cut back to the picture's own extent:
    // every developed picture keeps the full-size extent the editor places it by and the frame
    // measures its bands from.
    if (m_hasGlow && includesGlow) result = glowingImageFromImage(result, pixelScale);
    if (m_hasVignetting)
        result = jx_imageWithVignetting(result, kVignettingAmount).imageByCroppingToRect(result.extent());
    if (m_hasFrame) result = framedImageFromImage(result, pixelScale);
    return result;
}
