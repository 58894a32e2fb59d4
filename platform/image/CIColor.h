#pragma once
// A colour of four components (red, green, blue, alpha; not premultiplied), the value type of
// colour inputs of filters and of __color kernel arguments.
//
// Without a colour space the components are taken as values of the engine's working space (generic
// linear RGB) and used as they are. With one, they are encoded values of that space and the engine
// converts them to the working space (curve, then matrix) where it uses them.

#include "platform/graphics/ColorSpace.h"

#include <QMetaType>

#include <array>

namespace vorla {

class CIColor {
public:
    CIColor() = default;
    CIColor(double r, double g, double b, double a = 1.0, ColorSpaceRef colorSpace = nullptr)
        : m_c{r, g, b, a}, m_colorSpace(std::move(colorSpace)) {}

    static CIColor colorWithRed(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }

    double red() const { return m_c[0]; }
    double green() const { return m_c[1]; }
    double blue() const { return m_c[2]; }
    double alpha() const { return m_c[3]; }
    const ColorSpaceRef& colorSpace() const { return m_colorSpace; }

    // Red, green, blue in the working space (not premultiplied) and alpha.
    std::array<double, 4> workingComponents() const;
    // The working-space colour premultiplied by alpha, as the engine stores pixels.
    std::array<float, 4> premultipliedWorkingComponents() const;

    bool operator==(const CIColor& o) const { return m_c == o.m_c && m_colorSpace == o.m_colorSpace; }

private:
    std::array<double, 4> m_c{0, 0, 0, 1};
    ColorSpaceRef m_colorSpace;
};

} // namespace vorla

Q_DECLARE_METATYPE(vorla::CIColor)
