// Colour of decoded pixels: embedded profiles, Adobe RGB declared by EXIF, 16-bit linearisation.

#include "ImageIOTestSupport.h"

#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/Exiv2Support.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegCodec.h"

#include <gtest/gtest.h>

#include <lcms2.h>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

// A flat 8-bit RGB colour in a JPEG, with EXIF saying Adobe RGB (ColorSpace 0xFFFF, index "R03") or sRGB.
QByteArray flatJpeg(uchar r, uchar g, uchar b, bool exifAdobe) {
    PixelData p = PixelData::allocate(16, 16, 3, SampleType::UInt8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uchar* px = p.mutableRow(y) + x * 3;
            px[0] = r, px[1] = g, px[2] = b;
        }
    QByteArray data = JpegCodec::encode(p, 100, QByteArray(), 72, 72); // no ICC profile
    ensureExiv2Initialized();
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data.constData()), long(data.size()));
    image->readMetadata();
    image->exifData()["Exif.Photo.ColorSpace"] = uint16_t(exifAdobe ? 0xFFFF : 1);
    image->exifData()["Exif.Iop.InteroperabilityIndex"] = std::string(exifAdobe ? "R03" : "R98");
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    QByteArray out(qsizetype(io.size()), Qt::Uninitialized);
    io.read(reinterpret_cast<Exiv2::byte*>(out.data()), long(out.size()));
    io.close();
    return out;
}

// Linear-light RGB of an 8-bit pixel through its profile (what the engine does on upload).
std::array<double, 3> linearOf(const PixelData& p, int x, int y) {
    const QByteArray src = ColorProfiles::profileForPixels(p), dst = ColorProfiles::linearSRGB();
    cmsHPROFILE in = cmsOpenProfileFromMem(src.constData(), cmsUInt32Number(src.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(dst.constData(), cmsUInt32Number(dst.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    double result[3] = {};
    cmsDoTransform(t, p.row(y) + x * 3, result, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return {result[0], result[1], result[2]};
}

TEST(Color, AdobeRGBJpegLinearisesAsAdobeRGB) {
    const QByteArray adobe = flatJpeg(40, 200, 60, true), srgb = flatJpeg(40, 200, 60, false);
    auto adobeSource = ImageSource::createWithData(adobe), srgbSource = ImageSource::createWithData(srgb);
    ASSERT_TRUE(adobeSource && srgbSource);
    EXPECT_EQ(adobeSource->properties().value(keys::ProfileName).toString(),
              QStringLiteral("Adobe RGB (1998)"));
    const PixelData a = adobeSource->image(), s = srgbSource->image();
    ASSERT_TRUE(a.colorSpace && s.colorSpace);
    EXPECT_EQ(a.iccProfile, ColorProfiles::adobeRGB());
    EXPECT_TRUE(s.iccProfile.isEmpty());
    EXPECT_FALSE(*a.colorSpace == *s.colorSpace);
    // Same stored bytes, different light: Adobe RGB's green primary is more saturated.
    const auto la = linearOf(a, 8, 8), ls = linearOf(s, 8, 8);
    EXPECT_LT(la[0], ls[0] - 0.01); // less red (negative in sRGB terms, clipped) ...
    EXPECT_GT(la[1], ls[1]);        // ... more green
    // And correctly: the green stored as 200 is (200/255)^(563/256) through Adobe's matrix; the luminance
    // (Y) of an Adobe RGB colour equals that of its sRGB rendering.
    const double g = std::pow(200.0 / 255.0, 563.0 / 256.0), r = std::pow(40.0 / 255.0, 563.0 / 256.0),
                 b = std::pow(60.0 / 255.0, 563.0 / 256.0);
    const double yAdobe = 0.2974 * r + 0.6273 * g + 0.0753 * b;
    const double ySrgb = 0.2126 * la[0] + 0.7152 * la[1] + 0.0722 * la[2];
    EXPECT_NEAR(ySrgb, yAdobe, 0.01);
}

TEST(Color, EmbeddedProfileIsKeptWithEightBitPixels) {
    const PixelData picture = makePicture(8, 8, 3, SampleType::UInt8);
    PixelData tagged = picture;
    tagged.iccProfile = ColorProfiles::adobeRGB();
    QByteArray data;
    auto d = ImageDestination::createWithData(&data, QStringLiteral("public.jpeg"));
    d->addImage(tagged);
    ASSERT_TRUE(d->finalize());
    auto source = ImageSource::createWithData(data);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->info().iccProfile, ColorProfiles::adobeRGB());
    EXPECT_EQ(source->properties().value(keys::ProfileName).toString(), QStringLiteral("Adobe RGB (1998)"));
    const PixelData back = source->image();
    EXPECT_EQ(back.iccProfile, ColorProfiles::adobeRGB());
}

TEST(Color, SixteenBitSamplesAreLinearisedByTheirProfile) {
    // A 16-bit TIFF tagged sRGB reads back linear: mid grey 0.5 becomes about 0.214.
    PixelData grey = PixelData::allocate(4, 4, 3, SampleType::UInt16);
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 12; ++i)
            reinterpret_cast<uint16_t*>(grey.mutableRow(y))[i] = 32768;
    grey.iccProfile = ColorProfiles::sRGB();
    QByteArray data;
    auto d = ImageDestination::createWithData(&data, QStringLiteral("public.tiff"));
    d->addImage(grey);
    ASSERT_TRUE(d->finalize());
    const PixelData back = ImageSource::createWithData(data)->image();
    ASSERT_EQ(back.sampleType, SampleType::UInt16);
    EXPECT_NEAR(back.sample(1, 1, 0), 0.2140, 0.002);
    EXPECT_TRUE(back.colorSpace->isLinear());
    EXPECT_TRUE(back.iccProfile.isEmpty());
}

} // namespace
