#pragma once
// Resampling images into new 8-bit A, R, G, B bitmaps (stretched, filled or fitted), thumbnails and grey
// copies.
//
// Resampled bitmaps: 8 bits per sample, 4 samples, 32 bits per pixel, meshed, calibrated RGB, alpha first,
// the requested size truncated to whole pixels, bytes per row 4 x width rounded up to a multiple of 16.
// Grey bitmaps: 8 bits, 1 sample, no alpha, calibrated white, bytes per row = width.

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/MultiRepImage.h"

#include <memory>

class JXImageTool {
public:
    enum Operation : int { Stretch = 0, AspectFill = 1, AspectFit = 2 };

    // The image's biggest representation drawn into a new bitmap of dstSize (the image's size scaled by
    // the operation and centred; any other operation value stretches), colour not premultiplied. Raises
    // "Could not find best representation" for an image without representations; nullptr for a
    // destination without pixels.
    static std::shared_ptr<vorla::BitmapImageRep> repFromImage(const vorla::MultiRepImage& image,
                                                               vorla::Size dstSize, int operation);
    // At the image's pixel size (its size when its biggest representation is not a bitmap), stretched.
    static std::shared_ptr<vorla::BitmapImageRep> repFromImage(const vorla::MultiRepImage& image);
    // At the biggest representation's pixel size, scaled down so that no side exceeds maxSize.
    static std::shared_ptr<vorla::BitmapImageRep> repFromImage(const vorla::MultiRepImage& image,
                                                               unsigned maxSize);
    // The bitmap wrapped in an image of its pixel size, then the image forms above.
    static std::shared_ptr<vorla::BitmapImageRep>
    repFromRep(const std::shared_ptr<vorla::BitmapImageRep>& rep);
    static std::shared_ptr<vorla::BitmapImageRep>
    repFromRep(const std::shared_ptr<vorla::BitmapImageRep>& rep, unsigned maxSize);
    static std::shared_ptr<vorla::BitmapImageRep>
    repFromRep(const std::shared_ptr<vorla::BitmapImageRep>& rep, vorla::Size dstSize);
    // A new image of dstSize holding repFromImage(image, dstSize, operation).
    static std::shared_ptr<vorla::MultiRepImage> imageFromImage(const vorla::MultiRepImage& image,
                                                                vorla::Size dstSize, int operation);
    // A new image of the bitmap's size holding repFromImage(image, maxSize).
    static std::shared_ptr<vorla::MultiRepImage> imageFromImage(const vorla::MultiRepImage& image,
                                                                unsigned maxSize);
    // Grey = (30 R + 59 G + 11 B) / 100 of an 8-bit 32-bits-per-pixel RGB(A) bitmap, or of a 128-bit float
    // bitmap with premultiplied colour (scaled by 255 and clamped to 0..255). Raises "Unsupported format"
    // for any other layout.
    static std::shared_ptr<vorla::BitmapImageRep> bwRepFromRep(const vorla::BitmapImageRep& rep);

    // The size fitted so that no side exceeds maxSize (unchanged when it already fits).
    static vorla::Size sizeFittingMaxSize(vorla::Size pixelSize, unsigned maxSize);
    // The horizontal and vertical scale factors of an operation from a source to a destination size.
    // A whole-pixel side: truncated, and 0 for negative, NaN or absurd values.
    static int wholePixels(double side);
    static vorla::Size scaleFactors(vorla::Size sourceSize, vorla::Size dstSize, int operation);
    // The shared drawing step: a new 8-bit, 4-sample bitmap of dstSize (truncated), bytes per row rounded
    // up to 16, holding the image's biggest representation drawn from sourceSize by the operation, as
    // premultiplied R, G, B, A bytes (the caller reorders them and sets the final layout flags through
    // `format`). Raises "Could not find best representation"; nullptr for a destination without pixels.
    static std::shared_ptr<vorla::BitmapImageRep> drawnRGBA(const vorla::MultiRepImage& image,
                                                            vorla::Size sourceSize, vorla::Size dstSize,
                                                            int operation, quint32 format);
};
