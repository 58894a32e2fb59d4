// Refused input: null, empty, infinite and huge sizes, inconsistent bitmaps; never a crash, a
// pending GL error or an unbounded allocation.

#include "EngineTestSupport.h"

#include "platform/core/SystemLog.h"
#include "platform/image/CIKernel.h"

#include <limits>

namespace vorla::test {
namespace {

// The fixture swaps the system log sink for one that drops every message, so refused input prints
// nothing during these tests.
class BadInputTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        setSystemLogSink([](const QString&) {});
    }
    // An empty sink is passed to undo the override made in SetUp.
    void TearDown() override { setSystemLogSink({}); }
};

TEST_F(BadInputTest, RenderRefusesBadBoundsAndDestinations) {
    const CIImage img = toCIImage(pattern(4, 4));
    // 64 floats hold a 4×4 RGBAf image, so 64 bytes per row is exactly four 16-byte pixels and 63
    // is one short.
    std::vector<float> buf(64);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Every case but the first uses the valid 4×4 image, so only the named field is wrong. Packed
    // RGB8 needs 4 × 3 = 12 bytes per row, one more than 11.
    struct Case {
        const char* name;
        CIImage image;
        void* data;
        qsizetype rowBytes;
        Rect bounds;
        int format;
    } cases[] = {
        {"null image", CIImage(), buf.data(), 64, Rect(0, 0, 4, 4), kCIFormatRGBAf},
        {"empty bounds", img, buf.data(), 64, Rect(0, 0, 0, 4), kCIFormatRGBAf},
        {"null bounds", img, buf.data(), 64, Rect::null(), kCIFormatRGBAf},
        {"infinite bounds", img, buf.data(), 64, Rect::infinite(), kCIFormatRGBAf},
        {"NaN bounds", img, buf.data(), 64, Rect(nan, 0, 4, 4), kCIFormatRGBAf},
        {"inf width", img, buf.data(), 64, Rect(0, 0, inf, 4), kCIFormatRGBAf},
        {"huge bounds", img, buf.data(), 64, Rect(0, 0, 1e12, 1e12), kCIFormatRGBAf},
        {"short rows", img, buf.data(), 63, Rect(0, 0, 4, 4), kCIFormatRGBAf},
        {"no data", img, nullptr, 64, Rect(0, 0, 4, 4), kCIFormatRGBAf},
        {"bad format", img, buf.data(), 64, Rect(0, 0, 4, 4), 999},
        {"packed rows too short", img, buf.data(), 11, Rect(0, 0, 4, 4), kCIFormatRGB8},
    };
    // Each case must make render return false.
    for (const Case& c : cases)
        EXPECT_FALSE(ctx->render(c.image, c.data, c.rowBytes, c.bounds, CIFormat(c.format), nullptr))
            << c.name;
    // Still usable afterwards.
    EXPECT_TRUE(ctx->render(img, buf.data(), 64, Rect(0, 0, 4, 4), kCIFormatRGBAf, nullptr));
}

TEST_F(BadInputTest, CreateBitmapRefusesSizesThatOverflowOrExceedTheLimit) {
    const CIImage c = CIImage::imageWithColor(CIColor(1, 0, 0));
    // At 16 bytes per RGBAf pixel, 1e9 × 1e9 would need 1.6e19 bytes, beyond a signed 64-bit size,
    // so a null bitmap is expected.
    EXPECT_TRUE(ctx->createBitmap(c, Rect(0, 0, 1e9, 1e9), kCIFormatRGBAf, nullptr).isNull());
    EXPECT_TRUE(ctx->createBitmap(c, Rect::infinite(), kCIFormatARGB8, nullptr).isNull());
    EXPECT_TRUE(ctx->createBitmap(c, Rect(0, 0, 0, 5), kCIFormatARGB8, nullptr).isNull());
    // (0.5, 0.5, 10, 10) snaps outward to 0 to 11 on each axis.
    const auto ok = ctx->createBitmap(c, Rect(0.5, 0.5, 10, 10), kCIFormatARGB8, ColorSpace::genericRGB());
    ASSERT_FALSE(ok.isNull());
    EXPECT_EQ(ok.width, 11); // integral bounds
    EXPECT_EQ(ok.height, 11);
    // The first two bytes of an ARGB8 pixel are alpha and red, both full for opaque red.
    EXPECT_EQ(uchar(ok.data[0]), 255);
    EXPECT_EQ(uchar(ok.data[1]), 255);
}

TEST_F(BadInputTest, InconsistentBitmapsAreRefused) {
    // 100 bytes hold at most two 40-byte rows of 10 ARGB8 pixels.
    const QByteArray small(100, '\0');
    struct Case {
        const char* name;
        qsizetype rowBytes;
        int w, h;
        int format;
    } cases[] = {
        {"too little data", 40, 10, 10, kCIFormatARGB8},
        {"rows too short", 8, 10, 1, kCIFormatARGB8},
        {"zero width", 40, 0, 2, kCIFormatARGB8},
        {"negative height", 40, 2, -2, kCIFormatARGB8},
        {"huge side", 40, 2000000, 1, kCIFormatARGB8},
        {"overflowing rows", std::numeric_limits<qsizetype>::max() / 2, 10, 10, kCIFormatARGB8},
        {"unknown format", 40, 2, 2, 77},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(
            CIImage::imageWithBitmapData(small, c.rowBytes, c.w, c.h, CIFormat(c.format), nullptr).isNull())
            << c.name;
    // The pointer overload is refused when its data pointer is null.
    EXPECT_TRUE(
        CIImage::imageWithBitmapData(nullptr, 100, 40, 2, 2, kCIFormatARGB8, nullptr, nullptr).isNull());
    // 10 × 2 × 4 = 80 bytes fit in 100, so this bitmap is accepted.
    EXPECT_FALSE(CIImage::imageWithBitmapData(small, 40, 10, 2, kCIFormatARGB8, nullptr).isNull());
}

TEST_F(BadInputTest, InfiniteOrUnboundedRegionsFailCleanly) {
    // A kernel whose callback asks for an infinite region of an infinite input.
    auto k = CIKernel::kernelWithString(
        QStringLiteral("kernel vec4 all(sampler image) { return sample(image, samplerCoord(image)); }"));
    ASSERT_TRUE(k);
    // Blurring an infinite constant colour gives an input with no finite extent.
    const CIImage noise =
        CIImage::imageWithColor(CIColor(1, 1, 1))
            .imageByApplyingFilter(QStringLiteral("CIGaussianBlur"), {{QStringLiteral("inputRadius"), 2.0}});
    // The region callback asks for an infinite area of that input for every output tile, which
    // render must refuse.
    const CIImage greedy = k->applyWithExtent(
        Rect(0, 0, 4, 4), [](int, const Rect&, const QVariant&) { return Rect::infinite(); },
        {QVariant::fromValue(noise)});
    std::vector<float> buf(64);
    EXPECT_FALSE(ctx->render(greedy, buf.data(), 64, Rect(0, 0, 4, 4), kCIFormatRGBAf, nullptr));
    // A singular or non-finite transform is refused.
    EXPECT_TRUE(noise.imageByApplyingTransform(AffineTransform::scale(0, 1)).isNull());
    EXPECT_TRUE(noise.imageByApplyingTransform(AffineTransform(std::nan(""), 0, 0, 1, 0, 0)).isNull());
    // A reduction over an infinite area of an infinite image.
    const CIImage avg =
        CIImage::imageWithColor(CIColor(1, 1, 1))
            .imageByApplyingFilter(QStringLiteral("CIAreaAverage"),
                                   {{QStringLiteral("inputExtent"),
                                     QVariant::fromValue(CIVector::vectorWithRect(Rect::infinite()))}});
    // rowBytes 16 is one RGBAf pixel; averaging over an infinite area must make render fail.
    EXPECT_FALSE(ctx->render(avg, buf.data(), 16, Rect(0, 0, 1, 1), kCIFormatRGBAf, nullptr));
    // A plain render after these failures must still succeed.
    EXPECT_TRUE(
        ctx->render(toCIImage(pattern(4, 4)), buf.data(), 64, Rect(0, 0, 4, 4), kCIFormatRGBAf, nullptr));
}

TEST_F(BadInputTest, DeepGraphsRenderOrFailWithoutCrashing) {
    // Chains 400 pass-through kernels, each sampling the previous image, into a graph 400 levels
    // deep.
    CIImage img = toCIImage(pattern(8, 8));
    auto k = CIKernel::kernelWithString(QStringLiteral(
        "kernel vec4 nb(sampler image) { return sample(image, samplerCoord(image) + vec2(0.0, 0.0)); }"));
    ASSERT_TRUE(k);
    for (int i = 0; i < 400; ++i)
        img = k->applyWithExtent(img.extent(), {QVariant::fromValue(img)});
    std::vector<float> buf(8 * 8 * 4);
    // The render must fail, and lastError must mention the depth.
    EXPECT_FALSE(ctx->render(img, buf.data(), 8 * 16, Rect(0, 0, 8, 8), kCIFormatRGBAf, nullptr));
    EXPECT_TRUE(ctx->lastError().contains(QStringLiteral("deep")));
}

} // namespace
} // namespace vorla::test
