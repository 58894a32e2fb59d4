// Bitmap helpers, the engine-image writers, the Radiance file writer and the image-property lookups.
#include "CIImage+QuorBaseOutput.h"
#include "JXCGImage.h"
#include "JXColorSpace.h"
#include "JXRadiance.h"
#include "NSData+JXBase.h"
#include "NSString+JXBase.h"
#include "platform/core/Exception.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelDataImage.h"
#include "platform/imageio/PixelTransform.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace vorla;
using namespace vorla::imageio;

namespace {

// Engine tests need a GPU-backed rendering context; SetUp skips them instead of failing when the
// machine has none.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe result is static, so the texture-size check runs once per process; a size of 0
        // means no usable EGL/OpenGL display.
        static const bool available = CIContext::maximumTextureSize() > 0;
        if (!available) GTEST_SKIP() << "no EGL/OpenGL display on this machine";
        // A context is fetched for each test and can still be null after a successful probe.
        context = CIContext::context();
        if (!context) GTEST_SKIP() << "no engine context";
    }
    std::shared_ptr<CIContext> context;
};

// A linear float image whose pixel (x, y) (top row first) is colour(x, y).
template <class F> CIImage floatImage(int w, int h, F colour) {
    // Each pixel is four 32-bit floats (RGBA), 16 bytes in all. qsizetype keeps w * h * 16 from
    // overflowing int.
    QByteArray data(qsizetype(w) * h * 16, Qt::Uninitialized);
    auto* p = reinterpret_cast<float*>(data.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored top row first, matching the y passed to colour.
            const std::array<float, 3> c = colour(x, y);
            float* px = p + (qsizetype(y) * w + x) * 4;
            // Alpha is fixed at 1, so premultiplication leaves the colour values as given.
            px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 1.0f;
        }
    // The row stride is exactly w * 16 bytes, with no padding between rows.
    return CIImage::imageWithBitmapData(data, qsizetype(w) * 16, w, h, kCIFormatRGBAf,
                                        JXGenericLinearRGBColorSpace());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array, which then fails any comparison with
    // expected contents.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // Success requires every byte to be written, not just a successful open.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Runs f with a file-size limit of 4 KiB: writes past it fail as on a full device, for any user.
template <class F> auto withSmallFileSizeLimit(F f) {
    // The current limits are saved so the soft limit can be put back afterwards; the hard limit is
    // copied unchanged into the smaller setting.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of terminating the
    // test process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit drops, to 4096 bytes, so it can be raised back to the saved value
    // afterwards.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result of f is kept and returned only after both the limit and the signal disposition
    // are restored.
    auto result = f();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    return result;
}

BitmapImage grayBitmap(int w, int h, int bitsPerPixel = 8, AlphaInfo alpha = AlphaInfo::None) {
    // The grey value goes into the first byte of each pixel; the other bytes stay zero.
    const int bytes = bitsPerPixel / 8;
    QByteArray data(qsizetype(w) * h * bytes, char(0));
    // The left half of each row is 0 and the right half 255; for w = 4, columns 0 and 1 are black
    // and columns 2 and 3 are white.
    for (int i = 0; i < w * h; ++i)
        data[i * bytes] = char((i % w) < w / 2 ? 0 : 255);
    // A 16-bit pixel with alpha is two 8-bit components (grey, then alpha). Without alpha the
    // single component fills the pixel, so 16-bit grey has 16 bits per component.
    return BitmapImage::create(w, h, bitsPerPixel == 16 && alpha != AlphaInfo::None ? 8 : bitsPerPixel,
                               bitsPerPixel, qsizetype(w) * bytes, JXGenericGrayColorSpace(), alpha, data);
}

} // namespace

// ---- Bitmap helpers ---------------------------------------------------------------------------------

TEST(BitmapHelpers, ScaledCopiesFitTheLargerSide) {
    struct Case {
        int w, h, max, ew, eh;
    } cases[] = {{4000, 3000, 1000, 1000, 750}, {300, 200, 1000, 300, 200}, {30, 400, 100, 8, 100}};
    // The longer side is scaled to max and the other side keeps the aspect ratio, rounded.
    // 4000x3000 to 1000 gives 1000x750, and 30x400 to 100 gives 7.5, which becomes 8. An image
    // already within max keeps its size.
    for (const auto& c : cases) {
        const BitmapImage image = grayBitmap(c.w, c.h);
        const BitmapImage scaled =
            JXCGImageCreateScaled(image, c.max, BitmapContext::InterpolationQuality::High);
        EXPECT_EQ(scaled.width(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(scaled.height(), c.eh) << c.w << "x" << c.h;
    }
    // A null image yields a null result.
    EXPECT_TRUE(JXCGImageCreateScaled(BitmapImage(), 100, BitmapContext::InterpolationQuality::Low).isNull());
}

TEST(BitmapHelpers, SizeAndOrientationFromProperties) {
    struct Case {
        std::optional<QVariantMap> properties;
        double w, h;
    } cases[] = {
        {QVariantMap{{"PixelWidth", 4000}, {"PixelHeight", 3000}, {"Orientation", 6}}, 3000, 4000},
        {QVariantMap{{"PixelWidth", 4000}, {"PixelHeight", 3000}, {"Orientation", 3}}, 4000, 3000},
        {QVariantMap{{"PixelWidth", 4000}, {"PixelHeight", 3000}}, 4000, 3000},
        {QVariantMap{{"PixelWidth", 4000}, {"Orientation", 6}}, 0, 0},
        {std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        // Orientation 6 swaps width and height, while orientation 3 does not. A missing dimension,
        // or no properties at all, gives 0 by 0.
        const Size s = JXCGImageGetSizeAndOrientation(c.properties);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
    }
}

TEST(BitmapHelpers, FilledImageIsBlackWithRowsOfWholeWords) {
    const BitmapImage black = JXCGImageCreateFilledWithColor(10, 3);
    ASSERT_FALSE(black.isNull());
    // Ten one-byte grey pixels need 10 bytes, rounded up to a multiple of four, giving 12 bytes
    // per row.
    EXPECT_EQ(black.bytesPerRow(), 12);
    EXPECT_EQ(black.alphaInfo(), AlphaInfo::None);
    EXPECT_EQ(black.colorComponents(), 1);
    // Only the last row is checked for zeros.
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(black.constScanLine(2)[x], 0);
}

TEST(BitmapHelpers, ContextsMatchTheImageKind) {
    struct Case {
        BitmapImage image;
        int bitsPerPixel;
        AlphaInfo alpha;
    } cases[] = {
        {grayBitmap(4, 4), 8, AlphaInfo::None},
        {grayBitmap(4, 4, 16, AlphaInfo::Last), 16, AlphaInfo::PremultipliedFirst},
        {JXCGImageCreateFromData(QByteArray()), 0, AlphaInfo::None},
    };
    for (const auto& c : cases) {
        // Contexts of 5 by 6 are requested. An 8-bit grey image gets 8 bits per pixel with no
        // alpha. Grey with alpha gets 16 bits with premultiplied-first alpha. The null image
        // decoded from empty data gets no context at all.
        auto context = JXCGBitmapContextCreateForImage(c.image, 5, 6);
        if (c.image.isNull()) {
            EXPECT_EQ(context, nullptr);
            continue;
        }
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->bitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(context->alphaInfo(), c.alpha);
    }
}

TEST(BitmapHelpers, BilevelTIFFReadsBackAsOneBitWithItsResolution) {
    QTemporaryDir dir;
    const QString path = dir.filePath("g4.tif");
    // The half-black, half-white image is written at 300 dpi. The file must report 1-bit depth,
    // that resolution and TIFF compression 4, which the TIFF standard assigns to CCITT Group 4.
    ASSERT_TRUE(JXCGImageWriteBilevelTIFF(grayBitmap(40, 30), path, {{"DPIWidth", 300}, {"DPIHeight", 300}}));
    const auto properties = JXCGImageCopyPropertiesFromURL(path);
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->value("Depth").toInt(), 1);
    EXPECT_EQ(properties->value("DPIWidth").toInt(), 300);
    EXPECT_EQ(properties->value("{TIFF}").toMap().value("Compression").toInt(), 4);
    // Reading the bytes back checks that the left side stays dark and the right side light after
    // thresholding to one bit.
    const BitmapImage back = JXCGImageCreateFromData(readFile(path));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.width(), 40);
    EXPECT_LT(back.pixel(5, 5)[0], 0.1f);
    EXPECT_GT(back.pixel(35, 5)[0], 0.9f);

    // Refused layouts raise with the documented reasons.
    struct Refused {
        BitmapImage image;
        const char* reason;
    } refused[] = {
        {grayBitmap(4, 4, 16, AlphaInfo::Last),
         "imAlpha != kCGImageAlphaNone && imAlpha != kCGImageAlphaNoneSkipFirst && imAlpha != "
         "kCGImageAlphaNoneSkipLast"},
        {grayBitmap(4, 4, 16), "bpp != 8"},
    };
    // Each refused layout must throw; reaching ADD_FAILURE means nothing was raised. The reason
    // text is matched literally. The 16-bit image with alpha reports the alpha reason, so the
    // alpha check comes before the depth check.
    for (const auto& r : refused) {
        try {
            JXCGImageWriteBilevelTIFF(r.image, dir.filePath("x.tif"), {});
            ADD_FAILURE() << "nothing raised for " << r.reason;
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InvalidArgumentException);
            EXPECT_EQ(e.reason(), QString::fromLatin1(r.reason));
        }
    }
}

TEST(BitmapHelpers, WritersReportFailure) {
    QTemporaryDir dir;
    const BitmapImage image = grayBitmap(64, 64);
    // A missing folder and an unknown type identifier both make the writer return false.
    EXPECT_FALSE(JXCGImageWriteToURL(image, dir.filePath("missing/out.jpg"), "public.jpeg", {}, 0.9));
    EXPECT_FALSE(JXCGImageWriteToURL(image, dir.filePath("out.xyz"), "public.unknown", {}, 0.9));
    EXPECT_FALSE(JXCGImageWriteBilevelTIFF(image, dir.filePath("missing/out.tif"), {}));
    // The in-memory encoder returns a null array for an unknown type.
    EXPECT_TRUE(JXCGImageCreateData(image, "public.unknown", {}, 0.9).isNull());
    // Writing PNG at quality 1.0 succeeds, and the file decodes to the same width.
    EXPECT_TRUE(JXCGImageWriteToURL(image, dir.filePath("out.png"), "public.png", {}, 1.0));
    EXPECT_EQ(JXCGImageCreateFromData(readFile(dir.filePath("out.png")), "public.png").width(), 64);
}

// ---- Property lookups -----------------------------------------------------------------------------

TEST(ImageProperties, JpegWithExifIsDescribed) {
    // Only the dimensions matter here; the pixel contents are whatever allocate leaves.
    PixelData pixels = PixelData::allocate(24, 16, 3, SampleType::UInt8);
    ASSERT_FALSE(pixels.isNull());
    const QVariantMap exif{{"ExposureTime", 0.125}, {"FNumber", 8.0}};
    // The Exif values and orientation 6 are passed to the encoder so the lookups below can be
    // checked against them.
    const QByteArray jpeg =
        ImageDestination::encode(pixels, "public.jpeg", {{"{Exif}", exif}, {"Orientation", 6}});
    ASSERT_FALSE(jpeg.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("exif.jpg");
    ASSERT_TRUE(writeFile(path, jpeg));

    // The data lookup with and without a type hint, and the file lookup, must all report the same
    // values.
    for (const auto& properties :
         {jx_propertiesOfImageData(jpeg), jx_propertiesOfImageDataWithUTI(jpeg, "public.jpeg"),
          jx_propertiesOfImageFile(path)}) {
        ASSERT_TRUE(properties.has_value());
        EXPECT_EQ(properties->value("PixelWidth").toInt(), 24);
        EXPECT_EQ(properties->value("Orientation").toInt(), 6);
        EXPECT_DOUBLE_EQ(properties->value("{Exif}").toMap().value("ExposureTime").toDouble(), 0.125);
        EXPECT_DOUBLE_EQ(properties->value("{Exif}").toMap().value("FNumber").toDouble(), 8.0);
    }
    // Plain text, the first 20 bytes of a real JPEG and a missing file all give no properties
    // rather than partial ones.
    EXPECT_FALSE(jx_propertiesOfImageData(QByteArray("not an image at all")).has_value());
    EXPECT_FALSE(jx_propertiesOfImageData(jpeg.left(20)).has_value());
    EXPECT_FALSE(jx_propertiesOfImageFile(dir.filePath("absent.jpg")).has_value());
}

// ---- Engine images to files -------------------------------------------------------------------------

TEST_F(EngineTest, RadianceFileKeepsLinearValuesAndDropsNegatives) {
    const int w = 9, h = 2;
    const CIImage image = floatImage(w, h, [](int x, int y) -> std::array<float, 3> {
        // Pixel (0,0) holds values that the shared-exponent format stores exactly.
        if (x == 0 && y == 0) return {1.0f, 0.5f, 0.25f};
        // Pixel (1,0) carries a negative red that must come back as 0.
        if (x == 1 && y == 0) return {-1.0f, 0.5f, 0.25f};
        // Elsewhere red is twice the column and green is the row, so pixel (8,1) is (16, 1,
        // 0.125).
        return {float(x) * 2.0f, float(y), 0.125f};
    });
    QTemporaryDir dir;
    const QString path = dir.filePath("out.hdr");
    ASSERT_TRUE(jx_writeRadianceFile(image, path));

    // The file is read back with the low-level Radiance reader, which returns 0 on success and
    // fills four floats per pixel, row after row.
    FILE* fp = std::fopen(QFile::encodeName(path).constData(), "rb");
    ASSERT_NE(fp, nullptr);
    int rw = 0, rh = 0;
    std::vector<float> pixels(size_t(w) * h * 4);
    EXPECT_EQ(JXRadianceReadHeader(fp, &rw, &rh, nullptr), 0);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(JXRadianceReadPixelsRLE(fp, pixels.data(), w, h), 0);
    std::fclose(fp);
    EXPECT_FLOAT_EQ(pixels[0], 1.0f);
    EXPECT_FLOAT_EQ(pixels[1], 0.5f);
    EXPECT_FLOAT_EQ(pixels[2], 0.25f);
    EXPECT_FLOAT_EQ(pixels[4], 0.0f);                             // negative written as 0
    // Index (w + 8) * 4 is row 1, column 8. Radiance keeps an 8-bit mantissa per channel with a
    // shared exponent. 16 is 0.5 × 2^5, so one step is 2^5 / 256 = 0.125 = 16/128, and the green
    // 1.0 shares that step.
    EXPECT_NEAR(pixels[(size_t(w) + 8) * 4], 16.0f, 16.0f / 128); // row 1, x 8
    EXPECT_NEAR(pixels[(size_t(w) + 8) * 4 + 1], 1.0f, 16.0f / 128);

    // The image layer's reader agrees.
    const auto source = ImageSource::createWithPath(path);
    ASSERT_NE(source, nullptr);
    // The generic image layer must recognise the file as Radiance and report the same width.
    EXPECT_EQ(source->type(), "public.radiance");
    EXPECT_EQ(source->properties().value("PixelWidth").toInt(), w);
}

TEST_F(EngineTest, RadianceFileReportsFailureAndKeepsTheOldFile) {
    // Values cycle with periods of 7, 11 and 3, so neighbouring pixels rarely repeat and the file
    // outgrows the 4 KiB limit below.
    const CIImage image = floatImage(64, 64, [](int x, int y) -> std::array<float, 3> {
        return {float(x * 13 % 7), float(y * 5 % 11), float((x + y) % 3)};
    });
    QTemporaryDir dir;
    // A missing folder fails, and a null image fails before any file is created.
    EXPECT_FALSE(jx_writeRadianceFile(image, dir.filePath("missing/out.hdr")));
    EXPECT_FALSE(jx_writeRadianceFile(CIImage(), dir.filePath("null.hdr")));
    EXPECT_FALSE(QFile::exists(dir.filePath("null.hdr")));

    const QString path = dir.filePath("old.hdr");
    ASSERT_TRUE(writeFile(path, "old content"));
    // Under the 4 KiB limit the write fails partway. The existing file must keep its old bytes, so
    // a failed write never leaves it truncated.
    EXPECT_FALSE(withSmallFileSizeLimit([&] { return jx_writeRadianceFile(image, path); }));
    EXPECT_EQ(readFile(path), QByteArray("old content"));
}

TEST_F(EngineTest, ImageFileChainWritesAndReportsFailure) {
    // The red channel is 0 in the left half and 1 in the right, so the readback at the end can
    // tell the halves apart.
    const CIImage image = floatImage(32, 20, [](int x, int) -> std::array<float, 3> {
        return {x < 16 ? 0.0f : 1.0f, 0.2f, 0.2f};
    });
    QTemporaryDir dir;
    struct Case {
        QString name;
        QString uti;
    } cases[] = {{"a.jpg", "public.jpeg"}, {"a.tif", "public.tiff"}, {"a.png", "public.png"}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        // Each format must report 32x20 pixels and the 150 dpi passed in, and writing into a
        // missing folder must fail for each.
        ASSERT_TRUE(jx_writeAsImageFile(image, path, c.uti, JXGenericRGBColorSpace(), 150.0))
            << c.uti.toStdString();
        const auto properties = JXCGImageCopyPropertiesFromURL(path);
        ASSERT_TRUE(properties.has_value());
        EXPECT_EQ(properties->value("PixelWidth").toInt(), 32);
        EXPECT_EQ(properties->value("PixelHeight").toInt(), 20);
        EXPECT_EQ(properties->value("DPIWidth").toInt(), 150) << c.uti.toStdString();
        EXPECT_FALSE(jx_writeAsImageFile(image, dir.filePath("missing/" + c.name), c.uti,
                                         JXGenericRGBColorSpace(), 72.0));
    }
    // The JPEG and TIFF shorthands follow the same success and failure paths as
    // jx_writeAsImageFile.
    EXPECT_TRUE(jx_writeJpegFile(image, dir.filePath("b.jpg")));
    EXPECT_FALSE(jx_writeTiffFile(image, dir.filePath("missing/b.tif")));
    // An unknown type identifier fails both as a file write and as in-memory data, where it gives
    // empty bytes.
    EXPECT_FALSE(
        jx_writeAsImageFile(image, dir.filePath("c.xyz"), "public.unknown", JXGenericRGBColorSpace(), 72.0));
    EXPECT_TRUE(
        jx_dataWithUti(image, "public.unknown", JXGenericRGBColorSpace(), 72, -1, {}, false).isEmpty());

    const QString old = dir.filePath("old.tif");
    ASSERT_TRUE(writeFile(old, "old content"));
    // 200 × 200 pixels written uncompressed (Compression 1) take at least 40000 bytes at one byte
    // per pixel, far past 4 KiB. The write must therefore fail and leave the old file intact.
    const CIImage big = floatImage(200, 200, [](int x, int y) -> std::array<float, 3> {
        return {float(x % 7) / 7, float(y % 5) / 5, float((x * y) % 11) / 11};
    });
    EXPECT_FALSE(withSmallFileSizeLimit([&] {
        return jx_writeAsImageFile(big, old, "public.tiff", JXGenericRGBColorSpace(), 72.0,
                                   QVariantMap{{"{TIFF}", QVariantMap{{"Compression", 1}}}});
    }));
    EXPECT_EQ(readFile(old), QByteArray("old content"));

    // The encoded image as it reads back.
    const BitmapImage back =
        jx_createCGImageWithUti(image, "public.png", JXGenericRGBColorSpace(), 72, -1, {}, false);
    // The PNG bytes decode back to a bitmap; column 2 lies in the dark half and column 30 in the
    // bright half.
    ASSERT_FALSE(back.isNull());
    EXPECT_LT(back.pixel(2, 2)[0], 0.05f);
    EXPECT_GT(back.pixel(30, 2)[0], 0.95f);
}

TEST_F(EngineTest, GroupFourTiffDataIsOneBitWithItsResolution) {
    const CIImage image = floatImage(40, 24, [](int x, int) -> std::array<float, 3> {
        return x < 20 ? std::array<float, 3>{0, 0, 0} : std::array<float, 3>{1, 1, 1};
    });
    // The black left half and white right half at 200 dpi become a one-bit grey TIFF with
    // compression 4. The readback samples one pixel from each half.
    const QByteArray tiff = jx_CCITT4EncodedTiffDataWithDpi(image, 200.0, {}, false);
    ASSERT_FALSE(tiff.isEmpty());
    const auto properties = JXCGImageCopyPropertiesFromData(tiff);
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->value("Depth").toInt(), 1);
    EXPECT_EQ(properties->value("DPIWidth").toInt(), 200);
    EXPECT_EQ(properties->value("ColorModel").toString(), "Gray");
    EXPECT_EQ(properties->value("{TIFF}").toMap().value("Compression").toInt(), 4);
    const BitmapImage back = JXCGImageCreateFromData(tiff, "public.tiff");
    ASSERT_FALSE(back.isNull());
    EXPECT_LT(back.pixel(3, 3)[0], 0.1f);
    EXPECT_GT(back.pixel(36, 3)[0], 0.9f);
}

TEST_F(EngineTest, PixelDataBecomesEngineImagesOfEverySampleType) {
    // Mid grey in each form: 8-bit sRGB-encoded 188 is linear 0.5 (the engine decodes it on upload);
    // the deeper forms are linear already.
    struct Case {
        SampleType type;
        int channels;
        float linear;
    } cases[] = {{SampleType::UInt8, 3, 0.5f},   {SampleType::UInt8, 1, 0.5f}, {SampleType::UInt8, 4, 0.5f},
                 {SampleType::UInt16, 3, 0.5f},  {SampleType::Half, 3, 0.5f},  {SampleType::Float32, 3, 0.5f},
                 {SampleType::Float32, 1, 0.5f}, {SampleType::UInt16, 1, 0.5f}};
    for (const auto& c : cases) {
        // Samples are written as Float32 first and then converted, so every type starts from the
        // same numbers; with four channels, every fourth sample is alpha 1.
        PixelData pixels = PixelData::allocate(4, 3, c.channels, SampleType::Float32);
        ASSERT_FALSE(pixels.isNull());
        // 8-bit samples hold the sRGB encoding of linear 0.5: 188/255 ≈ 0.737, which decodes to
        // about 0.50. The deeper types hold 0.5 directly.
        const float encoded = c.type == SampleType::UInt8 ? 188.0f / 255.0f : 0.5f;
        for (int y = 0; y < 3; ++y)
            for (int i = 0; i < 4 * c.channels; ++i)
                reinterpret_cast<float*>(pixels.mutableRow(y))[i] =
                    (c.channels == 4 && i % 4 == 3) ? 1.0f : encoded;
        if (c.type != SampleType::Float32) pixels = PixelTransform::convert(pixels, c.type, c.channels);
        // The colour space matches the encoding: gamma-encoded generic spaces for 8-bit data,
        // linear ones for the deeper types.
        pixels.colorSpace =
            c.type == SampleType::UInt8
                ? (c.channels == 1 ? ColorSpace::genericGray() : ColorSpace::genericRGB())
                : (c.channels == 1 ? ColorSpace::genericLinearGray() : ColorSpace::genericLinearRGB());
        const CIImage image = PixelDataImage::imageWithPixelData(pixels);
        ASSERT_FALSE(image.isNull()) << int(c.type) << " " << c.channels;
        EXPECT_EQ(image.extent(), Rect(0, 0, 4, 3));
        // The output buffer is 4 by 3 RGBA floats, 16 bytes per pixel and 64 bytes per row.
        float out[4 * 4 * 3] = {};
        ASSERT_TRUE(context->render(image, out, 4 * 16, Rect(0, 0, 4, 3), kCIFormatRGBAf,
                                    JXGenericLinearRGBColorSpace()));
        // out[16] to out[18] are the first pixel of row 1, since each row holds 16 floats. The
        // alpha at out[19] must be 1 even for inputs without an alpha channel.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[16 + k], c.linear, 0.01f) << int(c.type) << " " << c.channels;
        EXPECT_NEAR(out[19], 1.0f, 1e-3f);
    }
    // Empty pixel data yields a null image.
    EXPECT_TRUE(PixelDataImage::imageWithPixelData(PixelData()).isNull());
}
