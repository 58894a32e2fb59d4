// The merged cache and base layer: prepared from a worker or inline on the main thread, the
// caches and their sizes, the repeat preparation, and the develop chain before and after it.
#include "PipelineTestSupport.h"

#include "CIImage+QuorBase.h"
#include "QVLinearTosRGBFilter.h"
#include "QVSampledFunction.h"
#include "VODevelopFilter.h"
#include "VODevelopProbe.h"
#include "VOLandmark.h"
#include "VOMerger.h"
#include "VOScopedDevelopFilterInput.h"

#include "platform/core/NotificationCenter.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace pipelinetest;
using vorla::CIImage;
using vorla::Rect;

namespace {

double longSide(const CIImage& image) {
    return std::max(image.extent().size.width, image.extent().size.height);
}

// The largest difference between the preview at the preview size and the same develop evaluated
// over full-size coordinates and scaled down (as the preview was made before it was developed at
// its own size), over the preview less a border of `border` pixels; where it is, in `at`.
double worstDifferenceFromFullSizeRoad(VORenderer& renderer, const VOImage& reference, int borderDivisor,
                                       std::string* at = nullptr) {
    const CIImage developed = renderer.loresDevelopedImage();
    if (developed.isNull()) return 1e9;
    const CIImage fullSizeRoad = renderer.postprocessedImageFromImage(renderer.loresDevelopFilter()->outputImage())
                                     .imageByCroppingToRect(reference.hiresExtent());
    const Rect preview = reference.loresNativeExtent();
    const Pixels now = render(reference.imageByScalingToLoresDimensions(developed), preview);
    const Pixels before = render(reference.imageByScalingToLoresDimensions(fullSizeRoad), preview);
    if (now.isNull() || now.width != before.width || now.height != before.height) return 1e9;
    double worst = 0;
    const int border = borderDivisor ? now.width / borderDivisor : 2;
    for (int y = border; y < now.height - border; ++y)
        for (int x = border; x < now.width - border; ++x)
            for (int c = 0; c < 4; ++c) {
                const double d = std::abs(now.at(x, y)[c] - before.at(x, y)[c]);
                if (d <= worst) continue;
                worst = d;
                if (at)
                    *at = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(now.at(x, y)[0]) +
                          " vs " + std::to_string(before.at(x, y)[0]);
            }
    return worst;
}

} // namespace

class BaseLayerTest : public PipelineFixture {};

TEST_F(BaseLayerTest, PreparationFromAWorkerSetsEveryCache) {
    addBracket();
    ASSERT_EQ(matcher->imageCount(), 3);
    renderer->setBuiltinPresetsOverride({QVariantMap{{QStringLiteral("id"), QStringLiteral("natural")}}});
    EXPECT_TRUE(renderer->prepareBaseImageNeeded());

    std::atomic<bool> done{false};
    std::thread worker([&] {
        renderer->prepareBaseImage();
        done = true;
    });
    // The completion runs on this (main) thread: keep its event loop turning while the worker waits.
    const bool finished = vorla::test::spinUntil([&] { return done.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(finished);

    const Rect full = matcher->referenceImage()->hiresExtent();
    EXPECT_FALSE(renderer->prepareBaseImageNeeded());
    EXPECT_EQ(renderer->mergedCache().extent(), full);
    EXPECT_EQ(renderer->baseLayer().extent(), full);
    EXPECT_EQ(renderer->loresMergedCache().extent(), full);
    EXPECT_EQ(renderer->loresBaseLayer().extent(), full);
    ASSERT_FALSE(renderer->miniMergedCache().isNull());
    ASSERT_FALSE(renderer->miniBaseLayer().isNull());
    EXPECT_LE(longSide(renderer->miniMergedCache()), 192.0);
    EXPECT_LE(longSide(renderer->miniBaseLayer()), 192.0);
    EXPECT_EQ(renderer->miniMergedCache().extent().origin, vorla::Point(0, 0));

    // The base layer is grey: the smoothed luminance in every colour channel.
    const Pixels base = render(renderer->baseLayer());
    ASSERT_FALSE(base.isNull());
    const RGBA mid = base.at(base.width / 2, base.height / 2);
    EXPECT_NEAR(mid[0], mid[1], 1e-3);
    EXPECT_NEAR(mid[1], mid[2], 1e-3);
    EXPECT_GT(mid[0], 0.0f);

    // The main-thread step also computed the HDR histogram and the preset thumbnails.
    EXPECT_TRUE(renderer->hdrHistogram());
    EXPECT_TRUE(std::isfinite(renderer->hdrEVStatistic(1)));
    ASSERT_EQ(renderer->presetShells().size(), 1);
    const QVariantMap shell = renderer->presetShells().front().toMap();
    EXPECT_EQ(shell.value(QStringLiteral("preset")).toMap().value(QStringLiteral("id")).toString(),
              QStringLiteral("natural"));
    EXPECT_TRUE(shell.contains(QStringLiteral("image")));
    EXPECT_TRUE(shell.contains(QStringLiteral("name")));

    // Nothing changed: a second preparation only runs its completion and keeps the same caches.
    const CIImage baseBefore = renderer->baseLayer();
    bool completed = false;
    renderer->prepareBaseImageWithCompletionHandler([&] { completed = true; });
    ASSERT_TRUE(vorla::test::spinUntil([&] { return completed; }, 60000));
    EXPECT_EQ(renderer->baseLayer(), baseBefore);

    // An exposure change leaves the base layer valid; moving the points does not.
    renderer->setExposure(1.5);
    EXPECT_FALSE(renderer->prepareBaseImageNeeded());
    renderer->pointsChanged(vorla::Notification{});
    EXPECT_TRUE(renderer->prepareBaseImageNeeded());
}

TEST_F(BaseLayerTest, TheBakedMergeLetsTheExposuresTexturesGo) {
    // Once the merge is baked, the rendering side keeps none of the exposures' full-size textures:
    // what follows reads the baked copy.
    addBracket();
    renderer->prepareMergedImage();
    const CIImage merged = renderer->mergedCache();
    ASSERT_FALSE(merged.isNull());
    const auto context = renderer->softwareContext();
    ASSERT_TRUE(context);
    const double exposureTextureBytes = merged.extent().size.width * merged.extent().size.height * 4;
    EXPECT_LT(double(context->cachedTextureBytes()), exposureTextureBytes);
    // The baked merge still renders, and the base layer is made from it as before.
    EXPECT_FALSE(render(merged).isNull());
    renderer->prepareBaseImage();
    EXPECT_FALSE(renderer->baseLayer().isNull());
}

TEST_F(BaseLayerTest, TheBakedMergeLetsTheDecodedExposuresGoUntilTheNextMerge) {
    addBracket();
    renderer->prepareMergedImage();
    const Pixels first = render(renderer->mergedCache());
    ASSERT_FALSE(first.isNull());
    for (const auto& image : matcher->images())
        EXPECT_FALSE(image->holdsFullSizePixels()) << qPrintable(image->sourceName());
    // The merge graph still renders (decoding again), and agrees with the baked copy to half-float
    // precision.
    const Pixels lazy = render(renderer->hiresHdrOutput(), renderer->mergedCache().extent());
    ASSERT_EQ(lazy.data.size(), first.data.size());
    for (size_t i = 0; i < lazy.data.size(); ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(lazy.data[i][size_t(c)], first.data[i][size_t(c)],
                        1e-3 * std::fabs(lazy.data[i][size_t(c)]) + 1e-6)
                << i;
    // A change that needs a new merge decodes them again and merges the same picture; then they
    // go again.
    renderer->setMergedImageNeedsUpdate(true);
    renderer->prepareMergedImage();
    const Pixels second = render(renderer->mergedCache());
    ASSERT_EQ(second.data.size(), first.data.size());
    for (size_t i = 0; i < first.data.size(); ++i)
        ASSERT_EQ(second.data[i], first.data[i]) << i;
    for (const auto& image : matcher->images())
        EXPECT_FALSE(image->holdsFullSizePixels()) << qPrintable(image->sourceName());
}

TEST_F(BaseLayerTest, MainThreadCallsThatWaitForTheMainThreadRunInline) {
    addBracket(40, 30);
    // Both would wait for work queued on this thread; they must return on their own.
    renderer->prepareBaseImage();
    EXPECT_FALSE(renderer->baseLayer().isNull());
    EXPECT_FALSE(renderer->prepareBaseImageNeeded());

    renderer->setOutputNeedsUpdate(true);
    ASSERT_TRUE(renderer->ldrHistogramNeedsUpdate());
    renderer->updateHistogramIfNeeded();
    EXPECT_FALSE(renderer->ldrHistogramNeedsUpdate());
    ASSERT_TRUE(renderer->ldrHistogram());
    EXPECT_EQ(renderer->ldrHistogram()->sampleCount(), 256u);
}

TEST_F(BaseLayerTest, HistogramWorkerWaitsForTheMainThreadAndIsServed) {
    addBracket(40, 30);
    renderer->setOutputNeedsUpdate(true);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        renderer->updateHistogramIfNeeded();
        done = true;
    });
    const bool finished = vorla::test::spinUntil([&] { return done.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(renderer->ldrHistogramNeedsUpdate());
    // The counts come back as a queued call on the main thread.
    EXPECT_TRUE(vorla::test::spinUntil([&] { return renderer->ldrHistogram() != nullptr; }, 60000));

    // With the flag clear nothing is recomputed: the function object stays as it is.
    const auto before = renderer->ldrHistogram();
    renderer->updateHistogramIfNeeded();
    EXPECT_EQ(renderer->ldrHistogram(), before);
}

TEST_F(BaseLayerTest, AWorkerCountsWhileTheMainThreadRunsOnAndTheCountsArriveAfterwards) {
    addBracket(40, 30);
    ASSERT_TRUE(renderer->softwareContext()); // counts run on the rendering thread
    renderer->prepareBaseImage();             // the exposure then moves the developed picture
    ASSERT_FALSE(renderer->loresBaseLayer().isNull());
    renderer->updateHistogramIfNeeded(); // a first, inline count
    ASSERT_TRUE(renderer->ldrHistogram());
    const std::vector<float> first(renderer->ldrHistogram()->sampleValues(),
                                   renderer->ldrHistogram()->sampleValues() + 256 * 4);
    QThread* softwareThread = renderer->softwareContextThread();
    ASSERT_TRUE(softwareThread);

    // A slider step: the flag is set and the main thread returns at once. The preview merge is
    // brought up to date as the editor's preview does it.
    renderer->setExposure(renderer->exposure() + 3);
    ASSERT_TRUE(renderer->ldrHistogramNeedsUpdate());
    renderer->loresMergedImage();

    // The rendering thread is held, so the worker's count cannot finish.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        renderer->performOnSoftwareThread([&] {
            held = true;
            // Let go on its own after two minutes, longer than any wait below: a main thread that
            // waited for it fails the test instead of hanging it.
            for (int i = 0; i < 120000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    ASSERT_TRUE(vorla::test::spinUntil([&] { return held.load(); }, 60000));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        renderer->updateHistogramIfNeeded();
        done = true;
    });
    // The main thread keeps serving events (the worker's recipe among them) and the flag is
    // taken, while the count waits for the held thread.
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    EXPECT_TRUE(vorla::test::spinUntil([&] { return served && !renderer->ldrHistogramNeedsUpdate(); }, 60000));
    vorla::test::spinUntil([] { return false; }, 100);
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), renderer->ldrHistogram()->sampleValues()))
        << "stored before the count finished";

    release = true;
    holder.join();
    EXPECT_TRUE(vorla::test::spinUntil([&] { return done.load(); }, 60000));
    worker.join();
    // Three EV brighter: the counts move, and they arrive through the main thread's queue.
    EXPECT_TRUE(vorla::test::spinUntil(
        [&] { return !std::equal(first.begin(), first.end(), renderer->ldrHistogram()->sampleValues()); },
        60000));
}

TEST_F(BaseLayerTest, DevelopedHistogramWaitsForAQueuedBaseLayerThenCountsIt) {
    addBracket(40, 30);
    ASSERT_TRUE(renderer->hasToneMapping());
    renderer->setOutputNeedsUpdate(true);
    bool completed = false;
    renderer->prepareBaseImageWithCompletionHandler([&] { completed = true; });
    // The layer is stored on this thread's loop: until then the count would be the merge's,
    // read while the preparation keeps the loading threads busy. It is left for later.
    renderer->updateHistogramIfNeeded();
    EXPECT_FALSE(renderer->ldrHistogram());
    ASSERT_TRUE(vorla::test::spinUntil([&] { return completed; }, 60000));
    ASSERT_FALSE(renderer->loresBaseLayer().isNull());
    // The stored layer marks the output changed: the next pass counts the developed picture.
    EXPECT_TRUE(renderer->ldrHistogramNeedsUpdate());
    renderer->updateHistogramIfNeeded();
    ASSERT_TRUE(renderer->ldrHistogram());
    EXPECT_EQ(renderer->ldrHistogram()->sampleCount(), 256u);
}

TEST_F(BaseLayerTest, DevelopedHistogramCountedAtThePreviewSizeMatchesTheFullSizeCount) {
    // Larger than the preview: the preview's layers are three quarters of the full size.
    addBracket(1024, 768);
    renderer->prepareBaseImage();
    ASSERT_FALSE(renderer->loresBaseLayer().isNull());
    renderer->setShadows(0.6);
    renderer->setOutputNeedsUpdate(true);
    renderer->updateHistogramIfNeeded();
    ASSERT_TRUE(renderer->ldrHistogram());
    // The count as it was made before: encoded over full-size coordinates, then a tenth taken.
    QVLinearTosRGBFilter encode;
    encode.setInputImage(jx_imageWithSaturation(renderer->loresDevelopedImage(), 0.0f));
    QVSampledFunction before(256, 4);
    before.setWithImageHistogram(jx_imageByScaling(encode.outputImage(), 0.1), {});
    // The two cumulative distributions agree to within a percent of the pixels everywhere.
    const float* now = renderer->ldrHistogram()->sampleValues();
    const float* old = before.sampleValues();
    double a = 0, b = 0, worst = 0;
    for (int i = 0; i < 256; ++i) {
        a += now[i * 4];
        b += old[i * 4];
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_GT(a, 0.5);
    EXPECT_LT(worst, 0.01);
}

TEST_F(BaseLayerTest, PreparationWithoutImagesStillCompletes) {
    bool completed = false;
    renderer->prepareBaseImageWithCompletionHandler([&] { completed = true; });
    ASSERT_TRUE(vorla::test::spinUntil([&] { return completed; }, 60000));
    EXPECT_TRUE(renderer->baseLayer().isNull());
    EXPECT_TRUE(renderer->prepareBaseImageNeeded());
}

TEST_F(BaseLayerTest, ConcurrentPreparationsAreSerialisedAndAllComplete) {
    addBracket(40, 30);
    int completions = 0;
    for (int i = 0; i < 3; ++i)
        renderer->prepareBaseImageWithCompletionHandler([&] { ++completions; });
    ASSERT_TRUE(vorla::test::spinUntil([&] { return completions == 3; }, 60000));
    EXPECT_FALSE(renderer->baseLayer().isNull());
    EXPECT_FALSE(renderer->prepareBaseImageNeeded());
}

TEST_F(BaseLayerTest, DevelopedImageBeforeTheBaseLayerIsTheMerge) {
    addBracket(40, 30);
    // Tone mapping on, no base layer yet: the full-size merge itself.
    const CIImage developed = renderer->developedImage();
    ASSERT_FALSE(developed.isNull());
    EXPECT_EQ(developed, renderer->hiresMerger()->hdrOutput());

    // Tone mapping off: the merge raised by the zero-exposure offset plus the exposure.
    renderer->setHasToneMapping(false);
    renderer->setExposure(1.0);
    const double ev = renderer->evOffsetToZeroExposure() + 1.0;
    const Pixels merged = render(renderer->hiresMerger()->hdrOutput());
    const Pixels raised = render(renderer->developedImage());
    ASSERT_FALSE(merged.isNull());
    ASSERT_FALSE(raised.isNull());
    for (const auto& [x, y] : {std::pair{3, 4}, std::pair{20, 15}, std::pair{37, 28}})
        EXPECT_NEAR(raised.at(x, y)[1], merged.at(x, y)[1] * std::exp2(ev), 1e-3) << x << "," << y;
}

TEST_F(BaseLayerTest, AskingForTheMergedImageClearsAPendingAbort) {
    addBracket(40, 30);
    renderer->setShouldAbortRendering(true);
    renderer->mergedImage();
    EXPECT_FALSE(renderer->shouldAbortRendering());
}

TEST_F(BaseLayerTest, PreviewIsDevelopedAtThePreviewSizeWithTheSameResult) {
    // Twice the preview size: the preview's layers are half the full size.
    addBracket(1536, 1152);
    renderer->prepareBaseImage();
    ASSERT_FALSE(renderer->loresBaseLayer().isNull());
    const auto reference = matcher->referenceImage();
    renderer->setShadows(0.7);
    renderer->setHighlights(0.3);
    if (const auto red = renderer->scopedFilterInputForKey(VORenderer::scopeKeys().value(1)))
        red->setSaturation(0.8f);
    // A probe off the centre, which brightens what resembles its place (its selection is made at
    // the preview size too).
    renderer->addProbe();
    ASSERT_FALSE(renderer->probes().empty());
    const auto probe = renderer->probes().back();
    probe->setPosition(vorla::Point(1536 * 0.3, 1152 * 0.6));
    probe->setDistanceTolerance(0.3f);
    if (const auto probed = renderer->scopedFilterInputForKey(QStringLiteral("probe0"))) probed->setBrightness(0.5f);
    // Post-processing runs at the preview size too, its sizes scaled to it. The glow carries the
    // edge inwards, so its comparison keeps away from the border; the frame's is up to it.
    struct Case {
        bool glow, vignetting, frame;
        int borderDivisor; // border = width / divisor (0: two pixels)
    };
    for (const Case& c : {Case{false, false, false, 0}, Case{true, true, false, 8}, Case{true, false, false, 8}, Case{false, true, false, 8}, Case{false, false, true, 0},
                          Case{true, false, true, 8}}) {
        renderer->setHasGlow(c.glow);
        renderer->setHasVignetting(c.vignetting);
        renderer->setHasFrame(c.frame);
        const CIImage developed = renderer->loresDevelopedImage();
        ASSERT_FALSE(developed.isNull());
        // The preview keeps the picture's extent (the vignetting's gradient has none of its own),
        // so that the scale to the preview size maps the whole picture.
        EXPECT_EQ(developed.extent(), reference->hiresExtent());
        std::string at;
        EXPECT_LT(worstDifferenceFromFullSizeRoad(*renderer, *reference, c.borderDivisor, &at), 2e-3)
            << "glow " << c.glow << " vignetting " << c.vignetting << " frame " << c.frame << " at " << at;
    }
}

TEST_F(BaseLayerTest, PreviewGlowFollowsEveryChangeOfTheDevelopBeneathIt) {
    // The preview's glow is kept while the develop stays the same; each change below must make it
    // again. Larger than the preview, so that the preview is developed at its own size.
    addBracket(1024, 768);
    renderer->prepareBaseImage();
    const auto reference = matcher->referenceImage();
    ASSERT_FALSE(renderer->loresBaseLayer().isNull());
    renderer->addProbe();
    ASSERT_FALSE(renderer->probes().empty());
    const auto probe = renderer->probes().back();
    probe->setPosition(vorla::Point(1024 * 0.3, 768 * 0.6));
    probe->setDistanceTolerance(0.3f);
    const auto probed = renderer->scopedFilterInputForKey(QStringLiteral("probe0"));
    const auto overall = renderer->scopedFilterInputForKey(VORenderer::scopeKeys().value(0));
    ASSERT_TRUE(probed && overall);
    probed->setBrightness(0.5f);
    renderer->setHasGlow(true);
    const Rect preview = reference->loresNativeExtent();
    const auto previewPixels = [&] {
        return render(reference->imageByScalingToLoresDimensions(renderer->loresDevelopedImage()), preview);
    };
    const struct {
        const char* name;
        std::function<void()> apply;
    } changes[] = {
        {"exposure", [&] { renderer->setExposure(renderer->exposure() + 0.5); }},
        {"shadows", [&] { renderer->setShadows(0.8); }},
        {"overall brightness", [&] { overall->setBrightness(0.3f); }},
        {"probe moved", [&] { probe->setPosition(vorla::Point(1024 * 0.7, 768 * 0.3)); }},
        {"tone mapping off and on", [&] {
             renderer->setHasToneMapping(false);
             renderer->loresDevelopedImage();
             renderer->setHasToneMapping(true);
             renderer->setHighlights(0.2);
         }},
    };
    for (const auto& change : changes) {
        const Pixels before = previewPixels(); // the glow kept for the develop before the change
        change.apply();
        const Pixels after = previewPixels();
        ASSERT_FALSE(before.isNull());
        ASSERT_EQ(after.data.size(), before.data.size());
        float moved = 0;
        for (size_t i = 0; i < after.data.size(); ++i)
            moved = std::max(moved, std::abs(after.data[i][1] - before.data[i][1]));
        EXPECT_GT(moved, 0.01f) << "the preview did not follow the change of " << change.name;
        std::string at;
        EXPECT_LT(worstDifferenceFromFullSizeRoad(*renderer, *reference, 8, &at), 2e-3) << change.name << " at " << at;
    }
    // Switched off and on again with nothing else changed: the same picture as before.
    const Pixels on = previewPixels();
    renderer->setHasGlow(false);
    const Pixels off = previewPixels();
    renderer->setHasGlow(true);
    const Pixels again = previewPixels();
    ASSERT_EQ(again.data.size(), on.data.size());
    ASSERT_EQ(off.data.size(), on.data.size());
    float glowDifference = 0, worst = 0;
    for (size_t i = 0; i < on.data.size(); ++i) {
        glowDifference = std::max(glowDifference, std::abs(on.data[i][1] - off.data[i][1]));
        worst = std::max(worst, std::abs(again.data[i][1] - on.data[i][1]));
    }
    EXPECT_GT(glowDifference, 0.01f);
    EXPECT_LT(worst, 1e-6f);
}

TEST_F(BaseLayerTest, PreviewMergeRunsAtThePreviewSizeWithTheSameResult) {
    // Twice the preview size, with and without alignment (plain and warped preview inputs).
    addBracket(1536, 1152);
    const auto reference = matcher->referenceImage();
    const Rect preview = reference->loresNativeExtent();
    // The darker exposures are warped by a slight perspective (the reference stays put).
    for (size_t k = 0; k < matcher->images().size(); ++k) {
        const auto& image = matcher->images()[k];
        if (image == reference) continue;
        const float d = 0.002f * float(k + 1);
        image->setSourceLandmarks({VOLandmark(0.2f, 0.2f), VOLandmark(0.8f, 0.2f), VOLandmark(0.8f, 0.8f),
                                   VOLandmark(0.2f, 0.8f)},
                                  {VOLandmark(0.2f + d, 0.2f), VOLandmark(0.8f, 0.2f + d),
                                   VOLandmark(0.8f - d, 0.8f + d), VOLandmark(0.2f, 0.8f - d)});
    }
    for (const bool aligned : {false, true}) {
        renderer->setHasImageAlignment(aligned);
        const CIImage merged = renderer->loresMergedImage();
        ASSERT_FALSE(merged.isNull());
        EXPECT_EQ(merged.extent(), reference->hiresExtent());
        // The same chain evaluated over full-size coordinates, as the preview merge was made before.
        std::vector<VOMerger::StageInput> inputs;
        for (const auto& image : matcher->images()) {
            VOMerger::StageInput input;
            input.image = aligned ? image->warpedImageFromImage(image->loresImage()) : image->loresImage();
            input.isRaw = image->isRaw();
            input.deltaEV = image->deltaEV();
            input.extent = image->hiresExtent();
            inputs.push_back(input);
        }
        VOMerger fullSize;
        const QList<CIImage> masks = renderer->ghostMasks();
        fullSize.setStageInputs(inputs, std::vector<CIImage>(masks.begin(), masks.end()));
        const Pixels now = render(reference->imageByScalingToLoresDimensions(merged), preview);
        const Pixels before = render(reference->imageByScalingToLoresDimensions(fullSize.hdrOutput()), preview);
        ASSERT_FALSE(now.isNull());
        ASSERT_EQ(now.width, before.width);
        ASSERT_EQ(now.height, before.height);
        double worst = 0;
        int wx = 0, wy = 0;
        // The outer rows and columns are left out: there the full-size road's samples read past
        // the preview's edge pixels (its values there are not a function of the scene); warped,
        // also the band the warp brings in from outside the picture.
        const int border = aligned ? 12 : 1;
        for (int y = border; y < now.height - border; ++y)
            for (int x = border; x < now.width - border; ++x)
                for (int c = 0; c < 4; ++c) {
                    const double d = std::abs(now.at(x, y)[c] - before.at(x, y)[c]);
                    if (d > worst) { worst = d; wx = x; wy = y; }
                }
        EXPECT_LT(worst, 2e-3) << "aligned " << aligned << " at " << wx << "," << wy << " " << now.at(wx, wy)[0]
                               << " vs " << before.at(wx, wy)[0];
    }
}

TEST_F(BaseLayerTest, PreviewIsWarpedAtThePreviewSizeWithTheSameResult) {
    // A pattern with structure at a few preview pixels, twice the preview size, under a perspective.
    const int w = 1536, h = 1152;
    auto image = makeExposure(
        QStringLiteral("W"), w, h,
        [](int x, int y) {
            const float v = 0.5f + 0.2f * std::sin(float(x) * 0.16f) + 0.2f * std::cos(float(y) * 0.13f);
            return RGB{v, v * 0.9f, v * 0.8f};
        },
        10);
    ASSERT_TRUE(image);
    image->setSourceLandmarks({VOLandmark(0.2f, 0.2f), VOLandmark(0.8f, 0.2f), VOLandmark(0.8f, 0.8f),
                               VOLandmark(0.2f, 0.8f)},
                              {VOLandmark(0.21f, 0.2f), VOLandmark(0.8f, 0.22f), VOLandmark(0.79f, 0.81f),
                               VOLandmark(0.2f, 0.78f)});
    const Rect preview = image->loresNativeExtent();
    const CIImage warped = image->loresWarpedImage();
    ASSERT_FALSE(warped.isNull());
    EXPECT_EQ(warped.extent(), image->hiresExtent());
    const Pixels now = render(image->imageByScalingToLoresDimensions(warped), preview);
    const Pixels before =
        render(image->imageByScalingToLoresDimensions(image->warpedImageFromImage(image->loresImage())), preview);
    ASSERT_FALSE(now.isNull());
    ASSERT_EQ(now.width, before.width);
    ASSERT_EQ(now.height, before.height);
    double worst = 0, moved = 0;
    const int border = now.width / 16; // the band the warp brings in from outside the picture
    for (int y = border; y < now.height - border; ++y)
        for (int x = border; x < now.width - border; ++x) {
            worst = std::max(worst, double(std::abs(now.at(x, y)[0] - before.at(x, y)[0])));
            moved = std::max(moved, double(std::abs(now.at(x, y)[0] - now.at(x - 1, y)[0])));
        }
    EXPECT_GT(moved, 0.05); // the pattern changes by more than the tolerance from pixel to pixel
    EXPECT_LT(worst, 1e-2);
}

TEST_F(BaseLayerTest, PreparationWithoutTheEditorsLayersDevelopsTheSame) {
    addBracket(64, 48);
    renderer->setShadows(0.6);
    renderer->prepareBaseImage();
    const Pixels withLayers = render(renderer->developedImage());
    ASSERT_FALSE(withLayers.isNull());

    renderer->setPreparesEditorLayers(false);
    renderer->setBaseImageNeedsUpdate(true);
    renderer->prepareBaseImage();
    EXPECT_FALSE(renderer->prepareBaseImageNeeded());
    EXPECT_FALSE(renderer->baseLayer().isNull());
    for (const CIImage& editorOnly : {renderer->loresBaseLayer(), renderer->loresMergedCache(),
                                      renderer->miniBaseLayer(), renderer->miniMergedCache()})
        EXPECT_TRUE(editorOnly.isNull());
    const Pixels without = render(renderer->developedImage());
    ASSERT_EQ(without.data.size(), withLayers.data.size());
    for (size_t i = 0; i < without.data.size(); ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(without.data[i][size_t(c)], withLayers.data[i][size_t(c)], 1e-6) << i;
    // A preview asked for all the same is the preview merge.
    EXPECT_FALSE(renderer->loresDevelopedImage().isNull());
}
