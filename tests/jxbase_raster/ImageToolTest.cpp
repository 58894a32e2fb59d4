// Resampling into A, R, G, B bitmaps, size limits, grey copies and the image and bitmap extensions.
#include "JXImageTool.h"
#include "NSBitmapImageRep+JXBase.h"
#include "NSImage+JXBase.h"

#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

using namespace vorla;

namespace {

using RGBA = std::array<uchar, 4>;

// An 8-bit straight R, G, B, A bitmap whose pixel (x, y) (y = 0 the top row) is colour(x, y).
std::shared_ptr<BitmapImageRep> makeRep(int width, int height, const std::function<RGBA(int, int)>& colour) {
    // Straight 8-bit R, G, B, A rows are written through bytesPerRow, so any padding the
    // constructor chooses is respected.
    auto rep = BitmapImageRep::create(width, height, 8, 4, true, false,
                                      BitmapImageRep::ColorSpaceName::CalibratedRGB,
                                      BitmapImageRep::AlphaNonpremultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(rep->bitmapData() + y * rep->bytesPerRow() + x * 4, colour(x, y).data(), 4);
    return rep;
}

// The image's size equals the bitmap's pixel size, so one point is one pixel.
MultiRepImage imageOf(const std::shared_ptr<BitmapImageRep>& rep) {
    MultiRepImage image(rep->pixelsSize());
    image.addRepresentation(rep);
    return image;
}

RGBA at(const BitmapImageRep& rep, int x, int y) {
    RGBA p;
    std::memcpy(p.data(), rep.bitmapData() + y * rep.bytesPerRow() + x * 4, 4);
    return p;
}

// Compares channel by channel, so resampling may round each byte by up to the tolerance.
void expectNear(const RGBA& actual, const RGBA& expected, int tolerance, const char* what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " channel " << c;
}

const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
const std::array<RGBA, 4> stripes = {red, green, blue, white};

// 400 x 200 in four vertical stripes of 100 pixels.
MultiRepImage stripedImage() {
    // Column x falls in stripe x / 100: 0 to 99 red, 100 to 199 green, 200 to 299 blue, 300 to 399
    // white.
    return imageOf(makeRep(400, 200, [](int x, int) { return stripes[x / 100]; }));
}

// Resampled results store A, R, G, B, so expected R, G, B, A colours are rotated to match.
RGBA argb(const RGBA& rgba) {
    return {rgba[3], rgba[0], rgba[1], rgba[2]};
}

template <typename F> void expectRaises(const QString& name, F&& f) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << name.toStdString();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), name);
        // Besides the name, every raised exception here must carry an empty reason.
        EXPECT_TRUE(e.reason().isEmpty());
    }
}

} // namespace

TEST(JXImageTool, ResamplesByOperation) {
    const MultiRepImage image = stripedImage();
    const RGBA clear{0, 0, 0, 0};
    struct Case {
        const char* what;
        int operation;
        double sx, sy;
        // Expected A, R, G, B at columns 12, 37, 62, 87 of the middle row, and at the top row.
        std::array<RGBA, 4> middle;
        RGBA top;
    };
    // Scale factors from 400 x 200 to 100 x 100: stretch scales each axis alone (0.25, 0.5);
    // aspect fill takes the larger factor 0.5, so the 200-wide result loses 50 pixels on each side
    // and column 12 maps to source x (12 + 50) / 0.5 = 124, green; aspect fit takes the smaller
    // 0.25, giving 100 x 50 centred between transparent bands.
    const std::vector<Case> cases = {
        {"stretch", JXImageTool::Stretch, 0.25, 0.5, {red, green, blue, white}, red},
        {"aspect fill cuts the sides", JXImageTool::AspectFill, 0.5, 0.5, {green, green, blue, blue}, green},
        {"aspect fit leaves transparent bands",
         JXImageTool::AspectFit,
         0.25,
         0.25,
         {red, green, blue, white},
         clear},
        {"unknown operation stretches", 7, 0.25, 0.5, {red, green, blue, white}, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any operation value other than the named ones is expected to behave as stretch.
        const Size scale = JXImageTool::scaleFactors(Size(400, 200), Size(100, 100), c.operation);
        EXPECT_DOUBLE_EQ(scale.width, c.sx);
        EXPECT_DOUBLE_EQ(scale.height, c.sy);
        auto rep = JXImageTool::repFromImage(image, Size(100, 100), c.operation);
        ASSERT_TRUE(rep);
        const int columns[4] = {12, 37, 62, 87};
        for (int i = 0; i < 4; ++i)
            expectNear(at(*rep, columns[i], 50), argb(c.middle[i]), 2, "middle row");
        // An expected top colour with zero alpha is compared against all-zero bytes instead of its
        // rotated form.
        expectNear(at(*rep, 12, 0), c.top[3] ? argb(c.top) : clear, 2, "top row");
    }
    // Fit: the band is 25 rows high above and below.
    auto fit = JXImageTool::repFromImage(image, Size(100, 100), JXImageTool::AspectFit);
    // Fit: a 50-row image centred in 100 rows leaves bands of rows 0 to 24 and 75 to 99, so rows
    // 23 and 76 are transparent and rows 27 and 72 are opaque.
    EXPECT_EQ(at(*fit, 50, 23)[0], 0);
    EXPECT_EQ(at(*fit, 50, 27)[0], 255);
    EXPECT_EQ(at(*fit, 50, 72)[0], 255);
    EXPECT_EQ(at(*fit, 50, 76)[0], 0);
}

TEST(JXImageTool, ResampledBitmapLayout) {
    const MultiRepImage image = stripedImage();
    struct Case {
        Size size;
        int width, height;
        qsizetype rowBytes;
    };
    // Fractional sizes are truncated (4.9 x 1.5 gives 4 x 1), and the expected row lengths fit 4 x
    // width rounded up to a multiple of 16: 12 and 16 bytes both give 16, and 20 bytes give 32.
    for (const Case& c :
         std::vector<Case>{{Size(3, 2), 3, 2, 16}, {Size(4.9, 1.5), 4, 1, 16}, {Size(5, 5), 5, 5, 32}}) {
        auto rep = JXImageTool::repFromImage(image, c.size, JXImageTool::Stretch);
        ASSERT_TRUE(rep);
        EXPECT_EQ(rep->pixelsWide(), c.width);
        EXPECT_EQ(rep->pixelsHigh(), c.height);
        EXPECT_EQ(rep->bytesPerRow(), c.rowBytes);
        EXPECT_EQ(rep->bitsPerPixel(), 32);
        EXPECT_EQ(rep->samplesPerPixel(), 4);
        EXPECT_FALSE(rep->isPlanar());
        EXPECT_EQ(rep->colorSpaceName(), BitmapImageRep::ColorSpaceName::CalibratedRGB);
        EXPECT_EQ(rep->bitmapFormat(),
                  quint32(BitmapImageRep::AlphaFirst | BitmapImageRep::AlphaNonpremultiplied));
    }
    // A zero width yields nullptr instead of a bitmap.
    EXPECT_EQ(JXImageTool::repFromImage(image, Size(0, 10), JXImageTool::Stretch), nullptr);
}

TEST(JXImageTool, TransparencyInStraightAndPremultipliedResults) {
    // Left half half-transparent orange, right half fully transparent.
    auto rep = makeRep(8, 4, [](int x, int) { return x < 4 ? RGBA{200, 100, 0, 128} : RGBA{0, 0, 0, 0}; });
    const MultiRepImage image = imageOf(rep);

    // The straight result keeps the colour as drawn: alpha 128 with 200, 100, 0.
    auto straight = JXImageTool::repFromImage(image, Size(8, 4), JXImageTool::Stretch);
    expectNear(at(*straight, 1, 1), RGBA{128, 200, 100, 0}, 3, "straight colour");
    EXPECT_EQ(at(*straight, 6, 1), (RGBA{0, 0, 0, 0}));

    // This result is premultiplied, so its format has AlphaFirst without AlphaNonpremultiplied.
    auto premultiplied = jxGetBitmapRepOfSize(image, Size(8, 4), JXImageTool::Stretch);
    ASSERT_TRUE(premultiplied);
    EXPECT_EQ(premultiplied->bitmapFormat(), quint32(BitmapImageRep::AlphaFirst));
    // Premultiplying by 128 / 255 turns 200 and 100 into about 100 and 50.
    expectNear(at(*premultiplied, 1, 1), RGBA{128, 100, 50, 0}, 3, "premultiplied colour");
    EXPECT_EQ(at(*premultiplied, 6, 1), (RGBA{255, 0, 0, 0}));
}

// An image with a size but no representations has nothing to resample.
TEST(JXImageTool, ImagesWithoutRepresentationsRaise) {
    const MultiRepImage empty(Size(10, 10));
    const QString name = QStringLiteral("Could not find best representation");
    expectRaises(name, [&] { JXImageTool::repFromImage(empty, Size(5, 5), 0); });
    expectRaises(name, [&] { JXImageTool::repFromImage(empty, 100u); });
    expectRaises(name, [&] { jxGetBitmapRepOfSize(empty, Size(5, 5), 0); });
    // Without representations there is no biggest one, and the lookup returns nullptr instead of
    // raising.
    EXPECT_EQ(jx_biggestRepresentation(empty), nullptr);
}

TEST(JXImageTool, MaximumSizeScalesDownOnly) {
    struct Case {
        Size in;
        unsigned max;
        Size out;
    };
    // Only images larger than the limit shrink, and they keep their aspect: 3000 x 2000 with a
    // longest side of 1000 scales by 1/3, giving 1000 x 666.67, which truncates to 666.
    for (const Case& c : std::vector<Case>{{Size(3000, 2000), 1000, Size(1000, 666)},
                                           {Size(2000, 3000), 1000, Size(666, 1000)},
                                           {Size(800, 600), 1000, Size(800, 600)},
                                           {Size(1000, 1000), 1000, Size(1000, 1000)}}) {
        const Size fitted = JXImageTool::sizeFittingMaxSize(c.in, c.max);
        EXPECT_EQ(int(fitted.width), int(c.out.width));
        EXPECT_EQ(int(fitted.height), int(c.out.height));
    }
    auto rep = makeRep(30, 20, [](int, int) { return red; });
    // A 30 x 20 bitmap limited to 10 becomes 10 x 20/3, truncated to 10 x 6.
    auto small = JXImageTool::repFromRep(rep, 10u);
    EXPECT_EQ(small->pixelsSize(), Size(10, 6));
    EXPECT_EQ(jx_bitmapImageRepWithMaxSize(rep, 10)->pixelsSize(), Size(10, 6));
    EXPECT_EQ(JXImageTool::repFromRep(rep, 100u)->pixelsSize(), Size(30, 20));
    // The thumbnail limit of 15 halves 30 x 20 to 15 x 10, both in points and in pixels.
    auto thumbnail = jx_thumbnailWithMaxSize(imageOf(rep), 15);
    EXPECT_EQ(thumbnail->size(), Size(15, 10));
    EXPECT_EQ(jx_pixelsSize(*thumbnail), Size(15, 10));
    // With an explicit size, the bitmap is resized to exactly 7 x 3, ignoring its 3:2 aspect.
    EXPECT_EQ(JXImageTool::repFromRep(rep, Size(7, 3))->pixelsSize(), Size(7, 3));
    // 6 x 4 has the same 3:2 aspect as 30 x 20, so aspect fit fills it and the centre pixel stays
    // red.
    auto resized = JXImageTool::imageFromImage(imageOf(rep), Size(6, 4), JXImageTool::AspectFit);
    EXPECT_EQ(resized->size(), Size(6, 4));
    expectNear(at(*resized->representations()[0]->bitmap(), 3, 2), argb(red), 2, "resized");
}

TEST(JXImageTool, BiggestRepresentationAndPixelSizes) {
    MultiRepImage image(Size(10, 10));
    image.addRepresentation(makeRep(20, 10, [](int, int) { return red; }));
    image.addRepresentation(makeRep(10, 20, [](int, int) { return green; })); // a tie keeps the first
    image.addLazyRepresentation([] { return BitmapImage(); }, Size(5, 5));
    // The two bitmaps both hold 200 pixels and the 5 x 5 lazy one is smaller, so the first bitmap
    // is chosen.
    EXPECT_EQ(jx_biggestRepresentation(image), image.representations()[0]);
    EXPECT_TRUE(jx_isBitmap(image));
    EXPECT_EQ(jx_pixelsWide(image), 20);
    EXPECT_EQ(jx_pixelsHigh(image), 10);
    // A larger lazy representation becomes the biggest, so the image no longer counts as a bitmap
    // and its pixel size becomes 30 x 30.
    image.addLazyRepresentation([] { return BitmapImage(); }, Size(30, 30));
    EXPECT_FALSE(jx_isBitmap(image));
    EXPECT_EQ(jx_pixelsSize(image), Size(30, 30));

    auto rep = makeRep(7, 3, [](int, int) { return red; });
    EXPECT_EQ(jx_pixelsSize(*rep), Size(7, 3));
    // The pixel extent is a rectangle at the origin spanning the bitmap's pixel size.
    EXPECT_EQ(jx_pixelsExtent(*rep), Rect(0, 0, 7, 3));
}

TEST(JXImageTool, RowsStayUpright) {
    // Top half red, bottom half green: the top row of every result is red.
    auto rep = makeRep(16, 16, [](int, int y) { return y < 8 ? red : green; });
    const MultiRepImage image = imageOf(rep);
    // Called without a size, the result keeps the 16 x 16 source, and row 1 stays red while row 14
    // stays green.
    expectNear(at(*JXImageTool::repFromImage(image), 8, 1), argb(red), 2, "repFromImage top");
    expectNear(at(*JXImageTool::repFromImage(image), 8, 14), argb(green), 2, "repFromImage bottom");
    auto premultiplied = jxGetBitmapRep(image);
    EXPECT_EQ(premultiplied->pixelsSize(), Size(16, 16));
    expectNear(at(*premultiplied, 8, 1), argb(red), 2, "jxGetBitmapRep top");
}

TEST(JXImageTool, GreyCopies) {
    // Integer luminance weights: red 255 gives 7650 / 100 = 76, (10, 200, 30) gives 12430 / 100 =
    // 124, and white stays 255.
    const auto weight = [](int r, int g, int b) { return (30 * r + 59 * g + 11 * b) / 100; };
    struct Case {
        const char* what;
        quint32 format;
        int samples;
        bool alpha;
        int colourOffset;
    };
    // The colour bytes start at offset 1 when alpha comes first; the three-sample case still uses
    // 4 bytes per pixel, with the fourth as padding.
    for (const Case& c : std::vector<Case>{{"alpha last", 0, 4, true, 0},
                                           {"alpha first", BitmapImageRep::AlphaFirst, 4, true, 1},
                                           {"padded RGB", 0, 3, false, 0}}) {
        SCOPED_TRACE(c.what);
        auto rep = BitmapImageRep::create(3, 2, 8, c.samples, c.alpha, false,
                                          BitmapImageRep::ColorSpaceName::CalibratedRGB, c.format, 16, 32);
        ASSERT_TRUE(rep);
        const int colours[3][3] = {{255, 0, 0}, {10, 200, 30}, {255, 255, 255}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                uchar* p = rep->bitmapData() + y * 16 + x * 4;
                // Every byte is preset to 77, so a grey value that picked up the alpha or padding
                // byte would differ from the expected weight.
                p[0] = p[1] = p[2] = p[3] = 77; // alpha or padding
                for (int k = 0; k < 3; ++k)
                    p[c.colourOffset + k] = uchar(colours[x][k]);
            }
        auto grey = jx_grayBitmapImageRep(*rep);
        ASSERT_TRUE(grey);
        EXPECT_EQ(grey->bitsPerPixel(), 8);
        EXPECT_EQ(grey->samplesPerPixel(), 1);
        EXPECT_FALSE(grey->hasAlpha());
        // The grey copy is packed: 3 one-byte pixels give 3 bytes per row, whatever the source's
        // 16.
        EXPECT_EQ(grey->bytesPerRow(), 3);
        EXPECT_EQ(grey->colorSpaceName(), BitmapImageRep::ColorSpaceName::CalibratedWhite);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(grey->bitmapData()[y * 3 + x], weight(colours[x][0], colours[x][1], colours[x][2]));
    }
}

TEST(JXImageTool, FloatGreyCopiesClampAndFollowRowPadding) {
    // Two pixels a row, rows padded to 48 bytes (32 would be packed).
    auto rep = BitmapImageRep::create(2, 2, 32, 4, true, false, BitmapImageRep::ColorSpaceName::CalibratedRGB,
                                      BitmapImageRep::FloatingPoint, 48, 128);
    ASSERT_TRUE(rep);
    // Grey values come from the same weights on 0 to 1 floats times 255: 0.5 gives 127.5, expected
    // as 127, and (1, 0, 0) gives 0.3 x 255 = 76.5, expected as 76.
    const float values[2][2][4] = {{{0.5f, 0.5f, 0.5f, 1}, {1.5f, 1.5f, 1.5f, 1}},
                                   {{-0.5f, -0.5f, -0.5f, 1}, {1, 0, 0, 1}}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(rep->bitmapData() + y * 48, values[y], sizeof(values[y]));
    auto grey = JXImageTool::bwRepFromRep(*rep);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->bitmapData()[0], 127);
    EXPECT_EQ(grey->bitmapData()[1], 255); // above 1 saturates instead of wrapping to 126
    EXPECT_EQ(grey->bitmapData()[2], 0);   // negative clamps
    EXPECT_EQ(grey->bitmapData()[3], 76);  // read from the padded second row

    auto first =
        BitmapImageRep::create(1, 1, 32, 4, true, false, BitmapImageRep::ColorSpaceName::CalibratedRGB,
                               BitmapImageRep::FloatingPoint | BitmapImageRep::AlphaFirst);
    const float argbValues[4] = {1, 0, 1, 0};
    std::memcpy(first->bitmapData(), argbValues, sizeof(argbValues));
    // With alpha first, the floats after alpha are R = 0, G = 1, B = 0, so only green counts: 0.59
    // x 255 = 150.45, expected as 150.
    EXPECT_EQ(JXImageTool::bwRepFromRep(*first)->bitmapData()[0], 150);
}

TEST(JXImageTool, GreyCopiesRefuseOtherLayouts) {
    using N = BitmapImageRep::ColorSpaceName;
    // Refused: one-sample grey, three-sample RGB with the default layout, 16-bit samples, planar
    // data and non-premultiplied float; each raises "Unsupported format".
    const std::vector<std::shared_ptr<BitmapImageRep>> reps = {
        BitmapImageRep::create(2, 2, 8, 1, false, false, N::CalibratedWhite),
        BitmapImageRep::create(2, 2, 8, 3, false, false, N::CalibratedRGB),
        BitmapImageRep::create(2, 2, 16, 4, true, false, N::CalibratedRGB),
        BitmapImageRep::create(2, 2, 8, 4, true, true, N::CalibratedRGB),
        BitmapImageRep::create(2, 2, 32, 4, true, false, N::CalibratedRGB,
                               BitmapImageRep::FloatingPoint | BitmapImageRep::AlphaNonpremultiplied),
    };
    for (const auto& rep : reps) {
        ASSERT_TRUE(rep);
        expectRaises(QStringLiteral("Unsupported format"), [&] { JXImageTool::bwRepFromRep(*rep); });
    }
}

TEST(JXImageTool, LuminanceOfPixelBuffers) {
    for (const auto format : {PixelBuffer::FormatBGRA, PixelBuffer::FormatRGBA}) {
        PixelBuffer buffer = PixelBuffer::create(3, 2, format);
        ASSERT_FALSE(buffer.isNull());
        const bool bgra = format == PixelBuffer::FormatBGRA;
        // Only row 1 is written, so row 0 must read back as black.
        uint8_t* row1 = buffer.baseAddress() + buffer.bytesPerRow();
        // The red byte sits at offset 2 in B, G, R, A order and at offset 0 in R, G, B, A; green
        // is at offset 1 in both.
        row1[bgra ? 2 : 0] = 255; // pure red at (0, 1)
        row1[4 + 1] = 255;        // pure green at (1, 1)
        auto grey = jx_luminanceFromPixelBuffer(buffer);
        ASSERT_TRUE(grey);
        EXPECT_EQ(grey->pixelsSize(), Size(3, 2));
        EXPECT_EQ(grey->bitmapData()[0], 0);
        // Grey index 3 is pixel (0, 1) and index 4 is (1, 1): red weighs 76 and green 150 in both
        // pixel orders.
        EXPECT_EQ(grey->bitmapData()[3], 76);
        EXPECT_EQ(grey->bitmapData()[4], 150);
    }
    QStringList logged;
    // The log sink captures messages, so the refused one-channel buffer and the null buffer can be
    // counted.
    setSystemLogSink([&](const QString& line) { logged << line; });
    // A one-channel buffer and a null buffer each return nullptr and add one log line.
    EXPECT_EQ(jx_luminanceFromPixelBuffer(PixelBuffer::create(4, 4, PixelBuffer::FormatL008)), nullptr);
    EXPECT_EQ(jx_luminanceFromPixelBuffer(PixelBuffer()), nullptr);
    setSystemLogSink(nullptr);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("PixelBuffer format not supported")));
}

TEST(JXImageTool, EngineImagesOfBitmaps) {
    using N = BitmapImageRep::ColorSpaceName;
    const QString bad = QStringLiteral("Bad NSBitmapImageRep format, cannot init  CIImage");
    // A planar bitmap, a 16-bit one and a 3-pixel-wide bitmap with 12-byte rows are each refused
    // with the same message.
    for (const auto& rep : {BitmapImageRep::create(4, 4, 8, 4, true, true, N::CalibratedRGB),
                            BitmapImageRep::create(4, 4, 16, 4, true, false, N::CalibratedRGB),
                            BitmapImageRep::create(3, 4, 8, 4, true, false, N::CalibratedRGB, 0, 12)}) {
        ASSERT_TRUE(rep);
        expectRaises(bad, [&] { jx_getCIImageByCopying(rep, true); });
    }

    // A premultiplied A, R, G, B bitmap of one opaque green pixel.
    auto rep =
        BitmapImageRep::create(4, 2, 8, 4, true, false, N::CalibratedRGB, BitmapImageRep::AlphaFirst, 16, 32);
    // In A, R, G, B order these bytes are full alpha with green only.
    const uchar opaqueGreen[4] = {255, 0, 255, 0};
    for (int i = 0; i < 8; ++i)
        std::memcpy(rep->bitmapData() + i * 4, opaqueGreen, 4);
    // The copying call takes its pixels now; the second call is given its own owning pointer to
    // the same bitmap.
    const CIImage copied = jx_getCIImageByCopying(rep, true);
    const CIImage shared = jx_getCIImageByCopying(std::shared_ptr<BitmapImageRep>(rep), false);
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.extent(), Rect(0, 0, 4, 2));
    // Changing the bitmap afterwards shows in the shared image only.
    const uchar opaqueBlue[4] = {255, 0, 0, 255};
    // Only the first pixel is overwritten, turning it blue in the bitmap.
    std::memcpy(rep->bitmapData(), opaqueBlue, 4);
    rep.reset(); // the shared image keeps the bitmap alive

    auto context = CIContext::context();
    ASSERT_TRUE(context);
    const auto render = [&](const CIImage& image) {
        return context->createBitmap(image, Rect(0, 0, 4, 2), kCIFormatARGB8, ColorSpace::genericRGB());
    };
    // Both renders use the 4 x 2 extent and A, R, G, B bytes, so the first four bytes are the
    // top-left pixel.
    const CIContext::Bitmap a = render(copied), b = render(shared);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    // Row 0 of the renders is the top row, as in the bitmap.
    const auto pixel0 = [](const CIContext::Bitmap& bitmap) {
        const auto* p = reinterpret_cast<const uchar*>(bitmap.data.constData());
        return RGBA{p[0], p[1], p[2], p[3]};
    };
    expectNear(pixel0(a), RGBA{255, 0, 255, 0}, 1, "copied");
    // The copied image keeps the original green, and the shared one shows the later blue.
    expectNear(pixel0(b), RGBA{255, 0, 0, 255}, 1, "shared");

    // Building from a whole image gives an extent equal to the bitmap's 5 x 3 pixels.
    const CIImage fromImage = jxGetCIImage(imageOf(makeRep(5, 3, [](int, int) { return blue; })));
    EXPECT_EQ(fromImage.extent(), Rect(0, 0, 5, 3));
}

TEST(JXImageTool, EncodedDataDecodesBack) {
    // Left column opaque blue, right column transparent.
    const MultiRepImage image = imageOf(makeRep(6, 4, [](int x, int) {
        return x < 3 ? blue : RGBA{0, 0, 0, 0};
    }));
    // The PNG keeps alpha: decoded as four channels, pixel 0 of row 1 has blue 255 and opaque
    // alpha, and pixel 4 is fully transparent.
    const QByteArray png = jx_PNGRepresentation(image);
    ASSERT_FALSE(png.isEmpty());
    auto source = imageio::ImageSource::createWithData(png);
    ASSERT_TRUE(source);
    const imageio::PixelData pixels = source->image();
    ASSERT_EQ(pixels.width, 6);
    ASSERT_EQ(pixels.height, 4);
    ASSERT_EQ(pixels.channels, 4);
    // row(1)[4 * 4 + 3] is the alpha byte of pixel 4.
    EXPECT_EQ(pixels.row(1)[2], 255);
    EXPECT_EQ(pixels.row(1)[3], 255);
    EXPECT_EQ(pixels.row(1)[4 * 4 + 3], 0);

    const MultiRepImage photo = imageOf(makeRep(64, 64, [](int x, int y) {
        return RGBA{uchar(x * 4), uchar(y * 4), uchar((x * y) & 255), 255};
    }));
    // A gradient gives the encoder detail to compress, so quality 0.1 must produce fewer bytes
    // than 1.0; a factor of 0 still produces data.
    const QByteArray low = jx_JPEGRepresentationWithCompressedFactor(photo, 0.1f);
    const QByteArray high = jx_JPEGRepresentationWithCompressedFactor(photo, 1.0f);
    const QByteArray defaults = jx_JPEGRepresentationWithCompressedFactor(photo, 0.0f);
    ASSERT_FALSE(low.isEmpty());
    ASSERT_FALSE(defaults.isEmpty());
    EXPECT_LT(low.size(), high.size());
    auto jpeg = imageio::ImageSource::createWithData(high);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->image().width, 64);

    // An image with no representations encodes to an empty byte array.
    EXPECT_TRUE(jx_PNGRepresentation(MultiRepImage()).isEmpty());
}

TEST(JXImageTool, TintAndFraction) {
    const MultiRepImage image = imageOf(makeRep(8, 4, [](int x, int) {
        return x < 4 ? white : RGBA{0, 0, 0, 0};
    }));
    // Tinting keeps the alpha: opaque white becomes opaque red and the transparent half stays
    // transparent, all in a single representation.
    auto tinted = jx_tintedImageWithColor(image, Color::rgb(1, 0, 0));
    ASSERT_EQ(tinted->representations().size(), 1u);
    const BitmapImage pixels = tinted->bitmapImage();
    const auto inside = pixels.pixel(1, 1), outside = pixels.pixel(6, 1);
    EXPECT_NEAR(inside[0], 1.0, 0.01);
    EXPECT_NEAR(inside[1], 0.0, 0.01);
    EXPECT_NEAR(inside[3], 1.0, 0.01);
    EXPECT_NEAR(outside[3], 0.0, 0.01);

    // A fraction of 0.5 with scale 2 keeps the 8 x 4 point size but doubles the pixels to 16 x 8.
    auto faded = jx_imageWithFraction(image, 0.5, 2.0);
    EXPECT_EQ(faded->size(), Size(8, 4));
    auto rep = faded->representations()[0]->bitmap();
    EXPECT_EQ(rep->pixelsSize(), Size(16, 8));
    EXPECT_EQ(rep->size(), Size(8, 4));
    EXPECT_EQ(rep->bitmapFormat(), quint32(BitmapImageRep::AlphaFirst));
    // Pixel (2, 2) lies in the white half: half alpha, and premultiplied white gives a red byte of
    // about 128 too; pixel (14, 2) is in the transparent half.
    const RGBA half = at(*rep, 2, 2);
    EXPECT_NEAR(half[0], 128, 2);
    EXPECT_NEAR(half[1], 128, 2); // premultiplied white
    EXPECT_EQ(at(*rep, 14, 2)[0], 0);
}
