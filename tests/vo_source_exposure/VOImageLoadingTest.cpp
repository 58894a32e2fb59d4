// Loading source exposures: EXIF exposure values, sizes and orientations, descriptions, the RAW
// path, real brackets and files that cannot be read.
#include "VOImageTestSupport.h"

#include "platform/core/Exception.h"
#include "platform/imageio/DecodeBudget.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace vo_test;
using vorla::Size;

namespace {

// One row of the EXIF table: the EXIF entries written into a test JPEG, the exposure value
// expected from them, and whether the image should report its EXIF as incomplete.
struct ExifCase {
    const char* name;
    QVariantMap exif;
    double expectedEV;
    bool missing;
};

} // namespace

// Expected values follow EV = log2(N² / t) − log2(ISO / 100). For example, f/8 at 1/125 s and ISO
// 100 gives log2(64 × 125) = log2(8000) ≈ 12.966, and ISO 400 takes off log2(4) = 2, giving
// 10.966. Rows that leave out an entry check the fallbacks: with N = 1, a time of 0.5 s gives
// log2(1 / 0.5) = 1.
TEST(VOImageLoading, ExposureValueFromExif) {
    QTemporaryDir dir;
    const ExifCase cases[] = {
        {"f8_125_iso100", exif(1.0 / 125, 8, 100), 12.966, false},
        {"f8_125_iso400", exif(1.0 / 125, 8, 400), 10.966, false},
        // An APEX aperture value of 6 is f/8.
        {"aperture_value",
         {{keys::ExifExposureTime, 1.0 / 125},
          {keys::ExifApertureValue, 6.0},
          {keys::ExifISOSpeedRatings, QVariantList{100}}},
         12.966,
         false},
        // No exposure time: t = 1, ISO 100, N = 1.
        {"no_time", {{keys::ExifFNumber, 8.0}, {keys::ExifISOSpeedRatings, QVariantList{100}}}, 0.0, true},
        // Without an f-number the value uses N = 1 and counts as missing.
        {"no_aperture",
         {{keys::ExifExposureTime, 0.5}, {keys::ExifISOSpeedRatings, QVariantList{100}}},
         1.0,
         true},
        {"iso_200", exif(1.0 / 125, 8, 200), 11.966, false},
    };
    // Each case gets its own file in the temporary directory, named after the case, so no two
    // cases share a decoded source.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeImage(dir, QString::fromLatin1(c.name) + ".jpg", gradient(48, 32), c.exif);
        ASSERT_FALSE(path.isEmpty());
        auto image = VOImage::imageWithChannelName(QStringLiteral("A"), path);
        ASSERT_TRUE(image);
        EXPECT_NEAR(image->exifExposure(), c.expectedEV, 0.0005);
        // Because the override is on with the EXIF value itself, the effective exposure value must
        // equal the EXIF one whether or not the override applies.
        EXPECT_NEAR(image->exposureValue(), c.expectedEV, 0.0005);
        EXPECT_EQ(image->missingExif(), c.missing);
        // The import factory turns the override on with the EXIF value, unless that value is 1.0.
        EXPECT_EQ(image->overridesExposure(), image->exifExposure() != 1.0);
    }
}

// One JPEG exercises the raw EXIF readers, the formatted description strings, and the naming and
// badge accessors all at once.
TEST(VOImageLoading, ExifReadersAndDescriptions) {
    QTemporaryDir dir;
    QVariantMap entries = exif(1.0 / 8, 8, 200);
    entries.insert(keys::ExifFocalLength, 50.0);
    const QString path = writeImage(dir, QStringLiteral("d.jpg"), gradient(60, 40), entries);
    auto image = VOImage::imageWithChannelName(QStringLiteral("C\u2022"), path);
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->exifIso(), 200.0);
    EXPECT_DOUBLE_EQ(image->exifFn(), 8.0);
    // The exposure time comes back as a float widened to double, so the comparison uses the float
    // value of 1/8 rather than 0.125 computed in double.
    EXPECT_DOUBLE_EQ(image->exifExposureTime(), double(0.125f));
    EXPECT_EQ(image->apertureDescr(), QStringLiteral("F/8.0"));
    // The denominator is padded to three characters, so 8 becomes "  8".
    EXPECT_EQ(image->exposureTimeDescr(), QStringLiteral("1/  8"));
    EXPECT_EQ(image->isoDescr(), QStringLiteral("ISO 200"));
    // The focal length is padded to three characters as well.
    EXPECT_EQ(image->focalDescr(), QStringLiteral(" 50 mm"));
    EXPECT_EQ(image->dimensionDescr(), QStringLiteral("60 x 40"));
    // 60 × 40 is 2400 pixels, or 0.0024 MP, which rounds to "0.0 MP" at one decimal.
    EXPECT_EQ(image->megaPixelsDescr(), QStringLiteral("0.0 MP"));
    EXPECT_TRUE(image->expositionDescr().isNull());
    EXPECT_EQ(image->cameraModelDescr(), QStringLiteral("\u2014"));
    // The full name is "Image " followed by the channel name, non-ASCII characters included.
    EXPECT_EQ(image->fullName(), QStringLiteral("Image C\u2022"));
    // The source name is the file name without its ".jpg" extension.
    EXPECT_EQ(image->sourceName(), QStringLiteral("d"));
    EXPECT_EQ(image->sourcePath(), path);
    EXPECT_FALSE(image->isRaw());
    EXPECT_EQ(image->badge1(), QStringLiteral("badge_jpeg_on"));
    EXPECT_EQ(image->badge2(), QStringLiteral("badge_raw_off"));
    // A JPEG has no RAW sharpening whatever is stored.
    image->setRawSharpening(true);
    EXPECT_FALSE(image->rawSharpening());
}

// Sizes for every orientation: stored 80 x 60 (landscape) and 60 x 80 (portrait).
TEST(VOImageLoading, SizesForAllOrientations) {
    QTemporaryDir dir;
    // All eight EXIF orientations are tried, each with a landscape and a portrait stored size,
    // which makes sixteen files named by orientation and stored width.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const Size stored : {Size(80, 60), Size(60, 80)}) {
            SCOPED_TRACE(orientation);
            SCOPED_TRACE(stored.width);
            const QString path =
                writeImage(dir, QStringLiteral("o%1_%2.jpg").arg(orientation).arg(stored.width),
                           gradient(int(stored.width), int(stored.height)), {}, orientation);
            auto image = VOImage::imageWithChannelName(QStringLiteral("A"), path);
            ASSERT_TRUE(image);
            // Orientations 5 to 8 transpose the picture, so width and height swap. For example, 80
            // × 60 stored with orientation 6 is 60 × 80 upright.
            const bool swap = orientation >= 5;
            const Size oriented = swap ? Size(stored.height, stored.width) : stored;
            EXPECT_EQ(image->hiresOrientation(), orientation);
            // The native size stays the stored size. Only size() and the extents are oriented.
            EXPECT_EQ(image->nativeSize(), stored);
            EXPECT_EQ(image->size(), oriented);
            EXPECT_EQ(image->hiresExtent(), vorla::Rect(0, 0, oriented.width, oriented.height));
            // Long side 768: 80 x 60 gives 768 x 576.
            const Size preview = oriented.width > oriented.height ? Size(768, 576) : Size(576, 768);
            EXPECT_EQ(image->previewSize(), preview);
            // For 80 × 60 the scale is 768 / 80 = 9.6, and the portrait case gives 576 / 60 = 9.6
            // as well.
            EXPECT_NEAR(image->loresScale(), preview.width / oriented.width, 1e-12);
            // The decoded image is upright: its extent is the oriented size.
            EXPECT_EQ(image->hiresImage().extent(), image->hiresExtent());
            EXPECT_EQ(image->loresNativeImage().extent(), image->loresNativeExtent());
            // The stamp is 128 pixels on its long side, taking its orientation from the preview:
            // 128 × 96 or 96 × 128.
            const Size stamp = preview.width > preview.height ? Size(128, 96) : Size(96, 128);
            EXPECT_EQ(Size(image->stamp().width(), image->stamp().height()), stamp);
        }
    }
}

// The orientation decides which stored corner becomes the upper left of the upright image.
TEST(VOImageLoading, OrientationTurnsPixelsUpright) {
    // A PNG is used so that the pixel values survive unchanged, unlike a lossy JPEG.
    QTemporaryDir dir;
    // Stored: bright red top-left quadrant on black, 64 x 48.
    auto pixels = vorla::imageio::PixelData::allocate(64, 48, 3, vorla::imageio::SampleType::UInt8);
    // Only the red channel of the top-left 32 × 24 quadrant is set. Everything else stays zero
    // from the allocation, so red marks where that quadrant ends up.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            pixels.mutableRow(y)[3 * x] = 255;
    auto ctx = vorla::CIContext::context();
    ASSERT_TRUE(ctx);
    // Where the stored top-left quadrant appears in the upright image (left?, top?).
    const struct {
        int orientation;
        bool left;
        bool top;
    } cases[] = {{1, true, true}, {2, false, true}, {3, false, false}, {4, true, false},
                 {5, true, true}, {6, false, true}, {7, false, false}, {8, true, false}};
    // Each case renders a single pixel at the centre of the quadrant where the stored top-left is
    // expected after orientation. For example, orientation 3 on 64 × 48 samples (48, 12), the
    // lower right in y-up coordinates.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const QString path = writeImage(dir, QStringLiteral("q%1.png").arg(c.orientation), pixels, {},
                                        c.orientation, QStringLiteral("public.png"));
        auto image = VOImage::imageWithChannelName(QStringLiteral("A"), path);
        ASSERT_TRUE(image);
        const vorla::Rect e = image->hiresExtent();
        const double qx = c.left ? e.size.width * 0.25 : e.size.width * 0.75;
        // Image coordinates have y pointing up, so an upper quadrant sits at 0.75 of the height.
        const double qy = c.top ? e.size.height * 0.75 : e.size.height * 0.25; // y up
        float rgba[4] = {};
        ASSERT_TRUE(ctx->render(image->hiresImage(), rgba, sizeof rgba,
                                vorla::Rect(std::floor(qx), std::floor(qy), 1, 1), vorla::kCIFormatRGBAf,
                                vorla::ColorSpace::genericLinearRGB()));
        // The render is in linear float, and the marked quadrant has red 255, so any sample inside
        // it reads well above 0.5.
        EXPECT_GT(rgba[0], 0.5f);
    }
}

// This uses shared photographs of one scene saved in all eight orientations. It is skipped when
// that data is not installed.
TEST(VOImageLoading, SharedOrientationPhotographs) {
    const QString folder = vorla::test::sharedDataPath(QStringLiteral("exif_orientation"));
    if (!QFile::exists(folder + QStringLiteral("/landscape_1.jpg")))
        GTEST_SKIP() << "no orientation photographs";
    Size landscape, portrait;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        auto l = VOImage::imageWithChannelName(QStringLiteral("A"),
                                               folder + QStringLiteral("/landscape_%1.jpg").arg(orientation));
        auto p = VOImage::imageWithChannelName(QStringLiteral("A"),
                                               folder + QStringLiteral("/portrait_%1.jpg").arg(orientation));
        ASSERT_TRUE(l && p);
        EXPECT_EQ(l->hiresOrientation(), orientation);
        EXPECT_EQ(p->hiresOrientation(), orientation);
        // Orientation 1 comes first in the loop, so its upright sizes become the reference every
        // later file must match.
        if (orientation == 1) {
            landscape = l->size();
            portrait = p->size();
        }
        // Every file shows the same upright picture.
        EXPECT_EQ(l->size(), landscape);
        EXPECT_EQ(p->size(), portrait);
        EXPECT_GT(l->size().width, l->size().height);
        EXPECT_LT(p->size().width, p->size().height);
    }
}

// Four kinds of unreadable input are checked: a missing path, bytes that are not an image, and a
// JPEG cut to an eighth and to half of its length. Each must give a null image, a reason string
// where one is asked for, and the expected log lines.
TEST(VOImageLoading, FilesThatCannotBeReadGiveNull) {
    QTemporaryDir dir;
    // Captures what is written to the system log during the test, so the failure messages can be
    // checked at the end.
    SystemLogCapture log;
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    EXPECT_FALSE(VOImage::imageWithChannelName(QStringLiteral("A"), missing));

    const QString garbage = dir.filePath(QStringLiteral("garbage.jpg"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    EXPECT_FALSE(VOImage::imageWithChannelName(QStringLiteral("A"), garbage));

    // A JPEG cut after its header: the header reads, the pixels do not.
    const QString whole =
        writeImage(dir, QStringLiteral("whole.jpg"), gradient(400, 300), exif(1.0 / 125, 8, 100));
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = wholeFile.readAll();
    const QString truncated = dir.filePath(QStringLiteral("truncated.jpg"));
    {
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // An eighth of the bytes of a 400 × 300 JPEG.
        f.write(bytes.left(bytes.size() / 8));
    }
    QString error;
    // The last pointer argument receives the reason the load failed.
    EXPECT_FALSE(VOImage::imageWithChannelName(QStringLiteral("A"), truncated, {}, nullptr, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("JPEG: Premature end of JPEG file"));
    // Cut in the middle of the scan: the source opens, its pixels fail. The decoder's own reason, from
    // the one decode: the fallback does not decode the file again.
    const QString half = dir.filePath(QStringLiteral("half.jpg"));
    {
        QFile f(half);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(bytes.size() / 2));
    }
    EXPECT_FALSE(VOImage::imageWithChannelName(QStringLiteral("A"), half, {}, nullptr, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("JPEG: Premature end of JPEG file"));

    const QStringList lines = log.lines();
    for (const QString& path : {missing, garbage, truncated})
        EXPECT_TRUE(lines.contains(QStringLiteral("Could not load image at location: %1").arg(path)))
            << path.toStdString();
    // The half file must log its decode failure exactly once, which shows the decoder ran only one
    // time.
    EXPECT_EQ(lines.filter(QStringLiteral("Could not decode image at location: ") + half).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    const qsizetype decodeLine = lines.indexOf(QRegularExpression(QStringLiteral("^Could not decode image.*half")));
    const qsizetype fallbackLine = lines.indexOf(QStringLiteral("Reverting to regular image (not RAW)"));
    // A fallback line may be absent. If it is present, it must come after the decode failure.
    EXPECT_TRUE(fallbackLine < 0 || decodeLine < fallbackLine) << lines.join('\n').toStdString();

    // The error is cleared first, so the expected text cannot be left over from the previous load.
    error.clear();
    EXPECT_FALSE(VOImage::imageWithChannelName(QStringLiteral("A"), missing, {}, nullptr, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("no such file"));
}

// The image is built directly and loaded by hand, so the object survives the failed load. Each
// unreadable case must then answer every image accessor with a null or empty result and must not
// throw.
TEST(VOImageLoading, AnImageWhoseFileDidNotLoadAnswersNoPixelsAndRaisesNothing) {
    // The slot of a document's photograph whose file is gone, is not an image, or is cut short:
    // every picture it is asked for is the null image, as the places that show it expect.
    QTemporaryDir dir;
    SystemLogCapture log;
    const QString whole =
        writeImage(dir, QStringLiteral("whole.jpg"), gradient(400, 300), exif(1.0 / 125, 8, 100));
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = wholeFile.readAll();
    struct Case {
        const char* name;
        QByteArray contents; // null: no file
    };
    // A null QByteArray means no file is written, which gives the missing case. The other two
    // reuse the garbage bytes and the half-length JPEG from the previous test.
    const Case cases[] = {{"missing", QByteArray()},
                          {"not an image", QByteArray(4096, 'x')},
                          {"cut in the scan", bytes.left(bytes.size() / 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".jpg"));
        if (!c.contents.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }
        auto image = std::make_shared<VOImage>(QStringLiteral("A"));
        ASSERT_FALSE(image->loadImageFromFile(path));
        ASSERT_TRUE(image->isUnreadable());
        // The try/catch turns any vorla::Exception into a test failure, so the remaining cases
        // still run.
        try {
            image->prepareRawFilter();
            EXPECT_TRUE(image->hiresImage().isNull());
            EXPECT_TRUE(image->loresImage().isNull());
            EXPECT_TRUE(image->loresNativeImage().isNull());
            EXPECT_TRUE(image->loresPreviewPixels().isEmpty());
            EXPECT_TRUE(image->internalLinearImage().isNull());
            EXPECT_TRUE(image->hiresAlignedImageForPointAtIndex(0).isNull());
            EXPECT_TRUE(image->loresAlignedImageForPointAtIndex(0).isNull());
            image->updateLoresBakedImageIfNeeded();
            // Even with no pixels, a histogram function is still provided.
            EXPECT_NE(image->histogramFunction(), nullptr);
        } catch (const vorla::Exception& e) {
            ADD_FAILURE() << "raised " << e.what();
        }
    }
}

TEST(VOImageLoading, NoDecodingFilterForTheSourceRaises) {
    // An image whose source file is gone (say, a document whose photograph was moved away).
    QTemporaryDir dir;
    // The image is never loaded. Only its source path is set, and it points at a file that does
    // not exist.
    VOImage image(QStringLiteral("A"));
    const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
    image.setSourcePath(gone);
    try {
        image.prepareRawFilter();
        // Reaching this line means prepareRawFilter returned normally, which is a failure.
        FAIL() << "no exception";
    } catch (const vorla::Exception& e) {
        // The exception name includes the missing path.
        EXPECT_EQ(e.name(), QStringLiteral("Could not create input filter from image file (%1)").arg(gone));
        EXPECT_EQ(e.reason(), QStringLiteral("_rawFilter == nil"));
    }
}

TEST(VOImageLoading, ExposuresBeyondTheDecodeBudgetAreRefused) {
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("e.jpg"), gradient(400, 300), exif(1.0 / 125, 8, 100));
    // The budget is shared by the whole process. The limit is saved here and restored at the end
    // so that later tests are not affected.
    vorla::imageio::DecodeBudget& budget = vorla::imageio::DecodeBudget::shared();
    const qint64 saved = budget.limit();
    // Room for one exposure of 400 x 300 (four bytes a pixel), not two.
    budget.setLimit(budget.reserved() + 400 * 300 * 4 + 1000);
    QString error;
    auto first = VOImage::imageWithChannelName(QStringLiteral("A"), path, {}, nullptr, nullptr, &error);
    EXPECT_TRUE(first) << error.toStdString();
    auto second = VOImage::imageWithChannelName(QStringLiteral("B"), path, {}, nullptr, nullptr, &error);
    EXPECT_FALSE(second);
    // 480,000 bytes is about 0.46 MiB, which shows as 0 in the message.
    EXPECT_TRUE(error.startsWith(QStringLiteral("e.jpg needs 0 MiB of memory when decoded"))) << error.toStdString();
    first.reset(); // its share comes back
    // Once the first image releases its reservation, a third load fits again.
    EXPECT_TRUE(VOImage::imageWithChannelName(QStringLiteral("C"), path, {}, nullptr, nullptr, &error));
    budget.setLimit(saved);
}

// An image that is already loaded must throw both on a second file load and on being given a
// source again, even its own source.
TEST(VOImageLoading, LoadsOnlyOnce) {
    QTemporaryDir dir;
    const QString path =
        writeImage(dir, QStringLiteral("once.jpg"), gradient(40, 30), exif(1.0 / 125, 8, 100));
    auto image = VOImage::imageWithChannelName(QStringLiteral("A"), path);
    ASSERT_TRUE(image);
    try {
        image->loadImageFromFile(path);
        FAIL() << "a second load must raise";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Image can only be loaded once"));
    }
    try {
        image->setImageSource(image->imageSource());
        FAIL() << "a second source must raise";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Cannot reinit an VOImage"));
    }
}

TEST(VOImageLoading, AdditionalPropertiesReplaceExifAndIptc) {
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("m.jpg"), gradient(40, 30), exif(1.0 / 125, 8, 100));
    // The extra properties hold EXIF and IPTC dictionaries plus an orientation of 6. They are
    // merged into the loaded image's properties.
    const QVariantMap extra{
        {keys::ExifDictionary, QVariantMap{{keys::ExifFNumber, 4.0}}},
        {keys::IPTCDictionary, QVariantMap{{QStringLiteral("Keywords"), QStringLiteral("x")}}},
        {keys::Orientation, 6}};
    auto image = VOImage::imageWithChannelName(QStringLiteral("A"), path, extra);
    ASSERT_TRUE(image);
    // The EXIF value was taken before the merge; the merged dictionaries replace the old ones whole.
    EXPECT_NEAR(image->exifExposure(), 12.966, 0.0005);
    EXPECT_DOUBLE_EQ(image->exifFn(), 4.0);
    // The merged EXIF dictionary has no ISO entry, and since it replaces the file's dictionary
    // whole, the ISO reads 0.
    EXPECT_DOUBLE_EQ(image->exifIso(), 0.0);
    EXPECT_EQ(image->properties().value(keys::IPTCDictionary).toMap().value(QStringLiteral("Keywords")),
              QVariant(QStringLiteral("x")));
    // The orientation of 6 in the extra properties does not change the hires orientation, which
    // stays 1.
    EXPECT_EQ(image->hiresOrientation(), 1);
}

TEST(VOImageLoading, StLouisBracketHasFourExposureValues) {
    const QString folder = vorla::test::sharedDataPath(QStringLiteral("stlouis_canon_s3is"));
    const QStringList names = {QStringLiteral("0_StLouisArchMultExpEV-4.72.jpeg"),
                               QStringLiteral("1_StLouisArchMultExpEV-1.82.jpeg"),
                               QStringLiteral("2_StLouisArchMultExpEV+1.18.jpeg"),
                               QStringLiteral("3_StLouisArchMultExpEV+4.09.jpeg")};
    // This uses a four-shot bracket from the shared test data. It is skipped when that data is not
    // installed.
    if (!QFile::exists(folder + QLatin1Char('/') + names.first())) GTEST_SKIP() << "no St Louis bracket";
    // The camera writes exposure times 1/30, 1/4, 2 and 15 s and an f-number, but no ISO entry: the
    // ISO counts as 100, the f-number is then not read, and the EXIF is reported incomplete. The
    // values still differ by the exposure times, which is what the merge needs.
    const double times[] = {1.0 / 30, 1.0 / 4, 2, 15};
    std::vector<double> values;
    for (int i = 0; i < names.size(); ++i) {
        auto image = VOImage::imageWithChannelName(QStringLiteral("A"), folder + QLatin1Char('/') + names[i]);
        ASSERT_TRUE(image) << names[i].toStdString();
        EXPECT_EQ(image->size(), Size(2816, 2112));
        EXPECT_NEAR(image->exifExposureTime(), times[i], times[i] * 1e-6);
        EXPECT_TRUE(image->missingExif());
        // With ISO 100 and N = 1, the value reduces to log2(1/t). For example, 1/30 s gives about
        // 4.907 and 15 s gives about −3.907.
        EXPECT_NEAR(image->exifExposure(), std::log2(1.0 / times[i]), 1e-6);
        values.push_back(image->exposureValue());
    }
    // Consecutive values must fall by more than one stop. Here the steps are about 2.9, 3 and 2.9.
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LT(values[i], values[i - 1] - 1.0);
}

// Loads a shared RAW sample and checks that it is flagged as RAW, has the RAW badge and
// sharpening, has consistent extents, and gives a preview that is not near black.
TEST(VOImageLoading, RawFileDevelops) {
    const QString path = vorla::test::sharedDataPath(QStringLiteral("raw/RAW_KODAK_DC50.KDC"));
    if (!QFile::exists(path)) GTEST_SKIP() << "no RAW sample";
    auto image = VOImage::imageWithChannelName(QStringLiteral("A"), path);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isRaw());
    EXPECT_EQ(image->badge2(), QStringLiteral("badge_raw_on"));
    // The decoder's default sharpening is copied for a RAW file.
    EXPECT_TRUE(image->rawSharpening());
    const vorla::CIImage preview = image->loresNativeImage();
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.extent(), image->loresNativeExtent());
    EXPECT_EQ(image->hiresImage().extent(), image->hiresExtent());
    // The -4 EV of the decoder is lifted back: the preview is not near black.
    auto ctx = vorla::CIContext::context();
    ASSERT_TRUE(ctx);
    float mean[4] = {};
    // CIAreaAverage reduces the whole preview to one pixel of mean colour. The render then reads
    // that pixel at the origin.
    const auto average =
        preview.imageByApplyingFilter(QStringLiteral("CIAreaAverage"),
                                      {{QStringLiteral("inputExtent"),
                                        QVariant::fromValue(vorla::CIVector{0, 0, preview.extent().size.width,
                                                                            preview.extent().size.height})}});
    ASSERT_TRUE(ctx->render(average, mean, sizeof mean, vorla::Rect(0, 0, 1, 1), vorla::kCIFormatRGBAf,
                            vorla::ColorSpace::genericLinearRGB()));
    // The green mean must be above 0.01 in linear light.
    EXPECT_GT(mean[1], 0.01f);
}

// Entries that are not usable numbers fall back to the defaults; infinite values (a rational with a
// zero denominator) must not make the exposure value infinite.
TEST(VOImageLoading, UnusableExifEntriesGiveDefaults) {
    // An infinite double stands in for a rational with a zero denominator.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        QVariantMap exif;
        double expectedEV;
        bool found;
    } cases[] = {
        {"infinite time",
         {{keys::ExifExposureTime, inf},
          {keys::ExifFNumber, 8.0},
          {keys::ExifISOSpeedRatings, QVariantList{100}}},
         0.0,
         false},
        {"infinite f-number",
         {{keys::ExifExposureTime, 0.5},
          {keys::ExifFNumber, inf},
          {keys::ExifISOSpeedRatings, QVariantList{100}}},
         1.0,
         false},
        {"zero ISO",
         {{keys::ExifExposureTime, 0.5},
          {keys::ExifFNumber, 8.0},
          {keys::ExifISOSpeedRatings, QVariantList{0}}},
         1.0,
         false},
        {"time as text",
         {{keys::ExifExposureTime, QStringLiteral("1/125")}, {keys::ExifFNumber, 8.0}},
         0.0,
         false},
        {"ISO not in a list",
         {{keys::ExifExposureTime, 0.5}, {keys::ExifFNumber, 2.0}, {keys::ExifISOSpeedRatings, 400}},
         1.0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default-constructed image with no file. Only its property dictionary is set, so
        // updateExifExposure works purely from these entries.
        VOImage image;
        image.setProperties({{keys::ExifDictionary, c.exif}});
        // The return value is the found flag: whether the EXIF entries were complete and usable.
        EXPECT_EQ(image.updateExifExposure(), c.found);
        EXPECT_TRUE(std::isfinite(image.exifExposure()));
        EXPECT_NEAR(image.exifExposure(), c.expectedEV, 1e-9);
    }
}
