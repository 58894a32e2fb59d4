/*
 * Tests a bitmap drawing context from the pixel bytes it leaves behind: where user space lands in
 * memory, how saved state and the CTM are undone, how images scale under each interpolation
 * quality, how blend modes combine with a clip, how less common pixel layouts are written and read
 * back, how colour is matched between spaces, and how paths fill under both rules. The helpers
 * below build an 8-bit RGBA context and read one pixel by memory row, so every check states which
 * memory row a user-space point should reach.
 */
#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

using namespace vorla;

namespace {

// An 8-bit RGBA (premultiplied last) context of the given size.
std::unique_ptr<BitmapContext> rgbaContext(int w, int h) {
    // Bytes per row is passed as 0 here, whereas the last layout test shows that passing 4 for a
    // two-pixel RGBA row makes create fail.
    return BitmapContext::create(w, h, 8, 0, ColorSpace::genericRGB(),
                                 BitmapInfo(AlphaInfo::PremultipliedLast));
}

// The bytes of pixel (x, memoryRow) of a 4-byte-per-pixel context.
std::array<int, 4> bytesAt(const BitmapContext& c, int x, int row) {
    // Row is the memory row, with row 0 at the top, not the user-space y, which counts up from the
    // bottom.
    const uchar* p = c.data() + row * c.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A grey 8-bit image of one row.
BitmapImage grayRow(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    // One byte per pixel and a row length equal to the number of values, so a list of n values
    // gives an n x 1 grey image.
    return BitmapImage::create(int(b.size()), 1, 8, 8, b.size(), ColorSpace::genericGray(), 0, b);
}

// Red bytes of one memory row; a grey image drawn into the RGB context is expected to put its
// level in red, so this reads the drawn greys.
std::vector<int> redRow(const BitmapContext& c, int row) {
    std::vector<int> r;
    for (int x = 0; x < c.width(); ++x)
        r.push_back(bytesAt(c, x, row)[0]);
    return r;
}

} // namespace

// On a 4 x 4 context, the unit square at user (0, 0) has to land in memory row 3, the last one.
TEST(BitmapContext, UserSpaceIsYUpFromTheBottomLeft) {
    auto c = rgbaContext(4, 4);
    ASSERT_NE(c, nullptr);
    c->setFillColor(Color::rgb(1, 0, 0));
    c->fillRect(Rect(0, 0, 1, 1));
    // (0, 0) is the bottom-left pixel: the last row in memory.
    EXPECT_EQ(bytesAt(*c, 0, 3), (std::array<int, 4>{255, 0, 0, 255}));
    // Untouched pixels read as all zeros, so the new context starts fully transparent.
    EXPECT_EQ(bytesAt(*c, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));

    // The CTM moves user space: translate (1, 2) puts (0, 0) at column 1, memory row 4 - 1 - 2.
    c->saveGState();
    c->translateCTM(1, 2);
    c->setFillColor(Color::rgb(0, 1, 0));
    c->fillRect(Rect(0, 0, 1, 1));
    // Restoring undoes both the translation and the green fill colour set after saveGState, which
    // the next two checks rely on.
    c->restoreGState();
    // Pixels painted while the state was saved stay painted after restoreGState.
    EXPECT_EQ(bytesAt(*c, 1, 1), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_TRUE(c->ctm().isIdentity());
    // Restored state: the fill colour is red again.
    c->fillRect(Rect(3, 3, 1, 1));
    EXPECT_EQ(bytesAt(*c, 3, 0), (std::array<int, 4>{255, 0, 0, 255}));

    // Images draw upright: the image's top row lands at the top of the rectangle.
    QByteArray px(2 * 2 * 4, '\0');
    const uchar topLeft[4] = {0, 0, 255, 255};
    std::memcpy(px.data(), topLeft, 4);
    // The first pixel in memory is opaque blue and the other three are zero, which makes it
    // possible to tell which way up the image was drawn.
    const BitmapImage image = BitmapImage::create(2, 2, 8, 32, 8, ColorSpace::genericRGB(), 1, px);
    auto d = rgbaContext(2, 2);
    d->drawImage(Rect(0, 0, 2, 2), image);
    // Blue at memory row 0 means the image's first row reached the top of the context, while its
    // zero bottom row leaves memory row 1 transparent.
    EXPECT_EQ(bytesAt(*d, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(bytesAt(*d, 0, 1)[3], 0);
}

// Each case draws a one-row grey image into a context c.width pixels wide and then checks the red
// bytes of that single row.
TEST(BitmapContext, InterpolationQualities) {
    struct Case {
        const char* name;
        BitmapContext::InterpolationQuality quality;
        BitmapImage image;
        int width;
        std::function<void(const std::vector<int>&)> check;
    };
    using Q = BitmapContext::InterpolationQuality;
    const Case cases[] = {
        {"none enlarges by repeating pixels", Q::None, grayRow({0, 255}), 4,
         [](const std::vector<int>& r) {
             // Two pixels enlarged to four: each source pixel is copied twice, with no level in
             // between.
             EXPECT_EQ(r, (std::vector<int>{0, 0, 255, 255}));
         }},
        {"low enlarges by blending neighbours", Q::Low, grayRow({0, 255}), 4,
         [](const std::vector<int>& r) {
             // With blending, the row rises from 0 to 255 through intermediate values instead of
             // jumping once in the middle.
             EXPECT_LT(r[0], r[1]);
             EXPECT_GT(r[1], 0);
             EXPECT_LT(r[2], 255);
             EXPECT_LT(r[2], r[3]);
         }},
        {"none reduces by picking pixels", Q::None, grayRow({0, 255, 0, 255}), 1,
         [](const std::vector<int>& r) { EXPECT_TRUE(r[0] == 0 || r[0] == 255) << r[0]; }},
        {"high reduces by averaging areas", Q::High, grayRow({0, 255, 0, 255}), 1,
         [](const std::vector<int>& r) { EXPECT_NEAR(r[0], 128, 2); }},
        {"high reduces a step without mixing its halves", Q::High, grayRow({0, 0, 255, 255}), 2,
         [](const std::vector<int>& r) {
             // Each output pixel covers exactly two equal inputs, so averaging gives 0 and 255
             // with no mixing across the step.
             EXPECT_EQ(r, (std::vector<int>{0, 255}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = rgbaContext(c.width, 1);
        ctx->setInterpolationQuality(c.quality);
        EXPECT_EQ(ctx->interpolationQuality(), c.quality);
        ctx->drawImage(Rect(0, 0, c.width, 1), c.image);
        c.check(redRow(*ctx, 0));
    }
}

// Each case fills a 2 x 1 context with the destination colour, then fills everything with the
// source colour in the case's mode, clipped to the left pixel. The expected bytes work out as
// follows. Half-alpha red over blue gives 128, 0, 128. Multiply takes 0.5 x 0.5 = 0.25, which is
// 64. Plus-lighter sums 0.75 + 0.75 = 1.5 and clips it to 255.
TEST(BitmapContext, BlendModesAndClipping) {
    struct Case {
        const char* name;
        BitmapContext::BlendMode mode;
        Color destination, source;
        std::array<int, 4> expected;
    };
    using B = BitmapContext::BlendMode;
    const Case cases[] = {
        {"source over", B::Normal, Color::rgb(0, 0, 1), Color::rgb(1, 0, 0, 0.5), {128, 0, 128, 255}},
        {"copy replaces, alpha too", B::Copy, Color::rgb(0, 0, 1), Color::rgb(1, 0, 0, 0), {0, 0, 0, 0}},
        {"multiply", B::Multiply, Color::rgb(0.5, 1, 1), Color::rgb(0.5, 0.5, 1), {64, 128, 255, 255}},
        {"plus lighter clips the sum",
         B::PlusLighter,
         Color::rgb(0.75, 0, 0),
         Color::rgb(0.75, 0.5, 0),
         {255, 128, 0, 255}},
        {"source atop paints only where there is colour",
         B::SourceAtop,
         Color::rgb(0, 0, 1, 1),
         Color::rgb(1, 0, 0, 1),
         {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = rgbaContext(2, 1);
        ctx->setFillColor(c.destination);
        ctx->fillRect(Rect(0, 0, 2, 1));
        ctx->setBlendMode(c.mode);
        ctx->setFillColor(c.source);
        ctx->clipToRect(Rect(0, 0, 1, 1));
        // An infinite rectangle combined with the clip shows that the clip alone limits the fill
        // to pixel (0, 0).
        ctx->fillRect(Rect::infinite());
        const auto got = bytesAt(*ctx, 0, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1) << i;
        // Outside the clip nothing changed.
        const Color d = c.destination;
        // The right-hand pixel should still hold the destination's red, premultiplied by its alpha
        // and scaled to 0..255.
        EXPECT_NEAR(bytesAt(*ctx, 1, 0)[0], int(std::lround(d.red() * d.alpha() * 255)), 1);
    }
    auto ctx = rgbaContext(2, 2);
    ctx->setFillColor(Color::rgb(1, 1, 1));
    ctx->fillRect(Rect(0, 0, 2, 2));
    // User (1, 1) is column 1 of memory row 0, which clearRect turns to all zeros, while the rest
    // keeps its opaque white.
    ctx->clearRect(Rect(1, 1, 1, 1));
    EXPECT_EQ(bytesAt(*ctx, 1, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(*ctx, 0, 0)[3], 255);
}

// Each case fills the middle pixel of the bottom row of a 3 x 2 context, then finds its bytes at
// one row plus one pixel into memory. Filling (1, 0.5, 0) gives 255 for red and 128 for green. In
// 16 bits, 0.5 becomes 0x8000, high byte first. The little-endian 32-bit case stores B, G, R, A,
// which is why its bytes read 0, 128, 255, 255.
TEST(BitmapContext, LayoutsWithoutAQImageFormatArePaintedAndWrittenBack) {
    struct Case {
        const char* name;
        int bpc;
        BitmapInfo info;
        bool gray;
        QByteArray expected; // one pixel after filling with (1, 0.5, 0) or grey 0.5, alpha 1
    };
    auto b = [](std::initializer_list<int> v) {
        QByteArray r;
        for (int x : v)
            r.append(char(x));
        return r;
    };
    const Case cases[] = {
        {"A R G B bytes (premultiplied first)", 8, BitmapInfo(AlphaInfo::PremultipliedFirst), false,
         b({255, 255, 128, 0})},
        {"X R G B bytes (skip first)", 8, BitmapInfo(AlphaInfo::NoneSkipFirst), false, b({255, 255, 128, 0})},
        {"grey with alpha first", 8, BitmapInfo(AlphaInfo::PremultipliedFirst), true, b({255, 128})},
        {"16-bit big-endian grey", 16, BitmapInfo(AlphaInfo::None), true, b({0x80, 0x00})},
        {"16-bit big-endian RGB", 16, BitmapInfo(AlphaInfo::None), false, b({0xff, 0xff, 0x80, 0x00, 0, 0})},
        {"B G R A (premultiplied first, 32-bit little-endian), painted in place", 8,
         BitmapInfo(AlphaInfo::PremultipliedFirst, ByteOrder::Little32), false, b({0, 128, 255, 255})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = BitmapContext::create(
            3, 2, c.bpc, 0, c.gray ? ColorSpace::genericGray() : ColorSpace::genericRGB(), c.info);
        ASSERT_NE(ctx, nullptr);
        ctx->setFillColor(c.gray ? Color::gray(0.5) : Color::rgb(1, 0.5, 0));
        ctx->fillRect(Rect(1, 0, 1, 1)); // bottom row, middle pixel
        // Bits per pixel comes from the context itself, so the offset is right for both one-byte
        // and six-byte pixels.
        const int pixelBytes = ctx->bitsPerPixel() / 8;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ctx->data()) + ctx->bytesPerRow() + pixelBytes,
                             c.expected.size()),
                  c.expected);
        // The image made from the context must show the same bytes at the same offset and keep the
        // same bitmap info, so the layout survives the round trip.
        const BitmapImage image = ctx->makeImage();
        // Neighbours keep their colour (padding channels read as nothing).
        for (const auto& [x, y] : {std::pair{0, 1}, std::pair{2, 1}, std::pair{1, 0}}) {
            const auto n = image.pixel(x, y);
            EXPECT_EQ(n[0] + n[1] + n[2], 0.0f) << x << "," << y;
        }
        EXPECT_EQ(image.bitmapInfo(), c.info);
        EXPECT_EQ(image.copyData().mid(image.bytesPerRow() + pixelBytes, c.expected.size()), c.expected);
    }
    // Creation is refused when there is no colour space, and when a row of 4 bytes is shorter than
    // two 4-byte pixels.
    EXPECT_EQ(BitmapContext::create(2, 2, 8, 0, nullptr, BitmapInfo(AlphaInfo::PremultipliedLast)), nullptr);
    EXPECT_EQ(
        BitmapContext::create(2, 2, 8, 4, ColorSpace::genericRGB(), BitmapInfo(AlphaInfo::PremultipliedLast)),
        nullptr);
}

TEST(BitmapContext, ColourMatchesImagesAndKeepsFloatValues) {
    // Linear 0.5 drawn into an 8-bit sRGB context encodes to 188.
    QByteArray linear(16, '\0');
    const float px[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::memcpy(linear.data(), px, 16);
    const BitmapImage image =
        BitmapImage::create(1, 1, 32, 128, 16, ColorSpace::genericLinearRGB(), 0x2105, linear);
    auto ctx =
        BitmapContext::create(1, 1, 8, 0, ColorSpace::genericRGB(), BitmapInfo(AlphaInfo::NoneSkipFirst));
    // The context skips its first byte, so bytes 1 and 3 hold red and blue.
    ctx->drawImage(Rect(0, 0, 1, 1), image);
    EXPECT_EQ(ctx->data()[1], 188);
    EXPECT_EQ(ctx->data()[3], 188);

    // A float context keeps values above one.
    auto hdr = BitmapContext::create(2, 1, 32, 0, ColorSpace::genericLinearRGB(),
                                     BitmapInfo(AlphaInfo::PremultipliedLast, ByteOrder::Little32, true));
    ASSERT_NE(hdr, nullptr);
    hdr->setFillColor(Color::rgb(4.0, 0.25, 0, 1, ColorSpace::genericLinearRGB()));
    hdr->fillRect(Rect(0, 0, 1, 1));
    const auto p = hdr->makeImage().pixel(0, 0);
    EXPECT_NEAR(p[0], 4.0f, 1e-3f);
    EXPECT_NEAR(p[1], 0.25f, 1e-3f);

    // An image mask paints the fill colour where its samples are 0.
    const BitmapImage mask = BitmapImage::createMask(2, 1, 8, 2, QByteArray("\x00\xff", 2));
    auto m = rgbaContext(2, 1);
    m->setFillColor(Color::rgb(0, 1, 0));
    m->drawImage(Rect(0, 0, 2, 1), mask);
    EXPECT_EQ(bytesAt(*m, 0, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(bytesAt(*m, 1, 0)[3], 0);
}

// The grey context has no alpha and one byte per pixel. Antialiasing is off, so edge pixels are
// either fully painted or left empty.
TEST(BitmapContext, PathsFillWithWindingRules) {
    auto ctx = BitmapContext::create(8, 8, 8, 0, ColorSpace::genericGray(), BitmapInfo(AlphaInfo::None));
    ASSERT_NE(ctx, nullptr);
    Path ring;
    ring.addRect(Rect(0, 0, 8, 8));
    ring.addRect(Rect(2, 2, 4, 4));
    ctx->setShouldAntialias(false);
    ctx->setFillColor(Color::gray(1));
    ctx->fillPath(ring, FillRule::EvenOdd);
    EXPECT_EQ(ctx->data()[0], 255);
    // Memory row 4, column 4 is user (4, 3), which lies inside the inner square from 2 to 6.
    EXPECT_EQ(ctx->data()[4 * ctx->bytesPerRow() + 4], 0) << "the hole stays empty with even-odd";
    // Under the winding rule the test expects the hole to be painted too.
    ctx->fillPath(ring, FillRule::Winding);
    EXPECT_EQ(ctx->data()[4 * ctx->bytesPerRow() + 4], 255);

    // Scaling by one half maps full-size coordinates onto the pixels, as the ghost masks do.
    auto half = BitmapContext::create(4, 4, 8, 0, ColorSpace::genericGray(), BitmapInfo(AlphaInfo::None));
    // With the scale, the square (0, 0, 4, 4) covers the bottom-left 2 x 2 pixels, which are
    // memory rows 2 and 3, columns 0 and 1. The three checks cover one pixel inside that block,
    // one to its right and one above it.
    half->scaleCTM(0.5, 0.5);
    half->setFillColor(Color::gray(1));
    Path square;
    square.addRect(Rect(0, 0, 4, 4));
    half->fillPath(square);
    EXPECT_EQ(half->data()[3 * half->bytesPerRow()], 255);
    EXPECT_EQ(half->data()[3 * half->bytesPerRow() + 2], 0);
    EXPECT_EQ(half->data()[1 * half->bytesPerRow()], 0);
}
