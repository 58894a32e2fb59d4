/*
 * Bridges platform pixel data and bitmaps: a grey bitmap from a BGRA or RGBA pixel buffer, a
 * bitmap read back from a GL context's framebuffer, an engine image over a 32-bit bitmap that
 * either copies or shares its bytes, and thin wrappers for thumbnails, grey copies and pixel
 * sizes. The pixel-buffer path keeps the buffer's base address locked for the whole conversion and
 * unlocks it before returning, whether or not the grey bitmap could be made.
 */
#include "NSBitmapImageRep+JXBase.h"

#include "JXImageTool.h"

#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/FramebufferReadback.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vorla;

std::shared_ptr<BitmapImageRep> jx_luminanceFromPixelBuffer(const PixelBuffer& pixelBuffer) {
    const auto format = pixelBuffer.pixelFormatType();
    if (pixelBuffer.isNull() || (format != PixelBuffer::FormatBGRA && format != PixelBuffer::FormatRGBA)) {
        systemLog(QStringLiteral("PixelBuffer format not supported"));
        return nullptr;
    }
    // Locked so that baseAddress stays valid while the rows are read; the unlock below runs even
    // when no grey bitmap could be made.
    pixelBuffer.lockBaseAddress();
    // The buffer's pixels viewed as 8-bit, 4-sample bitmap rows (without copying), then the grey copy.
    const int width = pixelBuffer.width();
    const int height = pixelBuffer.height();
    auto grey = BitmapImageRep::create(width, height, 8, 1, false, false,
                                       BitmapImageRep::ColorSpaceName::CalibratedWhite, 0, width, 8);
    if (grey) {
        // The index of red within a 4-byte pixel is 2 in BGRA and 0 in RGBA; blue takes the other
        // end, and green is byte 1 in both.
        const int r = format == PixelBuffer::FormatBGRA ? 2 : 0;
        const int b = 2 - r;
        const uint8_t* base = pixelBuffer.baseAddress();
        for (int y = 0; y < height; ++y) {
            // Each source row starts at the buffer's own stride, which may be larger than width *
            // 4; the grey rows likewise use the bitmap's stride.
            const uint8_t* row = base + size_t(y) * pixelBuffer.bytesPerRow();
            uchar* out = grey->bitmapData() + qsizetype(y) * grey->bytesPerRow();
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + size_t(x) * 4;
                // The weights are 30, 59 and 11 percent, and the fourth byte is ignored. Pure red
                // 255 gives 30 * 255 / 100 = 76 after integer division, and white gives 25500 /
                // 100 = 255, so the result always fits a byte.
                out[x] = uchar((30 * unsigned(p[r]) + 59 * unsigned(p[1]) + 11 * unsigned(p[b])) / 100);
            }
        }
    }
    pixelBuffer.unlockBaseAddress();
    return grey;
}

std::shared_ptr<BitmapImageRep> initWithCGLContext(engine::GLContext* context, bool flip, int format) {
    if (!context) return nullptr;
    // Only formats 0 and 1 exist; the check comes before any read-back object is made.
    if (format != 0 && format != 1) throw Exception(QStringLiteral("Bitmap format not supported"), QString());
    const engine::FramebufferReadback readback(*context);
    // A context that cannot be made current yields nullptr rather than an exception.
    if (!readback.isCurrent()) return nullptr;
    const int width = readback.width();
    const int height = readback.height();
    // Format 1 marks the bitmap alpha-first, to match the ARGB byte order requested from the
    // read-back.
    const quint32 repFormat = format == 1 ? quint32(BitmapImageRep::AlphaFirst) : 0u;
    // An empty viewport makes no bitmap, so it ends in the allocation exception below rather than
    // in nullptr.
    auto rep = width > 0 && height > 0 ? BitmapImageRep::create(width, height, 8, 4, true, false,
                                                                BitmapImageRep::ColorSpaceName::CalibratedRGB,
                                                                repFormat, qsizetype(width) * 4, 32)
                                       : nullptr;
    if (!rep || !rep->bitmapData()) throw Exception(QStringLiteral("Bitmap data not allocated"), QString());
    // A read OpenGL refuses leaves transparent black.
    readback.read(rep->bitmapData(),
                  format == 1 ? engine::FramebufferReadback::ByteOrder::ARGB
                              : engine::FramebufferReadback::ByteOrder::RGBA,
                  flip);
    return rep;
}

// The same read-back under the other name; the header gives it the defaults flip false and format
// 0.
std::shared_ptr<BitmapImageRep> initWithOpenGLContext(engine::GLContext* context, bool flip, int format) {
    return initWithCGLContext(context, flip, format);
}

CIImage jx_getCIImageByCopying(const std::shared_ptr<BitmapImageRep>& self, bool copy) {
    if (!self) return CIImage();
    // Only meshed 32-bit rows whose stride is a multiple of 16 are accepted: 100 pixels wide with
    // 400 bytes per row passes, while 404 bytes per row or a 24-bit bitmap raises.
    if (self->isPlanar() || self->bitsPerPixel() != 32 || self->bytesPerRow() % 16 != 0)
        throw Exception(QStringLiteral("Bad NSBitmapImageRep format, cannot init  CIImage"), QString());
    const int width = self->pixelsWide();
    const int height = self->pixelsHigh();
    // The byte count spans whole rows, padding included, because the engine image is given the
    // same stride.
    const qsizetype length = self->bytesPerRow() * height;
    // The bitmaps made here hold straight colour when they say so; the engine is told, so it
    // premultiplies them itself.
    const CIAlphaMode alpha = (self->bitmapFormat() & BitmapImageRep::AlphaNonpremultiplied)
                                  ? CIAlphaMode::Unpremultiplied
                                  : CIAlphaMode::Premultiplied;
    if (copy) {
        // Copy mode duplicates the bytes into a QByteArray, so the image no longer depends on the
        // bitmap afterwards.
        const QByteArray bytes(reinterpret_cast<const char*>(self->bitmapData()), length);
        return CIImage::imageWithBitmapData(bytes, self->bytesPerRow(), width, height, kCIFormatARGB8,
                                            ColorSpace::genericRGB(), alpha);
    }
    // Shared mode uses an aliasing shared_ptr that owns the bitmap but points at its data, so the
    // image keeps the bitmap alive for as long as it uses the bytes.
    return CIImage::imageWithBitmapData(self->bitmapData(), length, self->bytesPerRow(), width, height,
                                        kCIFormatARGB8, ColorSpace::genericRGB(),
                                        std::shared_ptr<const void>(self, self->bitmapData()), alpha);
}

std::shared_ptr<BitmapImageRep> jx_bitmapImageRepWithMaxSize(const std::shared_ptr<BitmapImageRep>& self,
                                                             int maxSize) {
    // A negative maximum size is raised to 0 before the unsigned conversion, so it cannot wrap
    // round to a huge size.
    return JXImageTool::repFromRep(self, unsigned(std::max(0, maxSize)));
}

std::shared_ptr<BitmapImageRep> jx_grayBitmapImageRep(const BitmapImageRep& self) {
    return JXImageTool::bwRepFromRep(self);
}

Size jx_pixelsSize(const BitmapImageRep& self) {
    return Size(self.pixelsWide(), self.pixelsHigh());
}

Rect jx_pixelsExtent(const BitmapImageRep& self) {
    return Rect(0, 0, self.pixelsWide(), self.pixelsHigh());
}
