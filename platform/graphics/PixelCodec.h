#pragma once

#include "platform/graphics/BitmapInfo.h"

#include <QImage>

namespace vorla {

// Reads and writes rows of any accepted bitmap layout (see BitmapImage) as float R, G, B, A quadruples.
// Grey is repeated in R, G and B when read and taken as Rec. 709 luma of R, G, B when written; a layout
// without alpha reads alpha 1; padding channels are written as their maximum.
class PixelCodec {
public:
    struct Layout {
        int bitsPerComponent = 8;
        int bitsPerPixel = 32;
        int colorComponents = 3; // 1 or 3; ignored for masks and alpha-only layouts
        BitmapInfo info;
        bool isMask = false;
    };

    explicit PixelCodec(const Layout& layout);

    // Stored: the colour as the layout stores it (straight or premultiplied); otherwise premultiplied.
    enum class Alpha { Premultiplied, Stored };

    void readRow(const uchar* row, int width, float* rgba, Alpha mode = Alpha::Premultiplied) const;
    void writeRow(const float* rgba, int width, uchar* row, Alpha mode = Alpha::Premultiplied) const;

    // The QImage format with exactly this memory layout (on this little-endian host), or Format_Invalid.
    static QImage::Format matchingQImageFormat(const Layout& layout);
    // The layout of a QImage format that has one of ours; false for the others.
    static bool layoutOfQImageFormat(QImage::Format format, Layout& layout);

    // Samples of the pixel in storage order.
    int componentsPerPixel() const { return components_; }
    bool storesPremultiplied() const { return layout_.info.isPremultiplied(); }

private:
    float readSample(const uchar* pixel, int slot) const;
    void writeSample(uchar* pixel, int slot, float value) const;

    Layout layout_;
    int components_ = 0;
    int colorSlot_ = 0;  // slot of the first colour component
    int alphaSlot_ = -1; // slot of alpha or padding, -1 when none
    bool little_ = false;
    bool swap8_ = false; // 8-bit samples in reversed order inside a little-endian word
};

} // namespace vorla
