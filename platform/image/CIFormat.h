#pragma once
// Pixel formats of memory bitmaps that the engine reads (bitmap sources) and writes (renders).
// Components are in memory order; multi-byte components are in host (little-endian) order.
// kCIFormatARGB8 is A, R, G, B bytes; kCIFormatBGRA8 is B, G, R, A; kCIFormatRGBA8 is R, G, B, A.
// 16-bit formats are unsigned integers (0..65535 = 0..1), "h" half floats, "f" 32-bit floats.
// L formats are one grey component, A8 one alpha component.

#include <cstddef>

namespace vorla {

enum CIFormat : int {
    kCIFormatARGB8 = 1,
    kCIFormatBGRA8 = 2,
    kCIFormatRGBA8 = 3,
    kCIFormatRGBA16 = 4,
    kCIFormatRGBAh = 5,
    kCIFormatRGBAf = 6,
    kCIFormatL8 = 7,
    kCIFormatLf = 8,
    kCIFormatA8 = 9,
    // R, G, B bytes and no alpha (opaque). Decoded 8-bit photographs go to the engine as they are,
    // without a copy that adds an alpha byte; a render into it (CIContext::render only) writes the
    // premultiplied colour and drops alpha, for files that hold none.
    kCIFormatRGB8 = 10,
};

// Bytes of one pixel; 0 for a value that is not a format a render can write.
inline size_t CIFormatBytesPerPixel(int format) {
    switch (format) {
    case kCIFormatARGB8:
    case kCIFormatBGRA8:
    case kCIFormatRGBA8:
        return 4;
    case kCIFormatRGBA16:
    case kCIFormatRGBAh:
        return 8;
    case kCIFormatRGBAf:
        return 16;
    case kCIFormatL8:
    case kCIFormatA8:
        return 1;
    case kCIFormatLf:
        return 4;
    default:
        return 0;
    }
}

// Bytes of one pixel of a bitmap source: as above, and 3 for kCIFormatRGB8.
inline size_t CIFormatSourceBytesPerPixel(int format) {
    return format == kCIFormatRGB8 ? 3 : CIFormatBytesPerPixel(format);
}

// Number of components per pixel (1 or 4); 0 for a value that is not a format.
inline int CIFormatComponentCount(int format) {
    const size_t bpp = CIFormatBytesPerPixel(format);
    if (bpp == 0) return 0;
    return (format == kCIFormatL8 || format == kCIFormatLf || format == kCIFormatA8) ? 1 : 4;
}

// How alpha is stored in a bitmap source. Skipped: the alpha component is present in memory but
// ignored (read as opaque).
enum class CIAlphaMode { Premultiplied, Unpremultiplied, Skipped };

} // namespace vorla
