/*
 * Builds two document-binarisation filters on the image engine. JXBinarizeFilter thresholds luma
 * with one inline kernel that all instances share. JXAdaptiveBinarizeFilter loads two kernels from
 * a resource and compares each pixel against a reference image. Kernel 1 uses the caller's
 * background as that reference. Kernel 0 uses a Gaussian-blurred, sRGB-encoded copy of the input.
 * Inputs are declared before setDefaults so that the defaults land on declared keys.
 */
#include "JXBinarizeFilter.h"

#include "CIFilter+QuorBase.h"
#include "JXKernelLoader.h"
#include "QVFixedKernel.h"
#include "QVKernelResources.h"
#include "QVLinearTosRGBFilter.h"
#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"

namespace {

// A function-local static, so the kernel is built once, on first use, and shared by every
// JXBinarizeFilter.
QVFixedKernel& binarizeKernel() {
    static QVFixedKernel kernel(&JXBinarizeFilter::kernelText, "kernel == nil");
    return kernel;
}

} // namespace

JXBinarizeFilter::JXBinarizeFilter() : vorla::CIFilter(QStringLiteral("JXBinarizeFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(inputThresholdKey(), InputType::Number, 0.1);
    setDefaults();
    // Runs on every construction, so the shared kernel has been through prepare() before any
    // outputImage call.
    binarizeKernel().prepare();
}

QString JXBinarizeFilter::inputThresholdKey() {
    return QStringLiteral("inputThreshold");
}

// step(luma, threshold) is 1 when threshold < luma, so v is 0 (black) when luma > threshold. For
// example, with threshold 0.1, the pixel (0.2, 0.1, 0) has luma 0.06 + 0.059 = 0.119 and comes out
// black.
QString JXBinarizeFilter::kernelText() {
    return QStringLiteral("kernel vec4 binarize(sampler image, float threshold) { vec4 p = sample(image, "
                          "samplerCoord(image)); float luma = 0.3 * p.r + 0.59 * p.g + 0.11 * p.b; float v = "
                          "1.0 - step(luma, threshold); return vec4(v, v, v, p.a); }");
}

vorla::CIImage JXBinarizeFilter::outputImage() const {
    const vorla::CIImage image = inputImage();
    if (image.isNull()) vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("image"));
    const vorla::CISampler sampler(image);
    return binarizeKernel().kernel()->applyWithExtent(
        sampler.definition(), QVariantList{QVariant::fromValue(sampler), QVariant(inputThreshold())});
}

bool JXBinarizeFilter::setNilValueForKey(const QString& key) {
    if (key == inputThresholdKey()) return setValue(0.0, key);
    return false;
}

JXAdaptiveBinarizeFilter::JXAdaptiveBinarizeFilter()
    : vorla::CIFilter(QStringLiteral("JXAdaptiveBinarizeFilter")),
      m_kernels(JXKernelLoader::kernels(QVKernelResources::bundle(), kernelResourceName())) {
    // Checked before any input is declared, so a filter whose resource yields too few kernels, or
    // null ones, never becomes usable.
    if (m_kernels.size() < 2 || !m_kernels[0] || !m_kernels[1])
        vorla::Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("kernel == nil"));
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(inputBackgroundKey(), InputType::Image);
    declareInput(JXBinarizeFilter::inputThresholdKey(), InputType::Number, 0.15);
    declareInput(inputMeanSizeKey(), InputType::Number, 20.0);
    setDefaults();
}

QString JXAdaptiveBinarizeFilter::inputBackgroundKey() {
    return QStringLiteral("inputBackground");
}

QString JXAdaptiveBinarizeFilter::inputMeanSizeKey() {
    return QStringLiteral("inputMeanSize");
}

QString JXAdaptiveBinarizeFilter::kernelResourceName() {
    return QStringLiteral("JXAdaptiveBinarize");
}

// A null background is stored as an empty QVariant, so inputBackground() reads back null and
// outputImage falls back to the local mean.
void JXAdaptiveBinarizeFilter::setInputBackground(const vorla::CIImage& background) {
    setValue(background.isNull() ? QVariant() : QVariant::fromValue(background), inputBackgroundKey());
}

vorla::CIImage JXAdaptiveBinarizeFilter::outputImage() const {
    const vorla::CIImage image = inputImage();
    if (image.isNull()) return {};
    const vorla::CISampler sampler(image);
    const vorla::CIImage background = inputBackground();
    vorla::CIImage reference = background;
    // The kernel index follows the reference: 1 when the caller supplied a background, 0 when the
    // blurred local mean is computed here.
    size_t index = 1;
    if (background.isNull()) {
        index = 0;
        // The local mean of the sRGB-encoded image: the first kernel compares encoded lumas.
        QVLinearTosRGBFilter encode;
        encode.setInputImage(image);
        const vorla::CIImage encoded = encode.outputImage();
        if (encoded.isNull()) return {};
        reference = jx_outputImage(vorla::CIFilter::filterWithName(
            QStringLiteral("CIGaussianBlur"),
            {{vorla::kCIInputImageKey, QVariant::fromValue(encoded)}, {vorla::kCIInputRadiusKey, inputMeanSize()}}));
        // A null from any intermediate step gives a null output instead of applying a kernel to a
        // missing reference.
        if (reference.isNull()) return {};
    }
    return m_kernels[index]->applyWithExtent(sampler.definition(),
                                             QVariantList{QVariant::fromValue(sampler),
                                                          QVariant::fromValue(vorla::CISampler(reference)),
                                                          QVariant(inputThreshold())});
}

// Returns false for any other key, including the image keys, so only the two number inputs are
// reset to 0.
bool JXAdaptiveBinarizeFilter::setNilValueForKey(const QString& key) {
    if (key == JXBinarizeFilter::inputThresholdKey() || key == inputMeanSizeKey()) return setValue(0.0, key);
    return false;
}
