/*
 * Divides an image by a reference through one static kernel built from kernelText and prepared by
 * each constructor. Both inputs are image-typed. outputImage checks that both images are present,
 * wraps each in a sampler and applies the kernel over the image sampler's definition. The noise
 * level and black adjustment are passed as doubles after the two samplers, matching the kernel's
 * parameter order.
 */
#include "QVNormalizeFilter.h"

#include "QVFixedKernel.h"
#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"

namespace {

QVFixedKernel& normalizeKernel() {
    static QVFixedKernel kernel(&QVNormalizeFilter::kernelText, "kernel == nil");
    return kernel;
}

} // namespace

QVNormalizeFilter::QVNormalizeFilter() : vorla::CIFilter(QStringLiteral("QVNormalizeFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(inputReferenceImageKey(), InputType::Image);
    normalizeKernel().prepare();
}

QString QVNormalizeFilter::inputReferenceImageKey() {
    return QStringLiteral("inputReferenceImage");
}

void QVNormalizeFilter::setInputReferenceImage(const vorla::CIImage& reference) {
    // A null image is stored as an empty QVariant, which clears the reference input.
    setValue(reference.isNull() ? QVariant() : QVariant::fromValue(reference), inputReferenceImageKey());
}

// Example with grey p = 0.4 and m = 0.8: c = 0.5, l = 0.5, k = 1. With noiseLevel 0.1, q = 0.4 /
// 0.7 = 0.5714, and with blackAdjustment 0.2, q becomes 0.6571, giving rgb 0.6571.
QString QVNormalizeFilter::kernelText() {
    return QStringLiteral(
        "kernel vec4 qv_normalize(sampler image, sampler reference, float noiseLevel, float blackAdjustment) {"
        " vec4 p = sample(image, samplerCoord(image));"
        " vec4 m = sample(reference, samplerCoord(reference));"
        " vec3 c = p.rgb / max(m.rgb, vec3(0.005));"
        " float l = max(0.3 * c.r + 0.59 * c.g + 0.11 * c.b, 0.00001);"
        " vec3 k = c / l;"
        " vec3 q = p.rgb / max(m.rgb - vec3(noiseLevel), vec3(0.005));"
        " q = q * (1.0 - blackAdjustment) + vec3(blackAdjustment);"
        " return vec4((0.3 * q.r + 0.59 * q.g + 0.11 * q.b) * k, p.a); }");
}

vorla::CIImage QVNormalizeFilter::outputImage() const {
    const vorla::CIImage image = inputImage(), reference = inputReferenceImage();
    if (image.isNull() || reference.isNull())
        vorla::Exception::raise(vorla::InvalidArgumentException,
                                QStringLiteral("self.inputImage == nil || self.inputReferenceImage == nil"));
    // Samplers are built only after both images are known to be present; a sampler that still
    // comes out null raises its own reason.
    const vorla::CISampler imageSampler(image), referenceSampler(reference);
    if (imageSampler.isNull() || referenceSampler.isNull())
        vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("image == nil || reference == nil"));
    // The extent comes from the image sampler alone, so the output covers the image, and the
    // reference is read at the same coordinates.
    return normalizeKernel().kernel()->applyWithExtent(
        imageSampler.definition(),
        QVariantList{QVariant::fromValue(imageSampler), QVariant::fromValue(referenceSampler),
                     QVariant(double(m_noiseLevel)), QVariant(double(m_blackAdjustment))});
}
