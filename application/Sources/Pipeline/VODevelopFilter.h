#pragma once
// Develops the linear HDR merge into a displayable picture in one kernel pass.
//
// Inputs: the merge's luminance (lumImage, grey), its chroma (chromaImage: colour divided by its
// luminance, as the chroma filter makes it), an edge-preserving smoothing of the luminance (the
// base layer, baseImage) and the probes' weight image (probesWeightImage: the selection of probe k
// in channel k; null reads as opaque black). Numbers: exposure (EV, already shifted to the
// bracket's zero exposure), shadowsGain and highlightsGain. The nine scoped inputs by scope key
// (scopedFilterInputs; "overall" is required).
//
// The picture: the base layer in EV plus the exposure is compressed around mid grey (shadows lift
// what lies below, highlights pull down what lies above), the local detail (luminance over base)
// is added back with the detail gain, a soft display roll-off keeps about four stops above white,
// then brightness and contrast act on the perceptual (gamma 2.2) luminance, and the chroma, with
// its saturation, hue rotation and tint, gives the colour back; colours that would clip are
// desaturated towards the same luminance rather than shifted in hue. The result is linear light,
// opaque, about 0 .. 1.
//
// Scopes: every value is the overall scope's, moved by each other scope in proportion to that
// scope's weight at the pixel: dark and bright by the base layer's brightness, red, green and blue
// by the hue and colourfulness of the chroma, probe k by channel k of the weight image. Saturation
// and tints combine multiplicatively, the others additively (details and contrast as log gains).
//
// Kernel arguments, in order (31): samplers of lumImage, baseImage, chromaImage and the weight
// image; exposure, shadowsGain, highlightsGain; then eight groups of three 3-vectors, for details
// x 0.99, saturation, brightness, contrast, hue in radians, and the colour's red, green and blue;
// in each group the vectors hold the scopes (overall, dark, bright), (red, green, blue) and (probe0,
// probe1, probe2). A scope missing from the dictionary passes its neutral settings (details
// 0.5 x 0.99, saturation 1, brightness 0, contrast 0.5, hue 0, white), so it changes nothing. The
// output's domain of definition is the luminance image's extent.
//
// The kernel is the first kernel of the main bundle's resource "VODevelop.quorkernel", compiled
// once per process at the first construction; when it is unavailable the output is null (logged).

#include "VOScopedDevelopFilterInput.h"

#include "platform/image/CIFilter.h"
#include "platform/image/CIKernel.h"

#include <QVariantList>

#include <memory>

class VODevelopFilter : public vorla::CIFilter {
public:
    // Keys for setValue / valueForKey.
    static const QString kLumImageKey;          // "lumImage"
    static const QString kBaseImageKey;         // "baseImage"
    static const QString kChromaImageKey;       // "chromaImage"
    static const QString kProbesWeightImageKey; // "probesWeightImage"
    static const QString kExposureKey;          // "exposure"
    static const QString kShadowsGainKey;       // "shadowsGain"
    static const QString kHighlightsGainKey;    // "highlightsGain"

    // The resource's name: "VODevelop".
    static QString kernelName();

    VODevelopFilter(); // shadowsGain and highlightsGain 0, exposure 0, no images, no scopes
    std::shared_ptr<vorla::CIKernel> kernel() const { return m_kernel; }

    vorla::CIImage lumImage() const { return m_lumImage; }
    void setLumImage(const vorla::CIImage& image) { m_lumImage = image; }
    vorla::CIImage baseImage() const { return m_baseImage; }
    void setBaseImage(const vorla::CIImage& image) { m_baseImage = image; }
    vorla::CIImage chromaImage() const { return m_chromaImage; }
    void setChromaImage(const vorla::CIImage& image) { m_chromaImage = image; }
    vorla::CIImage probesWeightImage() const { return m_probesWeightImage; }
    void setProbesWeightImage(const vorla::CIImage& image) { m_probesWeightImage = image; }

    float exposure() const { return m_exposure; }
    void setExposure(float exposure) { m_exposure = exposure; }
    float shadowsGain() const { return m_shadowsGain; }
    void setShadowsGain(float gain) { m_shadowsGain = gain; }
    float highlightsGain() const { return m_highlightsGain; }
    void setHighlightsGain(float gain) { m_highlightsGain = gain; }

    const VOScopedDevelopFilterInputs& scopedFilterInputs() const { return m_scopedFilterInputs; }
    void setScopedFilterInputs(const VOScopedDevelopFilterInputs& inputs) { m_scopedFilterInputs = inputs; }

    // The images and numbers above by key (images as CIImage, numbers as double); false for
    // another key or a value of the wrong type.
    bool setValue(const QVariant& value, const QString& key) override;
    QVariant valueForKey(const QString& key) const override;

    // The 31 kernel arguments for the current inputs (the four images as samplers). Raises an
    // invalid-argument exception when a required input is missing, tested in this order: reasons
    // "overall == nil", "lumImage == nil", "chromaImage == nil", "baseImage == nil".
    QVariantList kernelArguments() const;

    // The developed image over the luminance image's extent; raises as kernelArguments() does; null
    // (logged) when the kernel is unavailable.
    vorla::CIImage outputImage() const override;

private:
    std::shared_ptr<vorla::CIKernel> m_kernel;
    vorla::CIImage m_lumImage;
    vorla::CIImage m_baseImage;
    vorla::CIImage m_chromaImage;
    vorla::CIImage m_probesWeightImage;
    float m_exposure = 0.0f;
    float m_shadowsGain = 0.0f;
    float m_highlightsGain = 0.0f;
    VOScopedDevelopFilterInputs m_scopedFilterInputs;
};
