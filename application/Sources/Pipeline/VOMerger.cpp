#include "VOMerger.h"

#include "CIFilter+QuorBase.h"
#include "CIImage+QuorVision.h"
#include "JXDebug.h"
#include "VOHdrMergeFilter.h"
#include "VOImage.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIFilter.h"

namespace {

vorla::CIImage blackMask() {
    return vorla::CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1));
}

// The component-wise minimum of two masks (the engine's minimum compositing, mask a over b).
vorla::CIImage minimumOfMasks(const vorla::CIImage& a, const vorla::CIImage& b) {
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
    for (size_t i = 0; i < images.size(); ++i) {
        const std::shared_ptr<VOImage>& image = images[i];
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
            input.deltaEV = image->deltaEV();
            input.extent = image->hiresExtent();
        }
        inputs.push_back(std::move(input));
    }
    setStageInputs(inputs, masks);
}

void VOMerger::setStageInputs(const std::vector<StageInput>& inputs,
                              const std::vector<vorla::CIImage>& masks) {
    if (inputs.empty()) return;
    const size_t n = inputs.size();

    // The common full-size extent: that of the last image.
    const vorla::Rect crop = inputs.back().extent;

    std::vector<vorla::CIImage> stageImages;
    stageImages.reserve(n);
    for (const StageInput& input : inputs)
        stageImages.push_back(input.isRaw || input.image.isNull()
                                  ? input.image
                                  : qv_imageByPushingsRGBDynamicRange(input.image));

    if (masks.size() < n)
        JXLogWarning("merge has {} ghost masks for {} images; the missing ones are taken as black",
                     int(masks.size()), int(n));
    auto maskAt = [&](size_t i) { return i < masks.size() && !masks[i].isNull() ? masks[i] : blackMask(); };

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
            JXLogVerbose("deltaEV: {:f}", inputs[i].deltaEV);
            bright = stage.outputImage();
            running = minimumOfMasks(running, darkMask);
        }
        result = bright;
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
