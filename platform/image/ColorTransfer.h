#pragma once
// The conversions between encoded colour values of a colour space and the engine's working space
// (generic linear RGB), on the CPU and as GLSL, from a colour space's linearisation (a curve applied
// per component, then a 3x3 matrix to the working primaries).

#include "platform/graphics/ColorSpace.h"

#include <QString>

#include <array>

namespace vorla {

class ColorTransfer {
public:
    using Curve = ColorSpace::Linearization::Curve;
    using Matrix = std::array<float, 9>;

    // The linearisation of a space; a null space is the working space itself (linear, identity).
    static ColorSpace::Linearization linearizationOf(const ColorSpaceRef& space);
    // Whether the space is the working space (linear curve, identity matrix) or null.
    static bool isWorkingSpace(const ColorSpaceRef& space);

    // Encoded value -> linear value (per component; sign-preserving extension outside 0..1).
    static double linearize(const ColorSpace::Linearization& lin, int component, double v);
    // Linear value -> encoded value (the curve's inverse).
    static double encode(const ColorSpace::Linearization& lin, int component, double v);

    static Matrix inverse(const Matrix& m, bool* ok = nullptr);
    static bool isIdentity(const Matrix& m);

    // The sRGB curve (IEC 61966-2-1) in both directions.
    static double srgbToLinear(double v);
    static double linearToSrgb(double v);
};

} // namespace vorla
