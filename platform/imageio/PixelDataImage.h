#pragma once
// Bridges between the image layer's PixelData and the engine's and the bitmaps' image types.
//
// imageWithPixelData: an engine image over the pixels (extent (0, 0, width, height), top row first).
//  - 8-bit samples stay encoded with their colour space (the engine linearises them on upload);
//  - 16-bit integer, half and float samples are handed over as they are with their colour space
//    (linear for the decoders' deep output); grey is widened to RGB where the engine has no grey format.
//  - Alpha is read premultiplied or straight as the pixels say; without alpha the image is opaque.
// The null image for null pixels.
//
// bitmapImageWithPixelData / pixelDataWithBitmapImage: the same pixels as an immutable bitmap and
// back (bitmaps of any layout become straight, compact PixelData of their bit depth: 8-bit, 16-bit
// integer or 32-bit float, grey or RGB, with alpha when they have it).

#include "platform/graphics/BitmapImage.h"
#include "platform/image/CIImage.h"
#include "platform/image/ReleasableBitmap.h"
#include "platform/imageio/PixelData.h"

#include <functional>
#include <memory>

namespace vorla::imageio {

class PixelDataImage {
public:
    static CIImage imageWithPixelData(const PixelData& pixels);
    // The same image over pixels that can be let go (through *bitmap, set to null when the layout
    // leaves nothing to release) and are made again from `decode` (the same pixels decoded anew, in
    // the same layout) when the engine next reads them. Null as imageWithPixelData.
    static CIImage releasableImageWithPixelData(const PixelData& pixels, std::function<PixelData()> decode,
                                                std::shared_ptr<ReleasableBitmap>* bitmap);
    static BitmapImage bitmapImageWithPixelData(const PixelData& pixels);
    static PixelData pixelDataWithBitmapImage(const BitmapImage& image);
};

} // namespace vorla::imageio
