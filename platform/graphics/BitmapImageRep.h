#pragma once

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/Geometry.h"

#include <QByteArray>

#include <array>
#include <memory>

namespace vorla {

// A mutable bitmap representation: samples of 8 or 16 bits (integer) or 32 bits (float) in host byte
// order, grey or RGB with an optional alpha channel first or last, colour premultiplied or not, meshed
// (all samples of a pixel together) or planar (one plane per sample). Rows run top row first. Encoding to
// file formats is left to the image I/O layer.
class BitmapImageRep {
public:
    enum FormatFlag : quint32 {
        AlphaFirst = 1 << 0,            // alpha before the colour samples
        AlphaNonpremultiplied = 1 << 1, // colour not premultiplied by alpha
        FloatingPoint = 1 << 2,         // 32-bit float samples
    };
    enum class ColorSpaceName { CalibratedRGB, DeviceRGB, CalibratedWhite, DeviceWhite };

    // A zero-filled representation; bytesPerRow and bitsPerPixel 0 mean packed. nullptr when the layout
    // is not consistent (samples per pixel against the colour space and alpha, bits per pixel against the
    // samples, bytes per row against the width, float with another size than 32 bits, sizes that
    // overflow).
    static std::shared_ptr<BitmapImageRep> create(int pixelsWide, int pixelsHigh, int bitsPerSample,
                                                  int samplesPerPixel, bool hasAlpha, bool isPlanar,
                                                  ColorSpaceName colorSpaceName, quint32 bitmapFormat = 0,
                                                  qsizetype bytesPerRow = 0, int bitsPerPixel = 0);
    // A meshed copy of an image's pixels (its layout kept when a representation can hold it, otherwise
    // drawn into 8-, 16- or 32-bit RGBA or grey with alpha last, premultiplied). nullptr for a null image.
    static std::shared_ptr<BitmapImageRep> fromImage(const BitmapImage& image);

    int pixelsWide() const { return width_; }
    int pixelsHigh() const { return height_; }
    Size size() const { return size_; } // in points; the pixel size until set
    void setSize(Size size) { size_ = size; }
    int bitsPerSample() const { return bitsPerSample_; }
    int samplesPerPixel() const { return samplesPerPixel_; }
    bool hasAlpha() const { return hasAlpha_; }
    bool isPlanar() const { return planar_; }
    int numberOfPlanes() const { return planar_ ? samplesPerPixel_ : 1; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    qsizetype bytesPerRow() const { return bytesPerRow_; }
    qsizetype bytesPerPlane() const { return bytesPerRow_ * height_; }
    quint32 bitmapFormat() const { return format_; }
    ColorSpaceName colorSpaceName() const { return colorSpaceName_; }
    // The colour space of the samples: generic RGB or grey for the names, unless retagged.
    ColorSpaceRef colorSpace() const { return colorSpace_; }
    // Retags the samples with another space of the same number of colour components; false otherwise.
    bool setColorSpace(ColorSpaceRef colorSpace);
    Size pixelsSize() const { return Size(width_, height_); }
    Rect pixelsExtent() const { return Rect(0, 0, width_, height_); }

    // The first plane (all samples when meshed); planeData(i) the i-th plane; nullptr beyond the planes.
    uchar* bitmapData() { return planeData(0); }
    const uchar* bitmapData() const { return planeData(0); }
    uchar* planeData(int plane);
    const uchar* planeData(int plane) const;

    // The samples of one pixel as stored (0..1 for integer samples), in storage order; zeros out of range.
    std::array<float, 4> samplesAt(int x, int y) const;
    void setSamplesAt(int x, int y, const std::array<float, 4>& samples);

    // The same samples meshed or planar.
    std::shared_ptr<BitmapImageRep> convertedToPlanar(bool planar) const;
    // An immutable image of a copy of the pixels (a planar representation is meshed first).
    BitmapImage toImage() const;
    // The bitmap-information word of a meshed representation's layout.
    BitmapInfo bitmapInfo() const;
    // A drawing context over the pixels of a meshed representation (nullptr when planar); it must not
    // outlive the representation.
    std::unique_ptr<BitmapContext> createContext();

private:
    BitmapImageRep() = default;
    int sampleOffset(int x, int sample, int* plane) const;

    int width_ = 0, height_ = 0, bitsPerSample_ = 8, samplesPerPixel_ = 0, bitsPerPixel_ = 0;
    bool hasAlpha_ = false, planar_ = false;
    qsizetype bytesPerRow_ = 0;
    quint32 format_ = 0;
    ColorSpaceName colorSpaceName_ = ColorSpaceName::CalibratedRGB;
    ColorSpaceRef colorSpace_;
    Size size_;
    QByteArray data_;
};

} // namespace vorla
