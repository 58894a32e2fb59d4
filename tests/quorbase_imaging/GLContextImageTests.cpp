// The image of what an engine OpenGL context has drawn: a framebuffer with a known pattern read
// back as premultiplied A, R, G, B bytes, top row first, in the colour space asked for.
#include "ImagingTestSupport.h"

#include "tests/support/GLFramebuffer.h"

#include <array>

using namespace imaging_test;

namespace {

using Bytes = std::array<int, 4>;

TEST_F(EngineTest, ImageFromAnOpenGLContext) {
    EXPECT_TRUE(jx_imageFromCGLContext(nullptr, JXGenericRGBColorSpace()).isNull());

    vorla::test::GLFramebuffer framebuffer;
    if (!framebuffer.make()) GTEST_SKIP() << "no OpenGL context with a framebuffer";
    const vorla::CIImage image = jx_imageFromCGLContext(framebuffer.context.get(), JXGenericRGBColorSpace());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.extent(), vorla::Rect(0, 0, 4, 3));
    ASSERT_TRUE(image.colorSpace());
    EXPECT_TRUE(*image.colorSpace() == *JXGenericRGBColorSpace());

    // Baked again in its own format and colour space, the bytes come back as read.
    size_t w = 0, h = 0, rowBytes = 0;
    const QByteArray data = jx_bakedDataWithBitmapInfo(image, 0x2, vorla::kCIFormatARGB8, 8, 32,
                                                       JXGenericRGBColorSpace(), context, nullptr, &w, &h, &rowBytes);
    ASSERT_EQ(w, 4u);
    ASSERT_EQ(h, 3u);
    const auto at = [&](size_t x, size_t row) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData()) + row * rowBytes + x * 4;
        return Bytes{p[0], p[1], p[2], p[3]};
    };
    const Bytes blue{255, 0, 0, 255}, red{127, 127, 0, 0}; // A, R, G, B; red premultiplied
    for (size_t x = 0; x < 4; ++x) {
        for (size_t row = 0; row < 3; ++row) {
            const Bytes expected = row == 0 ? blue : red; // the framebuffer's last row is the top
            const Bytes got = at(x, row);
            for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1) << x << "," << row << "," << k;
        }
    }

    // An empty viewport is refused.
    for (const auto& [vw, vh] : {std::pair{0, 3}, std::pair{4, 0}}) {
        framebuffer.setViewport(vw, vh);
        EXPECT_EQ(raised([&] { jx_imageFromCGLContext(framebuffer.context.get(), JXGenericRGBColorSpace()); }).first,
                  QStringLiteral("Invalid GL context (size = 0)"));
    }
}

} // namespace
