#pragma once
// ICC profiles the image layer needs on its own (made with lcms2) and the linearisation of
// 16-bit sources: samples encoded by a profile (sRGB when there is none) become generic linear RGB
// or linear grey, so that 16-bit and RAW pixels reach the engine linear.

#include "platform/imageio/PixelData.h"

#include <QByteArray>

namespace vorla::imageio {

class ColorProfiles {
public:
    static QByteArray sRGB();
    static QByteArray linearSRGB();
    static QByteArray graySRGB(); // grey with the sRGB curve
    static QByteArray linearGray();
    static QByteArray adobeRGB(); // Adobe RGB (1998): its primaries, D65, gamma 563/256

    // Whether the bytes are an ICC profile lcms2 can open with the given number of colour channels.
    static bool isUsable(const QByteArray& icc, int colorChannels);
    // The profile's description text, empty when none.
    static QString description(const QByteArray& icc);

    // Turns 16-bit or float samples encoded by `pixels.iccProfile` (sRGB / sRGB-curve grey when empty or
    // unusable) into linear values in generic linear RGB / linear grey, alpha untouched. Clears the
    // embedded profile and sets the colour space. False when lcms2 cannot make the transform.
    static bool linearize(PixelData& pixels);

    // The colour space object for an 8-bit buffer: its embedded profile when usable, else sRGB or sRGB grey.
    static ColorSpaceRef encodedColorSpace(const QByteArray& icc, int colorChannels);
    static ColorSpaceRef linearColorSpace(int colorChannels);

    // The profile a writer embeds for these pixels.
    static QByteArray profileForPixels(const PixelData& pixels);
};

} // namespace vorla::imageio
