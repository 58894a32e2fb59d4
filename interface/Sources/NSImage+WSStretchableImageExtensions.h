#pragma once
// Stretchable copies of images.

#include "WSImage.h"

#include <memory>

// A new stretchable image holding a copy of the image's pixels, with the two caps set; null when
// the image has no pixels.
std::shared_ptr<WSImage> stretchableImageWithLeftCapWidth(const vorla::MultiRepImage& self,
                                                          double leftCapWidth, double topCapHeight);
