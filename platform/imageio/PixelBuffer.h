#pragma once
// A pixel buffer in the manner of the platform's video buffers: one or more planes of pixels with a
// four-character pixel format, width, height and bytes per row per plane. Buffers share their memory
// when copied. lock/unlock exist for callers written against the platform's API and do nothing: the
// memory is always addressable.
//
// Formats: 'BGRA' and 'RGBA' (one plane, 4 bytes a pixel), 'L008' (one plane of 8-bit luminance), 'L00h'
// (one plane of 16-bit half-float luminance), '420v' and '420f' (bi-planar 4:2:0 Y'CbCr, video and full
// range: plane 0 luma at full size, plane 1 interleaved CbCr at half width and half height, rounded up).
// Rows are padded to a multiple of 16 bytes.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorla {

// The four characters of a pixel-format code packed big-endian ('BGRA' -> 0x42475241).
constexpr uint32_t pixelFormatCode(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

class PixelBuffer {
public:
    using OSType = uint32_t;
    static constexpr OSType FormatBGRA = pixelFormatCode("BGRA");
    static constexpr OSType FormatRGBA = pixelFormatCode("RGBA");
    static constexpr OSType FormatL008 = pixelFormatCode("L008");
    static constexpr OSType FormatL00h = pixelFormatCode("L00h");
    static constexpr OSType Format420v = pixelFormatCode("420v");
    static constexpr OSType Format420f = pixelFormatCode("420f");

    PixelBuffer() = default;
    // A zero-filled buffer; null for an unknown format or a size out of bounds (sides 1..65536).
    static PixelBuffer create(int width, int height, OSType format);
    static bool isSupportedFormat(OSType format);
    // A one-plane buffer ('BGRA', 'RGBA', 'L008', 'L00h') over memory it does not own: `owner` keeps the
    // bytes alive for as long as the buffer and its copies live (null: the caller keeps them alive).
    // Null when the format is planar or unknown, a size is out of range, or bytesPerRow does not hold a
    // row of pixels.
    static PixelBuffer createWithBytes(int width, int height, OSType format, size_t bytesPerRow, uint8_t* bytes,
                                       std::shared_ptr<void> owner);

    bool isNull() const { return !storage_; }
    OSType pixelFormatType() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool isPlanar() const { return planeCount_ > 1; }
    size_t planeCount() const { return isNull() ? 0 : size_t(planeCount_); }
    int widthOfPlane(size_t plane) const;
    int heightOfPlane(size_t plane) const;
    size_t bytesPerRowOfPlane(size_t plane) const;
    uint8_t* baseAddressOfPlane(size_t plane) const; // nullptr for a plane that does not exist
    // The first plane, for packed formats.
    size_t bytesPerRow() const { return bytesPerRowOfPlane(0); }
    uint8_t* baseAddress() const { return baseAddressOfPlane(0); }
    size_t dataSize() const { return storageSize_; }

    bool lockBaseAddress() const { return !isNull(); }
    bool unlockBaseAddress() const { return !isNull(); }

private:
    struct Plane {
        int width = 0, height = 0;
        size_t bytesPerRow = 0, offset = 0;
    };
    std::shared_ptr<uint8_t[]> storage_;
    size_t storageSize_ = 0;
    OSType format_ = 0;
    int width_ = 0, height_ = 0;
    int planeCount_ = 0;
    Plane planes_[2];
};

} // namespace vorla
