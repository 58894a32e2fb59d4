#pragma once
// An image as a kernel reads it: with a filter mode (linear or nearest) and, through its options,
// a wrap mode and an affine matrix applied to the image. Value type.

#include "platform/image/CIImage.h"

#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace vorla {

// Option keys and values of CISampler::samplerWithImage.
extern const QString kCISamplerFilterMode; // value kCISamplerFilterNearest or kCISamplerFilterLinear
extern const QString kCISamplerFilterNearest;
extern const QString kCISamplerFilterLinear;
extern const QString kCISamplerWrapMode; // value kCISamplerWrapClamp or kCISamplerWrapBlack
extern const QString kCISamplerWrapClamp;
extern const QString kCISamplerWrapBlack;
extern const QString kCISamplerAffineMatrix; // value AffineTransform (or CIVector a, b, c, d, tx, ty)

class CISampler {
public:
    enum class FilterMode { Linear, Nearest };

    CISampler() = default;
    explicit CISampler(const CIImage& image, FilterMode mode = FilterMode::Linear)
        : m_image(image), m_mode(mode) {}
    // Options as above; unknown keys are ignored.
    static CISampler samplerWithImage(const CIImage& image, const QVariantMap& options = {});

    bool isNull() const { return m_image.isNull(); }
    const CIImage& image() const { return m_image; }
    FilterMode filterMode() const { return m_mode; }
    // The sampler's domain of definition: the extent of its image.
    Rect extent() const { return m_image.extent(); }
    Rect definition() const { return extent(); }

private:
    CIImage m_image;
    FilterMode m_mode = FilterMode::Linear;
};

} // namespace vorla

Q_DECLARE_METATYPE(vorla::CISampler)
