#pragma once
// Decides whether a photograph is too blurred to process: the share of pixels whose luma changes by
// more than 0.1 under a blur of radius 5 (after desaturation and a 3 x 3 median) must reach 1 %.

#include "platform/image/CIImage.h"

class QVBlurDetector {
public:
    // True when less than 1 % of the pixels lose more than 0.1 of luma to the blur (a uniform image
    // is blurred). When the average cannot be measured (no image, an empty or infinite extent, a
    // failed render) logs the warning "Could not determine blurriness of image (color evaluation
    // failed)" and answers false.
    bool isImageBlurry(const vorla::CIImage& image) const;
};
