// Real photographs: orientation handling, sizes and the HDR files of the shared test data.

#include "ImageIOTestSupport.h"

#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelTransform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

TEST(SharedPhotos, EveryOrientationReadsUpright) {
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("exif_orientation"));
    const QString folder = vorla::test::sharedDataPath(QStringLiteral("exif_orientation"));
    for (const char* kind : {"landscape", "portrait"}) {
        PixelData upright;
        for (int o = 1; o <= 8; ++o) {
            const QString path = folder + QStringLiteral("/%1_%2.jpg").arg(QLatin1String(kind)).arg(o);
            auto source = ImageSource::createWithPath(path);
            ASSERT_TRUE(source) << path.toStdString();
            EXPECT_EQ(source->orientation(), o) << path.toStdString();
            EXPECT_EQ(source->properties().value(keys::Orientation).toInt(), o);
            const int w = source->properties().value(keys::PixelWidth).toInt();
            const int h = source->properties().value(keys::PixelHeight).toInt();
            const QSize oriented = PixelTransform::orientedSize(w, h, o);
            // The oriented size is landscape or portrait as the file name says.
            EXPECT_EQ(oriented.width() > oriented.height(), QLatin1String(kind) == QLatin1String("landscape"))
                << path.toStdString();
            const PixelData thumb = source->thumbnail(96);
            ASSERT_FALSE(thumb.isNull());
            EXPECT_EQ(QSize(thumb.width, thumb.height),
                      PixelTransform::fitted(oriented.width(), oriented.height(), 96));
            // Full-size pixels oriented by hand give the same picture as the oriented thumbnail.
            const PixelData full = PixelTransform::applyOrientation(source->image(), o);
            EXPECT_EQ(QSize(full.width, full.height), oriented);
            if (o == 1) {
                upright = thumb;
                continue;
            }
            // Every file shows the same upright picture as orientation 1 (the files are separate JPEGs,
            // so they differ a little), and clearly better than any other orientation would.
            auto distance = [&](const PixelData& candidate) {
                double diff = 0;
                for (int y = 0; y < upright.height; ++y)
                    for (int x = 0; x < upright.width; ++x)
                        for (int c = 0; c < 3; ++c)
                            diff += std::fabs(candidate.sample(x, y, c) - upright.sample(x, y, c));
                return diff / (upright.width * upright.height * 3);
            };
            const double right = distance(thumb);
            EXPECT_LT(right, 0.1) << path.toStdString();
            const PixelData stored = PixelTransform::resize(source->image(), w / 4, h / 4);
            for (int wrong = 1; wrong <= 8; ++wrong) {
                if (wrong == o) continue;
                const PixelData turned = PixelTransform::applyOrientation(stored, wrong);
                if (turned.width * upright.height != turned.height * upright.width) continue;
                EXPECT_GT(distance(PixelTransform::resize(turned, upright.width, upright.height)), 2 * right)
                    << path.toStdString() << " also matches orientation " << wrong;
            }
        }
    }
}

TEST(SharedPhotos, KebunIsReadWithOrientationThree) {
    const QString path = vorla::test::samplePath(QStringLiteral("kebun_samsung_note9/9.jpg"));
    auto source = ImageSource::createWithPath(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->orientation(), 3);
    EXPECT_EQ(source->properties().value(keys::PixelWidth).toInt(), 4032);
    EXPECT_EQ(source->properties().value(keys::PixelHeight).toInt(), 3024);
    const QVariantMap exif = source->properties().value(keys::ExifDictionary).toMap();
    EXPECT_EQ(exif.value(keys::ExifExposureTime).toDouble(), 1.0 / 15.0);
    EXPECT_EQ(exif.value(keys::ExifISOSpeedRatings).toList().size(), 1);
    const PixelData thumb = source->thumbnail(128);
    EXPECT_EQ(thumb.width, 128);
    EXPECT_EQ(thumb.height, 96);
}

TEST(SharedPhotos, OpenEXRAndRadianceMapsRead) {
    struct Case {
        const char* file;
        const char* type;
    };
    for (const Case& c : {Case{"openexr_radiance/StillLife.exr", "com.ilm.openexr-image"},
                          Case{"openexr_radiance/Desk.exr", "com.ilm.openexr-image"}}) {
        VORLA_SKIP_WITHOUT_SHARED_DATA(QString::fromLatin1(c.file));
        const QString path = vorla::test::sharedDataPath(QString::fromLatin1(c.file));
        auto source = ImageSource::createWithPath(path);
        ASSERT_TRUE(source) << c.file;
        EXPECT_EQ(source->type(), QString::fromLatin1(c.type));
        EXPECT_TRUE(source->properties().value(keys::IsFloat).toBool());
        QString error;
        const PixelData pixels = source->image(0, &error);
        ASSERT_FALSE(pixels.isNull()) << c.file << ": " << error.toStdString();
        EXPECT_TRUE(pixels.isFloat());
        EXPECT_EQ(pixels.width, source->info().width);
        float brightest = 0;
        for (int y = 0; y < pixels.height; y += 5)
            for (int x = 0; x < pixels.width; x += 5)
                brightest = std::max(brightest, pixels.sample(x, y, 0));
        EXPECT_GT(brightest, 1.0f) << c.file; // radiance maps hold values above display white
    }
}

TEST(SharedPhotos, DamagedRadianceMapGivesACleanError) {
    // The shared memorial.hdr has a sound header (foreign first line, CR LF endings) but scanline data
    // that no longer decodes (its run lengths overrun the first scanline's planes, as after a line-ending
    // conversion): the source opens, the pixels are a clean error.
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("memorial_debevec/memorial.hdr"));
    const QString path = vorla::test::sharedDataPath(QStringLiteral("memorial_debevec/memorial.hdr"));
    auto source = ImageSource::createWithPath(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), QStringLiteral("public.radiance"));
    EXPECT_EQ(source->properties().value(keys::PixelWidth).toInt(), 512);
    EXPECT_EQ(source->properties().value(keys::PixelHeight).toInt(), 768);
    QString error;
    EXPECT_TRUE(source->image(0, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("bad scanline data"))) << error.toStdString();
}

} // namespace
