/*
 * Builds adapters that view pixel-buffer memory and builds an L008 pixel buffer over an 8LUM
 * adapter's bytes. The packed-buffer and per-plane factories map the buffer's pixel format type to
 * an adapter format, bits per component and component count, then call imageAdapterWithData on the
 * base address with the buffer's own bytes per row. Nothing is copied. createSharedPixelBuffer
 * passes the adapter's owner to the buffer so the bytes stay alive with it.
 */
#include "QVImageAdapter+CoreVideo.h"

#include "QVImageAdapterPrivate.h"

#include "platform/core/Exception.h"

#include <climits>

using vorla::Exception;
using vorla::PixelBuffer;

QVImageAdapterRef imageAdapterWithPixelBuffer(const PixelBuffer& buffer) {
    if (buffer.isPlanar())
        Exception::raise(QStringLiteral("Unsupported planar"),
                         QStringLiteral("CVPixelBufferIsPlanar(buffer)"));
    QVImageFormat f = kQVImageFormat_Unknown;
    // The defaults of 8 bits and one component serve L008. The switch changes only what differs:
    // four components for BGRA and RGBA, 16 bits for L00h.
    std::uint64_t bpc = 8, cpp = 1;
    switch (buffer.pixelFormatType()) {
    case PixelBuffer::FormatBGRA:
        f = kQVImageFormat_32BGRA;
        cpp = 4;
        break;
    case PixelBuffer::FormatRGBA:
        f = kQVImageFormat_32RGBA;
        cpp = 4;
        break;
    case PixelBuffer::FormatL008:
        f = kQVImageFormat_8LUM;
        break;
    case PixelBuffer::FormatL00h:
        f = kQVImageFormat_16HLUM;
        bpc = 16;
        break;
    default:
        break;
    }
    // A null buffer raises the same "Unsupported format" exception as an unknown type. The check
    // comes after the switch, so the format type is read first.
    if (f == kQVImageFormat_Unknown || buffer.isNull())
        Exception::raise(QStringLiteral("Unsupported format"), QStringLiteral("f == kQVImageFormat_Unknown"));
    // The buffer's own bytes per row is passed on, so row padding is honoured. The adapter points
    // straight at the base address.
    return QVImageAdapter::imageAdapterWithData(buffer.baseAddress(), std::uint64_t(buffer.width()),
                                                std::uint64_t(buffer.height()), buffer.bytesPerRow(), bpc,
                                                cpp, f);
}

QVImageAdapterRef imageAdapterWithPixelBuffer(const PixelBuffer& buffer, size_t plane) {
    if (!buffer.isPlanar())
        Exception::raise(QStringLiteral("Unsupported non-planar"),
                         QStringLiteral("!CVPixelBufferIsPlanar(buffer)"));
    const auto type = buffer.pixelFormatType();
    QVImageFormat f = kQVImageFormat_Unknown;
    std::uint64_t cpp = 1;
    // Only 420v and 420f are accepted. Plane 0 is one 8-bit luma component. Plane 1 is two
    // interleaved 8-bit chroma components (16BR). Any other plane index leaves f Unknown and
    // raises.
    if (type == PixelBuffer::Format420v || type == PixelBuffer::Format420f) {
        if (plane == 0)
            f = kQVImageFormat_8LUM;
        else if (plane == 1) {
            f = kQVImageFormat_16BR;
            cpp = 2;
        }
    }
    if (f == kQVImageFormat_Unknown)
        Exception::raise(QStringLiteral("Unsupported format"),
                         QStringLiteral("cvformat == kQVImageFormat_Unknown"));
    // Each plane's own width, height and bytes per row are used, not those of the whole buffer.
    return QVImageAdapter::imageAdapterWithData(
        buffer.baseAddressOfPlane(plane), std::uint64_t(buffer.widthOfPlane(plane)),
        std::uint64_t(buffer.heightOfPlane(plane)), buffer.bytesPerRowOfPlane(plane), 8, cpp, f);
}

// The format is checked before the size. An adapter wider or taller than INT_MAX gives the null
// buffer rather than raising.
PixelBuffer createSharedPixelBuffer(const QVImageAdapter& self) {
    if (self.format() != kQVImageFormat_8LUM)
        Exception::raise(QStringLiteral("Only 8-bit lum supported"),
                         QStringLiteral("format != kQVImageFormat_8LUM"));
    if (self.width() > std::uint64_t(INT_MAX) || self.height() > std::uint64_t(INT_MAX)) return {};
    // The bytes are shared, not copied, and ownerOf(self) is handed to the buffer to keep them
    // alive.
    return PixelBuffer::createWithBytes(int(self.width()), int(self.height()), PixelBuffer::FormatL008,
                                        size_t(self.bytesPerRow()), static_cast<uint8_t*>(self.imageData()),
                                        qvdetail::ownerOf(self));
}
