#pragma once
// The colour spaces every part of the system shares, so that images baked, written, wrapped and
// shown anywhere agree on their space:
//  - generic linear RGB: the working space of all floating-point HDR data (sRGB primaries, D65,
//    linear light);
//  - generic RGB (sRGB, IEC 61966-2-1) and generic grey (sRGB curve): 8- and 16-bit data;
//  - device RGB and grey: the same as the generic ones on this system;
//  - calibrated RGB and grey: linear light with Rec. 709 primaries and the white point
//    (0.95, 1.0, 1.089), made from those numbers;
//  - HDTV and SDTV: the ICC profiles "HDTV.icc" and "SDTV.icc" of the "JXBaseResources" bundle
//    (Rec. 709 primaries; SMPTE-C primaries of the 525-line system; both with the BT.709 curve).
//
// Each space is made on its first request and kept for the life of the process; callers hold the
// shared pointer they get and never need to release anything. Asking twice answers the identical
// object. The class methods and the functions answer the same objects for the same kind.
// Every function may be called from any thread.

#include "platform/graphics/ColorSpace.h"

#include <QString>
#include <QUrl>

// Holder of the shared spaces as class methods; it has no instances.
class JXColorSpace {
public:
    JXColorSpace() = delete;

    static vorla::ColorSpaceRef linearRGBColorSpace();
    static vorla::ColorSpaceRef genericRGBColorSpace();
    static vorla::ColorSpaceRef genericGrayColorSpace();
    static vorla::ColorSpaceRef deviceRGBColorSpace();
    // The ICC-based video spaces; nullptr when the bundle or its profile is missing or the profile
    // is not valid. A failed lookup is not remembered: a later call tries again.
    static vorla::ColorSpaceRef hdtvRGBColorSpace();
    static vorla::ColorSpaceRef sdtvRGBColorSpace();
};

vorla::ColorSpaceRef JXGenericLinearRGBColorSpace();
vorla::ColorSpaceRef JXGenericRGBColorSpace();
vorla::ColorSpaceRef JXGenericGrayColorSpace();
vorla::ColorSpaceRef JXDeviceRGBColorSpace();
vorla::ColorSpaceRef JXDeviceGrayColorSpace();
// White point (0.95, 1.0, 1.089), black point (0, 0, 0), gamma 1.0.
vorla::ColorSpaceRef JXCalibratedGrayColorSpace();
// White point (0.95, 1.0, 1.089), black point (0, 0, 0), gamma 1.0 per component, and the primaries
// whose X, Y, Z are (0.4124, 0.2126, 0.0193), (0.3576, 0.7152, 0.1192), (0.1805, 0.0722, 0.9505).
vorla::ColorSpaceRef JXCalibratedRGBColorSpace();

// A new colour space read from an ICC profile file (a local file URL or a plain path), for a
// profile of numberOfComponents components (1 or 3). nullptr when the file cannot be read, is not a
// valid profile, or its space has another number of components. The caller owns the result.
vorla::ColorSpaceRef JXCreateColorSpaceWithICCProfileURL(int numberOfComponents, const QUrl& url);
