// A JPEG image handed to a destination in bands of rows, top first, is encoded as the bands arrive and
// must make the very file that the whole image given at once makes: the same markers, profile, EXIF,
// orientation, density and quality, byte for byte. Rows that do not fit fail the file without output.

#include "platform/core/ParallelFor.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegBandEncoder.h"
#include "platform/imageio/JpegCodec.h"

#include <gtest/gtest.h>

#include "ImageIOTestSupport.h"

#include <QByteArray>
#include <QDir>

#include <cstring>
#include <vector>

using namespace vorla::imageio;
using namespace vorla::imageio::test;
namespace keys = vorla::imageio::keys;

namespace {

// Rows [first, first + count) of `pixels` as pixels of their own, with its colour description.
PixelData rowsOf(const PixelData& pixels, int first, int count) {
    PixelData band = PixelData::allocate(pixels.width, count, pixels.channels, pixels.sampleType);
    for (int y = 0; y < count; ++y)
        std::memcpy(band.mutableRow(y), pixels.row(first + y), size_t(pixels.bytesPerRow));
    band.colorSpace = pixels.colorSpace;
    band.iccProfile = pixels.iccProfile;
    return band;
}

QVariantMap photoProperties() {
    return {{keys::ExifDictionary,
             QVariantMap{{keys::ExifExposureTime, 1.0 / 60.0}, {keys::ExifFNumber, 2.8}}},
            {keys::TIFFDictionary, QVariantMap{{keys::TIFFMake, QStringLiteral("TestCam")},
                                               {keys::TIFFSoftware, QStringLiteral("banded")}}},
            {keys::Orientation, 6},
            {keys::LossyCompressionQuality, 0.8},
            {keys::DPIWidth, 300},
            {keys::DPIHeight, 240},
            {keys::HasAlpha, false}};
}

QByteArray oneShot(const PixelData& pixels, const QVariantMap& properties) {
    QByteArray out;
    auto destination = ImageDestination::createWithData(&out, QStringLiteral("public.jpeg"));
    destination->addImage(pixels, properties);
    EXPECT_TRUE(destination->finalize()) << qPrintable(destination->errorString());
    return out;
}

// Hands the picture to the destination in bands of the given heights (the last one takes the rest).
bool stream(ImageDestination& destination, const PixelData& pixels, const std::vector<int>& heights,
            const QVariantMap& properties) {
    if (!destination.beginRows(pixels.width, pixels.height, properties)) return false;
    int top = 0;
    for (size_t k = 0; top < pixels.height; ++k) {
        const int rows = k < heights.size() ? std::min(heights[k], pixels.height - top) : pixels.height - top;
        if (!destination.addRows(rowsOf(pixels, top, rows))) return false;
        top += rows;
    }
    return destination.finalize();
}

TEST(JpegStream, BandsMakeTheFileTheWholeImageMakes) {
    struct Case {
        const char* name;
        int width, height, channels;
        std::vector<int> heights;
        bool withProperties;
    };
    const Case cases[] = {
        // Large enough to be encoded in bands as they come.
        {"colour, uneven bands, EXIF and orientation", 2400, 1800, 3, {512, 48, 1024}, true},
        {"colour, one band", 2400, 1800, 3, {1800}, false},
        {"colour, height not a multiple of 16, bands of one MCU row first", 2050, 2051, 3, {16, 16, 2000}, true},
        {"grey, bands of 8 rows", 2101, 2003, 1, {8, 992, 8}, true},
        // Small pictures are collected and coded whole with optimised tables, as the one-shot encoder does.
        {"small colour", 640, 481, 3, {16, 160}, true},
        {"small grey, one row", 333, 1, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelData pixels = texture(c.width, c.height, c.channels);
        if (c.channels == 3) pixels.colorSpace = vorla::ColorSpace::genericRGB();
        const QVariantMap properties = c.withProperties ? photoProperties() : QVariantMap();
        const QByteArray expected = oneShot(pixels, properties);
        ASSERT_FALSE(expected.isEmpty());
        QByteArray streamed;
        auto destination = ImageDestination::createWithData(&streamed, QStringLiteral("public.jpeg"));
        ASSERT_TRUE(stream(*destination, pixels, c.heights, properties)) << qPrintable(destination->errorString());
        ASSERT_EQ(streamed.size(), expected.size());
        EXPECT_TRUE(streamed == expected);
    }
    // The banded sizes above are those the one-shot encoder bands too.
    EXPECT_TRUE(JpegBandEncoder::isWorthwhile(2050, 2051));
    EXPECT_FALSE(JpegBandEncoder::isWorthwhile(640, 481));
}

TEST(JpegStream, PathDestinationWritesTheFileWhenComplete) {
    QTemporaryDir folder;
    const QString path = folder.filePath("banded.jpg");
    PixelData pixels = texture(2400, 1800, 3);
    pixels.colorSpace = vorla::ColorSpace::genericRGB();
    const QVariantMap properties = photoProperties();
    auto destination = ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
    ASSERT_TRUE(destination->beginRows(pixels.width, pixels.height, properties));
    ASSERT_TRUE(destination->addRows(rowsOf(pixels, 0, 1600)));
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(destination->addRows(rowsOf(pixels, 1600, 200)));
    ASSERT_TRUE(destination->finalize()) << qPrintable(destination->errorString());
    EXPECT_TRUE(readAll(path) == oneShot(pixels, properties));

    auto source = ImageSource::createWithPath(path);
    ASSERT_TRUE(source);
    const QVariantMap read = source->properties();
    EXPECT_EQ(read.value(keys::Orientation).toInt(), 6);
    EXPECT_EQ(read.value(keys::TIFFDictionary).toMap().value(keys::TIFFMake).toString(), QStringLiteral("TestCam"));
}

// Every misfit fails the file with a reason and writes nothing; an old file at the path stays.
TEST(JpegStream, RowsThatDoNotFitFailWithoutAFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath("old.jpg");
    ASSERT_TRUE(writeAll(path, kOldContent));
    const PixelData colour = texture(2400, 1800, 3);
    const PixelData grey = texture(2400, 1800, 1);
    struct Case {
        const char* name;
        std::vector<PixelData> bands; // handed over in turn; the file is then finalised
    };
    const Case cases[] = {
        {"a band not a multiple of 16 rows before the end", {rowsOf(colour, 0, 100), rowsOf(colour, 100, 1700)}},
        {"more rows than the picture", {rowsOf(colour, 0, 1792), rowsOf(colour, 0, 16)}},
        {"rows missing at the end", {rowsOf(colour, 0, 1792)}},
        {"no rows at all", {}},
        {"another width", {texture(2000, 32, 3)}},
        {"the channel count changes", {rowsOf(colour, 0, 16), rowsOf(grey, 16, 1784)}},
        {"16-bit rows", {PixelData::allocate(2400, 1800, 3, SampleType::UInt16)}},
        {"RGBA rows", {PixelData::allocate(2400, 1800, 4, SampleType::UInt8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto destination = ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
        ASSERT_TRUE(destination->beginRows(2400, 1800));
        for (const PixelData& band : c.bands)
            destination->addRows(band);
        EXPECT_FALSE(destination->finalize());
        EXPECT_FALSE(destination->errorString().isEmpty());
        expectOnlyOldFile(folder, path);
    }
    // Only JPEG files take bands, and only after beginRows.
    auto tiff = ImageDestination::createWithPath(folder.filePath("a.tif"), QStringLiteral("public.tiff"));
    EXPECT_FALSE(tiff->beginRows(64, 64));
    EXPECT_FALSE(tiff->finalize());
    auto early = ImageDestination::createWithPath(folder.filePath("b.jpg"), QStringLiteral("public.jpeg"));
    EXPECT_FALSE(early->addRows(rowsOf(colour, 0, 16)));
    EXPECT_FALSE(early->finalize());
    EXPECT_FALSE(ImageDestination::createWithPath(path, "public.jpeg")->beginRows(0, 10));
    expectOnlyOldFile(folder, path);
}

// A destination given up half way (a cancelled render) stops its encoders and writes nothing.
TEST(JpegStream, AbandonedImageWritesNothing) {
    QTemporaryDir folder;
    const QString path = folder.filePath("abandoned.jpg");
    const PixelData pixels = texture(2400, 1800, 3);
    {
        auto destination = ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
        ASSERT_TRUE(destination->beginRows(pixels.width, pixels.height));
        for (int top = 0; top < 1024; top += 256)
            ASSERT_TRUE(destination->addRows(rowsOf(pixels, top, 256)));
    }
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The stream counts its pieces where they are coded: the most at once never exceeds the shared workers'
// number, however the threads are scheduled.
TEST(JpegStream, NoMorePiecesAreCodedAtOnceThanTheSharedWorkersNumber) {
    // A grey picture large enough to be coded in bands: 128 pieces of 64 rows, given in two bands.
    const PixelData pixels = makePicture(4096, 8192, 1, SampleType::UInt8);
    ASSERT_TRUE(JpegBandEncoder::isWorthwhile(pixels));
    JpegBandStream stream(pixels.width, pixels.height, 1, 90, QByteArray(), 0, 0);
    for (int top = 0; top < pixels.height; top += 4096) {
        QString error;
        ASSERT_TRUE(stream.addRows(rowsOf(pixels, top, 4096), &error)) << error.toStdString();
    }
    QString error;
    const QByteArray streamed = stream.finish(&error);
    ASSERT_FALSE(streamed.isEmpty()) << error.toStdString();
    EXPECT_GE(stream.mostPiecesCodedAtOnce(), 1);
    EXPECT_LE(stream.mostPiecesCodedAtOnce(), int(vorla::parallelForThreads()));
    // Waiting for room changes nothing in the file.
    EXPECT_EQ(streamed, JpegCodec::encode(pixels, 90, QByteArray(), 0, 0));
}

} // namespace
