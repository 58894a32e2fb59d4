// The RAW development decoder on a real camera file, and on an ordinary file.

#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawDecoder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

// Resolves the Kodak camera file inside the shared test data directory.
QString kodakPath() {
    return vorla::test::sharedDataPath(QStringLiteral("raw/RAW_KODAK_DC50.KDC"));
}

// Wraps VORLA_SKIP_WITHOUT_SHARED_DATA for the Kodak file, so each test that needs it names the
// file only once.
#define REQUIRE_KODAK() VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("raw/RAW_KODAK_DC50.KDC"))

// Visits every third pixel in both directions over three channels. The divisor counts the visited
// positions: for 512 rows, (512 + 2) / 3 = 171 values of y, from 0 to 510.
double meanOf(const PixelData& p) {
    double sum = 0;
    for (int y = 0; y < p.height; y += 3)
        for (int x = 0; x < p.width; x += 3)
            for (int c = 0; c < 3; ++c)
                sum += p.sample(x, y, c);
    return sum / (((p.height + 2) / 3) * ((p.width + 2) / 3) * 3);
}

// Switches off boost, shadow boost and sharpening and sets only ev, so outputs differ just by
// exposure or by the one setting a test changes afterwards.
RawParameters linearDevelopment(double ev) {
    RawParameters p;
    p.ev = ev;
    p.boost = 0.0;
    p.shadowBoost = 0.0;
    p.sharpening = false;
    return p;
}

// The thumbnail of 768 x 512 limited to 128 is 128 x 85, since 512 * 128 / 768 = 85.33.
TEST(RawDecoder, KodakFileIsRawWithDepth16) {
    REQUIRE_KODAK();
    auto source = ImageSource::createWithPath(kodakPath());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), QStringLiteral("public.camera-raw-image"));
    const QVariantMap props = source->properties();
    EXPECT_EQ(props.value(keys::PixelWidth).toInt(), 768);
    EXPECT_EQ(props.value(keys::PixelHeight).toInt(), 512);
    EXPECT_EQ(props.value(keys::Depth).toInt(), 16); // so the source counts as RAW (depth above 8)
    // The camera make must reach the TIFF dictionary of the properties.
    EXPECT_FALSE(props.value(keys::TIFFDictionary).toMap().value(keys::TIFFMake).toString().isEmpty());
    const PixelData pixels = source->image();
    ASSERT_FALSE(pixels.isNull());
    EXPECT_EQ(pixels.width, 768);
    EXPECT_EQ(pixels.height, 512);
    EXPECT_EQ(pixels.sampleType, SampleType::UInt16);
    ASSERT_TRUE(pixels.colorSpace);
    EXPECT_TRUE(pixels.colorSpace->isLinear());
    const PixelData thumb = source->thumbnail(128);
    EXPECT_EQ(thumb.width, 128);
    EXPECT_EQ(thumb.height, 85);
    EXPECT_EQ(thumb.sampleType, SampleType::UInt8);
}

// A camera file whose pixels are missing (its metadata whole) decodes to no picture: an error that
// names the cause, never a black picture.
TEST(RawDecoder, AFileWithoutPictureDataDecodesToAnError) {
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("raw/IMG_1361_pruned.dng"));
    const QString path = vorla::test::sharedDataPath(QStringLiteral("raw/IMG_1361_pruned.dng"));
    // Emptying the shared cache makes this decoder read the file itself instead of reusing an
    // earlier result.
    RawDecoder::clearCache();
    RawDecoder decoder(path);
    // The decoder may refuse the file when it is built or fail only when asked for output. In
    // either case errorString must say why.
    if (decoder.isValid()) {
        decoder.setParameters(linearDevelopment(0.0));
        EXPECT_TRUE(decoder.outputImage().isNull());
    }
    EXPECT_FALSE(decoder.errorString().isEmpty());
    auto source = ImageSource::createWithPath(path);
    // ImageSource may refuse the file outright. If it opens it, image must fail and fill in the
    // error.
    if (source) {
        QString error;
        EXPECT_TRUE(source->image(0, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(RawDecoder, ExposureMinusFourThenPlusFourIsNeutral) {
    REQUIRE_KODAK();
    RawDecoder decoder(kodakPath());
    ASSERT_TRUE(decoder.isValid()) << decoder.errorString().toStdString();
    ASSERT_TRUE(decoder.isRaw());
    // For a camera file the defaults are sharpening on and a neutral tint of 0.
    EXPECT_TRUE(decoder.defaultSharpening());
    EXPECT_EQ(decoder.defaultNeutralTint(), 0.0);
    decoder.setParameters(linearDevelopment(0.0));
    const PixelData plain = decoder.outputImage();
    decoder.setParameters(linearDevelopment(-4.0));
    const PixelData dark = decoder.outputImage();
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(dark.isNull());
    ASSERT_EQ(dark.width, plain.width);
    EXPECT_EQ(plain.width, 768);
    EXPECT_EQ(plain.height, 512);
    // Lifting the -4 EV output by +4 EV (x16) gives the 0 EV output within the 16-bit quantisation.
    float worst = 0;
    for (int y = 0; y < plain.height; y += 7)
        for (int x = 0; x < plain.width; x += 7)
            for (int c = 0; c < 3; ++c) {
                // Clamping to 1 gives the lifted values the same ceiling that clipped the bright
                // parts of the 0 EV output.
                const float lifted = std::min(1.0f, dark.sample(x, y, c) * 16.0f);
                worst = std::max(worst, std::fabs(lifted - plain.sample(x, y, c)));
            }
    // The bound allows sixteen 16-bit steps, which is a rounding step in the dark output
    // multiplied by the lift, plus half a step for the plain output.
    EXPECT_LT(worst, 16.5f / 65535.0f);
    EXPECT_NEAR(meanOf(dark) * 16.0, meanOf(plain), 1e-3);
}

TEST(RawDecoder, ParametersChangeTheOutputWithoutDecodingAgain) {
    REQUIRE_KODAK();
    // The cache is cleared first so that decodeCount is read after exactly one decode at full
    // size.
    RawDecoder::clearCache();
    RawDecoder decoder(kodakPath());
    ASSERT_TRUE(decoder.isValid());
    decoder.setParameters(linearDevelopment(-4.0));
    const PixelData base = decoder.outputImage();
    const int decodes = RawDecoder::decodeCount();

    RawParameters boosted = linearDevelopment(-4.0);
    boosted.boost = 1.0;
    decoder.setParameters(boosted);
    const PixelData withBoost = decoder.outputImage();
    EXPECT_GT(meanOf(withBoost), meanOf(base) * 1.5); // the rendering curve lifts the dark -4 EV values

    RawParameters shadows = linearDevelopment(-4.0);
    shadows.shadowBoost = 2.0;
    decoder.setParameters(shadows);
    EXPECT_GT(meanOf(decoder.outputImage()), meanOf(base));

    RawParameters tinted = linearDevelopment(0.0);
    tinted.neutralTint = 150.0;
    decoder.setParameters(tinted);
    const PixelData magenta = decoder.outputImage();
    decoder.setParameters(linearDevelopment(0.0));
    const PixelData neutral = decoder.outputImage();
    // A tint of 150 scales green at this pixel by 2^-0.5, about 0.707, and leaves red unchanged.
    EXPECT_NEAR(magenta.sample(300, 200, 1), neutral.sample(300, 200, 1) * std::exp2(-0.5), 2e-4);
    EXPECT_EQ(magenta.sample(300, 200, 0), neutral.sample(300, 200, 0));

    RawParameters sharp = linearDevelopment(0.0);
    sharp.sharpening = true;
    decoder.setParameters(sharp);
    EXPECT_GT(maxDifference(decoder.outputImage(), neutral), 0.0f);

    RawParameters half = linearDevelopment(0.0);
    // A scale factor of 0.5 halves both sides, 768 to 384 and 512 to 256, and outputSize reports
    // that size before any further output.
    half.scaleFactor = 0.5;
    decoder.setParameters(half);
    const PixelData small = decoder.outputImage();
    EXPECT_EQ(small.width, 384);
    EXPECT_EQ(small.height, 256);
    EXPECT_EQ(decoder.outputSize(), QSize(384, 256));

    // Only the half-size demosaic was new; every full-size development reused the cached one.
    EXPECT_EQ(RawDecoder::decodeCount(), decodes + 1);
    RawDecoder again(kodakPath()); // another decoder of the same file shares the cache too
    again.setParameters(linearDevelopment(0.0));
    EXPECT_EQ(maxDifference(again.outputImage(), neutral), 0.0f);
    EXPECT_EQ(RawDecoder::decodeCount(), decodes + 1);
}

// Four threads each build their own decoder of the same file. The shared cache must let all of
// them succeed with a single decode between them.
TEST(RawDecoder, ConcurrentRequestsDecodeOnce) {
    REQUIRE_KODAK();
    RawDecoder::clearCache();
    const int before = RawDecoder::decodeCount();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            RawDecoder decoder(kodakPath());
            decoder.setParameters(linearDevelopment(0.0));
            if (!decoder.outputImage().isNull()) ++ok;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 4);
    EXPECT_EQ(RawDecoder::decodeCount(), before + 1);
}

// Writes a 40 x 20 JPEG tagged with orientation 6 at full quality. It is not a RAW file, so its
// default is no sharpening.
TEST(RawDecoder, OrdinaryFilesDevelopLinearAndOriented) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jpg"));
    auto destination = ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
    destination->addImage(makePicture(40, 20, 3, SampleType::UInt8),
                          {{keys::Orientation, 6}, {keys::LossyCompressionQuality, 1.0}});
    ASSERT_TRUE(destination->finalize());
    RawDecoder decoder(path);
    ASSERT_TRUE(decoder.isValid());
    EXPECT_FALSE(decoder.isRaw());
    EXPECT_FALSE(decoder.defaultSharpening());
    decoder.setParameters(linearDevelopment(0.0));
    const PixelData out = decoder.outputImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.width, 20); // orientation 6 applied
    EXPECT_EQ(out.height, 40);
    EXPECT_EQ(out.sampleType, SampleType::UInt16);
    // sRGB 0.5 is about 0.214 in linear light
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    const PixelData stored = ImageSource::createWithPath(path)->image();
    // Orientation 6 maps stored (sx, sy) to upright (19 - sy, sx), so stored (20, 10) lands at (9,
    // 20). The tolerance covers JPEG loss.
    EXPECT_NEAR(out.sample(19 - 10, 20, 0), linear(stored.sample(20, 10, 0)), 0.01f);
}

} // namespace
