#pragma once
// Filter and vector extensions of the image engine.

#include "platform/graphics/Geometry.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIImage.h"
#include "platform/image/CIVector.h"

#include <QVariant>

// The value that "inputTransform" inputs ("CIAffineClamp", "CIAffineTransform") take for a
// transform.
QVariant jx_inputValueFromTransform(const vorla::AffineTransform& transform);

// The filter's "outputImage"; the null image for a null filter.
vorla::CIImage jx_outputImage(const vorla::CIFilter& self);
vorla::CIImage jx_outputImage(const std::shared_ptr<vorla::CIFilter>& self);
// Sets (and reads) the filter's "inputImage".
void jx_setInputImage(vorla::CIFilter& self, const vorla::CIImage& image);
void jx_setInputImage(const std::shared_ptr<vorla::CIFilter>& self, const vorla::CIImage& image);
vorla::CIImage jx_inputImage(const vorla::CIFilter& self);
vorla::CIImage jx_inputImage(const std::shared_ptr<vorla::CIFilter>& self);
