#pragma once
// The merge chain of a bracket: N source exposures (brightest first) merged by N - 1 pairwise
// VOHdrMergeFilter stages into one linear HDR image in the scale of the darkest exposure. The
// first stage merges image 0 with image 1; every later stage merges the result so far with the
// next, darker image. Each stage also gets the ghost mask of its dark image and a running mask
// of the bright side: the component-wise minimum of the masks of every image merged so far.
// When the masks leave images out somewhere, the running mask's red is that minimum and its green
// the share of the merge so far that stands for clipped values handed on past a left-out image,
// which the next stage counts as clipped (so a zone leaving out a middle exposure keeps the
// highlights of the darker one).
//
// Building the chain renders nothing: setImages builds a lazy image graph, hdrOutput hands it
// out. Stage filters are kept and reused while the number of images stays the same. Stage
// inputs are the images' warped or plain, preview-size or full-size images; non-RAW inputs pass
// through the sRGB dynamic-range push first. The result is cropped to the full-size extent of
// the last image. The preview-size inputs (seen in full-size coordinates) are merged at the
// preview's scale, and the result scaled to full-size coordinates.
//
// The merger guards its state with its own lock, so a merge set up on one thread and an output
// asked for on another never see a half-built chain; a mask list shorter than the image list
// gives the missing masks as constant black (logged) instead of reading past its end.

#include "platform/image/CIImage.h"
#include "platform/image/ImageGeometry.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

class VOImage;
class VOHdrMergeFilter;

class VOMerger {
public:
    // What one image contributes to the chain, as setImages reads it from a VOImage.
    struct StageInput {
        vorla::CIImage image; // the stage input before the push
        bool isRaw = false;   // RAW inputs are used unchanged, others are pushed
        double deltaEV = 0.0; // EV of this image minus the EV of the image before it (0 for the first)
        vorla::Rect extent;   // the image's full-size extent (origin 0, 0 and the oriented size)
        QString channelName;  // for the log
    };

    VOMerger();
    ~VOMerger();
    VOMerger(const VOMerger&) = delete;
    VOMerger& operator=(const VOMerger&) = delete;

    // Rebuilds the merge graph from the images (matcher order, brightest first) and their ghost
    // masks (one per image, same order). align picks the warped images, usesLores the
    // preview-size ones. The camera response is accepted and not used. An empty list keeps the
    // previous result.
    void setImages(const std::vector<std::shared_ptr<VOImage>>& images, bool align,
                   const std::vector<vorla::CIImage>& masks, const QVariant& cameraResponse = {});
    // The same from stage inputs already taken from the images (what setImages does after
    // choosing each image's input). Inputs, masks and the result are in full-size coordinates;
    // a stage scale below 1 (the preview's scale, width and height) runs the chain at that scale
    // and scales its result back: the preview-size inputs are then merged once per preview pixel
    // rather than once per full-size pixel.
    void setStageInputs(const std::vector<StageInput>& inputs, const std::vector<vorla::CIImage>& masks,
                        vorla::Size stageScale = vorla::Size(1, 1));

    // The last merged result (null before the first non-empty merge).
    vorla::CIImage hdrOutput() const;

    bool usesLores() const { return m_usesLores; }
    void setUsesLores(bool lores) { m_usesLores = lores; }

    bool ghostRepair() const { return m_ghostRepair; }
    // Stores the value and passes it to every stage at once; the value already held does nothing.
    void setGhostRepair(bool repair);
    double ghostDetectionSensitivity() const { return m_ghostDetectionSensitivity; }
    // Stores the value and passes it to every stage; the value already held (exactly) does nothing.
    void setGhostDetectionSensitivity(double sensitivity);

    // The current stage filters (for inspection).
    std::vector<std::shared_ptr<VOHdrMergeFilter>> mergeFilters() const;
    // The running mask after the last stage of the last merge (null for fewer than 2 images).
    vorla::CIImage runningMask() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<VOHdrMergeFilter>> m_mergeFilters;
    vorla::CIImage m_mergedImage;
    vorla::CIImage m_runningMask;
    bool m_usesLores = false;
    bool m_ghostRepair = false;
    double m_ghostDetectionSensitivity = 0.75;
};
