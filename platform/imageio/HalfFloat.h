/*
 * Converts between 32-bit floats and IEEE binary16 halves bit by bit, with no floating-point
 * arithmetic. Both directions handle zero, subnormals, infinities and NaN. floatToHalf rounds to
 * nearest, ties to even.
 */
#pragma once
// IEEE 754 binary16 conversions used by the pixel converters (round to nearest even).

#include <cstdint>
#include <cstring>

namespace vorla::imageio {

inline float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else { // subnormal: normalise
            // For a subnormal, the exponent starts at 113 and drops once for each shift until the
            // implicit bit 0x400 appears. For mantissa 1 (2^-24) it shifts 10 times to exponent
            // 103, giving 2^(103-127) = 2^-24.
            exp = 127 - 15 + 1;
            while (!(mant & 0x400)) {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3ff;
            bits = sign | (exp << 23) | (mant << 13);
        }
    } else if (exp == 31) {
        // Exponent 31 keeps its mantissa, so a NaN stays NaN and a zero mantissa gives infinity.
        bits = sign | 0x7f800000u | (mant << 13);
    } else {
        // Rebiases from 15 to 127: 0x3c00 has exponent 15, which becomes 127, giving 1.0.
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline uint16_t floatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint16_t sign = uint16_t((x >> 16) & 0x8000);
    const uint32_t absx = x & 0x7fffffffu;
    // A NaN gets the 0x200 mantissa bit, so it can never collapse into infinity.
    if (absx >= 0x7f800000u) return uint16_t(sign | 0x7c00 | (absx > 0x7f800000u ? 0x200 : 0)); // inf/NaN
    // 0x477ff000 is 65520, halfway between the largest half (65504) and 65536. Ties to even round
    // up at that point, so it already gives infinity.
    if (absx >= 0x477ff000u) return uint16_t(sign | 0x7c00);                                    // overflow
    // 0x38800000 is 2^-14, the smallest normal half. 0x33000000 is 2^-25, half the smallest
    // subnormal; anything below it rounds to zero. At exactly 2^-25 the tie goes to the even 0.
    if (absx < 0x38800000u) {                                                                   // subnormal
        if (absx < 0x33000000u) return sign;
        const uint32_t e = absx >> 23;
        uint32_t mant = (absx & 0x7fffff) | 0x800000;
        // For 2^-24, e is 103, so the shift is 23 and 0x800000 >> 23 = 1, the smallest subnormal.
        const int shift = int(126 - e); // value / 2^-24 = mant * 2^(e - 126)
        uint32_t half = mant >> shift;
        const uint32_t rem = mant & ((1u << shift) - 1);
        const uint32_t mid = 1u << (shift - 1);
        if (rem > mid || (rem == mid && (half & 1))) ++half;
        return uint16_t(sign | half);
    }
    // Subtracting 0x38000000 moves the exponent bias by 112. A rounding carry out of the mantissa
    // correctly increments the exponent, up to 0x7c00.
    uint32_t half = ((absx - 0x38000000u) >> 13);
    const uint32_t rem = absx & 0x1fff;
    if (rem > 0x1000 || (rem == 0x1000 && (half & 1))) ++half;
    return uint16_t(sign | half);
}

} // namespace vorla::imageio
