// EXIF tags whose value count the standard fixes are written with that count, whatever the camera
// wrote: libtiff trims or drops such a tag otherwise (and says so on every read of the file).

#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <tiffio.h>

#include <cstdarg>
#include <string>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

std::string g_tiffWarnings;

void collectWarning(const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_tiffWarnings += text;
    g_tiffWarnings += '\n';
}

// Reads the main and the EXIF directory of a TIFF file with libtiff, returning its warnings.
std::string libtiffWarnings(const QString& path) {
    g_tiffWarnings.clear();
    const TIFFErrorHandler previous = TIFFSetWarningHandler(collectWarning);
    if (TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r")) {
        toff_t offset = 0;
        if (TIFFGetField(tiff, TIFFTAG_EXIFIFD, &offset)) TIFFReadEXIFDirectory(tiff, offset);
        TIFFClose(tiff);
    } else {
        g_tiffWarnings += "cannot open\n";
    }
    TIFFSetWarningHandler(previous);
    return g_tiffWarnings;
}

} // namespace

TEST(ExifCountTest, FixedCountTagsAreWrittenWithTheirCountAndKeepTheirValues) {
    // As a phone camera writes them: a four-byte SceneType and a short unique ID.
    const QVariantMap exif{{keys::ExifExposureTime, 0.5},
                           {QStringLiteral("SceneType"), QVariantList{1, 0, 0, 0}},
                           {QStringLiteral("ImageUniqueID"), QStringLiteral("J12LLKL00SM")},
                           {QStringLiteral("ComponentsConfiguration"), QVariantList{1, 2, 3}}};
    const QVariantMap properties{{keys::ExifDictionary, exif}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* type;
        SampleType sample;
    } cases[] = {{"public.tiff", SampleType::UInt16}, {"public.tiff", SampleType::UInt8}, {"public.jpeg", SampleType::UInt8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QByteArray data;
        auto destination = ImageDestination::createWithData(&data, QString::fromLatin1(c.type));
        destination->addImage(makePicture(24, 16, 3, c.sample), properties);
        ASSERT_TRUE(destination->finalize()) << destination->errorString().toStdString();

        const QVariantMap back = ImageSource::createWithData(data)->properties().value(keys::ExifDictionary).toMap();
        EXPECT_EQ(back.value(QStringLiteral("SceneType")).toInt(), 1);
        EXPECT_EQ(back.value(QStringLiteral("ImageUniqueID")).toString(), QStringLiteral("J12LLKL00SM"));
        EXPECT_EQ(back.value(QStringLiteral("ComponentsConfiguration")).toList(), (QVariantList{1, 2, 3, 0}));
        EXPECT_DOUBLE_EQ(back.value(keys::ExifExposureTime).toDouble(), 0.5);

        if (QString::fromLatin1(c.type) != QStringLiteral("public.tiff")) continue;
        const QString path = dir.filePath(QStringLiteral("out.tif"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        EXPECT_EQ(libtiffWarnings(path), "");
    }
}
