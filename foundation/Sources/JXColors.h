#pragma once
// Shared colours, the colour-temperature table and the HSL colour model.
//
// The shared colours are generic RGB colours (sRGB) made once on first use and kept for the life
// of the process; asking twice answers the identical object. Every function may be called from
// any thread.

#include "platform/graphics/Color.h"

const vorla::Color& JXWhiteCGColor();     // 1, 1, 1, 1
const vorla::Color& JXBlackCGColor();     // 0, 0, 0, 1
const vorla::Color& JXClearCGColor();     // 0, 0, 0, 0
const vorla::Color& JXGrayCGColor();      // 0.5, 0.5, 0.5, 1
const vorla::Color& JXDarkGrayCGColor();  // 0.25, 0.25, 0.25, 1
const vorla::Color& JXLightGrayCGColor(); // 0.75, 0.75, 0.75, 1
const vorla::Color& JXRedCGColor();       // 1, 0, 0, 1
const vorla::Color& JXGreenCGColor();     // 0, 1, 0, 1
const vorla::Color& JXBlueCGColor();      // 0, 0, 1, 1
const vorla::Color& JXCyanCGColor();      // 0, 1, 1, 1
const vorla::Color& JXMagentaCGColor();   // 1, 0, 1, 1
const vorla::Color& JXYellowCGColor();    // 1, 1, 0, 1

// A generic RGB colour of the components, for handing on at once (to a layer's colour, a pen).
// The last colour made is kept until the next call from any thread replaces it; callers get their
// own copy, so a call on another thread never invalidates a colour already returned.
vorla::Color JXTemporaryCGColor(float red, float green, float blue, float alpha);

// The RGB white of a colour temperature in kelvin, interpolated in a table from 1000 K (1, 0.0337,
// 0) to 10000 K (0.6268, 0.7039, 1), with 6500 K white; temperatures outside the table take its
// end rows; a temperature that is not a number gives (0, 0, 0).
void JXWhitePointForColorTemperature(float* rgb, float temperature);

// Conversions between RGB and HSL, every value in 0..1. A null output pointer is skipped.
// Red has hue 1.0 (not 0) in the RGB-to-HSL direction, which HSL-to-RGB reads as the same red.
void JXHSLToRGB(double* red, double* green, double* blue, double hue, double saturation, double lightness);
void JXRGBToHSL(double* hue, double* saturation, double* lightness, double red, double green, double blue);
void JXHSLToRGBFloat(float* red, float* green, float* blue, float hue, float saturation, float lightness);
void JXRGBToHSLFloat(float* hue, float* saturation, float* lightness, float red, float green, float blue);
