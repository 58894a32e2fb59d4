// Metadata through a write -> read round trip, and the property dictionaries of real photographs.

#include "ImageIOTestSupport.h"

#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/Exiv2Support.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/MetadataReader.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

// The reference properties hold EXIF, TIFF, IPTC and auxiliary dictionaries plus top-level
// orientation and pixel sizes. The sizes of 4000 by 3000 differ from the 30 by 20 picture that is
// actually written, so the round trip can show whether the writer replaces them with the real
// ones.
QVariantMap referenceProperties() {
    // Three entries use plain string keys instead of key constants. ISO and ExifVersion are given
    // as lists, so the read-back compares them as lists and not as single numbers.
    QVariantMap exif{{keys::ExifExposureTime, 1.0 / 30.0},
                     {keys::ExifFNumber, 2.8},
                     {keys::ExifISOSpeedRatings, QVariantList{200}},
                     {keys::ExifDateTimeOriginal, QStringLiteral("2008:05:31 22:51:33")},
                     {keys::ExifFocalLength, 50.0},
                     {QStringLiteral("ExposureBiasValue"), -1.0 / 3.0},
                     {QStringLiteral("LensModel"), QStringLiteral("Test Lens 50mm")},
                     {QStringLiteral("ExifVersion"), QVariantList{2, 3, 1}},
                     {keys::ExifPixelXDimension, 4000},
                     {keys::ExifPixelYDimension, 3000}};
    QVariantMap tiff{{keys::TIFFMake, QStringLiteral("Maker")},
                     {keys::TIFFModel, QStringLiteral("Camera 1")},
                     {keys::TIFFSoftware, QStringLiteral("Developed with Vorla (HDR)")},
                     {keys::TIFFCopyright, QStringLiteral("(c) Someone")},
                     {keys::TIFFOrientation, 1}};
    QVariantMap iptc{
        {QStringLiteral("Keywords"), QVariantList{QStringLiteral("arch"), QStringLiteral("night")}},
        {QStringLiteral("Byline"), QVariantList{QStringLiteral("A. Photographer")}},
        {QStringLiteral("City"), QStringLiteral("Saint Louis")},
        {QStringLiteral("CopyrightNotice"), QStringLiteral("All rights reserved")}};
    QVariantMap aux{{keys::ExifAuxLensModel, QStringLiteral("Test Lens 50mm")}};
    return {{keys::ExifDictionary, exif},   {keys::TIFFDictionary, tiff}, {keys::IPTCDictionary, iptc},
            {keys::ExifAuxDictionary, aux}, {keys::Orientation, 1},       {keys::PixelWidth, 4000},
            {keys::PixelHeight, 3000}};
}

// The parameter is the type identifier the destination is created with; INSTANTIATE_TEST_SUITE_P
// below supplies JPEG, TIFF and PNG.
class MetadataRoundTrip : public ::testing::TestWithParam<const char*> {};

// Writes a 30 by 20 picture with the reference properties to memory in the given format, opens the
// bytes again and checks the values dictionary by dictionary.
TEST_P(MetadataRoundTrip, KeepsExifAndIptcAndCorrectsSizes) {
    const QString type = QString::fromLatin1(GetParam());
    QByteArray data;
    auto destination = ImageDestination::createWithData(&data, type);
    destination->addImage(makePicture(30, 20, 3, SampleType::UInt8), referenceProperties());
    ASSERT_TRUE(destination->finalize()) << destination->errorString().toStdString();

    auto source = ImageSource::createWithData(data);
    ASSERT_TRUE(source);
    const QVariantMap props = source->properties();
    const QVariantMap exif = props.value(keys::ExifDictionary).toMap();
    EXPECT_DOUBLE_EQ(exif.value(keys::ExifExposureTime).toDouble(), 1.0 / 30.0);
    EXPECT_DOUBLE_EQ(exif.value(keys::ExifFNumber).toDouble(), 2.8);
    // The expected element is a qint64, matching the integer type the read-back ISO list is
    // compared against.
    EXPECT_EQ(exif.value(keys::ExifISOSpeedRatings).toList(), (QVariantList{qint64(200)}));
    EXPECT_EQ(exif.value(keys::ExifDateTimeOriginal).toString(), QStringLiteral("2008:05:31 22:51:33"));
    EXPECT_DOUBLE_EQ(exif.value(keys::ExifFocalLength).toDouble(), 50.0);
    // Exposure bias is stored as a signed rational in EXIF, so -1/3 may not come back as the
    // identical double; a tolerance of 1e-9 is used instead of exact equality.
    EXPECT_NEAR(exif.value(QStringLiteral("ExposureBiasValue")).toDouble(), -1.0 / 3.0, 1e-9);
    EXPECT_EQ(exif.value(QStringLiteral("ExifVersion")).toList(), (QVariantList{2, 3, 1}));
    // Pixel sizes describe the written image, not the reference.
    EXPECT_EQ(exif.value(keys::ExifPixelXDimension).toInt(), 30);
    EXPECT_EQ(exif.value(keys::ExifPixelYDimension).toInt(), 20);
    EXPECT_EQ(props.value(keys::PixelWidth).toInt(), 30);
    // The top-level PixelWidth also follows the written picture rather than the reference's 4000.
    EXPECT_EQ(props.value(keys::Orientation).toInt(), 1);

    const QVariantMap tiff = props.value(keys::TIFFDictionary).toMap();
    EXPECT_EQ(tiff.value(keys::TIFFSoftware).toString(), QStringLiteral("Developed with Vorla (HDR)"));
    EXPECT_EQ(tiff.value(keys::TIFFCopyright).toString(), QStringLiteral("(c) Someone"));
    EXPECT_EQ(tiff.value(keys::TIFFModel).toString(), QStringLiteral("Camera 1"));
    EXPECT_EQ(tiff.value(keys::TIFFOrientation).toInt(), 1);

    EXPECT_EQ(props.value(keys::ExifAuxDictionary).toMap().value(keys::ExifAuxLensModel).toString(),
              QStringLiteral("Test Lens 50mm"));
    const QVariantMap iptc = props.value(keys::IPTCDictionary).toMap();
    EXPECT_EQ(iptc.value(QStringLiteral("Keywords")).toStringList(),
              (QStringList{QStringLiteral("arch"), QStringLiteral("night")}));
    EXPECT_EQ(iptc.value(QStringLiteral("Byline")).toStringList(),
              QStringList{QStringLiteral("A. Photographer")});
    EXPECT_EQ(iptc.value(QStringLiteral("City")).toString(), QStringLiteral("Saint Louis"));
    EXPECT_EQ(iptc.value(QStringLiteral("CopyrightNotice")).toString(),
              QStringLiteral("All rights reserved"));

    // The profile of the pixels travels with them.
    EXPECT_EQ(source->info().iccProfile, ColorProfiles::sRGB());
    // And the pixels survive the metadata rewrite.
    const PixelData back = source->image();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.width, 30);
}

// The name generator drops the first seven characters, the "public." prefix, so the instances are
// named jpeg, tiff and png.
INSTANTIATE_TEST_SUITE_P(Formats, MetadataRoundTrip,
                         ::testing::Values("public.jpeg", "public.tiff", "public.png"),
                         [](const auto& info) { return std::string(info.param).substr(7); });

// Uses a real camera file's full property dictionary as the reference for a new 40 by 30 picture.
// The camera's orientation and embedded thumbnail must not reach the output.
TEST(MetadataTest, OrientationOfTheReferenceIsReplacedAndThumbnailDropped) {
    // A real camera JPEG (orientation 3, embedded thumbnail) as reference: the output says orientation 1
    // and carries no thumbnail.
    const QString path = vorla::test::samplePath(QStringLiteral("kebun_samsung_note9/9.jpg"));
    auto reference = ImageSource::createWithPath(path);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->orientation(), 3);
    QVariantMap props = reference->properties();
    // Only the top-level Orientation is overwritten. Whatever orientation the TIFF dictionary
    // holds is left as it was read, so the TIFFOrientation check below shows that the writer makes
    // the two agree.
    props.insert(keys::Orientation, 1);
    QByteArray data;
    auto destination = ImageDestination::createWithData(&data, QStringLiteral("public.jpeg"));
    destination->addImage(makePicture(40, 30, 3, SampleType::UInt8), props);
    ASSERT_TRUE(destination->finalize()) << destination->errorString().toStdString();

    auto written = ImageSource::createWithData(data);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->orientation(), 1);
    EXPECT_EQ(written->properties().value(keys::TIFFDictionary).toMap().value(keys::TIFFOrientation).toInt(),
              1);
    // The pixel dimension must describe the 40 pixel wide picture, not the camera's original size.
    EXPECT_EQ(
        written->properties().value(keys::ExifDictionary).toMap().value(keys::ExifPixelXDimension).toInt(),
        40);
    // Exposure time is compared as a QVariant against the reference's own value, so it must pass
    // through with the same type and value.
    EXPECT_EQ(written->properties().value(keys::ExifDictionary).toMap().value(keys::ExifExposureTime),
              reference->properties().value(keys::ExifDictionary).toMap().value(keys::ExifExposureTime));
    // The written bytes are inspected with Exiv2 directly rather than through ImageSource, so a
    // reader that hid thumbnail or MakerNote entries could not make this pass. Initialisation must
    // come before ImageFactory::open.
    ensureExiv2Initialized();
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data.constData()), long(data.size()));
    image->readMetadata();
    // No EXIF entry may remain in the Thumbnail group, and no MakerNote tag may be carried over
    // from the camera.
    for (const auto& datum : image->exifData()) {
        EXPECT_NE(datum.groupName(), "Thumbnail") << datum.key();
        EXPECT_NE(datum.tagName(), "MakerNote");
    }
}

// Four exposures of one scene from shared test data. The doubles are compared with EXPECT_EQ, so
// converting each EXIF rational must give exactly the double of 1/30, 1/4, 2 and 15.
TEST(MetadataTest, StLouisExposureIsReadExactly) {
    struct Expected {
        const char* file;
        double exposureTime;
    };
    const Expected files[] = {{"0_StLouisArchMultExpEV-4.72.jpeg", 1.0 / 30.0},
                              {"1_StLouisArchMultExpEV-1.82.jpeg", 1.0 / 4.0},
                              {"2_StLouisArchMultExpEV+1.18.jpeg", 2.0},
                              {"3_StLouisArchMultExpEV+4.09.jpeg", 15.0}};
    // Skips the whole test when the shared data set is absent, before any file is opened.
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("stlouis_canon_s3is"));
    for (const Expected& e : files) {
        const QString path =
            vorla::test::sharedDataPath(QStringLiteral("stlouis_canon_s3is/") + QLatin1String(e.file));
        auto source = ImageSource::createWithPath(path);
        ASSERT_TRUE(source) << e.file;
        const QVariantMap props = source->properties();
        const QVariantMap exif = props.value(keys::ExifDictionary).toMap();
        EXPECT_EQ(exif.value(keys::ExifExposureTime).toDouble(), e.exposureTime) << e.file;
        EXPECT_EQ(exif.value(keys::ExifFNumber).toDouble(), 2.7) << e.file;
        EXPECT_EQ(exif.value(keys::ExifFocalLength).toDouble(), 6.9) << e.file;
        EXPECT_EQ(props.value(keys::TIFFDictionary).toMap().value(keys::TIFFModel).toString(),
                  QStringLiteral("Canon PowerShot S3 IS"))
            << e.file;
        // All four files share the same size, bit depth and colour model, so these checks do not
        // depend on e.
        EXPECT_EQ(props.value(keys::PixelWidth).toInt(), 2816);
        EXPECT_EQ(props.value(keys::PixelHeight).toInt(), 2112);
        EXPECT_EQ(props.value(keys::Depth).toInt(), 8);
        EXPECT_EQ(props.value(keys::ColorModel).toString(), keys::ColorModelRGB);
        EXPECT_EQ(props.value(keys::IPTCDictionary).toMap().value(QStringLiteral("City")).toString(),
                  QStringLiteral("Saint Louis"));
        // The latitude comes back as one decimal number of degrees and is checked to within 0.01
        // of 38.63.
        EXPECT_NEAR(props.value(keys::GPSDictionary).toMap().value(QStringLiteral("Latitude")).toDouble(),
                    38.63, 0.01);
    }
}

// Unreadable input of any kind yields an empty dictionary rather than a partial one: text, no
// bytes at all, and a bare TIFF header.
TEST(MetadataTest, GarbageGivesAnEmptyDictionary) {
    EXPECT_TRUE(MetadataReader::read(QByteArray("not an image at all")).isEmpty());
    EXPECT_TRUE(MetadataReader::read(QByteArray()).isEmpty());
    // The explicit length of 10 keeps the embedded zero bytes. A QByteArray built from the pointer
    // alone would stop at the first zero, three bytes in.
    QByteArray tiffHeaderOnly("II*\0\x08\0\0\0\xff\xff", 10);
    EXPECT_TRUE(MetadataReader::read(tiffHeaderOnly).isEmpty());
}

} // namespace
