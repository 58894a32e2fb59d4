// Baking: the core renderer, the fixed formats, planes, bitmaps and representations.

#include "ImagingTestSupport.h"

#include "platform/graphics/BitmapImage.h"

#include <QFloat16>
#include <QVariant>

#include <cmath>
#include <cstring>

using namespace imaging_test;
using vorla::CIImage;
using vorla::Rect;

namespace {

// Compared against the first part of the pair that raised reports. The second part is the text of
// the failed condition.
const QString kInvalid = QStringLiteral("NSInvalidArgumentException");

// A constant linear grey of 0.5, opaque.
CIImage halfGrey(const Rect& rect) {
    return constantImage({0.5f, 0.5f, 0.5f, 1.0f}, rect);
}

} // namespace

using Baking = EngineTest;

TEST_F(Baking, HalfPixelExtentBakesItsIntegralExtent) {
    const CIImage image = halfGrey(Rect(0.5, 0.5, 10, 10));
    // The extent 0.5 to 10.5 grows outward to whole pixels, 0 to 11, for baking. It shrinks inward
    // to 1 to 10, a 9 by 9 rect, when cropped.
    EXPECT_EQ(jx_bakingExtent(image), Rect(0, 0, 11, 11));
    EXPECT_EQ(jx_bakingSize(image), vorla::Size(11, 11));
    EXPECT_EQ(jx_imageByCroppingToIntegralInnerRect(image).extent(), Rect(1, 1, 9, 9));

    // These start at zero so each check shows that the bake filled the output.
    size_t w = 0, h = 0, row = 0;
    // 0x2105 with RGBAf, at 32 bits a component and 128 a pixel, is 16 bytes a pixel. That gives
    // 11 * 16 = 176 bytes a row and 176 * 11 = 1936 bytes in all.
    const QByteArray data =
        jx_bakedDataWithBitmapInfo(image, 0x2105, vorla::kCIFormatRGBAf, 32, 128,
                                   JXGenericLinearRGBColorSpace(), nullptr, nullptr, &w, &h, &row);
    EXPECT_EQ(w, 11u);
    EXPECT_EQ(h, 11u);
    EXPECT_EQ(row, 11u * 16);
    EXPECT_EQ(data.size(), qsizetype(11 * 16 * 11));

    const CIImage baked = jx_bakedLinearFloatImage(image);
    EXPECT_EQ(baked.extent(), Rect(0, 0, 11, 11)); // the source origin is not kept
    // An inner pixel is whole, so it keeps its value.
    EXPECT_NEAR(bakeLinear(baked).at(5, 5)[0], 0.5f, 1e-5);
}

TEST_F(Baking, EmptyAndInfiniteExtentsAreRefused) {
    // Every image in the loop, the infinite one included, is refused with this same reason by
    // these three calls.
    const std::pair<QString, QString> wh{kInvalid, QStringLiteral("w == 0 || h == 0")};
    const CIImage infinite = CIImage::imageWithColor(vorla::CIColor(1, 0, 0, 1));
    const CIImage zeroWidth = halfGrey(Rect(3, 3, 0, 5));
    for (const CIImage& image : {infinite, zeroWidth, CIImage::emptyImage(), CIImage()}) {
        EXPECT_EQ(raised([&] {
                      jx_bakedDataWithBitmapInfo(image, 0x2105, vorla::kCIFormatRGBAf, 32, 128,
                                                 JXGenericLinearRGBColorSpace(), nullptr, nullptr);
                  }),
                  wh);
        EXPECT_EQ(raised([&] { jx_bakedLinearFloatImage(image); }), wh);
        EXPECT_EQ(raised([&] { jx_baked8bitImage(image); }), wh);
    }
    // Only the float bitmap copy names the infinite extent.
    EXPECT_EQ(raised([&] { jx_copyAsBakedFloatImage(infinite); }),
              std::make_pair(QStringLiteral("cannot bake CIImage with infinite extent"), QString()));
    // The RGBA representation names the infinite extent in its reason.
    EXPECT_EQ(raised([&] { jx_bakedRGBAImageRep(infinite); }),
              std::make_pair(kInvalid, QStringLiteral("CGRectIsInfinite(extent)")));
    // A floating layout at 16 bits a component is refused with its own reason.
    EXPECT_EQ(raised([&] {
                  jx_bakedImageRepWithColorSpaceName(halfGrey(Rect(0, 0, 2, 2)),
                                                     vorla::BitmapImageRep::ColorSpaceName::DeviceRGB, 3, 16,
                                                     false, true);
              }),
              std::make_pair(kInvalid, QStringLiteral("floating && bpc != 32")));
}

// 7 bits a component, or no colour space, leaves no bitmap context to draw into. This is raised as
// an internal inconsistency rather than an invalid argument.
TEST_F(Baking, LayoutsABitmapCannotHoldAreRefusedWithoutAContext) {
    const CIImage image = halfGrey(Rect(0, 0, 4, 4));
    const std::pair<QString, QString> noContext{QStringLiteral("NSInternalInconsistencyException"),
                                                QStringLiteral("context == nil")};
    EXPECT_EQ(raised([&] {
                  jx_bakedDataWithBitmapInfo(image, 0x2105, vorla::kCIFormatRGBAf, 7, 128,
                                             JXGenericLinearRGBColorSpace(), nullptr, nullptr);
              }),
              noContext);
    EXPECT_EQ(raised([&] {
                  jx_bakedDataWithBitmapInfo(image, 0x2105, vorla::kCIFormatRGBAf, 32, 128, nullptr, nullptr,
                                             nullptr);
              }),
              noContext);
}

TEST_F(Baking, DestinationDataIsReusedWhenLongEnough) {
    const CIImage image = halfGrey(Rect(0, 0, 3, 2));
    // Three RGBAf pixels of 16 bytes make a 48-byte row, and two rows make 96 bytes.
    const qsizetype length = 3 * 16 * 2;
    auto bake = [&](QByteArray* destination) {
        return jx_bakedDataWithBitmapInfo(image, 0x2105, vorla::kCIFormatRGBAf, 32, 128,
                                          JXGenericLinearRGBColorSpace(), context, destination);
    };

    // Filled with 0x7f so bytes the bake does not write stay recognisable.
    QByteArray exact(length, '\x7f');
    const char* exactMemory = exact.constData();
    const QByteArray result = bake(&exact);
    // A destination of exactly the needed length is written in place and returned, sharing its
    // memory.
    EXPECT_EQ(result.constData(), exactMemory); // the destination itself
    EXPECT_EQ(exact.constData(), exactMemory);
    float first = 0;
    std::memcpy(&first, result.constData(), 4);
    EXPECT_NEAR(first, 0.5f, 1e-5);

    QByteArray shorter(length - 1, '\x7f');
    // One byte short: a new 96-byte array is returned and the destination keeps its old contents.
    const QByteArray replaced = bake(&shorter);
    EXPECT_EQ(replaced.size(), length);
    EXPECT_NE(replaced.constData(), shorter.constData());
    EXPECT_EQ(shorter, QByteArray(length - 1, '\x7f')); // left alone

    QByteArray longer(length + 8, '\x7f');
    // Longer than needed: the same memory comes back at its full 104 bytes, with only the first 96
    // written.
    const QByteArray kept = bake(&longer);
    EXPECT_EQ(kept.constData(), longer.constData());
    EXPECT_EQ(kept.size(), length + 8);
    EXPECT_EQ(kept.right(8), QByteArray(8, '\x7f')); // the tail is not touched
}

TEST_F(Baking, FixedFormatsHoldTheExpectedNumbers) {
    // Linear 0.5 is 0.735357 in generic RGB (the sRGB curve): 188 of 255, 48192 of 65535.
    const CIImage image = halfGrey(Rect(0, 0, 2, 2));
    // The sRGB encoding of linear 0.5: 1.055 * 0.5^(1/2.4) - 0.055 is about 0.7354. That is 187.5
    // of 255, rounding to 188, and about 48192.4 of 65535.
    const double encoded = 1.055 * std::pow(0.5, 1 / 2.4) - 0.055;
    struct Case {
        const char* name;
        quint32 info;
        vorla::CIFormat format;
        int bpc, bpp;
        bool linear;
    };
    const Case cases[] = {
        {"linear float", 0x2105, vorla::kCIFormatRGBAf, 32, 128, true},
        {"generic float", 0x2105, vorla::kCIFormatRGBAf, 32, 128, false},
        {"16-bit", 0x1005, vorla::kCIFormatRGBA16, 16, 64, false},
        {"16-bit half", 0x1105, vorla::kCIFormatRGBAh, 16, 64, false},
        {"8-bit ARGB", 0x2, vorla::kCIFormatARGB8, 8, 32, false},
    };
    for (const Case& c : cases) {
        const vorla::ColorSpaceRef space =
            c.linear ? JXGenericLinearRGBColorSpace() : JXGenericRGBColorSpace();
        const QByteArray data =
            jx_bakedDataWithBitmapInfo(image, c.info, c.format, c.bpc, c.bpp, space, nullptr, nullptr);
        // The size is 2 * 2 pixels times bytes a pixel: 64 for float, 32 for the 16-bit formats
        // and 16 for 8-bit.
        ASSERT_EQ(data.size(), qsizetype(2 * 2 * c.bpp / 8)) << c.name;
        // Only the linear-space case keeps 0.5; the others hold the encoded 0.7354.
        const double expected = c.linear ? 0.5 : encoded;
        switch (c.format) {
        case vorla::kCIFormatRGBAf: {
            const auto* f = reinterpret_cast<const float*>(data.constData());
            EXPECT_NEAR(f[0], expected, 1e-4) << c.name;
            EXPECT_NEAR(f[3], 1.0, 1e-6) << c.name;
            break;
        }
        case vorla::kCIFormatRGBA16: {
            const auto* u = reinterpret_cast<const quint16*>(data.constData());
            EXPECT_NEAR(u[0], expected * 65535, 2) << c.name;
            EXPECT_EQ(u[3], 65535) << c.name;
            break;
        }
        case vorla::kCIFormatRGBAh: {
            const auto* h = reinterpret_cast<const qfloat16*>(data.constData());
            EXPECT_NEAR(float(h[0]), expected, 1e-3) << c.name;
            break;
        }
        // Only ARGB8 reaches here. Byte 0 is alpha, and bytes 1 and 3 are red and blue, both 188
        // for the encoded grey.
        default: {
            const auto* b = reinterpret_cast<const uchar*>(data.constData());
            EXPECT_EQ(b[0], 255) << c.name; // alpha first
            EXPECT_EQ(b[1], 188) << c.name;
            EXPECT_EQ(b[3], 188) << c.name;
        }
        }
    }
}

TEST_F(Baking, FixedFormatImagesReadBackInTheirSpaces) {
    const CIImage image = halfGrey(Rect(4, 7, 3, 2));
    const double encoded = 1.055 * std::pow(0.5, 1 / 2.4) - 0.055;
    struct Case {
        const char* name;
        CIImage baked;
        double linearValue;
        double tolerance;
    };
    // The fixture's context reaches the option-taking bakes under the bakingContext key. The
    // half-float bake is given no options.
    const QVariantMap options{{QStringLiteral("bakingContext"), QVariant::fromValue(context)}};
    const Case cases[] = {
        {"linear float", jx_bakedLinearFloatImageWithOptions(image, options), 0.5, 1e-4},
        {"generic float", jx_bakedGenericFloatImage(image), 0.5, 1e-4},
        {"16-bit", jx_baked16bitImageWithOptions(image, options), 0.5, 1e-3},
        {"16-bit half", jx_baked16bitFloatImageWithOptions(image, {}), 0.5, 2e-3},
        {"8-bit", jx_baked8bitImage(image), 0.5, 4e-3},
        // Rendered in generic RGB, labelled linear: the encoded number is read as linear light.
        {"generic as linear", jx_bakedImageByInterpretingGenericAsLinear(image), encoded, 1e-4},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.baked.isNull()) << c.name;
        // The source rect starts at 4, 7, yet each baked image starts at 0, 0 with the same 3 by 2
        // size.
        EXPECT_EQ(c.baked.extent(), Rect(0, 0, 3, 2)) << c.name;
        const Pixels p = bakeLinear(c.baked);
        // Each bake is compared in linear light, with the tolerance widened as the stored
        // precision drops. The generic-as-linear bake keeps the encoded 0.7354 as its linear
        // value.
        EXPECT_NEAR(p.at(2, 1)[1], c.linearValue, c.tolerance) << c.name;
        EXPECT_NEAR(p.at(2, 1)[3], 1.0, 1e-4) << c.name;
    }
}

TEST_F(Baking, PlanesExtractOneChannelWithAlignedRows) {
    // 5 x 2 opaque pixels of distinct colours: each plane must hold its byte of the 4-channel bake.
    const CIImage image = makeImage(5, 2, [](int x, int y) {
        return RGBA{0.05f * float(x + 1), 0.1f * float(y + 1), 0.02f, 1.0f};
    });
    size_t w = 0, h = 0, row = 0;
    const QByteArray argb = jx_bakedDataWithBitmapInfo(image, 0x2, vorla::kCIFormatARGB8, 8, 32,
                                                       JXGenericRGBColorSpace(), nullptr, nullptr);
    for (unsigned plane = 0; plane < 4; ++plane) {
        // The 4 before the colour space aligns each row; plane picks which of the four bytes of
        // every pixel is copied.
        const QByteArray data =
            jx_bakedPlaneDataWithBitmapInfo(image, 0x2, vorla::kCIFormatARGB8, 8, 32, 4,
                                            JXGenericRGBColorSpace(), context, plane, &w, &h, &row);
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(h, 2u);
        EXPECT_EQ(row, 8u); // 5 bytes rounded up to a multiple of 4
        ASSERT_EQ(data.size(), 16);
        for (size_t y = 0; y < 2; ++y) {
            for (size_t x = 0; x < 5; ++x)
                EXPECT_EQ(data[qsizetype(y * 8 + x)], argb[qsizetype(y * 20 + x * 4 + plane)])
                    << plane << x << y;
            for (size_t x = 5; x < 8; ++x)
                EXPECT_EQ(data[qsizetype(y * 8 + x)], 0); // padding stays zero
        }
    }
    // Without alignment the rows are packed.
    EXPECT_EQ(jx_bakedPlaneDataWithBitmapInfo(image, 0x2, vorla::kCIFormatARGB8, 8, 32,
                                              JXGenericRGBColorSpace(), context, 0)
                  .size(),
              10);

    // Only 8-bit, 32-bit-a-pixel layouts can be split into planes, and plane indices run from 0 to
    // 3.
    EXPECT_EQ(raised([&] {
                  jx_bakedPlaneDataWithBitmapInfo(image, 0x1005, vorla::kCIFormatRGBA16, 16, 64,
                                                  JXGenericRGBColorSpace(), context, 0);
              }),
              std::make_pair(kInvalid, QStringLiteral("bpc != 8 || bpp != 32")));
    EXPECT_EQ(raised([&] {
                  jx_bakedPlaneDataWithBitmapInfo(image, 0x2, vorla::kCIFormatARGB8, 8, 32,
                                                  JXGenericRGBColorSpace(), context, 4);
              }),
              std::make_pair(kInvalid, QStringLiteral("planeIndex > 3")));
}

TEST_F(Baking, BitmapCopiesAndRepresentations) {
    // The pixel given at 0, 0 is the one the bitmaps show at the bottom left, in row 1. Its red
    // 0.25 at alpha 0.5 is premultiplied: straight red 0.5. All other pixels are opaque grey 0.5,
    // which is 188 once encoded.
    const CIImage image = makeImage(3, 2, [](int x, int y) {
        return x == 0 && y == 0 ? RGBA{0.25f, 0.0f, 0.0f, 0.5f} : RGBA{0.5f, 0.5f, 0.5f, 1.0f};
    });

    const vorla::BitmapImage floats = jx_copyAsBakedFloatImage(image);
    ASSERT_FALSE(floats.isNull());
    EXPECT_EQ(floats.width(), 3);
    EXPECT_EQ(floats.height(), 2);
    EXPECT_EQ(floats.bitsPerComponent(), 32);
    EXPECT_EQ(floats.bitsPerPixel(), 128);
    // The float copy holds 16 bytes a pixel, 3 * 16 = 48 a row, in linear generic RGB.
    EXPECT_EQ(floats.bytesPerRow(), 48);
    EXPECT_EQ(floats.bitmapInfo().value, 0x105u);
    EXPECT_EQ(floats.colorSpace(), JXGenericLinearRGBColorSpace());
    EXPECT_NEAR(floats.pixel(2, 0)[1], 0.5f, 1e-4); // top row, right pixel

    const vorla::BitmapImage eight = jx_createCGImage(image);
    ASSERT_FALSE(eight.isNull());
    EXPECT_EQ(eight.width(), 3);
    EXPECT_EQ(eight.bitmapInfo().alphaInfo(), vorla::AlphaInfo::PremultipliedFirst);
    EXPECT_EQ(eight.colorSpace(), JXGenericRGBColorSpace());
    EXPECT_EQ(eight.constScanLine(0)[1], 188); // A, R, G, B: red of the top-left pixel

    const auto rgba = jx_bakedRGBAImageRep(image);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->samplesPerPixel(), 4);
    EXPECT_TRUE(rgba->hasAlpha());
    // The bottom-left pixel: straight red 0.5 at alpha 0.5, stored premultiplied in sRGB.
    const auto bl = rgba->samplesAt(0, 1);
    EXPECT_NEAR(bl[3], 0.5, 1.0 / 255);
    // The straight red 0.5 is encoded to 0.7354 and then multiplied by alpha 0.5, giving about
    // 0.368.
    EXPECT_NEAR(bl[0], 0.5 * (1.055 * std::pow(0.5, 1 / 2.4) - 0.055), 1.5 / 255);

    const auto gray = jx_bakedGrayImageRep(image);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->samplesPerPixel(), 1);
    // One sample a pixel. The opaque grey at the top right reads 188 / 255.
    EXPECT_NEAR(gray->samplesAt(2, 0)[0], 188.0 / 255, 1.0 / 255);

    const auto rgb = jx_bakedRGBImageRep(image);
    ASSERT_TRUE(rgb);
    EXPECT_FALSE(rgb->hasAlpha());
    // Three samples and no alpha; blue of the grey pixel is likewise 188 / 255.
    EXPECT_NEAR(rgb->samplesAt(2, 0)[2], 188.0 / 255, 1.0 / 255);

    const vorla::MultiRepImage lazy = jx_getNSImage(image);
    EXPECT_EQ(lazy.size(), vorla::Size(3, 2));
    ASSERT_EQ(lazy.representations().size(), 1u);
    // The image holds a single representation that is not a bitmap. bitmapImage draws it into a
    // bitmap of width 3.
    EXPECT_FALSE(lazy.isBitmap());
    const vorla::BitmapImage drawn = lazy.bitmapImage();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.width(), 3);
}
