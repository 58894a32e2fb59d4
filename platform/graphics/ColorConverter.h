#pragma once

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/ColorSpace.h"

#include <memory>

namespace vorla {

// Converts pixels between two colour spaces on the CPU with an lcms2 transform. Float conversions are
// unbounded for matrix/shaper profiles (values above 1 survive, as HDR data needs); 8- and 16-bit ones
// clip. Alpha (or padding) is copied unchanged; premultiplied colour is un-premultiplied around the
// conversion. A converter may be used from several threads at once.
class ColorConverter {
public:
    enum class Depth { UInt8, UInt16, Float32 };
    enum class Alpha { None, Last, First, PremultipliedLast, PremultipliedFirst };
    enum class Intent { Perceptual, RelativeColorimetric, Saturation, AbsoluteColorimetric };

    // Interleaved pixels: the space's components (grey, or R, G, B), alpha before or after them,
    // 16-bit samples in host order unless bigEndian16 is set.
    struct PixelFormat {
        Depth depth = Depth::Float32;
        Alpha alpha = Alpha::None;
        bool bigEndian16 = false;
    };

    ColorConverter(ColorSpaceRef source, PixelFormat sourceFormat, ColorSpaceRef destination,
                   PixelFormat destinationFormat, Intent intent = Intent::RelativeColorimetric);
    ~ColorConverter();
    ColorConverter(const ColorConverter&) = delete;
    ColorConverter& operator=(const ColorConverter&) = delete;

    // False when lcms2 could not build the transform (no colour space, or a mismatch of alpha layouts).
    bool isValid() const;

    void convert(const void* source, void* destination, qsizetype pixelCount) const;
    // Rows of `width` pixels with their own strides.
    void convert(const void* source, qsizetype sourceBytesPerRow, void* destination,
                 qsizetype destinationBytesPerRow, int width, int height) const;

    // The same pixels, in the same layout, expressed in another colour space with the same number of
    // components. Null for masks, alpha-only images and a different number of components.
    static BitmapImage convertImage(const BitmapImage& image, ColorSpaceRef destination,
                                    Intent intent = Intent::RelativeColorimetric);

    // Premultiplied R, G, B, A float rows (grey in R, repeated into G and B on output) from one space
    // into another; the form the drawing code works in. Converts in place.
    static void convertPremultipliedRGBA(float* rgba, qsizetype pixelCount, const ColorSpaceRef& source,
                                         const ColorSpaceRef& destination);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace vorla
