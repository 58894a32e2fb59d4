#pragma once
// A 2-vector object: two doubles (x, y). A plain value, copyable, and storable in a QVariant
// (so lists of points can travel in QVariantList).

#include <QMetaType>

class JXVector2 {
public:
    static JXVector2 vector(double x, double y) { return JXVector2(x, y); }

    JXVector2() = default; // (0, 0)
    JXVector2(double x, double y) : _vec{x, y} {}

    double x() const { return _vec[0]; }
    void setX(double x) { _vec[0] = x; }
    double y() const { return _vec[1]; }
    void setY(double y) { _vec[1] = y; }

    // Copies two doubles into the vector.
    void setCoords(const double* coords);
    // The vector's own two doubles (no copy; valid while the vector lives).
    double* coords() { return _vec; }
    const double* coords() const { return _vec; }

    bool operator==(const JXVector2& other) const {
        return _vec[0] == other._vec[0] && _vec[1] == other._vec[1];
    }

private:
    double _vec[2] = {0.0, 0.0};
};

Q_DECLARE_METATYPE(JXVector2)
