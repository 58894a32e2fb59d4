#pragma once
// Image extensions of the vision library: the sRGB highlight expansion before HDR merging and its
// inverse.

#include "platform/image/CIImage.h"

// The receiver through a new QVsRGBPushFilter (its output image); null for a null receiver.
vorla::CIImage qv_imageByPushingsRGBDynamicRange(const vorla::CIImage& self);
// The receiver through a new QVsRGBPullFilter (its output image); null for a null receiver.
vorla::CIImage qv_imageByPullingsRGBDynamicRange(const vorla::CIImage& self);
