#pragma once
// Colour conveniences: a generic-RGB colour value of a widget colour, and its components as
// single-precision floats.

#include "platform/graphics/Color.h"

#include <QColor>

// Red, green, blue and alpha in generic RGB; an invalid colour gives all four components 0.
vorla::Color jx_createCGColor(const QColor& self);
// Fills the four components (all pointers required; a null pointer leaves the call a no-op).
void jx_getFloatRed(const QColor& self, float* red, float* green, float* blue, float* alpha);
