// The RGBE encoding, the run-length scheme and the bounds of the Radiance reader.

#include "ImageIOTestSupport.h"

#include "platform/imageio/RadianceCodec.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

TEST(RadianceCodec, EncodesPublishedRGBEBytes) {
    struct Case {
        float r, g, b;
        std::array<uint8_t, 4> bytes;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1.0f, 0.5f, 0.25f, {128, 64, 32, 129}}, {0.0f, 0.0f, 0.0f, {0, 0, 0, 0}},
        {-1.0f, 0.5f, 0.25f, {0, 128, 64, 128}}, // negative components become 0
        {nan, 0.5f, 0.25f, {0, 128, 64, 128}},   // NaN too
        {1e-33f, 0.0f, 0.0f, {0, 0, 0, 0}},      // below 1e-32: black
    };
    for (const Case& c : cases)
        EXPECT_EQ(RadianceCodec::toRGBE(c.r, c.g, c.b), c.bytes) << c.r << " " << c.g;
    const auto huge = RadianceCodec::toRGBE(inf, 1.0f, 1.0f);
    EXPECT_GT(RadianceCodec::fromRGBE(huge.data())[0], 1e30f); // infinity stays the brightest value
    const uint8_t bytes[4] = {128, 64, 32, 129};
    EXPECT_EQ(RadianceCodec::fromRGBE(bytes), (std::array<float, 3>{1.0f, 0.5f, 0.25f}));
}

QByteArray pixelsAfterHeader(const QByteArray& file) {
    const qsizetype at = file.indexOf("+X ");
    return file.mid(file.indexOf('\n', at) + 1);
}

PixelData uniform(int w, int h, float r, float g, float b) {
    PixelData p = PixelData::allocate(w, h, 3, SampleType::Float32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* px = reinterpret_cast<float*>(p.mutableRow(y)) + x * 3;
            px[0] = r, px[1] = g, px[2] = b;
        }
    return p;
}

TEST(RadianceCodec, WritesHeaderAndRunLengths) {
    const QByteArray file = RadianceCodec::encode(uniform(10, 1, 1.0f, 0.5f, 0.25f));
    EXPECT_TRUE(file.startsWith("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 10\n"));
    // A row of 10 equal pixels: the scanline mark, then each plane as the run 138 and its value.
    EXPECT_EQ(pixelsAfterHeader(file), QByteArray("\x02\x02\x00\x0a\x8a\x80\x8a\x40\x8a\x20\x8a\x81", 12));
    // Seven pixels a row are written flat: 28 bytes a row.
    EXPECT_EQ(pixelsAfterHeader(RadianceCodec::encode(uniform(7, 3, 1, 1, 1))).size(), 3 * 28);
}

TEST(RadianceCodec, RoundTripsMixedRunsAndLiterals) {
    PixelData p = makePicture(300, 5, 3, SampleType::Float32, 20.0f);
    for (int x = 100; x < 200; ++x) { // a long run inside literals
        float* px = reinterpret_cast<float*>(p.mutableRow(2)) + x * 3;
        px[0] = px[1] = px[2] = 3.0f;
    }
    const PixelData back = RadianceCodec::decode(RadianceCodec::encode(p));
    ASSERT_FALSE(back.isNull());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 300; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = p.sample(x, y, c);
                // A component far below the pixel's largest loses precision: bound by the largest.
                const float m = std::max({p.sample(x, y, 0), p.sample(x, y, 1), p.sample(x, y, 2)});
                ASSERT_NEAR(back.sample(x, y, c), v, m / 128.0f) << x << "," << y << "," << c;
            }
}

TEST(RadianceCodec, ReadsOtherSizeLinesUpright) {
    // "+Y 2 +X 8": the first scanline in the file is the bottom row.
    QByteArray file("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n+Y 2 +X 8\n");
    for (int i = 0; i < 8; ++i)
        file.append("\x80\x00\x00\x81", 4); // bottom row: red 1
    for (int i = 0; i < 8; ++i)
        file.append("\x00\x80\x00\x81", 4); // top row: green 1
    const PixelData p = RadianceCodec::decode(file);
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.sample(0, 0, 1), 1.0f);
    EXPECT_EQ(p.sample(0, 1, 0), 1.0f);
    // "+X 3 -Y 8": three columns of eight pixels, the image is 3 wide and 8 high.
    QByteArray columns("#?RADIANCE\n\n+X 3 -Y 8\n");
    for (int i = 0; i < 24; ++i)
        columns.append("\x80\x80\x80\x81", 4);
    const PixelData q = RadianceCodec::decode(columns);
    ASSERT_FALSE(q.isNull());
    EXPECT_EQ(q.width, 3);
    EXPECT_EQ(q.height, 8);
}

TEST(RadianceCodec, ToleratesForeignLinesBeforeTheProgramLineAndCRLF) {
    // Some tools put their own lines before "#?" and end lines with CR LF.
    QByteArray file("VIEW= -vtv\r\n#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 1 +X 2\r\n");
    file.append("\x80\x40\x20\x81\x80\x40\x20\x81", 8);
    ImageInfo info;
    ASSERT_TRUE(RadianceCodec::readInfo(file, info));
    EXPECT_EQ(info.width, 2);
    const PixelData p = RadianceCodec::decode(file);
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.sample(1, 0, 1), 0.5f);
}

TEST(RadianceCodec, CraftedRunLengthsAreErrors) {
    const QByteArray header("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n");
    struct Case {
        const char* name;
        QByteArray body;
        const char* message;
    };
    const Case cases[] = {
        {"run past the plane", QByteArray("\x02\x02\x00\x08\xff\x01", 6) + QByteArray(64, '\x01'),
         "bad scanline"},
        {"literal past the plane", QByteArray("\x02\x02\x00\x08\x7f", 5) + QByteArray(200, '\x01'),
         "bad scanline"},
        {"zero count", QByteArray("\x02\x02\x00\x08\x00", 5) + QByteArray(64, '\x01'), "bad scanline"},
        {"wrong width", QByteArray("\x02\x02\x00\x09", 4) + QByteArray(64, '\x01'), "wrong scanline width"},
        {"ends inside a run", QByteArray("\x02\x02\x00\x08\x88", 5) + QByteArray(27, '\x01'), ""},
        {"ends inside a literal", QByteArray("\x02\x02\x00\x08\x08\x01\x01", 7) + QByteArray(25, '\x01'), ""},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_TRUE(RadianceCodec::decode(header + c.body, &error).isNull()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        if (*c.message) {
            EXPECT_TRUE(error.contains(QLatin1String(c.message))) << c.name << ": " << error.toStdString();
        }
    }
}

TEST(RadianceCodec, MalformedHeadersAreErrors) {
    const QByteArray cases[] = {
        QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"),                          // no blank line
        QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n\0\0\0\0", 46), // other format
        QByteArray("#?RADIANCE\n\n-Y one +X 1\n"),                                   // no size
        QByteArray("#?RADIANCE\n\n-Y 1 -Y 1\n"),                                     // two Y axes
        QByteArray("#?RADIANCE\n") + QByteArray(70000, 'a') + "\n\n-Y 1 +X 1\n",     // endless line
        QByteArray("#?RADIANCE\n\n-Y 0 +X 5\n"),                                     // empty
    };
    for (const QByteArray& file : cases) {
        QString error;
        EXPECT_TRUE(RadianceCodec::decode(file, &error).isNull()) << file.left(40).constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
