#pragma once

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <memory>

namespace vorla {

// An immutable bitmap: pixels with an explicit byte layout, a colour space and a bitmap-information
// word. Rows run top row first in memory. Copies are cheap and share the pixels.
//
// Layouts accepted: 1-bit grey or mask; 8-bit grey, grey + alpha, RGB(A/X), alpha only; 16-bit integer
// or half-float components; 32-bit float components. bitsPerPixel must hold the components (padding at
// the end of a pixel is allowed) and bytesPerRow one row of pixels. A layout or a buffer that does not
// fit gives a null image, with the reason available from validate().
//
// An image mask (isMask) has no colour space and one 1- or 8-bit sample per pixel: 0 paints, 1 (all bits
// set) masks out, and values in between paint partly.
class BitmapImage {
public:
    enum class Interpolation { Default, None, Low, Medium, High };

    BitmapImage() = default; // the null image

    // An image over a copy-free, shared byte array (QByteArray is implicitly shared and never written).
    static BitmapImage create(int width, int height, int bitsPerComponent, int bitsPerPixel,
                              qsizetype bytesPerRow, ColorSpaceRef colorSpace, BitmapInfo info,
                              const QByteArray& data, bool shouldInterpolate = false);
    // An image over memory it does not own. The memory must stay valid and may change under the image
    // (readers see the change) for as long as `owner` is alive; a null owner means the caller keeps the
    // memory alive for the life of every copy of the image.
    static BitmapImage wrap(int width, int height, int bitsPerComponent, int bitsPerPixel,
                            qsizetype bytesPerRow, ColorSpaceRef colorSpace, BitmapInfo info,
                            const void* bytes, qsizetype length, std::shared_ptr<const void> owner,
                            bool shouldInterpolate = false);
    // An image mask of 1- or 8-bit samples.
    static BitmapImage createMask(int width, int height, int bitsPerComponent, qsizetype bytesPerRow,
                                  const QByteArray& data, bool shouldInterpolate = false);

    // Why a layout is refused (empty when it is accepted). colorComponents is 1 or 3 (0 for masks and
    // alpha-only images); dataSize is the number of bytes available.
    static QString validate(int width, int height, int bitsPerComponent, int bitsPerPixel,
                            qsizetype bytesPerRow, int colorComponents, BitmapInfo info, qsizetype dataSize,
                            bool isMask = false);

    bool isNull() const { return !d_; }
    int width() const;
    int height() const;
    int bitsPerComponent() const;
    int bitsPerPixel() const;
    qsizetype bytesPerRow() const;
    BitmapInfo bitmapInfo() const;
    AlphaInfo alphaInfo() const { return bitmapInfo().alphaInfo(); }
    ColorSpaceRef colorSpace() const; // nullptr for masks and the null image
    bool isMask() const;
    bool shouldInterpolate() const;
    // Colour components (1 or 3; 0 for masks and alpha-only images) and all samples per pixel.
    int colorComponents() const;
    int componentsPerPixel() const;
    Rect bounds() const { return Rect(0, 0, width(), height()); }

    // The pixels: height() rows of bytesPerRow() bytes (the last row may be cut to its pixels).
    const uchar* constBits() const;
    qsizetype byteCount() const;
    const uchar* constScanLine(int y) const; // y = 0 is the top row
    QByteArray copyData() const;

    // One pixel as straight (un-premultiplied) R, G, B, A in the stored encoding (grey repeats in R, G, B;
    // alpha 1 without an alpha channel). Out of range gives zeros.
    std::array<float, 4> pixel(int x, int y) const;
    // One row as premultiplied R, G, B, A floats (4 x width values).
    void readRow(int y, float* rgba) const;

    // The same pixels described by another colour space with the same number of components; null
    // otherwise.
    BitmapImage copyWithColorSpace(ColorSpaceRef colorSpace) const;
    // The pixels inside rect (pixel coordinates, y = 0 at the top row), sharing the memory; the rectangle
    // is made integral and clipped to the image. Null when nothing is left.
    BitmapImage cropped(const QRect& rect) const;

    // A QImage of the same pixels. Every layout converts without loss of precision (8-bit layouts to 8-bit
    // formats, 16-bit integer to RGBA64 or Grayscale16, half and float to the floating-point formats);
    // the QImage carries the colour space. Masks become Grayscale8 of the mask values.
    QImage toQImage() const;
    // An image of a QImage's pixels, sharing them where the format matches one of ours. The colour space is
    // the QImage's when it has a valid ICC one, else `fallback`, else generic RGB or grey.
    static BitmapImage fromQImage(const QImage& image, ColorSpaceRef fallback = nullptr);

    // True when both are the same pixels (same memory and layout).
    bool isSharingWith(const BitmapImage& other) const;

private:
    struct Data;
    std::shared_ptr<const Data> d_;
};

} // namespace vorla
