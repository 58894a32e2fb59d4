/*
 * Converts a colour's stored components into the engine's working space. Each of the first three
 * encoded values goes through the space's per-component curve, then a row-major 3x3 matrix mixes
 * them; alpha passes through unchanged, and premultiplying by it comes last.
 */
#include "platform/image/CIColor.h"

#include "platform/image/ColorTransfer.h"

namespace vorla {

std::array<double, 4> CIColor::workingComponents() const {
    if (!m_colorSpace) return m_c;
    const auto lin = m_colorSpace->linearization();
    double v[3];
    const int n = m_colorSpace->numberOfComponents();
    for (int k = 0; k < 3; ++k)
        v[k] = ColorTransfer::linearize(lin, k, m_c[size_t(n == 1 ? 0 : k)]);
    std::array<double, 4> out{0, 0, 0, m_c[3]};
    for (int r = 0; r < 3; ++r)
        out[size_t(r)] = lin.matrix[size_t(3 * r)] * v[0] + lin.matrix[size_t(3 * r + 1)] * v[1] +
                         lin.matrix[size_t(3 * r + 2)] * v[2];
    return out;
}

std::array<float, 4> CIColor::premultipliedWorkingComponents() const {
    const auto c = workingComponents();
    return {float(c[0] * c[3]), float(c[1] * c[3]), float(c[2] * c[3]), float(c[3])};
}

} // namespace vorla
