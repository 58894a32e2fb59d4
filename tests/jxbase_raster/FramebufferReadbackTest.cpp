// Reading an OpenGL framebuffer back into a bitmap (needs an EGL display; skipped without one).
#include "NSBitmapImageRep+JXBase.h"

#include "platform/core/Exception.h"
#include "platform/image/GLContext.h"
#include "tests/support/GLFramebuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace vorla;

namespace {

using Bytes = std::array<uchar, 4>;

// Reads pixel (x, y) as four raw bytes, stepping whole rows by bytesPerRow so any row padding is
// skipped; it assumes four bytes per pixel.
Bytes at(const BitmapImageRep& rep, int x, int y) {
    Bytes p;
    std::memcpy(p.data(), rep.bitmapData() + y * rep.bytesPerRow() + x * 4, 4);
    return p;
}

} // namespace

TEST(FramebufferReadback, FormatsAndFlip) {
    vorla::test::GLFramebuffer framebuffer;
    if (!framebuffer.make()) GTEST_SKIP() << "no OpenGL context with a framebuffer";
    engine::GLContext* context = framebuffer.context.get();

    // Format 0 expects bytes in R, G, B, A order and format 1 the same pixels with alpha moved to
    // the front, so the half-alpha red reads 127, 0, 0, 127 and then 127, 127, 0, 0.
    const Bytes redRGBA{127, 0, 0, 127}, blueRGBA{0, 0, 255, 255};
    const Bytes redARGB{127, 127, 0, 0}, blueARGB{255, 0, 0, 255};
    struct Case {
        bool flip;
        int format;
        Bytes top, bottom; // rows 0 and 2 of the bitmap
    };
    // Flipping swaps which of the two colours appears in bitmap row 0 and which in row 2.
    for (const Case& c : {Case{false, 0, redRGBA, blueRGBA}, Case{true, 0, blueRGBA, redRGBA},
                          Case{false, 1, redARGB, blueARGB}, Case{true, 1, blueARGB, redARGB}}) {
        SCOPED_TRACE(testing::Message() << "flip " << c.flip << " format " << c.format);
        auto rep = initWithCGLContext(context, c.flip, c.format);
        ASSERT_TRUE(rep);
        EXPECT_EQ(rep->pixelsSize(), Size(4, 3));
        // 4 pixels of 4 bytes give a packed 16-byte row.
        EXPECT_EQ(rep->bytesPerRow(), 16);
        EXPECT_EQ(rep->bitmapFormat(), c.format == 1 ? quint32(BitmapImageRep::AlphaFirst) : 0u);
        for (int x = 0; x < 4; ++x) {
            const Bytes top = at(*rep, x, 0), bottom = at(*rep, x, 2);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(top[k], c.top[k], 1);
                EXPECT_NEAR(bottom[k], c.bottom[k], 1);
            }
        }
    }
    auto defaults = initWithOpenGLContext(context);
    ASSERT_TRUE(defaults);
    // With no options, the top-left red byte matches the unflipped format 0 case.
    EXPECT_NEAR(at(*defaults, 0, 0)[0], 127, 1);

    try {
        initWithCGLContext(context, false, 2);
        ADD_FAILURE() << "format 2 accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Bitmap format not supported"));
    }
    // A null context yields nullptr instead of an exception, unlike an unknown format.
    EXPECT_EQ(initWithCGLContext(nullptr, false, 0), nullptr);
}
