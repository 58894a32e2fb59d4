#pragma once
// Bitmap extensions: grey copies of pixel buffers, OpenGL framebuffer read-back, engine images over
// bitmaps, thumbnails and pixel sizes.

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/image/CIImage.h"
#include "platform/imageio/PixelBuffer.h"

#include <memory>

namespace vorla::engine {
class GLContext;
}

// A grey bitmap (see JXImageTool::bwRepFromRep) of a 32-bit four-channel pixel buffer ('BGRA' or 'RGBA',
// the 32-bit formats the buffers have). Another format is logged ("PixelBuffer format not supported")
// to the system log and answers nullptr.
std::shared_ptr<vorla::BitmapImageRep> jx_luminanceFromPixelBuffer(const vorla::PixelBuffer& pixelBuffer);

// A bitmap of the framebuffer bound for reading in the context (its viewport's size): format 0 R, G, B, A
// premultiplied, format 1 A, R, G, B premultiplied; rows flipped when asked (the framebuffer's first row
// is the bottom one). Raises "Bitmap format not supported" for another format and "Bitmap data not
// allocated" when no bitmap can be made; nullptr for a null context or one that cannot be made current.
std::shared_ptr<vorla::BitmapImageRep> initWithCGLContext(vorla::engine::GLContext* context, bool flip,
                                                          int format);
std::shared_ptr<vorla::BitmapImageRep> initWithOpenGLContext(vorla::engine::GLContext* context,
                                                             bool flip = false, int format = 0);

// An engine image (A, R, G, B bytes, generic RGB) of a meshed 32-bit bitmap whose bytes per row are a
// multiple of 16: the bytes copied, or shared (the image then keeps the bitmap alive). Raises "Bad
// NSBitmapImageRep format, cannot init  CIImage" for any other layout.
vorla::CIImage jx_getCIImageByCopying(const std::shared_ptr<vorla::BitmapImageRep>& self, bool copy);
std::shared_ptr<vorla::BitmapImageRep>
jx_bitmapImageRepWithMaxSize(const std::shared_ptr<vorla::BitmapImageRep>& self, int maxSize);
std::shared_ptr<vorla::BitmapImageRep> jx_grayBitmapImageRep(const vorla::BitmapImageRep& self);
vorla::Size jx_pixelsSize(const vorla::BitmapImageRep& self);
// (0, 0, pixelsWide, pixelsHigh).
vorla::Rect jx_pixelsExtent(const vorla::BitmapImageRep& self);
