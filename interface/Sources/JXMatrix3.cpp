/*
 * Keeps nine row-major doubles per matrix. Inversion and multiplication each fill a temporary
 * array, through mat3_invert or a row-by-column sum, and wrap it with the array constructor, which
 * copies it.
 */
#include "JXMatrix3.h"

#include "platform/core/Exception.h"

#include <cstring>

JXMatrix3::JXMatrix3() : _mat{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0} {}

JXMatrix3::JXMatrix3(const double* values) {
    setValues(values);
}

void JXMatrix3::setValues(const double* values) {
    // values must point to at least nine doubles; nothing here checks that.
    std::memcpy(_mat, values, sizeof _mat);
}

std::optional<JXMatrix3> JXMatrix3::inverseMatrix() const {
    double inverse[9];
    if (!mat3_invert(inverse, _mat)) return std::nullopt;
    return JXMatrix3(inverse);
}

JXMatrix3 JXMatrix3::matrixByPostMultiplyingWith(const JXMatrix3& b) const {
    double product[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                s += _mat[3 * i + k] * b._mat[3 * k + j];
            product[3 * i + j] = s;
        }
    return JXMatrix3(product);
}

JXMatrix3 JXMatrix3::matrixByPostMultiplyingWith(const JXMatrix3* b) const {
    if (b == nullptr) vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("b==nil"));
    return matrixByPostMultiplyingWith(*b);
}

bool JXMatrix3::operator==(const JXMatrix3& other) const {
    for (int i = 0; i < 9; ++i)
        if (_mat[i] != other._mat[i]) return false;
    return true;
}
