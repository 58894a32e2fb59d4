// The interactive preview without a window: the sample bracket (3 x 12 megapixels) in a headless
// document, the base layer prepared once, then one develop parameter changed at a time (50 changes
// each) and the developed preview rendered at the preview size (768 pixels on the long side) after
// every change, on the renderer's software context. Prints, per parameter, the median and the 95th
// percentile of change + render, and separately of the developed histogram's fill that the editor
// runs after a change; the time to the first preview after the files are read (alignment, merge,
// base layer and the first render); and which parameters force more than the develop pass.
//
//   develop [folder of the bracket [parameter]]   (default: the bundled sample, every parameter;
//                                                  a parameter's name or its start runs it alone)
#include "BenchClock.h"
#include "VODevelopProbe.h"
#include "VODocument.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOScopedDevelopFilterInput.h"

#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImportableTypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Figures {
    double median = 0, p95 = 0;
};

Figures summarise(std::vector<double> ms) {
    Figures f;
    f.median = vorla::bench::percentile(ms, 0.5);
    f.p95 = vorla::bench::percentile(std::move(ms), 0.95);
    return f;
}

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The developed preview at the preview size, rendered as the display gets it (8-bit sRGB).
class PreviewRenderer {
public:
    PreviewRenderer(VORenderer& renderer, const VOImage& reference)
        : m_renderer(renderer), m_reference(reference) {}

    bool render() {
        const vorla::CIImage developed = m_renderer.loresDevelopedImage();
        const vorla::CIImage preview = m_reference.imageByScalingToLoresDimensions(developed);
        // The preview's frame (glow and vignetting reach beyond the picture's extent).
        const vorla::Rect extent = m_reference.loresNativeExtent();
        if (preview.isNull() || extent.isEmpty()) return false;
        const qsizetype rowBytes = qsizetype(extent.size.width) * 4;
        m_pixels.resize(size_t(rowBytes * qsizetype(extent.size.height)));
        const auto context = m_renderer.softwareContext();
        m_width = int(extent.size.width);
        m_height = int(extent.size.height);
        return context && context->render(preview, m_pixels.data(), rowBytes, extent, vorla::kCIFormatRGBA8,
                                          vorla::ColorSpace::genericRGB());
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    VORenderer& m_renderer;
    const VOImage& m_reference;
    std::vector<unsigned char> m_pixels;
    int m_width = 0, m_height = 0;
};

struct Parameter {
    const char* name;
    std::function<void(int)> change; // the i-th change
    std::function<void()> restore;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(VORLA_BENCH_SOURCE_DIR "/samples/kebun_samsung_note9");
    const QStringList paths = vorla::imageio::imageFilesInFolder(folder);
    if (paths.isEmpty()) {
        std::fprintf(stderr, "develop: no photographs in %s\n", qPrintable(folder));
        return 1;
    }

    VODocument document(true);
    const auto renderer = document.renderer();
    QElapsedTimer clock;
    clock.start();
    document.addImagesWithPathsRunningEventLoop(paths);
    const double readMs = msSince(clock);
    const auto matcher = document.matcher();
    const auto reference = matcher ? matcher->referenceImage() : nullptr;
    if (!renderer || !reference || matcher->imageCount() < 2) {
        std::fprintf(stderr, "develop: the bracket of %s did not load\n", qPrintable(folder));
        return 1;
    }

    // First preview: alignment, merge, base layer (with its preview copies) and the first render.
    clock.restart();
    renderer->setHasImageAlignment(matcher->match());
    const double alignMs = msSince(clock);
    renderer->prepareMergedImage();
    const double mergeMs = msSince(clock) - alignMs;
    if (renderer->prepareBaseImageNeeded()) renderer->prepareBaseImage();
    const double baseMs = msSince(clock) - alignMs - mergeMs;
    PreviewRenderer preview(*renderer, *reference);
    if (!preview.render()) {
        std::fprintf(stderr, "develop: the preview could not be rendered\n");
        return 1;
    }
    const double firstMs = msSince(clock);
    std::printf("develop: %lld images of %s (%s)\n", qlonglong(matcher->imageCount()), qPrintable(folder),
                qPrintable(vorla::CIContext::rendererDescription()));
    std::printf("files read in %.0f ms; first %d x %d preview %.0f ms after that (align %.0f, merge %.0f, "
                "base layer %.0f, render %.0f)\n",
                readMs, preview.width(), preview.height(), firstMs, alignMs, mergeMs, baseMs,
                firstMs - alignMs - mergeMs - baseMs);

    const auto scoped = renderer->scopedFilterInputForKey(VORenderer::scopeKeys().value(1));
    std::shared_ptr<VODevelopProbe> probe;
    const vorla::Rect frame = reference->hiresExtent();
    const double exposure = renderer->exposure(), shadows = renderer->shadows(),
                 highlights = renderer->highlights();
    const float saturation = scoped ? scoped->saturation() : 0;
    std::vector<Parameter> parameters = {
        {"exposure", [&](int i) { renderer->setExposure(exposure + 0.02 * (i % 10 + 1)); },
         [&] { renderer->setExposure(exposure); }},
        {"shadows", [&](int i) { renderer->setShadows(shadows + 0.01 * (i % 10 + 1)); },
         [&] { renderer->setShadows(shadows); }},
        {"highlights", [&](int i) { renderer->setHighlights(highlights + 0.01 * (i % 10 + 1)); },
         [&] { renderer->setHighlights(highlights); }},
        {"tone mapping off/on", [&](int) { renderer->setHasToneMapping(!renderer->hasToneMapping()); },
         [&] { renderer->setHasToneMapping(true); }},
        {"colour set (saturation)",
         [&](int i) {
             if (scoped) scoped->setSaturation(saturation + 0.01f * float(i % 10 + 1));
         },
         [&] {
             if (scoped) scoped->setSaturation(saturation);
         }},
        {"glow on/off", [&](int) { renderer->setHasGlow(!renderer->hasGlow()); },
         [&] { renderer->setHasGlow(false); }},
        // Every change alters the develop under the glow: the glow is made again each time.
        {"glow on + exposure",
         [&](int i) {
             renderer->setHasGlow(true);
             renderer->setExposure(exposure + 0.02 * (i % 10 + 1));
         },
         [&] {
             renderer->setExposure(exposure);
             renderer->setHasGlow(false);
         }},
        {"vignetting on/off", [&](int) { renderer->setHasVignetting(!renderer->hasVignetting()); },
         [&] { renderer->setHasVignetting(false); }},
        {"probe moved",
         [&](int i) {
             if (!probe) {
                 renderer->addProbe();
                 probe = renderer->probes().empty() ? nullptr : renderer->probes().back();
             }
             if (probe)
                 probe->setPosition(vorla::Point(frame.size.width * (0.3 + 0.04 * (i % 10)),
                                                 frame.size.height * (0.5 + 0.02 * (i % 5))));
         },
         [&] {}},
    };

    std::printf("%-26s %-24s %-24s %s\n", "parameter (50 changes)", "change + render (ms)",
                "+ histogram fill (ms)", "more than the develop pass");
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    for (const Parameter& parameter : parameters) {
        if (!QByteArray(parameter.name).startsWith(only)) continue;
        std::vector<double> renderMs, histogramMs;
        int rebuilds = 0;
        for (int i = 0; i < 50; ++i) {
            clock.restart();
            parameter.change(i);
            if (renderer->prepareBaseImageNeeded()) {
                ++rebuilds;
                renderer->prepareBaseImage();
            }
            if (!preview.render()) {
                std::fprintf(stderr, "develop: render failed (%s)\n", parameter.name);
                return 1;
            }
            renderMs.push_back(msSince(clock));
            clock.restart();
            renderer->updateHistogramIfNeeded();
            histogramMs.push_back(msSince(clock));
        }
        parameter.restore();
        const Figures r = summarise(renderMs), h = summarise(histogramMs);
        QString more = rebuilds ? QStringLiteral("base layer rebuilt %1 times").arg(rebuilds)
                                : QStringLiteral("no");
        if (QByteArray(parameter.name).startsWith("probe"))
            more += QStringLiteral(" (a moved probe captures its colour from the preview merge)");
        if (QByteArray(parameter.name).contains("glow"))
            more = QStringLiteral("glow: after a develop change, the developed preview read into memory and "
                                  "blurred on the CPU (kept while the develop stays the same)");
        if (QByteArray(parameter.name).startsWith("tone"))
            more += QStringLiteral(" (off: the preview merge itself, exposed)");
        std::printf("%-26s median %6.1f p95 %6.1f    median %6.1f p95 %6.1f    %s\n", parameter.name, r.median,
                    r.p95, h.median, h.p95, qPrintable(more));
        std::fflush(stdout);
    }
    return 0;
}
