/*
 * Implements the immutable colour value: a colour space plus its components, followed by alpha.
 * Construction falls back to transparent black in generic RGB when the space is missing or the
 * component count does not fit. convertedTo moves straight colour between spaces through
 * ColorConverter's premultiplied-float path, and toQColor builds on it.
 */
#include "platform/graphics/Color.h"

#include "platform/graphics/ColorConverter.h"

namespace vorla {

Color::Color() : colorSpace_(ColorSpace::genericRGB()), components_{0, 0, 0, 0} {}

Color::Color(ColorSpaceRef colorSpace, std::vector<double> components) {
    if (!colorSpace) {
        *this = Color();
        return;
    }
    const size_t n = size_t(colorSpace->numberOfComponents());
    // A list without alpha gets alpha 1, so grey {0.5} becomes {0.5, 1}.
    if (components.size() == n) components.push_back(1.0);
    if (components.size() != n + 1) {
        *this = Color();
        return;
    }
    colorSpace_ = std::move(colorSpace);
    components_ = std::move(components);
}

Color Color::rgb(double red, double green, double blue, double alpha, ColorSpaceRef colorSpace) {
    return Color(std::move(colorSpace), {red, green, blue, alpha});
}

Color Color::gray(double gray, double alpha, ColorSpaceRef colorSpace) {
    return Color(std::move(colorSpace), {gray, alpha});
}

Color Color::fromQColor(const QColor& color) {
    float r, g, b, a;
    color.toRgb().getRgbF(&r, &g, &b, &a);
    return rgb(r, g, b, a);
}

Color Color::withAlpha(double alpha) const {
    Color c = *this;
    c.components_.back() = alpha;
    return c;
}

Color Color::convertedTo(const ColorSpaceRef& colorSpace) const {
    // Equal spaces only retag the colour; a null target returns it unchanged.
    if (!colorSpace || colorSpace == colorSpace_ || *colorSpace == *colorSpace_) {
        if (!colorSpace) return *this;
        Color c = *this;
        c.colorSpace_ = colorSpace;
        return c;
    }
    // Convert the straight colour: premultiply by 1 so the shared float path leaves alpha alone.
    float px[4] = {float(red()), float(green()), float(blue()), 1.0f};
    ColorConverter::convertPremultipliedRGBA(px, 1, colorSpace_, colorSpace);
    // A grey target leaves its single result in px[0].
    if (colorSpace->model() == ColorSpace::Model::Gray) return gray(px[0], alpha(), colorSpace);
    return rgb(px[0], px[1], px[2], alpha(), colorSpace);
}

QColor Color::toQColor() const {
    const Color c = convertedTo(ColorSpace::genericRGB());
    // Only alpha is clamped; colour components pass through as converted.
    return QColor::fromRgbF(float(c.red()), float(c.green()), float(c.blue()),
                            float(std::clamp(c.alpha(), 0.0, 1.0)));
}

bool Color::operator==(const Color& other) const {
    if (components_ != other.components_) return false;
    // Components must match exactly; spaces match either as the same object or by value.
    return colorSpace_ == other.colorSpace_ || *colorSpace_ == *other.colorSpace_;
}

} // namespace vorla
