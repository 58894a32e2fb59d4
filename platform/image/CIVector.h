#pragma once
// A short vector of doubles (1 to 4 values and more), the value type of vector inputs of filters
// and of vec2/vec3/vec4 kernel arguments. Immutable value; missing components read as 0.

#include "platform/image/ImageGeometry.h"

#include <QMetaType>
#include <QString>

#include <initializer_list>
#include <vector>

namespace vorla {

class CIVector {
public:
    CIVector() = default;
    CIVector(std::initializer_list<double> values) : m_values(values) {}
    explicit CIVector(std::vector<double> values) : m_values(std::move(values)) {}

    static CIVector vectorWithX(double x) { return {x}; }
    static CIVector vectorWithXY(double x, double y) { return {x, y}; }
    static CIVector vectorWithXYZ(double x, double y, double z) { return {x, y, z}; }
    static CIVector vectorWithXYZW(double x, double y, double z, double w) { return {x, y, z, w}; }
    // (x, y, width, height)
    static CIVector vectorWithRect(const Rect& r) {
        return {r.origin.x, r.origin.y, r.size.width, r.size.height};
    }
    static CIVector vectorWithPoint(const Point& p) { return {p.x, p.y}; }

    int count() const { return int(m_values.size()); }
    double valueAtIndex(int i) const { return i >= 0 && i < count() ? m_values[size_t(i)] : 0.0; }
    double x() const { return valueAtIndex(0); }
    double y() const { return valueAtIndex(1); }
    double z() const { return valueAtIndex(2); }
    double w() const { return valueAtIndex(3); }
    Rect rectValue() const { return {x(), y(), z(), w()}; }
    Point pointValue() const { return {x(), y()}; }
    const std::vector<double>& values() const { return m_values; }

    // "[x y z w]"
    QString stringRepresentation() const;

    bool operator==(const CIVector&) const = default;

private:
    std::vector<double> m_values;
};

} // namespace vorla

Q_DECLARE_METATYPE(vorla::CIVector)
