/*
 * Adds QVariant-based accessors for a filter's input image, output image and transform-valued
 * inputs. Each shared_ptr overload forwards to the reference overload when the pointer is
 * non-null; for a null pointer it does nothing or returns the null image.
 */
#include "CIFilter+QuorBase.h"

using vorla::CIFilter;
using vorla::CIImage;

QVariant jx_inputValueFromTransform(const vorla::AffineTransform& transform) {
    return QVariant::fromValue(transform);
}

CIImage jx_outputImage(const CIFilter& self) {
    // A missing value, or one that is not an image, converts to a default-constructed CIImage,
    // which is the null image.
    return self.valueForKey(vorla::kCIOutputImageKey).value<CIImage>();
}

CIImage jx_outputImage(const std::shared_ptr<CIFilter>& self) {
    return self ? jx_outputImage(*self) : CIImage();
}

void jx_setInputImage(CIFilter& self, const CIImage& image) {
    self.setValue(QVariant::fromValue(image), vorla::kCIInputImageKey);
}

void jx_setInputImage(const std::shared_ptr<CIFilter>& self, const CIImage& image) {
    if (self) jx_setInputImage(*self, image);
}

CIImage jx_inputImage(const CIFilter& self) {
    return self.valueForKey(vorla::kCIInputImageKey).value<CIImage>();
}

CIImage jx_inputImage(const std::shared_ptr<CIFilter>& self) {
    return self ? jx_inputImage(*self) : CIImage();
}
