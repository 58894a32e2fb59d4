#pragma once

#include "platform/graphics/ColorSpace.h"

#include <QColor>

#include <vector>

namespace vorla {

// An immutable colour: components in a colour space (grey, or red, green, blue) followed by alpha, as
// doubles. Components are not clamped, so linear HDR colours keep values above 1.
class Color {
public:
    Color(); // transparent black in generic RGB
    // `components` holds the space's components and then alpha; a missing alpha counts as 1. A space of
    // another size, or no space, gives transparent black in generic RGB.
    Color(ColorSpaceRef colorSpace, std::vector<double> components);

    static Color rgb(double red, double green, double blue, double alpha = 1.0,
                     ColorSpaceRef colorSpace = ColorSpace::genericRGB());
    static Color gray(double gray, double alpha = 1.0, ColorSpaceRef colorSpace = ColorSpace::genericGray());
    // A QColor's components (in sRGB, the space QColor works in).
    static Color fromQColor(const QColor& color);

    ColorSpaceRef colorSpace() const { return colorSpace_; }
    int numberOfComponents() const { return int(components_.size()); } // with alpha
    const std::vector<double>& components() const { return components_; }
    double alpha() const { return components_.back(); }

    // Red, green and blue of an RGB colour (grey repeated for a grey colour), in the colour's own space.
    double red() const { return components_[0]; }
    double green() const { return components_.size() == 2 ? components_[0] : components_[1]; }
    double blue() const { return components_.size() == 2 ? components_[0] : components_[2]; }

    Color withAlpha(double alpha) const;
    // The same colour expressed in another space (colour-managed through lcms2; alpha kept).
    Color convertedTo(const ColorSpaceRef& colorSpace) const;
    // The colour in sRGB as a QColor (values outside 0..1 make an extended-range QColor).
    QColor toQColor() const;

    bool operator==(const Color& other) const;

private:
    ColorSpaceRef colorSpace_;
    std::vector<double> components_;
};

} // namespace vorla
