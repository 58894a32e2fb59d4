// Rendering into memory: formats, colour spaces, row order, premultiplication, bitmap sources.

#include "EngineTestSupport.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vorla::test {
namespace {

// Inherits EngineTest's SetUp, so each test here is skipped when no display or engine context
// opens, and ctx is ready before every body runs.
class ContextRenderTest : public EngineTest {};

// Linear 0.5 encoded to generic RGB is about 0.7354, and 0.7354 × 255 = 187.5 rounds to 188; alpha
// 1 gives 255.
TEST_F(ContextRenderTest, LinearHalfBakesTo188InARGB8GenericRGB) {
    const CIImage grey =
        CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1.0)).imageByCroppingToRect(Rect(0, 0, 4, 3));
    // Four by three pixels of four bytes each; the row stride of 16 is exactly 4 pixels × 4 bytes,
    // so rows have no padding.
    std::vector<uint8_t> px(4 * 3 * 4, 0);
    ASSERT_TRUE(ctx->render(grey, px.data(), 16, Rect(0, 0, 4, 3), kCIFormatARGB8, ColorSpace::genericRGB()));
    // Steps one ARGB pixel at a time, so offset 0 is alpha and offsets 1 to 3 are the colour
    // components.
    for (size_t i = 0; i < px.size(); i += 4) {
        EXPECT_EQ(px[i + 0], 255); // A first
        EXPECT_EQ(px[i + 1], 188);
        EXPECT_EQ(px[i + 2], 188);
        EXPECT_EQ(px[i + 3], 188);
    }
}

TEST_F(ContextRenderTest, RowsAreWrittenTopFirstAndOutsideTheExtentIsTransparent) {
    // Bottom row red, top row blue; the rendered rectangle is one pixel larger on the right.
    const FloatImage img = makeFloatImage(2, 2, [](int, int y) {
        // FloatImage rows run bottom first, so y == 0 is the bottom row (red) and y == 1 is the
        // top row (blue).
        return y == 0 ? RGBA{1, 0, 0, 1} : RGBA{0, 0, 1, 1};
    });
    // Filled with -1 so that any component the render does not write shows up as a mismatch.
    std::vector<float> px(3 * 2 * 4, -1);
    // The stride of 48 bytes is 3 pixels × 16 bytes; the third column lies outside the 2×2 image.
    ASSERT_TRUE(ctx->render(toCIImage(img), px.data(), 3 * 16, Rect(0, 0, 3, 2), kCIFormatRGBAf, nullptr));
    // The first memory row is the top (blue), the second is the bottom (red), and each row ends
    // with a transparent zero pixel.
    const std::vector<float> expected = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0,
                                         1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    // A null colour space renders in the context's output space (generic RGB): 0 and 1 stay.
    for (size_t i = 0; i < px.size(); ++i)
        EXPECT_NEAR(px[i], expected[i], 1e-6) << i;
}

TEST_F(ContextRenderTest, OutputFormatsHoldTheSameValues) {
    const CIImage c =
        CIImage::imageWithColor(CIColor(0.25, 0.5, 1.0, 0.5)).imageByCroppingToRect(Rect(0, 0, 2, 2));
    // In the linear space no curve is applied, so each format should hold the premultiplied values
    // scaled to its own range.
    const auto lin = ColorSpace::genericLinearRGB();
    // Premultiplied: (0.125, 0.25, 0.5, 0.5).
    std::vector<float> f(16);
    ASSERT_TRUE(ctx->render(c, f.data(), 32, Rect(0, 0, 2, 2), kCIFormatRGBAf, lin));
    EXPECT_NEAR(f[0], 0.125, 1e-6);
    EXPECT_NEAR(f[3], 0.5, 1e-6);
    std::vector<uint16_t> s(16);
    ASSERT_TRUE(ctx->render(c, s.data(), 16, Rect(0, 0, 2, 2), kCIFormatRGBA16, lin));
    // 0.125 × 65535 = 8191.875; a tolerance of one step allows either rounding.
    EXPECT_NEAR(s[0], 0.125 * 65535, 1.0);
    EXPECT_NEAR(s[1], 0.25 * 65535, 1.0);
    EXPECT_NEAR(s[3], 0.5 * 65535, 1.0);
    std::vector<uint16_t> h(16);
    ASSERT_TRUE(ctx->render(c, h.data(), 16, Rect(0, 0, 2, 2), kCIFormatRGBAh, lin));
    EXPECT_EQ(h[2], 0x3800); // 0.5 in half precision
    std::vector<uint8_t> b(16);
    // The stride of 8 is 2 pixels × 4 bytes.
    ASSERT_TRUE(ctx->render(c, b.data(), 8, Rect(0, 0, 2, 2), kCIFormatBGRA8, lin));
    // 0.5 × 255 = 127.5 → 128, 0.25 × 255 = 63.75 → 64, 0.125 × 255 = 31.875 → 32.
    EXPECT_EQ(b[0], 128); // B
    EXPECT_EQ(b[1], 64);  // G
    EXPECT_EQ(b[2], 32);  // R
    EXPECT_EQ(b[3], 128); // A
}

TEST_F(ContextRenderTest, SRGBEncodingIsAppliedToUnpremultipliedColour) {
    // Linear 0.5 at alpha 0.5: sRGB(0.5) = 0.7354, premultiplied 0.3677 -> 94 of 255.
    const CIImage c =
        CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 0.5)).imageByCroppingToRect(Rect(0, 0, 1, 1));
    uint8_t px[4] = {};
    ASSERT_TRUE(ctx->render(c, px, 4, Rect(0, 0, 1, 1), kCIFormatARGB8, ColorSpace::genericRGB()));
    // Alpha 0.5 × 255 = 127.5 rounds to 128; px[1] is red in ARGB.
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[1], 94);
}

// 8-bit outputs under a curve (their curve applied as the pixels are copied out): every layout holds
// the float render's values in the same space, clamped and rounded, within one step (the curve sees
// the linear value, and alpha is kept, to half-float precision). Curves: sRGB, a gamma with a matrix,
// per-component tables, a grey sRGB curve for the luminance layout.
TEST_F(ContextRenderTest, EightBitOutputsUnderACurveHoldTheFloatRendersValuesInEveryLayout) {
    // A NaN component is expected to come out as 0 in every 8-bit layout.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Premultiplied working-space pixels: opaque greys and colours, partly transparent ones, a
    // transparent one with colour, values past 0..1, a NaN.
    const std::vector<RGBA> values = {{0, 0, 0, 1},
                                      {0.002f, 0.0031308f, 0.004f, 1},
                                      {0.18f, 0.5f, 0.9f, 1},
                                      {1, 1, 1, 1},
                                      {0.05f, 0.1f, 0.2f, 0.25f},
                                      {0.3f, 0.2f, 0.1f, 0.6f},
                                      {0.4f, 0.1f, 0.2f, 0.0f},
                                      {1.7f, -0.2f, 0.5f, 1},
                                      {2.0f, 0.5f, 0.01f, 0.5f},
                                      {nan, 0.25f, 0.75f, 1},
                                      {0.7f, 0.3f, 0.05f, 1},
                                      {0.01f, 0.02f, 0.03f, 0.1f}};
    // One column per entry of values and three rows, so each value is checked at three brightness
    // levels.
    const int w = int(values.size()), h = 3;
    const CIImage image = toCIImage(makeFloatImage(w, h, [&](int x, int y) {
        RGBA v = values[size_t(x)];
        // Only colour is scaled: by 1.0, 0.9 and 0.8 for y = 0, 1, 2. Alpha is kept, and NaN stays
        // NaN.
        for (int c = 0; c < 3; ++c)
            v[size_t(c)] = std::isnan(v[size_t(c)]) ? v[size_t(c)] : v[size_t(c)] * (1.0f - 0.1f * float(y));
        return v;
    }));
    cmsToneCurve* curves[3] = {cmsBuildGamma(nullptr, 1.8), cmsBuildGamma(nullptr, 2.2),
                               cmsBuildGamma(nullptr, 2.6)};
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    for (cmsToneCurve* c : curves)
        cmsFreeToneCurve(c);
    // The first call passes no buffer and only reports the size; the second call writes the
    // profile into a buffer of that size.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray icc(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    const ColorSpaceRef tables = ColorSpace::fromICCProfile(icc);
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->linearization().curve, ColorSpace::Linearization::Curve::Table);

    struct Case {
        const char* name;
        CIFormat format;
        ColorSpaceRef space;
        // Bytes per output pixel, which is also the stride between pixels in a row.
        int step;
        std::array<int, 4> offsets; // of R, G, B, A in an output pixel (-1: not written)
    } cases[] = {
        {"RGBA sRGB", kCIFormatRGBA8, ColorSpace::genericRGB(), 4, {0, 1, 2, 3}},
        {"BGRA gamma and matrix", kCIFormatBGRA8, ColorSpace::adobeRGB(), 4, {2, 1, 0, 3}},
        {"ARGB tables", kCIFormatARGB8, tables, 4, {1, 2, 3, 0}},
        {"RGB sRGB", kCIFormatRGB8, ColorSpace::genericRGB(), 3, {0, 1, 2, -1}},
        {"RGB tables", kCIFormatRGB8, tables, 3, {0, 1, 2, -1}},
        {"grey sRGB", kCIFormatL8, ColorSpace::genericGray(), 1, {0, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three spare bytes per row, e.g. 12 × 4 + 3 = 51 for RGBA; the 0xEE fill below lets the
        // test spot writes past the last pixel.
        const qsizetype rowBytes = qsizetype(w * c.step + 3); // padded rows
        std::vector<uint8_t> eight(size_t(rowBytes) * h, 0xEE);
        ASSERT_TRUE(ctx->render(image, eight.data(), rowBytes, Rect(0, 0, w, h), c.format, c.space));
        // The float render in the same space: encoded, premultiplied, unclamped (grey: luminance).
        const CIFormat floatFormat = c.format == kCIFormatL8 ? kCIFormatLf : kCIFormatRGBAf;
        const int floatStep = c.format == kCIFormatL8 ? 1 : 4;
        std::vector<float> reference(size_t(w * h * floatStep));
        // The float reference is unpadded, with a stride of w × floatStep × 4 bytes. Both renders
        // use the same memory row order, so rows match one to one.
        ASSERT_TRUE(ctx->render(image, reference.data(), qsizetype(w * floatStep * 4), Rect(0, 0, w, h),
                                floatFormat, c.space));
        int exact = 0, compared = 0;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                const uint8_t* px = eight.data() + row * rowBytes + x * c.step;
                const float* f = reference.data() + size_t(row * w + x) * size_t(floatStep);
                for (int k = 0; k < 4; ++k) {
                    if (c.offsets[size_t(k)] < 0) continue;
                    // Alpha comes from the source values, since the row scaling never touches it;
                    // RGB8 and L8 skip alpha through offset -1.
                    const float v = k == 3 ? values[size_t(x)][3] : f[k];
                    const int expected =
                        std::isnan(v) ? 0 : int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
                    const int got = px[c.offsets[size_t(k)]];
                    EXPECT_NEAR(got, expected, 1)
                        << "component " << k << " of pixel " << x << ", row " << row;
                    exact += got == expected;
                    ++compared;
                }
                // The padding past the last pixel stays as it was.
                if (x == w - 1) {
                    for (int pad = 0; pad < 3; ++pad) {
                        EXPECT_EQ(px[c.step + pad], 0xEE);
                    }
                }
            }
        // Off by one only where half-float rounding crosses a rounding boundary.
        EXPECT_GE(exact, compared * 9 / 10);
    }
}

struct SourceCase {
    const char* name;
    CIFormat format;
    CIAlphaMode alpha;
    // Selects generic RGB (decoded with the sRGB curve below) or generic linear RGB as the source
    // space.
    bool srgb;
};

class BitmapSourceTest : public EngineTest, public ::testing::WithParamInterface<SourceCase> {};

// Every source format decodes to the same premultiplied linear values.
TEST_P(BitmapSourceTest, DecodesToWorkingSpace) {
    const SourceCase& sc = GetParam();
    const int w = 5, h = 3;
    // Encoded values per pixel (not premultiplied): r, g, b, a.
    auto enc = [](int x, int y) {
        // Example at x = 4, y = 2: r = 170/255, g = 160/255, b = 155/255; column x = 2 has alpha
        // 128/255 and every other column is opaque.
        return std::array<double, 4>{(x * 40 + 10) / 255.0, (y * 70 + 20) / 255.0, ((x + y) * 25 + 5) / 255.0,
                                     (x == 2 ? 128 : 255) / 255.0};
    };
    const size_t bpp = CIFormatBytesPerPixel(sc.format);
    // Eight spare bytes per row check that the source stride is honoured rather than assumed to be
    // w × bpp.
    const qsizetype rowBytes = qsizetype(w * bpp + 8); // padded rows
    QByteArray data(rowBytes * h, '\0');
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // Memory rows run top first, so memory row 0 holds image row y = h - 1.
            auto e = enc(x, h - 1 - row);
            double v[4] = {e[0], e[1], e[2], e[3]};
            // Premultiplied sources multiply by the exact alpha before quantising, as the expected
            // values below assume.
            if (sc.alpha == CIAlphaMode::Premultiplied)
                for (int k = 0; k < 3; ++k)
                    v[k] *= e[3];
            uchar* p = reinterpret_cast<uchar*>(data.data()) + row * rowBytes + x * qsizetype(bpp);
            auto u8 = [](double d) { return uchar(std::lround(d * 255)); };
            switch (sc.format) {
            case kCIFormatARGB8:
                p[0] = u8(v[3]), p[1] = u8(v[0]), p[2] = u8(v[1]), p[3] = u8(v[2]);
                break;
            case kCIFormatBGRA8:
                p[0] = u8(v[2]), p[1] = u8(v[1]), p[2] = u8(v[0]), p[3] = u8(v[3]);
                break;
            case kCIFormatRGBA8:
                p[0] = u8(v[0]), p[1] = u8(v[1]), p[2] = u8(v[2]), p[3] = u8(v[3]);
                break;
            case kCIFormatRGBA16: {
                auto* q = reinterpret_cast<uint16_t*>(p);
                for (int k = 0; k < 4; ++k)
                    q[k] = uint16_t(std::lround(v[k] * 65535));
                break;
            }
            case kCIFormatRGBAf: {
                auto* q = reinterpret_cast<float*>(p);
                for (int k = 0; k < 4; ++k)
                    q[k] = float(v[k]);
                break;
            }
            // A format without an encoder here fails the case rather than decoding a zero buffer.
            default:
                FAIL();
            }
        }
    const auto space = sc.srgb ? ColorSpace::genericRGB() : ColorSpace::genericLinearRGB();
    const CIImage img = CIImage::imageWithBitmapData(data, rowBytes, w, h, sc.format, space, sc.alpha);
    ASSERT_FALSE(img.isNull());
    const FloatImage out = renderFloat(*ctx, img, Rect(0, 0, w, h));
    ASSERT_EQ(out.width, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto e = enc(x, y);
            // Quantise like the source did.
            const double q = sc.format == kCIFormatRGBAf ? 0 : sc.format == kCIFormatRGBA16 ? 65535 : 255;
            auto quant = [&](double d) { return q ? std::round(d * q) / q : d; };
            // With alpha skipped, the stored alpha byte is ignored and the pixel counts as opaque.
            double a = sc.alpha == CIAlphaMode::Skipped ? 1.0 : quant(e[3]);
            for (int k = 0; k < 3; ++k) {
                double c = e[size_t(k)];
                if (sc.alpha == CIAlphaMode::Premultiplied)
                    c = quant(c * e[3]) / a;
                else
                    c = quant(c);
                const double lin =
                    sc.srgb ? (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) : c;
                EXPECT_NEAR(out.at(x, y)[size_t(k)], lin * a, 2e-4)
                    << sc.name << " at " << x << "," << y << " c" << k;
            }
            EXPECT_NEAR(out.at(x, y)[3], a, 1e-5) << sc.name;
        }
}

// Parameter names use the index, because the readable case names contain spaces, which gtest does
// not accept in parameter names.
INSTANTIATE_TEST_SUITE_P(
    Formats, BitmapSourceTest,
    ::testing::Values(
        SourceCase{"ARGB8 premultiplied sRGB", kCIFormatARGB8, CIAlphaMode::Premultiplied, true},
        SourceCase{"BGRA8 premultiplied sRGB", kCIFormatBGRA8, CIAlphaMode::Premultiplied, true},
        SourceCase{"RGBA8 unpremultiplied sRGB", kCIFormatRGBA8, CIAlphaMode::Unpremultiplied, true},
        SourceCase{"RGBA8 alpha skipped sRGB", kCIFormatRGBA8, CIAlphaMode::Skipped, true},
        SourceCase{"RGBA16 premultiplied linear", kCIFormatRGBA16, CIAlphaMode::Premultiplied, false},
        SourceCase{"RGBA16 unpremultiplied sRGB", kCIFormatRGBA16, CIAlphaMode::Unpremultiplied, true},
        SourceCase{"RGBAf premultiplied sRGB", kCIFormatRGBAf, CIAlphaMode::Premultiplied, true}),
    [](const ::testing::TestParamInfo<SourceCase>& i) { return std::to_string(i.index); });

} // namespace
} // namespace vorla::test
