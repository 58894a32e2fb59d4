/*
 * Tests bitmap image representations and images built from several of them. Each layout of sample
 * size, sample count, alpha and format flags must give fixed bits per pixel, tightly packed rows
 * and a fixed bitmap info value, and must survive a round trip through an image. Layouts whose
 * values contradict each other are refused. Planar and meshed copies must hold the same samples. A
 * context made from a representation paints into its samples. A multi-representation image picks
 * its largest bitmap and renders a lazy representation once, on first request.
 */
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/MultiRepImage.h"

#include <gtest/gtest.h>

using namespace vorla;

using Name = BitmapImageRep::ColorSpaceName;

// Rows are packed with no padding. For example, 8-bit RGB gives 5 x 24 / 8 = 15 bytes, and float
// RGBA gives 5 x 128 / 8 = 80.
TEST(BitmapImageRep, LayoutsAndTheirBitmapInformation) {
    struct Case {
        const char* name;
        int bps, spp;
        bool alpha;
        Name space;
        quint32 format;
        int bitsPerPixel;
        quint32 info;
    } cases[] = {
        {"8-bit RGBA premultiplied", 8, 4, true, Name::CalibratedRGB, 0, 32, 1},
        {"8-bit ARGB premultiplied", 8, 4, true, Name::CalibratedRGB, BitmapImageRep::AlphaFirst, 32, 2},
        {"8-bit RGBA straight", 8, 4, true, Name::DeviceRGB, BitmapImageRep::AlphaNonpremultiplied, 32, 3},
        {"8-bit RGB", 8, 3, false, Name::CalibratedRGB, 0, 24, 0},
        {"8-bit grey", 8, 1, false, Name::CalibratedWhite, 0, 8, 0},
        {"16-bit RGBA", 16, 4, true, Name::CalibratedRGB, 0, 64, 0x1001},
        {"float RGBA", 32, 4, true, Name::CalibratedRGB, BitmapImageRep::FloatingPoint, 128, 0x2101},
        {"float grey", 32, 1, false, Name::DeviceWhite, BitmapImageRep::FloatingPoint, 32, 0x2100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rep = BitmapImageRep::create(5, 3, c.bps, c.spp, c.alpha, false, c.space, c.format);
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->bitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(rep->bytesPerRow(), 5 * c.bitsPerPixel / 8);
        EXPECT_EQ(rep->bitmapInfo().value, c.info);
        EXPECT_EQ(rep->pixelsExtent(), Rect(0, 0, 5, 3));
        // Samples written come back through an image with the same meaning.
        std::array<float, 4> samples{0.2f, 0.4f, 0.6f, 0.8f};
        // The samples are written to the last pixel, (4, 2), so errors at the end of a row or at
        // the last row would show up.
        rep->setSamplesAt(4, 2, samples);
        const BitmapImage image = rep->toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.bitmapInfo().value, c.info);
        const auto back = rep->samplesAt(4, 2);
        // Only the first spp samples count, and a tolerance of 1/255 absorbs 8-bit quantisation.
        for (int s = 0; s < c.spp; ++s)
            EXPECT_NEAR(back[s], samples[s], 1.0f / 255) << s;
        // And back into a representation of the same layout.
        auto again = BitmapImageRep::fromImage(image);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->samplesPerPixel(), c.spp);
        EXPECT_EQ(again->bitmapFormat(), rep->bitmapFormat());
        EXPECT_EQ(again->samplesAt(4, 2), back);
    }
}

// Each case breaks one rule. A row of 15 bytes is shorter than 4 x 4 = 16, 24 bits per pixel are
// fewer than four 8-bit samples need, and bit 9 is not a known format flag.
TEST(BitmapImageRep, RefusesInconsistentLayouts) {
    struct Case {
        const char* name;
        int w, bps, spp;
        bool alpha;
        Name space;
        quint32 format;
        qsizetype bpr;
        int bpp;
    } cases[] = {
        {"RGB with two samples", 4, 8, 2, false, Name::CalibratedRGB, 0, 0, 0},
        {"alpha not counted", 4, 8, 3, true, Name::CalibratedRGB, 0, 0, 0},
        {"float of 16 bits", 4, 16, 4, true, Name::CalibratedRGB, BitmapImageRep::FloatingPoint, 0, 0},
        {"32 bits not float", 4, 32, 4, true, Name::CalibratedRGB, 0, 0, 0},
        {"rows too short", 4, 8, 4, true, Name::CalibratedRGB, 0, 15, 0},
        {"pixels too small", 4, 8, 4, true, Name::CalibratedRGB, 0, 0, 24},
        {"zero width", 0, 8, 4, true, Name::CalibratedRGB, 0, 0, 0},
        {"unknown format bit", 4, 8, 4, true, Name::CalibratedRGB, 1u << 9, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            BitmapImageRep::create(c.w, 2, c.bps, c.spp, c.alpha, false, c.space, c.format, c.bpr, c.bpp),
            nullptr)
            << c.name;
}

TEST(BitmapImageRep, PlanarAndMeshedHoldTheSameSamples) {
    auto meshed = BitmapImageRep::create(3, 2, 16, 4, true, false, Name::CalibratedRGB,
                                         BitmapImageRep::AlphaNonpremultiplied);
    ASSERT_NE(meshed, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            meshed->setSamplesAt(x, y, {x / 4.0f, y / 4.0f, 0.5f, 1.0f - x / 8.0f});
    // After conversion each plane holds one sample per pixel. That gives 16 bits per pixel and 3 x
    // 2 = 6 bytes per plane row, and there is no fifth plane to return.
    auto planar = meshed->convertedToPlanar(true);
    ASSERT_NE(planar, nullptr);
    EXPECT_TRUE(planar->isPlanar());
    EXPECT_EQ(planar->numberOfPlanes(), 4);
    EXPECT_EQ(planar->bitsPerPixel(), 16);
    EXPECT_EQ(planar->bytesPerRow(), 6);
    EXPECT_EQ(planar->planeData(4), nullptr);
    // Plane 1 holds green: row 1 is 0.25 everywhere.
    const auto* green = reinterpret_cast<const quint16*>(planar->planeData(1) + planar->bytesPerRow());
    // Green in row 1 was set to y / 4 = 0.25, and 0.25 x 65535 rounds to 16384.
    EXPECT_EQ(green[2], 16384);
    // A planar representation gives no context to draw with.
    EXPECT_EQ(planar->createContext(), nullptr);
    auto back = planar->convertedToPlanar(false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(back->samplesAt(x, y), meshed->samplesAt(x, y));
    // A planar representation gives a meshed image.
    const BitmapImage image = planar->toImage();
    ASSERT_FALSE(image.isNull());
    // Pixel (2, 1) has red 2 / 4 = 0.5 and alpha 1 - 2 / 8 = 0.75.
    EXPECT_NEAR(image.pixel(2, 1)[0], 0.5f, 1e-4f);
    EXPECT_NEAR(image.pixel(2, 1)[3], 0.75f, 1e-4f);
}

TEST(BitmapImageRep, ContextPaintsIntoTheRepresentation) {
    // A ghost-mask style bitmap: RGBA, channels summed with plus-lighter.
    auto rep = BitmapImageRep::create(4, 4, 8, 4, true, false, Name::CalibratedRGB);
    auto ctx = rep->createContext();
    ASSERT_NE(ctx, nullptr);
    ctx->setFillColor(Color::rgb(0, 0, 0, 1));
    ctx->fillRect(rep->pixelsExtent());
    // Plus-lighter adds the colours, so column 1, which gets both the red fill and the green fill,
    // becomes yellow, while columns 0 and 3 keep only one of them.
    ctx->setBlendMode(BitmapContext::BlendMode::PlusLighter);
    ctx->setFillColor(Color::rgb(1, 0, 0, 1));
    ctx->fillRect(Rect(0, 0, 2, 4));
    ctx->setFillColor(Color::rgb(0, 1, 0, 1));
    ctx->fillRect(Rect(1, 0, 3, 4));
    EXPECT_EQ(rep->samplesAt(0, 0), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(rep->samplesAt(1, 3), (std::array<float, 4>{1, 1, 0, 1}));
    EXPECT_EQ(rep->samplesAt(3, 3), (std::array<float, 4>{0, 1, 0, 1}));
}

TEST(MultiRepImage, BiggestRepresentationAndLazyImages) {
    MultiRepImage image;
    // An empty image has no representation, a null bitmap and a zero size.
    EXPECT_EQ(image.biggestRepresentation(), nullptr);
    EXPECT_TRUE(image.bitmapImage().isNull());
    EXPECT_EQ(image.size(), Size());

    auto small = BitmapImageRep::create(4, 2, 8, 4, true, false, Name::CalibratedRGB);
    auto sameCount = BitmapImageRep::create(2, 4, 8, 4, true, false, Name::CalibratedRGB);
    image.addRepresentation(small);
    image.addRepresentation(sameCount);
    // 4 x 2 and 2 x 4 hold the same 8 pixels, and the test expects the tie to be broken in favour
    // of the one added first.
    EXPECT_EQ(image.biggestRepresentation()->bitmap(), small) << "ties keep the earlier representation";
    EXPECT_EQ(image.size(), Size(4, 2));
    EXPECT_TRUE(image.isBitmap());

    int calls = 0;
    image.addLazyRepresentation(
        [&] {
            ++calls;
            return BitmapImage::create(16, 8, 8, 8, 16, ColorSpace::genericGray(), 0,
                                       QByteArray(128, '\x40'));
        },
        Size(16, 8));
    EXPECT_EQ(calls, 0) << "nothing is rendered until asked";
    EXPECT_FALSE(image.isBitmap());
    EXPECT_EQ(image.pixelsSize(), Size(16, 8));
    const BitmapImage first = image.bitmapImage();
    // A second request must reuse the rendered image: the renderer runs only once and both results
    // share their data.
    const BitmapImage second = image.bitmapImage();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(first.width(), 16);
    EXPECT_TRUE(first.isSharingWith(second));
    // Index 2 is the lazy representation, the third one added, and removing it makes the image a
    // plain bitmap again.
    image.removeRepresentation(2);
    EXPECT_TRUE(image.isBitmap());
    // The size can be set apart from the pixel size of the representations.
    image.setSize(Size(40, 20));
    EXPECT_EQ(image.size(), Size(40, 20));
}
