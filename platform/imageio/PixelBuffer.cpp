/*
 * Lays out the pixel formats the header lists and hands out plane addresses into shared storage.
 * create computes each plane's stride and offset inside one zero-filled allocation it owns.
 * createWithBytes describes caller memory whose lifetime follows owner. The plane accessors give 0
 * or nullptr for a plane index at or beyond planeCount, which is 0 for a null buffer.
 */
#include "platform/imageio/PixelBuffer.h"

#include <cstring>
#include <new>

namespace vorla {

namespace {
// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, and 17 gives 32.
size_t padded(size_t bytes) {
    return (bytes + 15) & ~size_t(15);
}
} // namespace

bool PixelBuffer::isSupportedFormat(OSType format) {
    return format == FormatBGRA || format == FormatRGBA || format == FormatL008 || format == FormatL00h ||
           format == Format420v || format == Format420f;
}

PixelBuffer PixelBuffer::create(int width, int height, OSType format) {
    PixelBuffer b;
    // Failure returns a default buffer, which isNull reports.
    if (!isSupportedFormat(format) || width < 1 || height < 1 || width > 65536 || height > 65536) return b;
    b.format_ = format;
    b.width_ = width;
    b.height_ = height;
    if (format == Format420v || format == Format420f) {
        b.planeCount_ = 2;
        // For 5x3 the luma rows take padded(5) = 16 bytes, 48 in all. Chroma is 3x2 CbCr pairs
        // with rows of padded(6) = 16 bytes at offset 48, so storage is 80 bytes.
        b.planes_[0] = {width, height, padded(size_t(width)), 0};
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        b.planes_[1] = {cw, ch, padded(size_t(cw) * 2), b.planes_[0].bytesPerRow * size_t(height)};
        b.storageSize_ = b.planes_[1].offset + b.planes_[1].bytesPerRow * size_t(ch);
    } else {
        const size_t bpp = (format == FormatL008) ? 1 : (format == FormatL00h ? 2 : 4);
        b.planeCount_ = 1;
        b.planes_[0] = {width, height, padded(size_t(width) * bpp), 0};
        b.storageSize_ = b.planes_[0].bytesPerRow * size_t(height);
    }
    try {
        b.storage_ = std::shared_ptr<uint8_t[]>(new uint8_t[b.storageSize_]);
    } catch (const std::bad_alloc&) {
        // Allocation failure gives a null buffer instead of an exception.
        return PixelBuffer();
    }
    std::memset(b.storage_.get(), 0, b.storageSize_);
    return b;
}

PixelBuffer PixelBuffer::createWithBytes(int width, int height, OSType format, size_t bytesPerRow,
                                         uint8_t* bytes, std::shared_ptr<void> owner) {
    PixelBuffer b;
    if (!isSupportedFormat(format) || format == Format420v || format == Format420f || bytes == nullptr ||
        width < 1 || height < 1 || width > 65536 || height > 65536)
        return b;
    const size_t bpp = (format == FormatL008) ? 1 : (format == FormatL00h ? 2 : 4);
    if (bytesPerRow < size_t(width) * bpp) return b;
    b.format_ = format;
    b.width_ = width;
    b.height_ = height;
    b.planeCount_ = 1;
    b.planes_[0] = {width, height, bytesPerRow, 0};
    // The padding after the last row is not counted: width 10 BGRA with 64-byte rows and height 3
    // gives 64*2 + 40 = 168.
    b.storageSize_ = bytesPerRow * size_t(height - 1) + size_t(width) * bpp;
    // Shares ownership with `owner` (or none) while pointing at the caller's bytes.
    b.storage_ = std::shared_ptr<uint8_t[]>(std::move(owner), bytes);
    return b;
}

// Each accessor checks the index against planeCount, so a null buffer answers 0 for every plane.
int PixelBuffer::widthOfPlane(size_t plane) const {
    return plane < planeCount() ? planes_[plane].width : 0;
}

int PixelBuffer::heightOfPlane(size_t plane) const {
    return plane < planeCount() ? planes_[plane].height : 0;
}

size_t PixelBuffer::bytesPerRowOfPlane(size_t plane) const {
    return plane < planeCount() ? planes_[plane].bytesPerRow : 0;
}

// Plane 1 of a 4:2:0 buffer lies at its offset after the luma rows in the same storage.
uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const {
    return plane < planeCount() ? storage_.get() + planes_[plane].offset : nullptr;
}

} // namespace vorla
