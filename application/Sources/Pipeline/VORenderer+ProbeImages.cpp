// The renderer's probe images: one probe's selection, and the weight image that carries the
// selections of the first three probes in its red, green and blue channels.
#include "VORenderer.h"

#include "VODevelopProbe.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOProbeSelectionFilter.h"

#include "JXDebug.h"

#include "platform/image/CIContext.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIVector.h"

#include <algorithm>

using vorla::CIImage;
using vorla::CIVector;

CIImage VORenderer::probeImageForProbe(const std::shared_ptr<VODevelopProbe>& probe, bool lores) {
    if (!probe) return {};
    return probeImageForProbe(probe, lores ? possiblyFocusedLoresMergedImage() : mergedImage(), vorla::Size(1, 1));
}

CIImage VORenderer::probeImageForProbe(const std::shared_ptr<VODevelopProbe>& probe, const CIImage& input,
                                       vorla::Size positionScale) {
    if (!probe) return {};
    VOProbeSelectionFilter filter;
    if (!probe->color()) {
        // The colour always comes from the preview merge. Its graph is built here; only the pixel
        // read runs on the rendering thread.
        const CIImage preview = loresMergedImage();
        if (!preview.isNull())
            runOnSoftwareThread([&](const std::shared_ptr<vorla::CIContext>& context) {
                probe->captureColorFromImage(preview, context);
            });
    }
    if (const auto color = probe->color())
        JXLogVerbose("captured color: ({} {} {} {})", color->red(), color->green(), color->blue(),
                     color->alpha());
    else
        JXLogVerbose("captured color: none");
    filter.setInputImage(input);
    filter.setInputProbe(probe);
    filter.setInputPositionScale(positionScale);
    return filter.outputImage();
}

CIImage VORenderer::probeImageInLores(bool lores) {
    const std::shared_ptr<VODevelopProbe> probe = selectedProbe();
    return probe ? probeImageForProbe(probe, lores) : CIImage();
}

CIImage VORenderer::probesWeightImageInLores(bool lores) {
    return probesWeightImage(
        [&](const std::shared_ptr<VODevelopProbe>& probe) { return probeImageForProbe(probe, lores); });
}

// The preview's layers are baked at the preview size: the selections are made over the baked
// preview merge itself, with the probes' positions taken to preview pixels, rather than over
// every full-size pixel of its full-size view.
CIImage VORenderer::previewSizeProbesWeightImage() {
    const std::shared_ptr<VOMatcher> matcher = m_matcher;
    const std::shared_ptr<VOImage> reference = matcher ? matcher->referenceImage() : nullptr;
    const CIImage merged = reference ? reference->imageByScalingToLoresDimensions(loresMergedCache()) : CIImage();
    const vorla::Rect full = reference ? reference->hiresExtent() : vorla::Rect();
    const vorla::Rect preview = merged.isNull() ? vorla::Rect() : merged.extent();
    if (merged.isNull() || preview.isEmpty() || preview.isInfinite() || full.isEmpty()) return {};
    const vorla::Size scale(preview.size.width / full.size.width, preview.size.height / full.size.height);
    return probesWeightImage([&](const std::shared_ptr<VODevelopProbe>& probe) {
        return probeImageForProbe(probe, merged, scale);
    });
}

CIImage VORenderer::probesWeightImage(
    const std::function<CIImage(const std::shared_ptr<VODevelopProbe>&)>& selectionOf) {
    const std::vector<std::shared_ptr<VODevelopProbe>> probes = m_probes;
    const size_t count = std::min(probes.size(), size_t(maximumNumberOfProbes));
    CIImage result;
    for (size_t k = 0; k < count; ++k) {
        const CIImage selection = selectionOf(probes[k]);
        if (selection.isNull()) continue;
        // The selection's red channel goes to channel k, the other two channels are 0, alpha 1.
        const CIVector take = CIVector::vectorWithXYZW(1, 0, 0, 0);
        const CIVector none = CIVector::vectorWithXYZW(0, 0, 0, 0);
        QVariantMap matrix;
        matrix.insert(QStringLiteral("inputRVector"), QVariant::fromValue(k == 0 ? take : none));
        matrix.insert(QStringLiteral("inputGVector"), QVariant::fromValue(k == 1 ? take : none));
        matrix.insert(QStringLiteral("inputBVector"), QVariant::fromValue(k == 2 ? take : none));
        matrix.insert(QStringLiteral("inputAVector"),
                      QVariant::fromValue(CIVector::vectorWithXYZW(0, 0, 0, 1)));
        matrix.insert(QStringLiteral("inputBiasVector"), QVariant::fromValue(none));
        const CIImage channel = selection.imageByApplyingFilter(QStringLiteral("CIColorMatrix"), matrix);
        if (result.isNull()) {
            result = channel;
            continue;
        }
        // The channels are disjoint and non-negative, so their per-component maximum is their sum;
        // unlike an addition it keeps the alpha at 1 instead of summing it to the probe count.
        QVariantMap over;
        over.insert(vorla::kCIInputBackgroundImageKey, QVariant::fromValue(result));
        result = channel.imageByApplyingFilter(QStringLiteral("CIMaximumCompositing"), over);
    }
    if (result.isNull()) result = CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1));
    return result;
}
