/*
 * Provides shared preset colours, a temporary colour made per call, the white point of a colour
 * temperature, and conversions between RGB and HSL. Preset colours are function-local statics
 * built once through genericRGBColor in the generic RGB colour space, so the language guarantees
 * that each is initialised only once, even with concurrent first calls. The temporary colour uses
 * one static slot guarded by a mutex. The white point is interpolated linearly between
 * neighbouring rows of an ascending kelvin table. HSL work is done in double: the float versions
 * wrap the double ones, and hueComponent computes each RGB channel from a shifted hue.
 */
#include "JXColors.h"

#include "JXColorSpace.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using vorla::Color;

namespace {

Color genericRGBColor(double r, double g, double b, double a) {
    return Color::rgb(r, g, b, a, JXGenericRGBColorSpace());
}

struct TemperatureRow {
    float kelvin;
    float rgb[3];
};

// Ascending in temperature.
constexpr TemperatureRow kTemperatureTable[7] = {
    {1000.0f, {1.0f, 0.0337f, 0.0f}},     {2800.0f, {1.0f, 0.4461f, 0.1054f}},
    {4600.0f, {1.0f, 0.7494f, 0.5051f}},  {6500.0f, {1.0f, 1.0f, 1.0f}},
    {7500.0f, {0.8289f, 0.8527f, 1.0f}},  {8700.0f, {0.7172f, 0.7699f, 1.0f}},
    {10000.0f, {0.6268f, 0.7039f, 1.0f}},
};

// Gives the channel value at hue position t after wrapping t once into 0..1: it rises from p to q
// over the first sixth, holds at q up to one half, and falls back to p by two thirds. Because it
// wraps only once, t must lie within -1..2; callers pass h plus or minus 1/3 with h in 0..1.
double hueComponent(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (6 * t < 1) return p + (q - p) * 6 * t;
    if (2 * t < 1) return q;
    if (3 * t < 2) return p + (q - p) * (2.0 / 3.0 - t) * 6;
    return p;
}

// Makes every output pointer optional: a null pointer drops that result.
void store(double* out, double value) {
    if (out) *out = value;
}

} // namespace

// Each expansion defines a function whose static colour is built on the first call and returned by
// reference, as the same object, on every later call.
#define JX_SHARED_COLOR(function, r, g, b, a)                                                                \
    const Color& function() {                                                                                \
        static const Color color = genericRGBColor(r, g, b, a);                                              \
        return color;                                                                                        \
    }

JX_SHARED_COLOR(JXWhiteCGColor, 1, 1, 1, 1)
JX_SHARED_COLOR(JXBlackCGColor, 0, 0, 0, 1)
JX_SHARED_COLOR(JXClearCGColor, 0, 0, 0, 0)
JX_SHARED_COLOR(JXGrayCGColor, 0.5, 0.5, 0.5, 1)
JX_SHARED_COLOR(JXDarkGrayCGColor, 0.25, 0.25, 0.25, 1)
JX_SHARED_COLOR(JXLightGrayCGColor, 0.75, 0.75, 0.75, 1)
JX_SHARED_COLOR(JXRedCGColor, 1, 0, 0, 1)
JX_SHARED_COLOR(JXGreenCGColor, 0, 1, 0, 1)
JX_SHARED_COLOR(JXBlueCGColor, 0, 0, 1, 1)
JX_SHARED_COLOR(JXCyanCGColor, 0, 1, 1, 1)
JX_SHARED_COLOR(JXMagentaCGColor, 1, 0, 1, 1)
JX_SHARED_COLOR(JXYellowCGColor, 1, 1, 0, 1)

#undef JX_SHARED_COLOR

Color JXTemporaryCGColor(float red, float green, float blue, float alpha) {
    // One colour is kept and replaced on every call, under a lock; the caller gets a copy made
    // under the same lock, so no caller can observe another thread's replacement.
    static std::mutex lock;
    static Color last;
    std::lock_guard guard(lock);
    last = genericRGBColor(red, green, blue, alpha);
    return last;
}

// A null rgb does nothing; otherwise every path below sets all three channels.
void JXWhitePointForColorTemperature(float* rgb, float temperature) {
    if (!rgb) return;
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    // NaN fails every comparison below and would reach the interpolation, giving NaN channels;
    // returning here keeps the zeros.
    if (std::isnan(temperature)) return;
    const TemperatureRow& first = kTemperatureTable[0];
    const TemperatureRow& last = kTemperatureTable[6];
    if (temperature < first.kelvin) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = first.rgb[c];
        return;
    }
    if (temperature > last.kelvin) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = last.rgb[c];
        return;
    }
    // Finds the first row at or above the temperature. w is the weight of the previous row: 1 at
    // previous.kelvin, 0 at next.kelvin. Example: 7000 K lies between 6500 and 7500, so w = 0.5
    // and red = (1 − 0.8289)·0.5 + 0.8289 ≈ 0.9145.
    for (int row = 1; row < 7; ++row) {
        const TemperatureRow& next = kTemperatureTable[row];
        if (next.kelvin < temperature) continue;
        const TemperatureRow& previous = kTemperatureTable[row - 1];
        const float w = (next.kelvin - temperature) / (next.kelvin - previous.kelvin);
        for (int c = 0; c < 3; ++c)
            rgb[c] = (previous.rgb[c] - next.rgb[c]) * w + next.rgb[c];
        return;
    }
}

void JXRGBToHSL(double* hue, double* saturation, double* lightness, double r, double g, double b) {
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double l = (max + min) / 2;
    store(lightness, l);
    // Black reports zero hue and saturation.
    if (l <= 0) {
        store(hue, 0);
        store(saturation, 0);
        return;
    }
    const double delta = max - min;
    // Greys (max equal to min) have no hue; delta is also the divisor of rc, gc and bc below.
    if (delta <= 0) {
        store(hue, 0);
        store(saturation, 0);
        return;
    }
    // Example, red (1, 0, 0): l = 0.5, so saturation = 1 / (1 + 0) = 1.
    store(saturation, delta / (l <= 0.5 ? max + min : 2 - max - min));
    const double rc = (max - r) / delta, gc = (max - g) / delta, bc = (max - b) / delta;
    double h;
    // Picks the hue sextant from the largest channel and from which other channel is smallest.
    // Pure red: r is max and g is min, bc = 1, so h = 6 and hue is 1.0. Pure green: 1 + rc = 2, so
    // hue is 1/3.
    if (r == max)
        h = g == min ? 5 + bc : 1 - gc;
    else if (g == max)
        h = b == min ? 1 + rc : 3 - bc;
    else
        h = r == min ? 3 + gc : 5 - rc;
    store(hue, h / 6);
}

void JXHSLToRGB(double* red, double* green, double* blue, double h, double s, double l) {
    // Zero saturation is grey: every channel equals the lightness, whatever the hue.
    if (s == 0) {
        store(red, l);
        store(green, l);
        store(blue, l);
        return;
    }
    // q and p are the top and bottom of the channel ramp. With l = 0.5 and s = 1, q = 1 and p = 0,
    // so hue 1.0 gives red = q, green = p and blue = p, which is (1, 0, 0).
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    store(red, hueComponent(p, q, h + 1.0 / 3.0));
    store(green, hueComponent(p, q, h));
    store(blue, hueComponent(p, q, h - 1.0 / 3.0));
}

void JXHSLToRGBFloat(float* red, float* green, float* blue, float hue, float saturation, float lightness) {
    // The locals start at 0, so a null output pointer is skipped while the other results are still
    // written.
    double r = 0, g = 0, b = 0;
    JXHSLToRGB(&r, &g, &b, hue, saturation, lightness);
    if (red) *red = float(r);
    if (green) *green = float(g);
    if (blue) *blue = float(b);
}

void JXRGBToHSLFloat(float* hue, float* saturation, float* lightness, float red, float green, float blue) {
    double h = 0, s = 0, l = 0;
    JXRGBToHSL(&h, &s, &l, red, green, blue);
    if (hue) *hue = float(h);
    if (saturation) *saturation = float(s);
    if (lightness) *lightness = float(l);
}
