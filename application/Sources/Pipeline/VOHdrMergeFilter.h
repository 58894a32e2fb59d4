#pragma once
// One pairwise stage of the HDR merge: the darker image of a pair (inputDarkImage) and the
// brighter side (inputBrightImage: the first image of the bracket or the result of the stage
// before), each with its ghost mask (grey, 0 where that side may contribute, 1 where a ghost
// zone excludes it), merged into the scale of the dark image: the bright side is multiplied by
// 2^-inputDeltaEV before the two are weighed.
//
// Weights, per pixel, from the largest component m of each side in its own scale: a side counts
// in proportion to m^2 (how well exposed it is: its relative quantisation and noise error falls
// as m grows), and falls smoothly to nothing between 0.5 and 0.65, the threshold above which the
// sRGB push of non-RAW inputs bends values (clipped and pushed values never count). Where neither
// side counts, a clipped bright side hands over to the dark one; black borders of warped images
// (a side that is exactly black while the other is not) take the other side. With ghost repair
// on, where both sides are reliable and disagree by more than a tolerance set by the sensitivity
// (0.25 + 2 (1 - s) EV; 0.75 EV at the default 0.75), the darker image is taken alone, so a
// moving object comes from one exposure rather than from a blend of two. Ghost masks win last:
// where only the dark side is excluded the bright side is taken, where only the bright side is
// excluded the dark side is taken, and where both or neither are, the weights stand. NaN and
// negative components read as 0. The output is opaque wherever either side is present.
//
// The kernel is the first kernel of the main bundle's resource "VOHdrMerge.quorkernel", compiled
// once per process; when it is missing the output is null (logged once by the loader).

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <memory>

class VOHdrMergeFilter : public vorla::CIFilter {
public:
    static const QString kInputDarkImageKey;                 // "inputDarkImage"
    static const QString kInputBrightImageKey;               // "inputBrightImage"
    static const QString kInputDarkMaskKey;                  // "inputDarkMask"
    static const QString kInputBrightMaskKey;                // "inputBrightMask"
    static const QString kInputDeltaEVKey;                   // "inputDeltaEV", default 1.0
    static const QString kInputGhostRepairKey;               // "inputGhostRepair", default NO
    static const QString kInputGhostDetectionSensitivityKey; // "inputGhostDetectionSensitivity", default 0.75

    VOHdrMergeFilter();

    vorla::CIImage inputDarkImage() const { return imageValue(kInputDarkImageKey); }
    void setInputDarkImage(const vorla::CIImage& image);
    vorla::CIImage inputBrightImage() const { return imageValue(kInputBrightImageKey); }
    void setInputBrightImage(const vorla::CIImage& image);
    vorla::CIImage inputDarkMask() const { return imageValue(kInputDarkMaskKey); }
    void setInputDarkMask(const vorla::CIImage& image);
    vorla::CIImage inputBrightMask() const { return imageValue(kInputBrightMaskKey); }
    void setInputBrightMask(const vorla::CIImage& image);
    double inputDeltaEV() const { return numberValue(kInputDeltaEVKey, 0.0); }
    void setInputDeltaEV(double deltaEV);
    bool inputGhostRepair() const { return numberValue(kInputGhostRepairKey, 0.0) != 0.0; }
    void setInputGhostRepair(bool repair);
    double inputGhostDetectionSensitivity() const {
        return numberValue(kInputGhostDetectionSensitivityKey, 0.0);
    }
    void setInputGhostDetectionSensitivity(double sensitivity);

    // An invalid value (null) stores 0 for the sensitivity and NO for ghost repair; other keys
    // behave as the engine's filters do (null clears the input).
    bool setValue(const QVariant& value, const QString& key) override;

    // The merged pair over the dark image's extent; null without a dark image or kernel. A
    // missing bright image counts as absent everywhere, a missing mask as black.
    vorla::CIImage outputImage() const override;

    // Chains whose ghost masks leave images out carry, beside the running mask, where the merge so
    // far stands for clipped values handed on by a stage whose dark side was left out (brought to
    // a darker scale they would look well exposed). With this on, the bright mask is such a
    // running image (red: the mask, green: that share) and the bright side counts as clipped in
    // proportion to its green; off (the default, and always for the first stage) the bright mask
    // is a plain grey mask.
    bool carriesClippedShare() const { return m_carriesClippedShare; }
    void setCarriesClippedShare(bool carries) { m_carriesClippedShare = carries; }
    // The running image after this stage: red and blue the smaller of the two masks, green the
    // share of clipped values this stage hands on; over the dark image's extent, null as the output.
    vorla::CIImage runningMaskImage() const;

    // The class kernel (null when unavailable).
    static std::shared_ptr<vorla::CIKernel> kernel();

private:
    vorla::CIImage apply(double mode) const;
    bool m_carriesClippedShare = false;
};
