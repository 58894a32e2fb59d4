#include "NSBitmapImageRep+JXBase.h"

#include "JXImageTool.h"

#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/GLContext.h"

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
    pixelBuffer.lockBaseAddress();
    // The buffer's pixels viewed as 8-bit, 4-sample bitmap rows (without copying), then the grey copy.
    const int width = pixelBuffer.width();
    const int height = pixelBuffer.height();
    auto grey = BitmapImageRep::create(width, height, 8, 1, false, false,
                                       BitmapImageRep::ColorSpaceName::CalibratedWhite, 0, width, 8);
    if (grey) {
        const int r = format == PixelBuffer::FormatBGRA ? 2 : 0;
        const int b = 2 - r;
        const uint8_t* base = pixelBuffer.baseAddress();
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = base + size_t(y) * pixelBuffer.bytesPerRow();
            uchar* out = grey->bitmapData() + qsizetype(y) * grey->bytesPerRow();
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + size_t(x) * 4;
                out[x] = uchar((30 * unsigned(p[r]) + 59 * unsigned(p[1]) + 11 * unsigned(p[b])) / 100);
            }
        }
    }
    pixelBuffer.unlockBaseAddress();
    return grey;
}

std::shared_ptr<BitmapImageRep> initWithCGLContext(engine::GLContext* context, bool flip, int format) {
    if (!context) return nullptr;
    if (format != 0 && format != 1) throw Exception(QStringLiteral("Bitmap format not supported"), QString());
    engine::GLContext::Scope scope(*context);
    if (!scope.isCurrent()) return nullptr;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2];
    const int height = viewport[3];
    const quint32 repFormat = format == 1 ? quint32(BitmapImageRep::AlphaFirst) : 0u;
    auto rep = width > 0 && height > 0 ? BitmapImageRep::create(width, height, 8, 4, true, false,
                                                                BitmapImageRep::ColorSpaceName::CalibratedRGB,
                                                                repFormat, qsizetype(width) * 4, 32)
                                       : nullptr;
    if (!rep || !rep->bitmapData()) throw Exception(QStringLiteral("Bitmap data not allocated"), QString());

    uchar* data = rep->bitmapData();
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    // The default framebuffer of an off-screen context has no front buffer: read the bound one.
    if (readFramebuffer == 0) glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, data);
    const GLenum error = engine::GLContext::drainErrors();
    if (error != GL_NO_ERROR) std::memset(data, 0, size_t(rep->bytesPerRow()) * size_t(height));

    const qsizetype total = rep->bytesPerRow() * height;
    for (qsizetype i = 0; i + 3 < total; i += 4) {
        uchar* p = data + i;
        const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
        const uchar pr = uchar(r * a / 255), pg = uchar(g * a / 255), pb = uchar(b * a / 255);
        if (format == 1) {
            p[0] = uchar(a);
            p[1] = pr;
            p[2] = pg;
            p[3] = pb;
        } else {
            p[0] = pr;
            p[1] = pg;
            p[2] = pb;
        }
    }
    if (flip) {
        const qsizetype rowBytes = rep->bytesPerRow();
        std::vector<uchar> temp(static_cast<size_t>(rowBytes));
        for (int i = 0; i < height / 2; ++i) {
            uchar* a = data + qsizetype(i) * rowBytes;
            uchar* b = data + qsizetype(height - 1 - i) * rowBytes;
            std::memcpy(temp.data(), a, size_t(rowBytes));
            std::memcpy(a, b, size_t(rowBytes));
            std::memcpy(b, temp.data(), size_t(rowBytes));
        }
    }
    return rep;
}

std::shared_ptr<BitmapImageRep> initWithOpenGLContext(engine::GLContext* context, bool flip, int format) {
    return initWithCGLContext(context, flip, format);
}

CIImage jx_getCIImageByCopying(const std::shared_ptr<BitmapImageRep>& self, bool copy) {
    if (!self) return CIImage();
    if (self->isPlanar() || self->bitsPerPixel() != 32 || self->bytesPerRow() % 16 != 0)
        throw Exception(QStringLiteral("Bad NSBitmapImageRep format, cannot init  CIImage"), QString());
    const int width = self->pixelsWide();
    const int height = self->pixelsHigh();
    const qsizetype length = self->bytesPerRow() * height;
    // The bitmaps made here hold straight colour when they say so; the engine is told, so it
    // premultiplies them itself.
    const CIAlphaMode alpha = (self->bitmapFormat() & BitmapImageRep::AlphaNonpremultiplied)
                                  ? CIAlphaMode::Unpremultiplied
                                  : CIAlphaMode::Premultiplied;
    if (copy) {
        const QByteArray bytes(reinterpret_cast<const char*>(self->bitmapData()), length);
        return CIImage::imageWithBitmapData(bytes, self->bytesPerRow(), width, height, kCIFormatARGB8,
                                            ColorSpace::genericRGB(), alpha);
    }
    return CIImage::imageWithBitmapData(self->bitmapData(), length, self->bytesPerRow(), width, height,
                                        kCIFormatARGB8, ColorSpace::genericRGB(),
                                        std::shared_ptr<const void>(self, self->bitmapData()), alpha);
}

std::shared_ptr<BitmapImageRep> jx_bitmapImageRepWithMaxSize(const std::shared_ptr<BitmapImageRep>& self,
                                                             int maxSize) {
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
