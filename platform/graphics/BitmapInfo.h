#pragma once
// The bitmap-information word that describes how a bitmap's bytes hold its samples: where the alpha
// channel sits and whether colour is premultiplied by it (the low five bits), whether components are
// floating point (0x100), and the byte order of 16- or 32-bit words (bits 12..14).
//
// Byte order, as the bitmaps of this system read it:
//  - 8-bit components are stored in the order the alpha information gives (A, R, G, B for "first"),
//    unless a 32-bit (or, for 16-bit pixels, 16-bit) little-endian order reverses each pixel's bytes:
//    premultiplied-first with 32-bit little-endian order is B, G, R, A in memory.
//  - 16-bit integer components default to big-endian; 16-bit half floats and 32-bit floats default to
//    the host's order (little-endian on every machine this runs on).

#include <QtGlobal>

namespace vorla {

enum class AlphaInfo : quint32 {
    None = 0,               // no alpha channel
    PremultipliedLast = 1,  // R, G, B, A with colour premultiplied
    PremultipliedFirst = 2, // A, R, G, B with colour premultiplied
    Last = 3,               // R, G, B, A straight
    First = 4,              // A, R, G, B straight
    NoneSkipLast = 5,       // R, G, B, X: padding, ignored
    NoneSkipFirst = 6,      // X, R, G, B
    Only = 7,               // alpha alone, no colour
};

enum class ByteOrder : quint32 {
    Default = 0,
    Little16 = 0x1000,
    Little32 = 0x2000,
    Big16 = 0x3000,
    Big32 = 0x4000,
};

struct BitmapInfo {
    static constexpr quint32 AlphaInfoMask = 0x1F;
    static constexpr quint32 FloatComponents = 0x100;
    static constexpr quint32 ByteOrderMask = 0x7000;

    quint32 value = 0;

    constexpr BitmapInfo() = default;
    constexpr BitmapInfo(quint32 v) : value(v) {} // NOLINT: the word as the callers spell it (16385, 0x2105)
    constexpr BitmapInfo(AlphaInfo alpha, ByteOrder order = ByteOrder::Default, bool floating = false)
        : value(quint32(alpha) | quint32(order) | (floating ? FloatComponents : 0)) {}

    constexpr AlphaInfo alphaInfo() const { return AlphaInfo(value & AlphaInfoMask); }
    constexpr ByteOrder byteOrder() const { return ByteOrder(value & ByteOrderMask); }
    constexpr bool isFloat() const { return (value & FloatComponents) != 0; }

    // An alpha channel whose values count (premultiplied or straight, first or last, or alpha only).
    constexpr bool hasAlpha() const {
        const AlphaInfo a = alphaInfo();
        return a == AlphaInfo::PremultipliedLast || a == AlphaInfo::PremultipliedFirst ||
               a == AlphaInfo::Last || a == AlphaInfo::First || a == AlphaInfo::Only;
    }
    constexpr bool isPremultiplied() const {
        return alphaInfo() == AlphaInfo::PremultipliedLast || alphaInfo() == AlphaInfo::PremultipliedFirst;
    }
    // The fourth channel (alpha or padding) comes before the colour.
    constexpr bool isAlphaFirst() const {
        return alphaInfo() == AlphaInfo::PremultipliedFirst || alphaInfo() == AlphaInfo::First ||
               alphaInfo() == AlphaInfo::NoneSkipFirst;
    }
    // There is a channel beside the colour (alpha or padding).
    constexpr bool hasExtraChannel() const {
        return alphaInfo() != AlphaInfo::None && alphaInfo() != AlphaInfo::Only;
    }

    friend constexpr bool operator==(const BitmapInfo&, const BitmapInfo&) = default;
};

} // namespace vorla
