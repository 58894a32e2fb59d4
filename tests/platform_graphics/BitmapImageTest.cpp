/*
 * Checks that BitmapImage decodes every supported pixel layout to straight R, G, B, A floats
 * through pixel(). A layout is set by bits per component, bits per pixel, row stride and an info
 * word. The case table builds one stored pixel per layout with the byte, half-float and float
 * helpers and pairs it with the straight value it must decode to. The first test tiles that pixel
 * into a padded 2×2 buffer, decodes it and round-trips it through QImage. Later tests cover
 * refusal by validate and create, in-place wrapping, cropping, colour-space retagging, 1- and
 * 8-bit masks, and ColorConverter::convertImage keeping the layout while changing the space.
 */
#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/ColorConverter.h"

#include <gtest/gtest.h>

#include <QFloat16>

#include <cstring>

using namespace vorla;

namespace {

// Copies the floats' native bytes, four per value, so the buffer holds them in host byte order
// exactly as a float pixel is stored.
QByteArray floats(std::initializer_list<float> values) {
    QByteArray b(qsizetype(values.size() * 4), '\0');
    std::memcpy(b.data(), values.begin(), values.size() * 4);
    return b;
}

// Appends each value as a two-byte qfloat16 in host order; 1, 0.5, 0 and 9 are all exact at half
// precision, so nothing is lost.
QByteArray halves(std::initializer_list<float> values) {
    QByteArray b;
    for (float v : values) {
        const qfloat16 h(v);
        b.append(reinterpret_cast<const char*>(&h), 2);
    }
    return b;
}

// Each int becomes one byte through char(v), so 128 to 255 keep their bit pattern even where char
// is signed.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// One test row: the layout arguments passed to BitmapImage::create, whether a grey space replaces
// RGB, the raw bytes of a single pixel, and the straight RGBA that pixel() must return within
// 2e-3.
struct LayoutCase {
    const char* name;
    int bpc, bpp;
    quint32 info;
    bool gray;
    QByteArray pixel;              // one pixel as stored
    std::array<float, 4> straight; // what it means: straight R, G, B, A
};

// The same colour in every layout the system uses: red 1, green 0.5 (or 128/255), blue 0, alpha as given.
std::vector<LayoutCase> layoutCases() {
    // Green stored as 8-bit 128 decodes to 128/255 ≈ 0.502. In the first row it is premultiplied
    // instead: 64 over alpha 128 gives exactly 0.5, and red 128/128 gives 1.
    const float g8 = 128 / 255.0f;
    return {
        {"premultiplied last, 32-bit big-endian (16385)",
         8,
         32,
         16385,
         false,
         bytes({128, 64, 0, 128}),
         {1.0f, 0.5f, 0, g8}},
        {"premultiplied last (1)", 8, 32, 1, false, bytes({255, 128, 0, 255}), {1, g8, 0, 1}},
        {"premultiplied first (2): A R G B", 8, 32, 2, false, bytes({255, 255, 128, 0}), {1, g8, 0, 1}},
        {"premultiplied first, 32-bit little-endian: B G R A",
         8,
         32,
         0x2002,
         false,
         bytes({0, 128, 255, 255}),
         {1, g8, 0, 1}},
        {"straight last (3)", 8, 32, 3, false, bytes({255, 128, 0, 64}), {1, g8, 0, 64 / 255.0f}},
        {"straight first (4)", 8, 32, 4, false, bytes({64, 255, 128, 0}), {1, g8, 0, 64 / 255.0f}},
        {"skip last (5)", 8, 32, 5, false, bytes({255, 128, 0, 7}), {1, g8, 0, 1}},
        {"skip first (6)", 8, 32, 6, false, bytes({7, 255, 128, 0}), {1, g8, 0, 1}},
        {"RGB without alpha (0)", 8, 24, 0, false, bytes({255, 128, 0}), {1, g8, 0, 1}},
        {"16-bit little-endian, skip last (0x1005)",
         16,
         64,
         0x1005,
         false,
         bytes({0xff, 0xff, 0x00, 0x80, 0, 0, 0x12, 0x34}),
         {1, 32768 / 65535.0f, 0, 1}},
        {"16-bit big-endian by default",
         16,
         48,
         0,
         false,
         bytes({0xff, 0xff, 0x80, 0x00, 0, 0}),
         {1, 32768 / 65535.0f, 0, 1}},
        {"half float, skip last (0x1105)",
         16,
         64,
         0x1105,
         false,
         halves({1.0f, 0.5f, 0.0f, 9.0f}),
         {1, 0.5f, 0, 1}},
        {"float, skip last (0x2105)",
         32,
         128,
         0x2105,
         false,
         floats({1.0f, 0.5f, 0.0f, 7.0f}),
         {1, 0.5f, 0, 1}},
        {"float premultiplied last (0x2101)",
         32,
         128,
         0x2101,
         false,
         floats({0.5f, 0.25f, 0.0f, 0.5f}),
         {1, 0.5f, 0, 0.5f}},
        {"float above one keeps its value",
         32,
         128,
         0x2105,
         false,
         floats({4.0f, 0.5f, 0.0f, 1.0f}),
         {4, 0.5f, 0, 1}},
        {"grey", 8, 8, 0, true, bytes({128}), {g8, g8, g8, 1}},
        {"16-bit grey, big-endian",
         16,
         16,
         0,
         true,
         bytes({0x80, 0x00}),
         {32768 / 65535.0f, 32768 / 65535.0f, 32768 / 65535.0f, 1}},
        {"grey with premultiplied alpha last", 8, 16, 1, true, bytes({64, 128}), {0.5f, 0.5f, 0.5f, g8}},
        {"alpha only (7)", 8, 8, 7, false, bytes({128}), {0, 0, 0, g8}},
    };
}

} // namespace

TEST(BitmapImage, ReadsEveryLayoutAndConvertsToQImageLosslessly) {
    for (const LayoutCase& c : layoutCases()) {
        // Every case runs in one test body, so the trace labels each failure with its case name.
        SCOPED_TRACE(c.name);
        // Two pixels in a row padded to 16 bytes more than needed, two rows.
        const qsizetype bpr = 2 * c.bpp / 8 + 16;
        // For 32 bits per pixel bpr is 8 + 16 = 24, so the buffer is 48 bytes and pixel (1,1)
        // starts at byte 24 + 4 = 28. The zero padding must never be read as a pixel.
        QByteArray data(bpr * 2, '\0');
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(data.data() + y * bpr + x * c.bpp / 8, c.pixel.constData(), c.pixel.size());
        // Grey cases need a one-component space; RGB and alpha-only cases use generic RGB.
        const ColorSpaceRef cs = c.gray ? ColorSpace::genericGray() : ColorSpace::genericRGB();
        const BitmapImage image = BitmapImage::create(2, 2, c.bpc, c.bpp, bpr, cs, c.info, data);
        ASSERT_FALSE(image.isNull());
        // The info word must come back exactly as given.
        EXPECT_EQ(image.bitmapInfo().value, c.info);
        // Reading the last pixel exercises both the row stride and the offset within the row.
        const auto p = image.pixel(1, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(p[i], c.straight[i], 2e-3f) << "component " << i;

        // Through a QImage and back: the same values.
        const QImage q = image.toQImage();
        ASSERT_FALSE(q.isNull());
        // The 1e-6 tolerance below means the QImage route must keep each decoded value, including
        // the float red of 4, without quantising it.
        const BitmapImage back = BitmapImage::fromQImage(q);
        ASSERT_FALSE(back.isNull());
        const auto r = back.pixel(1, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(r[i], p[i], 1e-6f) << "component " << i << " after QImage";
        // QImage has no grey-with-alpha format: those come back as RGB.
        const bool grayWithAlpha = c.gray && c.info != 0;
        // The alpha-only case (info 7) is also left out of the colour-space check; every other
        // case must come back tagged with an equal space.
        if (c.info != 7 && !grayWithAlpha) {
            EXPECT_TRUE(*back.colorSpace() == *cs);
        }
    }
}

TEST(BitmapImage, RefusesInconsistentLayouts) {
    const auto rgb = ColorSpace::genericRGB();
    // Four pixels of 32 bits need 16 bytes per row and four rows need 64 bytes, so 15 bytes per
    // row and 63 bytes of data are each just one short.
    struct Case {
        const char* name;
        int width, height, bpc, bpp;
        qsizetype bpr;
        quint32 info;
        qsizetype dataSize;
    } cases[] = {
        {"zero width", 0, 4, 8, 32, 16, 1, 1024},
        {"negative height", 4, -1, 8, 32, 16, 1, 1024},
        {"rows shorter than the pixels", 4, 4, 8, 32, 15, 1, 1024},
        {"data shorter than the rows", 4, 4, 8, 32, 16, 1, 63},
        {"bits per pixel too small", 4, 4, 8, 24, 16, 1, 1024},
        {"12-bit components", 4, 4, 12, 48, 32, 0, 1024},
        {"8-bit floats", 4, 4, 8, 32, 16, 0x101, 1024},
        {"32-bit integers", 4, 4, 32, 128, 64, 5, 1024},
        {"unknown alpha information", 4, 4, 8, 32, 16, 9, 1024},
        {"32-bit little-endian on 24-bit pixels", 4, 4, 8, 24, 12, 0x2000, 1024},
        {"16-bit components in 32-bit order", 4, 4, 16, 64, 32, 0x2005, 1024},
        {"unknown flag bits", 4, 4, 8, 32, 16, 0x80001, 1024},
        {"size that overflows", 1 << 24, 1 << 24, 8, 32, qsizetype(1) << 26, 1, 1024},
    };
    // 2048 bytes cover every case's dataSize, so left() trims the buffer to exactly the size that
    // case declares.
    const QByteArray data(2048, '\0');
    for (const Case& c : cases) {
        // validate takes a component count (3, as for RGB) in place of a space and returns a
        // non-empty result for a refused layout; create must agree by returning a null image.
        EXPECT_FALSE(
            BitmapImage::validate(c.width, c.height, c.bpc, c.bpp, c.bpr, 3, c.info, c.dataSize).isEmpty())
            << c.name;
        EXPECT_TRUE(
            BitmapImage::create(c.width, c.height, c.bpc, c.bpp, c.bpr, rgb, c.info, data.left(c.dataSize))
                .isNull())
            << c.name;
    }
    // The last row may end right after its pixels.
    EXPECT_FALSE(BitmapImage::create(4, 4, 8, 32, 20, rgb, 1, QByteArray(20 * 3 + 16, '\0')).isNull());
    // An RGB space needs room for three components; a missing space does not do.
    EXPECT_TRUE(BitmapImage::create(1, 1, 8, 16, 2, rgb, 0, QByteArray(2, '\0')).isNull());
    // With nullptr as the space, a non-mask image is refused even though 24 bits would fit three
    // 8-bit components.
    EXPECT_TRUE(BitmapImage::create(1, 1, 8, 24, 3, nullptr, 0, QByteArray(3, '\0')).isNull());
}

TEST(BitmapImage, SharesWrapsAndCrops) {
    // Byte i holds i × 10, so pixel (x, y) of the 4-wide grey image with a 4-byte stride reads (4y
    // + x) × 10 / 255.
    QByteArray memory(4 * 3, '\0');
    for (int i = 0; i < 12; ++i)
        memory[i] = char(i * 10);
    // A wrapped image reads the memory in place.
    const BitmapImage gray = BitmapImage::wrap(4, 3, 8, 8, 4, ColorSpace::genericGray(), 0,
                                               memory.constData(), memory.size(), nullptr);
    ASSERT_FALSE(gray.isNull());
    // Pixel (1,2) is byte 2 × 4 + 1 = 9, whose value is 90.
    EXPECT_NEAR(gray.pixel(1, 2)[0], 90 / 255.0f, 1e-6f);
    // The change shows through the image, so wrap reads the caller's buffer rather than a copy.
    memory[9] = char(200);
    EXPECT_NEAR(gray.pixel(1, 2)[0], 200 / 255.0f, 1e-6f);

    // The 5-row request is clipped to the two rows that exist from y = 1, and the crop keeps its
    // parent's 4-byte stride.
    const BitmapImage crop = gray.cropped(QRect(1, 1, 2, 5));
    ASSERT_FALSE(crop.isNull());
    EXPECT_EQ(crop.width(), 2);
    EXPECT_EQ(crop.height(), 2);
    EXPECT_EQ(crop.bytesPerRow(), 4);
    // Crop (0,0) is parent (1,1), byte 5 → 50; crop (0,1) is parent (1,2), byte 9, which now holds
    // 200.
    EXPECT_NEAR(crop.pixel(0, 0)[0], 50 / 255.0f, 1e-6f);
    EXPECT_NEAR(crop.pixel(0, 1)[0], 200 / 255.0f, 1e-6f);
    // A rectangle wholly outside the 4×3 image gives a null image.
    EXPECT_TRUE(gray.cropped(QRect(10, 10, 2, 2)).isNull());

    // Retagging keeps the pixels; a space of another size is refused.
    const BitmapImage linear = gray.copyWithColorSpace(ColorSpace::genericLinearGray());
    // Equal constBits shows the retagged image reuses the same pixel memory.
    EXPECT_EQ(linear.constBits(), gray.constBits());
    EXPECT_EQ(linear.colorSpace(), ColorSpace::genericLinearGray());
    // RGB needs three components but these pixels have one, so the retag gives null.
    EXPECT_TRUE(gray.copyWithColorSpace(ColorSpace::genericRGB()).isNull());
}

TEST(BitmapImage, MasksOfOneAndEightBits) {
    // 1-bit: set bits mask out. Row of 10 pixels in 2 bytes: 1010000000.
    const BitmapImage one = BitmapImage::createMask(10, 1, 1, 2, bytes({0xA0, 0x00}));
    ASSERT_FALSE(one.isNull());
    // A mask has no colour space; its value appears only in the alpha of pixel().
    EXPECT_TRUE(one.isMask());
    EXPECT_EQ(one.colorSpace(), nullptr);
    // 0xA0 is 1010 0000. Pixel 0's bit is set, so its alpha is 0; pixel 1's bit is clear, so its
    // alpha is 1.
    EXPECT_EQ(one.pixel(0, 0)[3], 0.0f);
    EXPECT_EQ(one.pixel(1, 0)[3], 1.0f);
    EXPECT_EQ(one.pixel(2, 0)[3], 0.0f);
    const BitmapImage part = one.cropped(QRect(1, 0, 3, 1)); // not on a byte boundary: copied
    ASSERT_FALSE(part.isNull());
    // Starting at pixel 1, the copy holds bits 0, 1, 0, so its first pixel is opaque and its
    // second is masked out.
    EXPECT_EQ(part.pixel(0, 0)[3], 1.0f);
    EXPECT_EQ(part.pixel(1, 0)[3], 0.0f);
    // Eight-bit masks invert the same way: 0 gives alpha 1 and 255 gives alpha 0.
    const BitmapImage eight = BitmapImage::createMask(2, 1, 8, 2, bytes({0, 255}));
    EXPECT_EQ(eight.pixel(0, 0)[3], 1.0f);
    EXPECT_EQ(eight.pixel(1, 0)[3], 0.0f);
    // A 16-bit mask depth is refused.
    EXPECT_TRUE(BitmapImage::createMask(2, 1, 16, 4, QByteArray(4, '\0')).isNull());
    // Ten 1-bit pixels need two bytes per row, so one byte per row is refused.
    EXPECT_TRUE(BitmapImage::createMask(10, 1, 1, 1, QByteArray(1, '\0')).isNull());
}

TEST(BitmapImage, ConvertsIntoAnotherColourSpaceKeepingItsLayout) {
    // Linear 0.5 in 16-bit premultiplied RGBA with alpha 0.5 becomes sRGB 0.7354 (straight).
    QByteArray data(8, '\0');
    // 16384/65535 ≈ 0.25, premultiplied by alpha 32768/65535 ≈ 0.5, is straight linear 0.5, which
    // the sRGB curve maps to about 0.7354.
    const quint16 px[4] = {16384, 16384, 16384, 32768};
    std::memcpy(data.data(), px, 8);
    const BitmapImage linear =
        BitmapImage::create(1, 1, 16, 64, 8, ColorSpace::genericLinearRGB(), 0x1001, data);
    const BitmapImage srgb = ColorConverter::convertImage(linear, ColorSpace::genericRGB());
    ASSERT_FALSE(srgb.isNull());
    // The output keeps the input's info word 0x1001 instead of switching to another layout.
    EXPECT_EQ(srgb.bitmapInfo().value, 0x1001u);
    EXPECT_NEAR(srgb.pixel(0, 0)[0], 0.7354f, 2e-3f);
    EXPECT_NEAR(srgb.pixel(0, 0)[3], 0.5f, 1e-4f);
    // Converting to a one-component grey space while keeping this four-channel RGBA layout gives a
    // null image.
    EXPECT_TRUE(ColorConverter::convertImage(linear, ColorSpace::genericGray()).isNull());
}
