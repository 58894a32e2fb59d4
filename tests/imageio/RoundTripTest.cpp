// Every format written by ImageDestination reads back through ImageSource with the same geometry,
// sample format and values (within what the format keeps).

#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

// Describes one case: what is written (channels, sample type and the properties given to addImage)
// and what the reader must report back. tolerance bounds maxDifference over the channels both
// pictures have.
struct RoundTripCase {
    const char* name;
    const char* type;
    int channels;
    SampleType written;
    QVariantMap properties;
    SampleType expectedType;
    int expectedChannels;
    int expectedDepth;
    bool expectedFloat;
    float tolerance;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) {
    return os << c.name;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, WritesAndReadsBack) {
    const RoundTripCase& c = GetParam();
    // The 37 x 23 size is odd in both directions, so the check also covers padding and row-stride
    // handling.
    const PixelData picture = makePicture(37, 23, c.channels, c.written);
    QTemporaryDir dir;
    // The .img name carries no format, so source->type() matching c.type shows the reader
    // identifies the format from the file's contents.
    const QString path = dir.filePath(QStringLiteral("out.img"));
    auto destination = ImageDestination::createWithPath(path, QString::fromLatin1(c.type));
    ASSERT_TRUE(destination);
    destination->addImage(picture, c.properties);
    ASSERT_TRUE(destination->finalize()) << destination->errorString().toStdString();

    QString error;
    auto source = ImageSource::createWithPath(path, {}, &error);
    ASSERT_TRUE(source) << error.toStdString();
    EXPECT_EQ(source->type(), QString::fromLatin1(c.type));
    const QVariantMap props = source->properties();
    EXPECT_EQ(props.value(keys::PixelWidth).toInt(), 37);
    EXPECT_EQ(props.value(keys::PixelHeight).toInt(), 23);
    EXPECT_EQ(props.value(keys::Depth).toInt(), c.expectedDepth);
    EXPECT_EQ(props.value(keys::IsFloat).toBool(), c.expectedFloat);
    // Alpha is expected exactly when the read picture has two or four channels.
    EXPECT_EQ(props.value(keys::HasAlpha).toBool(), c.expectedChannels == 2 || c.expectedChannels == 4);
    const PixelData back = source->image(0, &error);
    ASSERT_FALSE(back.isNull()) << error.toStdString();
    EXPECT_EQ(back.sampleType, c.expectedType);
    EXPECT_EQ(back.channels, c.expectedChannels);
    ASSERT_TRUE(back.colorSpace);
    // Taking the minimum channel count lets cases that drop alpha compare only the colour
    // channels.
    if (c.expectedType == SampleType::UInt8 && c.expectedChannels != 1) {
        // 1-bit files are compared after thresholding below
        EXPECT_LE(maxDifference(picture, back, std::min(c.channels, back.channels)), c.tolerance);
    } else if (c.expectedDepth == 1) {
        // In a bilevel file a written sample at or above 0.5 must read as 1 and anything lower as
        // 0, at every pixel.
        for (int y = 0; y < back.height; ++y)
            for (int x = 0; x < back.width; ++x)
                ASSERT_EQ(back.sample(x, y, 0), picture.sample(x, y, 0) >= 0.5f ? 1.0f : 0.0f)
                    << x << "," << y;
    } else {
        EXPECT_LE(maxDifference(picture, back, std::min(c.channels, back.channels)), c.tolerance);
    }
}

// An empty property set, for cases that write with the defaults.
const QVariantMap none;
// Builds a property map from a braced list. A repeated key keeps its last value, because insert
// replaces the earlier entry.
QVariantMap with(std::initializer_list<std::pair<QString, QVariant>> list) {
    QVariantMap m;
    for (const auto& [k, v] : list)
        m.insert(k, v);
    return m;
}

// JpegFrom16Bit reads back as 8-bit, because the JPEG cases expect UInt8 whatever was written.
// Float TIFF and EXR written with Depth 16 read back as Half. HasAlpha false drops the fourth
// channel. The Radiance tolerance of 1/128 is one step of an RGBE mantissa at full scale.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    ::testing::Values(RoundTripCase{"JpegRGB", "public.jpeg", 3, SampleType::UInt8,
                                    with({{keys::LossyCompressionQuality, 0.95}}), SampleType::UInt8, 3, 8,
                                    false, 0.05f},
                      RoundTripCase{"JpegGrey", "public.jpeg", 1, SampleType::UInt8, none, SampleType::UInt8,
                                    1, 8, false, 0.05f},
                      RoundTripCase{"JpegFrom16Bit", "public.jpeg", 3, SampleType::UInt16, none,
                                    SampleType::UInt8, 3, 8, false, 0.06f},
                      RoundTripCase{"PngRGBA8", "public.png", 4, SampleType::UInt8, none, SampleType::UInt8,
                                    4, 8, false, 0.0f},
                      RoundTripCase{"PngGrey16", "public.png", 1, SampleType::UInt16, none,
                                    SampleType::UInt16, 1, 16, false, 2e-3f},
                      RoundTripCase{"TiffRGB8", "public.tiff", 3, SampleType::UInt8, none, SampleType::UInt8,
                                    3, 8, false, 0.0f},
                      RoundTripCase{"TiffRGBA16", "public.tiff", 4, SampleType::UInt16, none,
                                    SampleType::UInt16, 4, 16, false, 2e-3f},
                      RoundTripCase{"TiffFloat", "public.tiff", 3, SampleType::Float32,
                                    with({{keys::Depth, 32}, {keys::IsFloat, true}}), SampleType::Float32, 3,
                                    32, true, 0.0f},
                      RoundTripCase{"TiffHalf", "public.tiff", 3, SampleType::Float32,
                                    with({{keys::Depth, 16}, {keys::IsFloat, true}}), SampleType::Half, 3, 16,
                                    true, 1e-3f},
                      RoundTripCase{"TiffDropsAlpha", "public.tiff", 4, SampleType::UInt8,
                                    with({{keys::HasAlpha, false}}), SampleType::UInt8, 3, 8, false, 0.0f},
                      RoundTripCase{"TiffBilevelG4", "public.tiff", 1, SampleType::UInt8,
                                    with({{keys::Depth, 1}}), SampleType::UInt8, 1, 1, false, 0.0f},
                      RoundTripCase{"ExrHalf", "com.ilm.openexr-image", 3, SampleType::Float32,
                                    with({{keys::Depth, 16}}), SampleType::Half, 3, 16, true, 1e-3f},
                      RoundTripCase{"ExrFloatRGBA", "com.ilm.openexr-image", 4, SampleType::Float32, none,
                                    SampleType::Float32, 4, 32, true, 0.0f},
                      RoundTripCase{"ExrFloatDropsAlpha", "com.ilm.openexr-image", 4, SampleType::Float32,
                                    with({{keys::HasAlpha, false}}), SampleType::Float32, 3, 32, true, 0.0f},
                      RoundTripCase{"ExrHalfDropsAlpha", "com.ilm.openexr-image", 4, SampleType::Float32,
                                    with({{keys::HasAlpha, false}, {keys::Depth, 16}}), SampleType::Half, 3,
                                    16, true, 1e-3f},
                      RoundTripCase{"Radiance", "public.radiance", 3, SampleType::Float32, none,
                                    SampleType::Float32, 3, 32, true, 1.0f / 128.0f}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(RoundTrip, PngDepth16WidensEightBitSamplesExactly) {
    // A 16-bit PNG made from 8-bit sRGB samples holds v * 257 and is tagged sRGB, so it reads back as
    // 16-bit linear light: the sRGB curve undone.
    const PixelData picture = makePicture(9, 5, 3, SampleType::UInt8);
    QByteArray data;
    auto destination = ImageDestination::createWithData(&data, QStringLiteral("public.png"));
    // Depth 16 widens the 8-bit samples on writing.
    destination->addImage(picture, with({{keys::Depth, 16}}));
    ASSERT_TRUE(destination->finalize());
    auto source = ImageSource::createWithData(data);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().value(keys::Depth).toInt(), 16);
    const PixelData back = source->image();
    ASSERT_EQ(back.sampleType, SampleType::UInt16);
    ASSERT_TRUE(back.colorSpace && back.colorSpace->isLinear());
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    for (int x = 0; x < 9; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back.sample(x, 2, c), linear(picture.sample(x, 2, c)), 2e-3f);
}

// Values up to 5000 must survive within 1/128 of themselves. The extra 1e-6 keeps the bound
// positive for a sample of 0.
TEST(RoundTrip, RadianceKeepsHighDynamicRange) {
    const PixelData picture = makePicture(40, 3, 3, SampleType::Float32, 5000.0f);
    QByteArray data;
    auto destination = ImageDestination::createWithData(&data, QStringLiteral("public.radiance"));
    destination->addImage(picture);
    ASSERT_TRUE(destination->finalize());
    auto source = ImageSource::createWithData(data);
    ASSERT_TRUE(source);
    const PixelData back = source->image();
    for (int x = 0; x < 40; ++x) {
        const float v = picture.sample(x, 1, 0);
        EXPECT_NEAR(back.sample(x, 1, 0), v, v / 128.0f + 1e-6f);
    }
}

// Quality 0.1 must give a smaller file than quality 1.0 for the same 64 x 64 picture.
TEST(RoundTrip, JpegQualityChangesTheFileSize) {
    const PixelData picture = makePicture(64, 64, 3, SampleType::UInt8);
    QByteArray low, high;
    // Each pair names a quality and the buffer that receives that encoding.
    for (auto [q, out] : {std::pair{0.1, &low}, std::pair{1.0, &high}}) {
        auto d = ImageDestination::createWithData(out, QStringLiteral("public.jpeg"));
        d->addImage(picture, with({{keys::LossyCompressionQuality, q}}));
        ASSERT_TRUE(d->finalize());
    }
    EXPECT_LT(low.size(), high.size());
}

// The tolerance of 0.5 allows formats that store resolution in other units. PNG, for example,
// stores pixels per metre, so 300 dpi becomes 11811 and reads back as about 299.99.
TEST(RoundTrip, DpiIsWrittenAndRead) {
    const PixelData picture = makePicture(8, 8, 3, SampleType::UInt8);
    for (const char* type : {"public.jpeg", "public.tiff", "public.png"}) {
        QByteArray data;
        auto d = ImageDestination::createWithData(&data, QString::fromLatin1(type));
        d->addImage(picture, with({{keys::DPIWidth, 300}, {keys::DPIHeight, 300}}));
        ASSERT_TRUE(d->finalize()) << type;
        auto source = ImageSource::createWithData(data);
        ASSERT_TRUE(source) << type;
        EXPECT_NEAR(source->properties().value(keys::DPIWidth).toDouble(), 300.0, 0.5) << type;
        EXPECT_NEAR(source->properties().value(keys::DPIHeight).toDouble(), 300.0, 0.5) << type;
    }
}

// GIF cannot be written, and a count of 2 is refused for PNG. Finalising with no image added
// fails, and so does a second finalise after a successful one.
TEST(ImageDestinationTest, RefusesUnknownTypesAndSecondFinalize) {
    EXPECT_FALSE(
        ImageDestination::createWithPath(QStringLiteral("/tmp/x.gif"), QStringLiteral("com.compuserve.gif")));
    QByteArray data;
    EXPECT_FALSE(ImageDestination::createWithData(&data, QStringLiteral("public.png"), 2));
    auto d = ImageDestination::createWithData(&data, QStringLiteral("public.png"));
    EXPECT_FALSE(d->finalize()); // nothing added
    auto e = ImageDestination::createWithData(&data, QStringLiteral("public.png"));
    e->addImage(makePicture(4, 4, 3, SampleType::UInt8));
    EXPECT_TRUE(e->finalize());
    EXPECT_FALSE(e->finalize());
}

} // namespace
