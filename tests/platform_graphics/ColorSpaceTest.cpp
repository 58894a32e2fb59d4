/*
 * Checks the shared generic ColorSpace objects, their round trip through ICC data, and the
 * linearization each reports. A linearization gives the curve kind, a gamma or a table, and a 3×3
 * matrix into sRGB primaries. Profiles with per-channel or tabulated curves are built with Little
 * CMS, serialised by profileBytes and parsed by fromICCProfile. The local linearize evaluates each
 * curve kind so reported linearizations can be checked against known values. The last tests
 * require null for malformed or non-RGB/grey data and exercise ColorConverter across spaces,
 * depths and alpha layouts.
 */
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/ColorConverter.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>

using namespace vorla;

namespace {

using Curve = ColorSpace::Linearization::Curve;

// The first call, with a null buffer, only reports the size; the second writes into a buffer of
// that size. The profile is closed here, so callers pass ownership in.
QByteArray profileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A table of 1024 entries is one shared curve; any other size holds three per-channel tables of
// size/3 laid end to end. The entry is chosen by rounding, so with 1024 entries v = 0.25 reads
// index round(255.75) = 256.
float linearize(const ColorSpace::Linearization& lin, float v, int component = 0) {
    switch (lin.curve) {
    case Curve::Linear:
        return v;
    case Curve::SRGB:
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    case Curve::Gamma:
        return std::pow(v, lin.gamma);
    case Curve::Table: {
        const size_t n = lin.table.size() == 1024 ? 1024 : lin.table.size() / 3;
        const size_t base = lin.table.size() == n ? 0 : n * size_t(component);
        return lin.table[base + size_t(std::lround(v * float(n - 1)))];
    }
    }
    // Reached only if curve holds a value outside the listed enumerators.
    return v;
}

} // namespace

TEST(ColorSpace, SharedSpacesDescribeThemselves) {
    struct Case {
        const char* name;
        std::function<ColorSpaceRef()> make;
        ColorSpace::Model model;
        Curve curve;
        bool linear;
    };
    const Case cases[] = {
        {"generic RGB", ColorSpace::genericRGB, ColorSpace::Model::RGB, Curve::SRGB, false},
        {"generic linear RGB", ColorSpace::genericLinearRGB, ColorSpace::Model::RGB, Curve::Linear, true},
        {"generic grey", ColorSpace::genericGray, ColorSpace::Model::Gray, Curve::SRGB, false},
        {"generic linear grey", ColorSpace::genericLinearGray, ColorSpace::Model::Gray, Curve::Linear, true},
        {"Adobe RGB", ColorSpace::adobeRGB, ColorSpace::Model::RGB, Curve::Gamma, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColorSpaceRef cs = c.make();
        ASSERT_NE(cs, nullptr);
        EXPECT_EQ(cs, c.make()) << "made once per process";
        EXPECT_EQ(cs->model(), c.model);
        EXPECT_EQ(cs->numberOfComponents(), c.model == ColorSpace::Model::RGB ? 3 : 1);
        EXPECT_EQ(cs->isLinear(), c.linear);
        EXPECT_EQ(cs->linearization().curve, c.curve);
        EXPECT_FALSE(cs->name().isEmpty());
        // The ICC data reads back as the same space.
        const ColorSpaceRef again = ColorSpace::fromICCProfile(cs->iccProfile());
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(*again == *cs);
        EXPECT_EQ(again->linearization().curve, c.curve);
        EXPECT_EQ(again->name(), cs->name());
    }
    // Spaces with the same model but a different curve or different primaries compare unequal.
    EXPECT_FALSE(*ColorSpace::genericRGB() == *ColorSpace::genericLinearRGB());
    EXPECT_FALSE(*ColorSpace::genericRGB() == *ColorSpace::adobeRGB());
}

TEST(ColorSpace, LinearizationOfSRGBAndAdobeRGB) {
    const auto srgb = ColorSpace::genericRGB()->linearization();
    // i % 4 == 0 picks indices 0, 4 and 8, the diagonal: sRGB's own primaries map through the
    // identity.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(srgb.matrix[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
    // 188/255 ≈ 0.7373 goes through ((v + 0.055)/1.055)^2.4 to about 0.5029.
    EXPECT_NEAR(linearize(srgb, 188.0f / 255.0f), 0.5029f, 1e-3f);

    // Adobe RGB: a power of 563/256 and its wider primaries expressed in sRGB primaries.
    const auto adobe = ColorSpace::adobeRGB()->linearization();
    EXPECT_NEAR(adobe.gamma, 563.0f / 256.0f, 1e-4f);
    // 0.5^(563/256) = 0.5^2.1992 ≈ 0.2176.
    EXPECT_NEAR(linearize(adobe, 0.5f), 0.2176f, 1e-3f);
    const float expected[9] = {1.3982f, -0.3982f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -0.0429f, 1.0429f};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(adobe.matrix[i], expected[i], 2e-3f) << i;
    // Each row sums to one: white stays white.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(adobe.matrix[3 * r] + adobe.matrix[3 * r + 1] + adobe.matrix[3 * r + 2], 1.0f, 1e-3f);
}

TEST(ColorSpace, TabulatedAndPerChannelCurvesBecomeTables) {
    // Different curves per channel: a table per component.
    cmsToneCurve* curves[3] = {cmsBuildGamma(nullptr, 1.8), cmsBuildGamma(nullptr, 2.2),
                               cmsBuildGamma(nullptr, 2.6)};
    // D65 white and sRGB primaries with gammas of 1.8, 2.2 and 2.6 per channel, so no single curve
    // describes the profile.
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const ColorSpaceRef mixed =
        ColorSpace::fromICCProfile(profileBytes(cmsCreateRGBProfile(&d65, &primaries, curves)));
    // profileBytes has already serialised and closed the profile, so the curves are no longer
    // needed.
    for (cmsToneCurve* c : curves)
        cmsFreeToneCurve(c);
    ASSERT_NE(mixed, nullptr);
    const auto lin = mixed->linearization();
    ASSERT_EQ(lin.curve, Curve::Table);
    // A size divisible by three means three per-channel tables end to end.
    ASSERT_EQ(lin.table.size() % 3, 0u);
    EXPECT_NEAR(linearize(lin, 0.5f, 0), std::pow(0.5f, 1.8f), 2e-3f);
    EXPECT_NEAR(linearize(lin, 0.5f, 1), std::pow(0.5f, 2.2f), 2e-3f);
    EXPECT_NEAR(linearize(lin, 0.5f, 2), std::pow(0.5f, 2.6f), 2e-3f);

    // One shared S-shaped table: a single shared table.
    std::vector<cmsUInt16Number> samples(256);
    // Smoothstep x²(3 − 2x) scaled to 16 bits; at x = 0.25 it gives 0.0625 × 2.5 = 0.15625, the
    // value checked below.
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        samples[size_t(i)] = cmsUInt16Number(std::lround((x * x * (3 - 2 * x)) * 65535));
    }
    cmsToneCurve* s = cmsBuildTabulatedToneCurve16(nullptr, 256, samples.data());
    const ColorSpaceRef gray =
        ColorSpace::fromICCProfile(profileBytes(cmsCreateGrayProfile(cmsD50_xyY(), s)));
    cmsFreeToneCurve(s);
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->model(), ColorSpace::Model::Gray);
    const auto glin = gray->linearization();
    ASSERT_EQ(glin.curve, Curve::Table);
    EXPECT_NEAR(linearize(glin, 0.25f), 0.15625f, 2e-3f);
}

TEST(ColorSpace, RejectsDataThatIsNotAnRGBOrGreyProfile) {
    QByteArray valid = ColorSpace::genericRGB()->iccProfile();
    QByteArray wrongSignature = valid;
    // Offset 36 of an ICC header holds the profile file signature.
    wrongSignature[36] = 'x';
    QByteArray sizeTooLarge = valid;
    // The declared size is a big-endian 32-bit value at offset 0, so a top byte of 0x7f claims far
    // more bytes than exist.
    sizeTooLarge[0] = char(0x7f);
    QByteArray tagTableBroken = valid;
    // The tag count says there are far more tags than the data holds.
    tagTableBroken[128] = char(0x7f);
    // A Lab profile is valid ICC data but neither RGB nor grey.
    const QByteArray lab = profileBytes(cmsCreateLab4Profile(nullptr));
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"text",
         QByteArray("this is not a colour profile at all, but it is long enough to have a header ........"
                    "..................................................................")},
        {"truncated", valid.left(valid.size() / 2)},
        {"bad signature", wrongSignature},
        {"declared size beyond data", sizeTooLarge},
        {"broken tag table", tagTableBroken},
        {"Lab profile", lab},
        {"zeros", QByteArray(4096, '\0')},
    };
    // Every case, including 4096 zero bytes, must give null.
    for (const Case& c : cases)
        EXPECT_EQ(ColorSpace::fromICCProfile(c.data), nullptr) << c.name;
}

TEST(ColorConverter, ConvertsBetweenSpacesInEachDepth) {
    using F = ColorConverter::PixelFormat;
    using D = ColorConverter::Depth;
    const auto linear = ColorSpace::genericLinearRGB(), srgb = ColorSpace::genericRGB();

    // Linear float in, 8-bit sRGB out: 0.5 becomes 0.7354 × 255 ≈ 187.5, which rounds to 188.
    ColorConverter toSRGB8(linear, F{D::Float32}, srgb, F{D::UInt8});
    ASSERT_TRUE(toSRGB8.isValid());
    const float half[3] = {0.5f, 0.5f, 0.5f};
    uchar bytes[3] = {};
    toSRGB8.convert(half, bytes, 1);
    EXPECT_EQ(bytes[0], 188);
    EXPECT_EQ(bytes[2], 188);

    ColorConverter toSRGBFloat(linear, F{D::Float32}, srgb, F{D::Float32});
    float out[3];
    toSRGBFloat.convert(half, out, 1);
    EXPECT_NEAR(out[0], 0.7354f, 1e-3f);

    // Float conversions are unbounded: Adobe RGB's red lies outside sRGB's gamut.
    ColorConverter adobeToLinear(ColorSpace::adobeRGB(), F{D::Float32}, linear, F{D::Float32});
    const float red[3] = {1, 0, 0};
    adobeToLinear.convert(red, out, 1);
    // 1.398 matches the first row of Adobe RGB's matrix into sRGB primaries, so the value is not
    // clamped to 1.
    EXPECT_NEAR(out[0], 1.398f, 5e-3f);
    EXPECT_NEAR(out[1], 0.0f, 5e-3f);

    // 16-bit with alpha first, premultiplied: alpha is kept and colour un-premultiplied around the curve.
    ColorConverter premul(srgb, F{D::UInt16, ColorConverter::Alpha::PremultipliedFirst}, linear,
                          F{D::UInt16, ColorConverter::Alpha::PremultipliedFirst});
    ASSERT_TRUE(premul.isValid());
    // 24158/65535 ≈ 0.3686 is 0.7354 premultiplied by 0.5. The colour is divided by alpha,
    // linearized to 0.5 and multiplied back to 0.25, while alpha 32768 passes through.
    const quint16 argb[4] = {32768, 24158, 24158, 24158}; // alpha 0.5, colour 0.7354 straight
    quint16 result[4];
    premul.convert(argb, result, 1);
    EXPECT_EQ(result[0], 32768);
    EXPECT_NEAR(result[1] / 65535.0, 0.25, 2e-3);

    // Grey to RGB and back.
    ColorConverter grayToRGB(ColorSpace::genericGray(), F{D::UInt8}, srgb, F{D::UInt8});
    const uchar g = 100;
    uchar rgb[3];
    // Grey 100 spreads into every RGB channel within one step of rounding, since both spaces use
    // the sRGB curve.
    grayToRGB.convert(&g, rgb, 1);
    EXPECT_NEAR(rgb[0], 100, 1);
    EXPECT_NEAR(rgb[1], 100, 1);

    // An alpha on one side only cannot be converted.
    EXPECT_FALSE(
        ColorConverter(srgb, F{D::UInt8, ColorConverter::Alpha::Last}, linear, F{D::UInt8}).isValid());
    // A null source space makes the converter invalid.
    EXPECT_FALSE(ColorConverter(nullptr, F{}, linear, F{}).isValid());
}
