#include "VOMerger.h"

#include "CIFilter+QuorBase.h"
#include "CIImage+QuorVision.h"
#include "JXDebug.h"
#include "VOHdrMergeFilter.h"
#include "VOImage.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIFilter.h"
#include "platform/image/ImageNode.h"

#include <array>
#include <optional>

namespace {

vorla::CIImage blackMask() {
    return vorla::CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1));
}

// The colour of a constant image; none for any other image.
std::optional<std::array<float, 4>> constantColor(const vorla::CIImage& image) {
    const auto& node = image.node();
    if (!node || node->kind != vorla::engine::NodeKind::Constant) return std::nullopt;
    return static_cast<const vorla::engine::ConstantNode&>(*node).color;
}

// The component-wise minimum of two masks (the engine's minimum compositing, mask a over b). Two
// equal constants are their own minimum: without ghost zones (black masks everywhere) the running
// mask stays one constant instead of gaining a pass per stage that every later stage reads.
vorla::CIImage minimumOfMasks(const vorla::CIImage& a, const vorla::CIImage& b) {
    if (const auto ca = constantColor(a); ca && ca == constantColor(b)) return a;
    auto filter = vorla::CIFilter::filterWithName(QStringLiteral("CIMinimumCompositing"));
    if (!filter) return {};
    filter->setValue(QVariant::fromValue(a), vorla::kCIInputImageKey);
    filter->setValue(QVariant::fromValue(b), vorla::kCIInputBackgroundImageKey);
    return jx_outputImage(filter);
}

} // namespace

VOMerger::VOMerger() = default;
VOMerger::~VOMerger() = default;

void VOMerger::setImages(const std::vector<std::shared_ptr<VOImage>>& images, bool align,
                         const std::vector<vorla::CIImage>& masks, const QVariant& cameraResponse) {
    Q_UNUSED(cameraResponse);
    if (images.empty()) return;
    const bool lores = usesLores();
    std::vector<StageInput> inputs;
    inputs.reserve(images.size());
    // The ghost masks of the images merged, in their order.
    std::vector<vorla::CIImage> stageMasks;
    vorla::Size stageScale(1, 1);
    // A photograph without pixels (its file could not be read) is left out; the exposure steps
    // across it add up, so the next image's step is taken from the last image merged.
    double skippedDeltaEV = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const std::shared_ptr<VOImage>& image = images[i];
        if (image && image->isUnreadable()) {
            JXLogVerbose("merge leaves out the unreadable image {}", image->channelName());
            if (!inputs.empty()) skippedDeltaEV += image->deltaEV();
            continue;
        }
        // A missing mask is taken as black, as the stages take it.
        stageMasks.push_back(i < masks.size() ? masks[i] : vorla::CIImage());
        StageInput input;
        if (!image) {
            JXLogWarning("merge input {} is missing", int(i));
        } else {
            input.channelName = image->channelName();
            if (align) {
                input.image = lores ? image->loresWarpedImage() : image->hiresWarpedImage();
            } else if (lores) {
                input.image = image->loresImage();
            } else {
                JXLogVerbose("hires {} merging: {}", int(i), input.channelName);
                input.image = image->hiresImage();
            }
            input.isRaw = image->isRaw();
            input.deltaEV = image->deltaEV() + skippedDeltaEV;
            skippedDeltaEV = 0;
            input.extent = image->hiresExtent();
            const vorla::Rect preview = image->loresNativeExtent();
            if (lores && !preview.isEmpty() && !input.extent.isEmpty())
                stageScale = vorla::Size(preview.size.width / input.extent.size.width,
                                         preview.size.height / input.extent.size.height);
        }
        inputs.push_back(std::move(input));
    }
    if (inputs.empty()) {
        JXLogWarning("no readable image to merge");
        std::lock_guard<std::mutex> lock(m_lock);
        m_runningMask = vorla::CIImage();
        m_mergedImage = vorla::CIImage();
        return;
    }
    // The scale of the last image's preview (the chain's common extent is the last image's).
    setStageInputs(inputs, stageMasks, stageScale);
}

void VOMerger::setStageInputs(const std::vector<StageInput>& inputs,
                              const std::vector<vorla::CIImage>& masks, vorla::Size stageScale) {
    if (inputs.empty()) return;
    const size_t n = inputs.size();

    // The common full-size extent: that of the last image.
    const vorla::Rect crop = inputs.back().extent;
    // Every stage is per pixel, so the chain gives the same values at any scale of its inputs.
    const bool scaled = stageScale.width > 0 && stageScale.height > 0 &&
                        (stageScale.width < 1 || stageScale.height < 1) && !crop.isEmpty() &&
                        !crop.isInfinite();
    const vorla::AffineTransform down =
        scaled ? vorla::AffineTransform::scale(stageScale.width, stageScale.height) : vorla::AffineTransform();
    auto toStage = [&](const vorla::CIImage& image) {
        return scaled && !image.isNull() ? image.imageByApplyingTransform(down) : image;
    };

    std::vector<vorla::CIImage> stageImages;
    stageImages.reserve(n);
    for (const StageInput& input : inputs)
        stageImages.push_back(input.isRaw || input.image.isNull()
                                  ? toStage(input.image)
                                  : qv_imageByPushingsRGBDynamicRange(toStage(input.image)));

    if (masks.size() < n)
        JXLogWarning("merge has {} ghost masks for {} images; the missing ones are taken as black",
                     int(masks.size()), int(n));
    auto maskAt = [&](size_t i) {
        return i < masks.size() && !masks[i].isNull() ? toStage(masks[i]) : blackMask();
    };

    std::lock_guard<std::mutex> lock(m_lock);
    vorla::CIImage result;
    vorla::CIImage running;
    if (n == 1) {
        result = stageImages.front();
    } else {
        if (m_mergeFilters.size() != n - 1) {
            JXLogVerbose("updating merge filters");
            m_mergeFilters.clear();
            for (size_t i = 0; i + 1 < n; ++i)
                m_mergeFilters.push_back(std::make_shared<VOHdrMergeFilter>());
        }
        // Masks that leave images out somewhere (not all one constant): the stages carry the share
        // of clipped values handed on along with the running mask (see VOHdrMergeFilter).
        bool masked = false;
        const auto firstColor = constantColor(maskAt(0));
        for (size_t i = 0; i < n && !masked; ++i)
            masked = !firstColor || constantColor(maskAt(i)) != firstColor;
        vorla::CIImage bright = stageImages.front();
        running = maskAt(0);
        for (size_t i = 1; i < n; ++i) {
            VOHdrMergeFilter& stage = *m_mergeFilters[i - 1];
            const vorla::CIImage darkMask = maskAt(i);
            stage.setInputBrightImage(bright);
            stage.setInputDarkImage(stageImages[i]);
            stage.setInputBrightMask(running);
            stage.setInputDarkMask(darkMask);
            stage.setInputDeltaEV(inputs[i].deltaEV);
            stage.setInputGhostRepair(m_ghostRepair);
            stage.setInputGhostDetectionSensitivity(m_ghostDetectionSensitivity);
            stage.setCarriesClippedShare(masked && i > 1);
            JXLogVerbose("deltaEV: {:f}", inputs[i].deltaEV);
            bright = stage.outputImage();
            running = masked ? stage.runningMaskImage() : minimumOfMasks(running, darkMask);
        }
        result = bright;
    }
    if (scaled) {
        const vorla::AffineTransform up = down.inverted();
        if (!result.isNull())
            // The edge pixels fill the border a full-size sample between them and the edge reads.
            result = result.imageByCroppingToRect(down.apply(crop)).imageByClampingToExtent().imageByApplyingTransform(up);
        if (!running.isNull()) running = running.imageByApplyingTransform(up);
    }
    m_runningMask = running;
    m_mergedImage = result.isNull() ? result : result.imageByCroppingToRect(crop);
}

vorla::CIImage VOMerger::hdrOutput() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_mergedImage;
}

void VOMerger::setGhostRepair(bool repair) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (repair == m_ghostRepair) return;
    m_ghostRepair = repair;
    for (const auto& filter : m_mergeFilters)
        filter->setInputGhostRepair(repair);
}

void VOMerger::setGhostDetectionSensitivity(double sensitivity) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (sensitivity == m_ghostDetectionSensitivity) return;
    m_ghostDetectionSensitivity = sensitivity;
    for (const auto& filter : m_mergeFilters)
        filter->setInputGhostDetectionSensitivity(sensitivity);
}

std::vector<std::shared_ptr<VOHdrMergeFilter>> VOMerger::mergeFilters() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_mergeFilters;
}

vorla::CIImage VOMerger::runningMask() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_runningMask;
}
