/*
 * Builds an engine colour from linear RGB components in the calibrated RGB space.
 */
#include "CIColor+QuorBase.h"

#include "JXColorSpace.h"

vorla::CIColor jx_colorWithLinearRed(double red, double green, double blue, double alpha) {
    return vorla::CIColor(red, green, blue, alpha, JXCalibratedRGBColorSpace());
}
