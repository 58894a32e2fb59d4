// Images made from bitmap images (every layout), renders into bitmap images, the release of image
// attachments with the last copy, and hard-edged pixels kept through transforms.

#include "EngineTestSupport.h"

#include "platform/core/AssociatedObjects.h"
#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/PixelCodec.h"
#include "platform/image/CIKernel.h"
#include "platform/image/ColorTransfer.h"
#include "platform/image/CISampler.h"

#include <cstring>

namespace vorla::test {
namespace {

class BitmapBridgeTest : public EngineTest {};

struct LayoutCase {
    const char* name;
    int bitsPerComponent;
    int bitsPerPixel;
    int colorComponents; // 0: alpha only or mask
    quint32 info;
    bool mask = false;
};

const LayoutCase kLayouts[] = {
    {"RGBA8 premultiplied", 8, 32, 3, 1},
    {"ARGB8 premultiplied", 8, 32, 3, 2},
    {"RGBA8 premultiplied, 32-bit big-endian (16385)", 8, 32, 3, 0x4001},
    {"BGRA8 premultiplied (first, 32-bit little-endian)", 8, 32, 3, 0x2002},
    {"RGBA8 straight", 8, 32, 3, 3},
    {"ARGB8 straight", 8, 32, 3, 4},
    {"BGRA8 straight", 8, 32, 3, 0x2004},
    {"ABGR8 premultiplied (last, 32-bit little-endian)", 8, 32, 3, 0x2001},
    {"RGBX8", 8, 32, 3, 5},
    {"XRGB8", 8, 32, 3, 6},
    {"RGB8 packed", 8, 24, 3, 0},
    {"RGB8 with a padding byte after 3 bytes", 8, 40, 3, 0},
    {"grey8", 8, 8, 1, 0},
    {"grey8 + straight alpha", 8, 16, 1, 3},
    {"grey8 + premultiplied alpha, 16-bit little-endian", 8, 16, 1, 0x1001},
    {"alpha8 only", 8, 8, 0, 7},
    {"RGBA16 big-endian (default)", 16, 64, 3, 1},
    {"RGBA16 little-endian", 16, 64, 3, 0x1001},
    {"RGBA16 straight little-endian", 16, 64, 3, 0x1003},
    {"RGB16 big-endian", 16, 48, 3, 0},
    {"grey16 + alpha", 16, 32, 1, 1},
    {"RGBA half", 16, 64, 3, 0x101},
    {"RGBA half big-endian", 16, 64, 3, 0x3101},
    {"RGBA float", 32, 128, 3, 0x101},
    {"RGBA float little-endian", 32, 128, 3, 0x2101},
    {"ARGB float straight", 32, 128, 3, 0x104},
    {"RGBA float big-endian", 32, 128, 3, 0x4101},
    {"grey float", 32, 32, 1, 0x100},
    {"grey 1-bit", 1, 1, 1, 0},
    {"mask 1-bit", 1, 1, 0, 0, true},
    {"mask 8-bit", 8, 8, 0, 0, true},
};

constexpr int kW = 13, kH = 5; // 13: 1-bit rows end inside a byte

ColorSpaceRef linearSpaceFor(int colorComponents) {
    if (colorComponents == 3) return ColorSpace::genericLinearRGB();
    if (colorComponents == 1) return ColorSpace::genericLinearGray();
    return nullptr;
}

// A bitmap image of the layout holding a varied pattern, with three spare bytes per row.
BitmapImage makeBitmap(const LayoutCase& c) {
    const qsizetype rowBytes = (qsizetype(kW) * c.bitsPerPixel + 7) / 8 + 3;
    QByteArray data(rowBytes * kH, '\0');
    const FloatImage p = pattern(kW, kH);
    const PixelCodec codec(
        {c.bitsPerComponent, c.bitsPerPixel, c.colorComponents, BitmapInfo(c.info), c.mask});
    std::vector<float> row(size_t(kW) * 4);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            RGBA v = p.at(x, kH - 1 - y);
            if (c.bitsPerComponent == 1) v = x % 3 == 0 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1};
            if (c.mask) // masks hold coverage only
                v = {0, 0, 0, c.bitsPerComponent == 1 ? float(x % 3 == 0) : float(x * 17 % 256) / 255.0f};
            std::copy(v.begin(), v.end(), row.begin() + x * 4);
        }
        codec.writeRow(row.data(), kW, reinterpret_cast<uchar*>(data.data()) + y * rowBytes);
    }
    if (c.mask) return BitmapImage::createMask(kW, kH, c.bitsPerComponent, rowBytes, data);
    return BitmapImage::create(kW, kH, c.bitsPerComponent, c.bitsPerPixel, rowBytes,
                               linearSpaceFor(c.colorComponents), BitmapInfo(c.info), data);
}

// What the bitmap holds, as premultiplied floats rows bottom first (like a render).
FloatImage expectedPixels(const BitmapImage& b) {
    std::vector<float> row(size_t(b.width()) * 4);
    FloatImage out{b.width(), b.height(), std::vector<RGBA>(size_t(b.width()) * size_t(b.height()))};
    for (int y = 0; y < b.height(); ++y) {
        b.readRow(y, row.data());
        for (int x = 0; x < b.width(); ++x)
            out.at(x, b.height() - 1 - y) = {row[size_t(x) * 4], row[size_t(x) * 4 + 1],
                                             row[size_t(x) * 4 + 2], row[size_t(x) * 4 + 3]};
    }
    return out;
}

TEST_F(BitmapBridgeTest, EveryBitmapLayoutReadsAsItsPixels) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        const BitmapImage bitmap = makeBitmap(c);
        ASSERT_FALSE(bitmap.isNull()) << qPrintable(BitmapImage::validate(
            kW, kH, c.bitsPerComponent, c.bitsPerPixel, 0, c.colorComponents, BitmapInfo(c.info), 0, c.mask));
        const CIImage image = CIImage::imageWithCGImage(bitmap);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.extent(), Rect(0, 0, kW, kH));
        EXPECT_EQ(image.colorSpace() == nullptr, bitmap.colorSpace() == nullptr);
        const FloatImage got = renderFloat(*ctx, image, Rect(0, 0, kW, kH));
        const FloatImage want = expectedPixels(bitmap);
        EXPECT_LE(maxDifference(got, want), 1e-4);
        // Something non-trivial was compared: the pattern varies.
        EXPECT_NE(want.at(0, 0), want.at(1, 0));
    }
}

TEST_F(BitmapBridgeTest, PackedRGBSourcesReadAsOpaquePixelsInTheirSpace) {
    // Three bytes a pixel, rows of any length (odd widths put rows off 4-byte boundaries; padded
    // rows; a width past the size from which textures are rounded up), decoded by their space.
    const struct {
        int width, height;
        qsizetype padding;
        ColorSpaceRef space;
    } cases[] = {
        {5, 3, 0, ColorSpace::genericLinearRGB()},
        {7, 4, 5, ColorSpace::genericLinearRGB()},
        {301, 9, 0, ColorSpace::genericLinearRGB()},
        {6, 5, 0, ColorSpace::genericRGB()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const qsizetype rowBytes = qsizetype(c.width) * 3 + c.padding;
        QByteArray data(rowBytes * c.height, char(0x5a));
        auto byteAt = [](int x, int y, int k) { return uchar((x * 37 + y * 11 + k * 71) % 256); };
        for (int row = 0; row < c.height; ++row)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k)
                    data[row * rowBytes + x * 3 + k] = char(byteAt(x, row, k));
        const CIImage image =
            CIImage::imageWithBitmapData(data, rowBytes, c.width, c.height, kCIFormatRGB8, c.space);
        ASSERT_FALSE(image.isNull());
        const FloatImage got = renderFloat(*ctx, image, Rect(0, 0, c.width, c.height));
        const bool srgb = !c.space->isLinear();
        const FloatImage want = makeFloatImage(c.width, c.height, [&](int x, int y) {
            RGBA p{0, 0, 0, 1};
            for (int k = 0; k < 3; ++k) {
                const float v = byteAt(x, c.height - 1 - y, k) / 255.0f;
                p[size_t(k)] =
                    srgb ? (v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f)) : v;
            }
            return p;
        });
        // 8-bit sources with a curve are held decoded, as half floats: within 2^-12 of values up to 1.
        EXPECT_LE(maxDifference(got, want), srgb ? 2.45e-4 : 1e-4);
        // Rendered back into the same layout (rows padded alike), the bytes come back as they were
        // and the padding is left alone.
        QByteArray back(rowBytes * c.height, char(0x33));
        ASSERT_TRUE(
            ctx->render(image, back.data(), rowBytes, Rect(0, 0, c.width, c.height), kCIFormatRGB8, c.space));
        for (int row = 0; row < c.height; ++row) {
            EXPECT_EQ(back.mid(row * rowBytes, c.width * 3), data.mid(row * rowBytes, c.width * 3)) << row;
            EXPECT_EQ(back.mid(row * rowBytes + c.width * 3, c.padding), QByteArray(c.padding, char(0x33)));
        }
    }
    // A render of a translucent image drops alpha and keeps the premultiplied colour.
    {
        const CIImage half = CIImage::imageWithColor(CIColor(1, 0.5, 0, 0.5, ColorSpace::genericLinearRGB()))
                                 .imageByCroppingToRect(Rect(0, 0, 3, 2));
        QByteArray px(3 * 3 * 2, '\0');
        ASSERT_TRUE(
            ctx->render(half, px.data(), 9, Rect(0, 0, 3, 2), kCIFormatRGB8, ColorSpace::genericLinearRGB()));
        EXPECT_NEAR(uchar(px[0]), 128, 1);
        EXPECT_NEAR(uchar(px[1]), 64, 1);
        EXPECT_EQ(uchar(px[2]), 0);
    }
    // Rows too short for three bytes a pixel are refused.
    EXPECT_TRUE(CIImage::imageWithBitmapData(QByteArray(14 * 2, '\0'), 14, 5, 2, kCIFormatRGB8,
                                             ColorSpace::genericRGB())
                    .isNull());
}

TEST_F(BitmapBridgeTest, TheBitmapsColourSpaceDecodesItsPixels) {
    // sRGB 188 is linear 0.5029; the same bytes described as linear stay 188/255.
    QByteArray px(4, '\0');
    px[0] = char(188), px[1] = char(0), px[2] = char(255), px[3] = char(255);
    const struct {
        ColorSpaceRef space;
        RGBA linear;
    } cases[] = {
        {ColorSpace::genericRGB(), {0.502886f, 0, 1, 1}},
        {ColorSpace::genericLinearRGB(), {188.0f / 255, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.space->name()));
        const BitmapImage b =
            BitmapImage::create(1, 1, 8, 32, 4, c.space, BitmapInfo(AlphaInfo::PremultipliedLast), px);
        const CIImage image = CIImage::imageWithCGImage(b);
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.colorSpace());
        EXPECT_TRUE(*image.colorSpace() == *c.space);
        const FloatImage got = renderFloat(*ctx, image, Rect(0, 0, 1, 1));
        ASSERT_EQ(got.pixels.size(), 1u);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got.at(0, 0)[size_t(k)], c.linear[size_t(k)], 1e-3) << k;
    }
}

TEST_F(BitmapBridgeTest, EightBitSourcesWithACurveDecodeEveryLayoutAndAlpha) {
    // Each 8-bit layout under a curve: the colour without its alpha is decoded, then multiplied by
    // alpha again. Pixels: opaque, half covered, nearly clear and clear.
    const uchar colour[3] = {188, 40, 255};
    const uchar alphas[4] = {255, 128, 3, 0};
    const struct {
        const char* name;
        CIFormat format;
        int bytes;
        int order[4]; // stored position of R, G, B, A (-1: none)
        CIAlphaMode mode;
        ColorSpaceRef space;
    } cases[] = {
        {"RGBA premultiplied", kCIFormatRGBA8, 4, {0, 1, 2, 3}, CIAlphaMode::Premultiplied, ColorSpace::genericRGB()},
        {"RGBA straight", kCIFormatRGBA8, 4, {0, 1, 2, 3}, CIAlphaMode::Unpremultiplied, ColorSpace::genericRGB()},
        {"BGRA premultiplied", kCIFormatBGRA8, 4, {2, 1, 0, 3}, CIAlphaMode::Premultiplied, ColorSpace::genericRGB()},
        {"ARGB straight", kCIFormatARGB8, 4, {1, 2, 3, 0}, CIAlphaMode::Unpremultiplied, ColorSpace::adobeRGB()},
        {"RGBX", kCIFormatRGBA8, 4, {0, 1, 2, 3}, CIAlphaMode::Skipped, ColorSpace::genericRGB()},
        {"RGB packed", kCIFormatRGB8, 3, {0, 1, 2, -1}, CIAlphaMode::Premultiplied, ColorSpace::adobeRGB()},
        {"grey", kCIFormatL8, 1, {0, 0, 0, -1}, CIAlphaMode::Premultiplied, ColorSpace::genericGray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data(4 * c.bytes, '\0');
        for (int x = 0; x < 4; ++x) {
            const int a = c.order[3] < 0 || c.mode == CIAlphaMode::Skipped ? 255 : alphas[x];
            for (int k = 0; k < 3; ++k) {
                // Premultiplied layouts store the colour scaled by alpha.
                const int v = c.mode == CIAlphaMode::Premultiplied ? (colour[k] * a + 127) / 255 : colour[k];
                data[x * c.bytes + c.order[k]] = char(v);
            }
            if (c.order[3] >= 0) data[x * c.bytes + c.order[3]] = char(c.mode == CIAlphaMode::Skipped ? 7 : a);
        }
        const CIImage image = CIImage::imageWithBitmapData(data, 4 * c.bytes, 4, 1, c.format, c.space, c.mode);
        ASSERT_FALSE(image.isNull());
        const FloatImage got = renderFloat(*ctx, image, Rect(0, 0, 4, 1));
        ASSERT_EQ(got.pixels.size(), 4u);
        const auto lin = c.space->linearization();
        for (int x = 0; x < 4; ++x) {
            const int a = c.order[3] < 0 || c.mode == CIAlphaMode::Skipped ? 255 : alphas[x];
            const double alpha = a / 255.0;
            // The reference: the space's own curve and primaries applied to the colour, then alpha.
            double linear[3];
            for (int k = 0; k < 3; ++k) {
                const int stored = uchar(data[x * c.bytes + c.order[k]]);
                const double encoded =
                    c.mode == CIAlphaMode::Premultiplied ? (a ? double(stored) / a : 0.0) : stored / 255.0;
                linear[k] = ColorTransfer::linearize(lin, k, encoded);
            }
            for (int k = 0; k < 3; ++k) {
                const double primaries = lin.matrix[size_t(k * 3)] * linear[0] +
                                         lin.matrix[size_t(k * 3 + 1)] * linear[1] +
                                         lin.matrix[size_t(k * 3 + 2)] * linear[2];
                EXPECT_NEAR(got.at(x, 0)[size_t(k)], primaries * alpha, 1e-3) << "pixel " << x << " component " << k;
            }
            EXPECT_NEAR(got.at(x, 0)[3], alpha, 1e-3) << "pixel " << x;
        }
    }
}

TEST_F(BitmapBridgeTest, ScaledReadsOfEightBitSourcesBlendLight) {
    // Black beside white, magnified four times: between the two pixel centres the read blends light.
    // Output pixels 3 and 4 read at source x = 0.875 and 1.125, three eighths and five eighths of the
    // way to white: 0.375 and 0.625 in light (blending the stored codes would give 0.116 and 0.348).
    QByteArray data(6, '\0');
    for (int k = 0; k < 3; ++k)
        data[3 + k] = char(255);
    const CIImage pair = CIImage::imageWithBitmapData(data, 6, 2, 1, kCIFormatRGB8, ColorSpace::genericRGB());
    ASSERT_FALSE(pair.isNull());
    const CIImage scaled = pair.imageByApplyingTransform(AffineTransform::scale(4, 4));
    const FloatImage got = renderFloat(*ctx, scaled, Rect(0, 0, 8, 4));
    ASSERT_EQ(got.pixels.size(), 32u);
    // (Row 2 also blends with the transparent edge above the one-row source: colour over alpha.)
    EXPECT_NEAR(got.at(3, 2)[0] / got.at(3, 2)[3], 0.375f, 0.005f);
    EXPECT_NEAR(got.at(4, 2)[0] / got.at(4, 2)[3], 0.625f, 0.005f);
}

TEST_F(BitmapBridgeTest, BorrowedMemoryIsReadInPlaceAndKeptAliveByTheImage) {
    auto memory = std::make_shared<std::vector<uchar>>(size_t(4 * 4 * 2), uchar(0));
    std::weak_ptr<std::vector<uchar>> watch = memory;
    for (size_t i = 0; i < memory->size(); i += 4)
        (*memory)[i] = 255, (*memory)[i + 3] = 255; // opaque red, RGBA
    CIImage image;
    {
        const BitmapImage b = BitmapImage::wrap(4, 2, 8, 32, 16, ColorSpace::genericLinearRGB(),
                                                BitmapInfo(AlphaInfo::PremultipliedLast), memory->data(),
                                                qsizetype(memory->size()), memory);
        image = CIImage::imageWithCGImage(b);
    }
    ASSERT_FALSE(image.isNull());
    uchar* bytes = memory->data();
    memory.reset();
    ASSERT_FALSE(watch.expired()) << "the image must keep the bitmap's memory alive";
    bytes[0] = 0, bytes[1] = 255; // the first pixel becomes green: read in place, not copied
    const FloatImage got = renderFloat(*ctx, image, Rect(0, 0, 4, 2));
    ASSERT_EQ(got.pixels.size(), 8u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(got.at(0, 1)[size_t(k)], (RGBA{0, 1, 0, 1})[size_t(k)], 1e-6) << k;
        EXPECT_NEAR(got.at(1, 1)[size_t(k)], (RGBA{1, 0, 0, 1})[size_t(k)], 1e-6) << k;
    }
    CIImage copy = image;
    image = CIImage();
    EXPECT_FALSE(watch.expired());
    copy = CIImage();
    EXPECT_TRUE(watch.expired()) << "the memory goes with the last image";
}

TEST_F(BitmapBridgeTest, NullOrOversizedBitmapsAnswerTheNullImage) {
    EXPECT_TRUE(CIImage::imageWithCGImage(BitmapImage()).isNull());
    // Wider than an engine image may be (the bitmap itself accepts it; no memory is read).
    static const uchar byte = 0;
    const BitmapImage wide = BitmapImage::wrap(2000000, 1, 1, 1, 250000, ColorSpace::genericGray(),
                                               BitmapInfo(), &byte, 250000, nullptr);
    if (!wide.isNull()) {
        EXPECT_TRUE(CIImage::imageWithCGImage(wide).isNull());
    }
}

struct OutputCase {
    CIFormat format;
    int bitsPerComponent;
    int bitsPerPixel;
    quint32 info;
    ColorSpace::Model model; // Gray for grey formats; alpha-only has no space
    bool hasSpace;
    double tolerance; // of the bitmap's values against the float render
};

const OutputCase kOutputs[] = {
    {kCIFormatARGB8, 8, 32, 2, ColorSpace::Model::RGB, true, 0.5 / 255 + 1e-5},
    {kCIFormatBGRA8, 8, 32, 0x2002, ColorSpace::Model::RGB, true, 0.5 / 255 + 1e-5},
    {kCIFormatRGBA8, 8, 32, 1, ColorSpace::Model::RGB, true, 0.5 / 255 + 1e-5},
    {kCIFormatRGBA16, 16, 64, 0x1001, ColorSpace::Model::RGB, true, 1e-4},
    {kCIFormatRGBAh, 16, 64, 0x1101, ColorSpace::Model::RGB, true, 1e-3},
    {kCIFormatRGBAf, 32, 128, 0x2101, ColorSpace::Model::RGB, true, 1e-5},
    {kCIFormatL8, 8, 8, 0, ColorSpace::Model::Gray, true, 0},
    {kCIFormatLf, 32, 32, 0x2100, ColorSpace::Model::Gray, true, 0},
    {kCIFormatA8, 8, 8, 7, ColorSpace::Model::RGB, false, 0.5 / 255 + 1e-5},
};

TEST_F(BitmapBridgeTest, RendersIntoBitmapImagesOfEveryFormat) {
    const CIImage source = toCIImage(pattern(9, 6));
    const Rect r(1, 1, 7, 4);
    const FloatImage reference = renderFloat(*ctx, source, r);
    for (const OutputCase& c : kOutputs) {
        SCOPED_TRACE(int(c.format));
        const BitmapImage b = ctx->createCGImage(source, r, c.format, ColorSpace::genericLinearRGB());
        ASSERT_FALSE(b.isNull());
        EXPECT_EQ(b.width(), 7);
        EXPECT_EQ(b.height(), 4);
        EXPECT_EQ(b.bitsPerComponent(), c.bitsPerComponent);
        EXPECT_EQ(b.bitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(b.bitmapInfo().value, c.info);
        ASSERT_EQ(bool(b.colorSpace()), c.hasSpace);
        if (c.hasSpace) {
            EXPECT_EQ(b.colorSpace()->model(), c.model);
            EXPECT_TRUE(b.colorSpace()->isLinear());
        }
        // The bytes are those a render into memory writes (grey formats: in the linear grey space).
        const size_t bpp = CIFormatBytesPerPixel(c.format);
        std::vector<uchar> direct(7 * 4 * bpp);
        const ColorSpaceRef space = c.model == ColorSpace::Model::Gray ? ColorSpace::genericLinearGray()
                                                                       : ColorSpace::genericLinearRGB();
        ASSERT_TRUE(ctx->render(source, direct.data(), qsizetype(7 * bpp), r, c.format, space));
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(std::memcmp(b.constScanLine(y), direct.data() + size_t(y) * 7 * bpp, 7 * bpp), 0) << y;
        // The layout the bitmap declares reads back the rendered colours.
        if (c.model == ColorSpace::Model::RGB) {
            const FloatImage got = expectedPixels(b);
            for (size_t i = 0; i < got.pixels.size(); ++i)
                for (size_t k = c.hasSpace ? 0 : 3; k < 4; ++k)
                    EXPECT_NEAR(got.pixels[i][k], reference.pixels[i][k], c.tolerance) << i << "," << k;
        }
        // And the bitmap makes an image of the same pixels again.
        const CIImage back = CIImage::imageWithCGImage(b);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.extent(), Rect(0, 0, 7, 4));
    }
}

TEST_F(BitmapBridgeTest, RenderingIntoABitmapImageRefusesBadRequests) {
    const CIImage source = toCIImage(pattern(4, 4));
    EXPECT_TRUE(ctx->createCGImage(CIImage(), Rect(0, 0, 4, 4)).isNull());
    EXPECT_TRUE(ctx->createCGImage(source, Rect(0, 0, 0, 4)).isNull());
    EXPECT_TRUE(ctx->createCGImage(source, Rect::infinite()).isNull());
    EXPECT_TRUE(ctx->createCGImage(source, Rect(0, 0, 4, 4), CIFormat(77)).isNull());
    EXPECT_TRUE(
        ctx->createCGImage(source, Rect(0, 0, 4, 4), kCIFormatARGB8, ColorSpace::genericGray()).isNull());
    // The default: ARGB8 in the context's output space (generic RGB).
    const BitmapImage b = ctx->createCGImage(source, Rect(0, 0, 4, 4));
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b.bitmapInfo().alphaInfo(), AlphaInfo::PremultipliedFirst);
    EXPECT_TRUE(*b.colorSpace() == *ColorSpace::genericRGB());
}

struct Probe {
    explicit Probe(int* count) : destroyed(count) {}
    ~Probe() { ++*destroyed; }
    int* destroyed;
};

TEST_F(BitmapBridgeTest, AttachmentsGoWithTheLastCopyOfAnImage) {
    int destroyed = 0;
    const void* owner = nullptr;
    {
        CIImage image = toCIImage(pattern(2, 2));
        owner = image.attachmentOwner();
        ASSERT_NE(owner, nullptr);
        AssociatedObjects::set(owner, QStringLiteral("probe"), std::make_shared<Probe>(&destroyed));
        AssociatedObjects::setValue(owner, QStringLiteral("note"), 42);
        const CIImage copy = image;
        EXPECT_EQ(copy.attachmentOwner(), owner);
        EXPECT_NE(image.imageByApplyingTransform(AffineTransform::scale(2, 2)).attachmentOwner(), owner);
        // A graph built on the image keeps it (and its attachments) while the graph lives.
        const CIImage derived = image.imageByApplyingFilter(QStringLiteral("CIColorInvert"));
        image = CIImage();
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(AssociatedObjects::value(copy.attachmentOwner(), QStringLiteral("note")).toInt(), 42);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(AssociatedObjects::hasAttachments(owner));
    EXPECT_FALSE(AssociatedObjects::value(owner, QStringLiteral("note")).isValid());
    EXPECT_EQ(CIImage().attachmentOwner(), nullptr);
}

// A kernel reading its image with the given filter mode.
CIImage sampled(const CIImage& image, CISampler::FilterMode mode) {
    static const auto kernel = CIKernel::kernelWithString(
        QStringLiteral("kernel vec4 pass(sampler s) { return sample(s, samplerCoord(s)); }"));
    return kernel->applyWithExtent(image.extent(), {QVariant::fromValue(CISampler(image, mode))});
}

TEST_F(BitmapBridgeTest, HardEdgedPixelsStayHardThroughTransforms) {
    // Black and white, scaled four times: nearest sampling gives 0 0 0 0 1 1 1 1 along the row.
    const CIImage pair = toCIImage(makeFloatImage(2, 1, [](int x, int) {
        return x == 0 ? RGBA{0, 0, 0, 1} : RGBA{1, 1, 1, 1};
    }));
    const auto scaled = [](const CIImage& i) {
        return i.imageByApplyingTransform(AffineTransform::scale(4, 4));
    };
    const CIImage nearest = sampled(pair, CISampler::FilterMode::Nearest);
    const struct {
        const char* name;
        CIImage image;
        bool hard;
    } cases[] = {
        {"the source, linear", scaled(pair), false},
        {"a linear kernel", scaled(sampled(pair, CISampler::FilterMode::Linear)), false},
        {"a nearest kernel", scaled(nearest), true},
        {"a nearest kernel, cropped then scaled", scaled(nearest.imageByCroppingToRect(Rect(0, 0, 2, 1))),
         true},
        {"a colour filter after a nearest kernel",
         scaled(nearest.imageByApplyingFilter(QStringLiteral("CIColorInvert"))
                    .imageByApplyingFilter(QStringLiteral("CIColorInvert"))),
         true},
        {"a linear kernel reading a scaled nearest kernel",
         sampled(scaled(nearest), CISampler::FilterMode::Linear), true},
        {"a nearest kernel read by a linear kernel, then scaled",
         scaled(sampled(nearest, CISampler::FilterMode::Linear)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.isNull());
        const FloatImage got = renderFloat(*ctx, c.image, Rect(0, 0, 8, 4));
        ASSERT_EQ(got.pixels.size(), 32u);
        if (c.hard) {
            for (int x = 0; x < 8; ++x)
                EXPECT_NEAR(got.at(x, 2)[0], x < 4 ? 0.0 : 1.0, 1e-5) << x;
        } else {
            EXPECT_GT(got.at(4, 2)[0], 0.01f); // blended across the edge
            EXPECT_LT(got.at(3, 2)[0], 0.99f);
        }
    }
}

} // namespace
} // namespace vorla::test
