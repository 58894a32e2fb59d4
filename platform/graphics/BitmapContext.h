#pragma once

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

#include <QImage>

#include <memory>
#include <vector>

class QPainter;

namespace vorla {

// A drawing context over a bitmap in memory, in the coordinate convention of the image engine: user space
// has its origin at the lower left of the bitmap with y up, one unit a pixel, while the memory holds the
// top row first. The current transform (CTM) maps user space to that y-up pixel space.
//
// Drawing runs on QPainter. Layouts that a QImage can hold directly (8-bit grey, alpha, ARGB/RGBA/RGBX,
// 16-bit RGBA, half and float RGBA) are painted in place; the others (8-bit A,R,G,B in memory order, grey
// with alpha, RGB without padding at 16 or 32 bits) are painted on a float canvas that is written back
// into the memory after every operation. Images drawn are colour-matched into the context's colour
// space first; fill colours in another space likewise.
class BitmapContext {
public:
    enum class InterpolationQuality { Default, None, Low, Medium, High };
    enum class BlendMode {
        Normal, // source over
        Copy,   // the source replaces the destination inside the drawn area
        Clear,
        Multiply,
        Screen,
        Darken,
        Lighten,
        Difference,
        SourceIn,
        SourceOut,
        SourceAtop,
        DestinationOver,
        DestinationIn,
        DestinationOut,
        PlusLighter, // sum, clipped
    };

    // A context with its own zero-filled memory; bytesPerRow 0 means packed rows. Bits per pixel are the
    // components times bits per component. nullptr for a layout the bitmaps do not accept (see
    // BitmapImage) or a colour space whose size does not fit.
    static std::unique_ptr<BitmapContext> create(int width, int height, int bitsPerComponent,
                                                 qsizetype bytesPerRow, ColorSpaceRef colorSpace,
                                                 BitmapInfo info);
    // A context over the caller's memory (at least bytesPerRow x height bytes), which must outlive it.
    static std::unique_ptr<BitmapContext> create(void* data, int width, int height, int bitsPerComponent,
                                                 qsizetype bytesPerRow, ColorSpaceRef colorSpace,
                                                 BitmapInfo info);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const;
    int height() const;
    int bitsPerComponent() const;
    int bitsPerPixel() const;
    qsizetype bytesPerRow() const;
    BitmapInfo bitmapInfo() const;
    AlphaInfo alphaInfo() const { return bitmapInfo().alphaInfo(); }
    ColorSpaceRef colorSpace() const; // nullptr for alpha-only contexts made without one
    uchar* data();                    // the memory, current after every drawing operation
    const uchar* data() const;

    // Graphics state: CTM, clip, fill and stroke colours, line width, blend mode, alpha, interpolation
    // quality and antialiasing.
    void saveGState();
    void restoreGState(); // ignored without a matching save

    AffineTransform ctm() const;
    void concatCTM(const AffineTransform& transform); // applied before the current transform
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);

    void clipToRect(const Rect& rect); // intersects the clip with the rectangle in user space
    void clipToPath(const Path& path, FillRule rule = FillRule::Winding);
    Rect clipBoundingBox() const; // in user space

    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const;
    void setAlpha(double alpha);
    void setInterpolationQuality(InterpolationQuality quality);
    InterpolationQuality interpolationQuality() const;
    void setShouldAntialias(bool antialias);

    void fillRect(const Rect& rect);
    void clearRect(const Rect& rect); // transparent black whatever the blend mode
    void fillPath(const Path& path, FillRule rule = FillRule::Winding);
    void strokePath(const Path& path);
    // Draws the image scaled into rect, upright in the y-up space (its top row at the rectangle's top).
    // Quality None samples the nearest pixel, Low/Medium/Default interpolate bilinearly, High reduces with
    // an area-averaging filter and enlarges bilinearly. An image mask paints the fill colour through it.
    void drawImage(const Rect& rect, const BitmapImage& image);

    // A copy of the pixels as an image of the context's layout and colour space.
    BitmapImage makeImage() const;

private:
    struct Private;
    explicit BitmapContext(std::unique_ptr<Private> d);
    template <typename Paint> void paint(const QRectF& deviceBounds, Paint&& paint);
    std::unique_ptr<Private> d_;
};

} // namespace vorla
