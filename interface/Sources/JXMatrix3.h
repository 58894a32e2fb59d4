#pragma once
// A 3x3 matrix of doubles in row-major order (elements 0, 1, 2 are the first row), the shape
// of the homographies of the alignment and the geometric filters. A matrix made empty is the
// identity. Points are column vectors (x, y, 1) multiplied from the right.

#include "JXLinearAlgebra.h"

#include <optional>

class JXMatrix3 {
public:
    static JXMatrix3 matrix() { return JXMatrix3(); }
    static JXMatrix3 matrixFrom(const double* values) { return JXMatrix3(values); }

    JXMatrix3(); // identity
    explicit JXMatrix3(const double* values);

    // Copies nine row-major doubles into the matrix.
    void setValues(const double* values);
    // The matrix's own nine doubles (no copy; valid while the matrix lives).
    const double* getValues() const { return _mat; }
    double* getValues() { return _mat; }

    // The inverse (through mat3_invert); empty when an elimination pivot is exactly zero.
    std::optional<JXMatrix3> inverseMatrix() const;
    // Receiver x argument: applied to a point, the argument acts first, then the receiver.
    JXMatrix3 matrixByPostMultiplyingWith(const JXMatrix3& b) const;
    // The same for a possibly null argument: a null one raises an invalid-argument exception
    // with the reason "b==nil".
    JXMatrix3 matrixByPostMultiplyingWith(const JXMatrix3* b) const;

    bool operator==(const JXMatrix3& other) const;

private:
    double _mat[9];
};
