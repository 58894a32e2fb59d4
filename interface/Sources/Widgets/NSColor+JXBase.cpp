/*
 * Converts widget colours to RGB components. Colours in other specs, such as HSV, are turned into
 * RGB first, so the values returned are always red, green, blue and alpha.
 */
#include "NSColor+JXBase.h"

vorla::Color jx_createCGColor(const QColor& self) {
    // An invalid colour becomes transparent black.
    if (!self.isValid()) return vorla::Color::rgb(0, 0, 0, 0);
    const QColor rgb = self.toRgb();
    return vorla::Color::rgb(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

void jx_getFloatRed(const QColor& self, float* red, float* green, float* blue, float* alpha) {
    // If any pointer is null, nothing is written at all.
    if (!red || !green || !blue || !alpha) return;
    const QColor rgb = self.toRgb();
    *red = rgb.redF();
    *green = rgb.greenF();
    *blue = rgb.blueF();
    *alpha = rgb.alphaF();
}
