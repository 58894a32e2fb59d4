#pragma once
// Colour extensions of the image engine.

#include "platform/image/CIColor.h"

// A colour of linear-light components with Rec. 709 primaries: the components in the calibrated
// RGB space (JXCalibratedRGBColorSpace), which the engine converts to its working space.
vorla::CIColor jx_colorWithLinearRed(double red, double green, double blue, double alpha);
