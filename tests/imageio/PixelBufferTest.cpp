// The pixel-buffer stand-in: plane geometry per format.

#include "platform/imageio/PixelBuffer.h"

#include <gtest/gtest.h>

using vorla::PixelBuffer;

namespace {

// Each case builds an 11 x 7 buffer, and every expected row stride is a multiple of 16 bytes, so
// the 44 bytes of a BGRA row become 48. The two-plane formats get a second plane of 6 x 4, which
// is 11 and 7 halved and rounded up.
TEST(PixelBuffer, PlaneGeometryPerFormat) {
    struct Case {
        PixelBuffer::OSType format;
        size_t planes;
        int w1, h1; // plane 1 size (0 when none)
        size_t row0, row1;
    };
    const Case cases[] = {
        {PixelBuffer::FormatBGRA, 1, 0, 0, 48, 0}, // 11 * 4 = 44 -> 48
        {PixelBuffer::FormatRGBA, 1, 0, 0, 48, 0},  {PixelBuffer::FormatL008, 1, 0, 0, 16, 0},
        {PixelBuffer::FormatL00h, 1, 0, 0, 32, 0},  {PixelBuffer::Format420v, 2, 6, 4, 16, 16},
        {PixelBuffer::Format420f, 2, 6, 4, 16, 16},
    };
    for (const Case& c : cases) {
        const PixelBuffer b = PixelBuffer::create(11, 7, c.format);
        ASSERT_FALSE(b.isNull());
        EXPECT_EQ(b.pixelFormatType(), c.format);
        EXPECT_EQ(b.planeCount(), c.planes);
        EXPECT_EQ(b.isPlanar(), c.planes > 1);
        EXPECT_EQ(b.bytesPerRowOfPlane(0), c.row0);
        EXPECT_EQ(b.widthOfPlane(0), 11);
        EXPECT_EQ(b.heightOfPlane(0), 7);
        EXPECT_EQ(b.widthOfPlane(1), c.w1);
        EXPECT_EQ(b.heightOfPlane(1), c.h1);
        EXPECT_EQ(b.bytesPerRowOfPlane(1), c.row1);
        if (c.planes == 2) {
            // Plane 1 starts right after the seven rows of plane 0, so the data size is both
            // strides times their plane heights: 16 * 7 + 16 * 4 = 176 bytes.
            EXPECT_EQ(b.baseAddressOfPlane(1), b.baseAddressOfPlane(0) + c.row0 * 7);
            EXPECT_EQ(b.dataSize(), c.row0 * 7 + c.row1 * 4);
        }
        // A plane index past the last plane gives null for every format, including the two-plane
        // ones.
        EXPECT_EQ(b.baseAddressOfPlane(2), nullptr);
        EXPECT_TRUE(b.lockBaseAddress());
        EXPECT_TRUE(b.unlockBaseAddress());
    }
    EXPECT_EQ(PixelBuffer::FormatBGRA, 0x42475241u);
}

TEST(PixelBuffer, CopiesShareMemoryAndBadRequestsAreNull) {
    PixelBuffer a = PixelBuffer::create(4, 4, PixelBuffer::FormatL008);
    // Copying shares the pixel memory, so a write through a shows up through b.
    PixelBuffer b = a;
    a.baseAddress()[5] = 42;
    EXPECT_EQ(b.baseAddress()[5], 42);
    EXPECT_TRUE(PixelBuffer::create(0, 4, PixelBuffer::FormatL008).isNull());
    // A code that pixelFormatCode builds but create does not support gives a null buffer, like a
    // zero width or a very wide request.
    EXPECT_TRUE(PixelBuffer::create(4, 4, vorla::pixelFormatCode("2vuy")).isNull());
    EXPECT_TRUE(PixelBuffer::create(70000, 4, PixelBuffer::FormatBGRA).isNull());
    // A default-constructed buffer has no planes and no base address.
    EXPECT_EQ(PixelBuffer().planeCount(), 0u);
    EXPECT_EQ(PixelBuffer().baseAddress(), nullptr);
}

} // namespace
