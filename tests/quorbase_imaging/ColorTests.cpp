// Shared colour spaces and colours, the colour-temperature table and the HSL model.

#include "CIColor+QuorBase.h"
#include "JXColorSpace.h"
#include "JXColors.h"

#include "platform/graphics/Color.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using vorla::Color;
using vorla::ColorSpace;
using vorla::ColorSpaceRef;

namespace {

// Builds an opaque colour from the three components in the given space and converts it to generic
// linear RGB. Tests can then compare different spaces in one linear frame. Alpha is dropped from
// the result.
std::array<double, 3> toLinear(const ColorSpaceRef& space, double r, double g, double b) {
    const Color c = Color::rgb(r, g, b, 1.0, space).convertedTo(ColorSpace::genericLinearRGB());
    return {c.red(), c.green(), c.blue()};
}

} // namespace

// ---- Colour temperature ----------------------------------------------------------------------

TEST(ColorTemperature, TableRowsEndsAndInterpolation) {
    struct Case {
        float kelvin;
        float r, g, b;
    };
    // Interpolation is linear between rows. For 1900 K, green is (0.0337 + 0.4461) / 2 = 0.2399
    // and blue is (0 + 0.1054) / 2 = 0.0527. The 7000 K expectations likewise imply a 7500 K row
    // of red 0.8289 and green 0.8527. Inputs below 1000 K, including negative ones, clamp to the
    // first row. Inputs above 10000 K, up to 1e9, clamp to the last.
    const Case cases[] = {
        {999, 1.0f, 0.0337f, 0.0f},       // below the table: the 1000 K row
        {1000, 1.0f, 0.0337f, 0.0f},      // the first row exactly
        {1900, 1.0f, 0.2399f, 0.0527f},   // halfway between 1000 and 2800 K
        {2800, 1.0f, 0.4461f, 0.1054f},   //
        {6500, 1.0f, 1.0f, 1.0f},         // neutral
        {7000, 0.91445f, 0.92635f, 1.0f}, // halfway between 6500 and 7500 K
        {10000, 0.6268f, 0.7039f, 1.0f},  //
        {10001, 0.6268f, 0.7039f, 1.0f},  // above the table: the 10000 K row
        {1e9f, 0.6268f, 0.7039f, 1.0f},   {-50, 1.0f, 0.0337f, 0.0f},
    };
    for (const Case& c : cases) {
        // Starting each channel at -1 makes any channel the function leaves unwritten fail the
        // comparison.
        float rgb[3] = {-1, -1, -1};
        JXWhitePointForColorTemperature(rgb, c.kelvin);
        EXPECT_NEAR(rgb[0], c.r, 1e-5) << c.kelvin;
        EXPECT_NEAR(rgb[1], c.g, 1e-5) << c.kelvin;
        EXPECT_NEAR(rgb[2], c.b, 1e-5) << c.kelvin;
    }
}

TEST(ColorTemperature, NotANumberGivesBlack) {
    float rgb[3] = {7, 7, 7};
    // A NaN temperature is not clamped to either end of the table. All three outputs are expected
    // to become 0.
    JXWhitePointForColorTemperature(rgb, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(rgb[2], 0.0f);
    // A null output array must be accepted without writing anything. The test only proves that the
    // call returns.
    JXWhitePointForColorTemperature(nullptr, 5000); // no output: nothing happens
}

// ---- HSL ---------------------------------------------------------------------------------------

TEST(HSL, RGBToHSLTable) {
    struct Case {
        double r, g, b, h, s, l;
    };
    // Hue is a fraction of a full turn, and pure red comes out as 1.0 rather than 0. The last row
    // is traced here. Max is 0.4 and min is 0.2, so l = 0.3. Since l ≤ 0.5, s = 0.2 / (0.4 + 0.2)
    // = 1/3. Green is the maximum, so h = (2 + (0.3 − 0.2) / 0.2) / 6 = 5/12.
    const Case cases[] = {
        {1, 0, 0, 1.0, 1, 0.5},      // red: r max and g min, h = (5 + 1) / 6
        {0, 1, 0, 1.0 / 3, 1, 0.5},  // green
        {0, 0, 1, 2.0 / 3, 1, 0.5},  // blue
        {0, 0, 0, 0, 0, 0},          // black: lightness 0
        {0.5, 0.5, 0.5, 0, 0, 0.5},  // grey: no saturation
        {1, 0.5, 0.5, 1.0, 1, 0.75}, // light red: the l > 0.5 denominator
        {1, 1, 0, 1.0 / 6, 1, 0.5},  // yellow: r max, b min, h = 1 - gc
        {0.2, 0.4, 0.3, 5.0 / 12, 1.0 / 3, 0.3},
    };
    for (const Case& c : cases) {
        // The -1 sentinels show a missing write, since every valid result lies in 0 to 1.
        double h = -1, s = -1, l = -1;
        JXRGBToHSL(&h, &s, &l, c.r, c.g, c.b);
        // The tolerance of 1e-12 leaves room only for rounding, not for any approximation in the
        // conversion.
        EXPECT_NEAR(h, c.h, 1e-12) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 1e-12) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(l, c.l, 1e-12) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(HSL, HSLToRGBTableAndRoundTrips) {
    struct Case {
        double h, s, l, r, g, b;
    };
    // Hue 0 and hue 1.0 both give red, so the hue wraps. With saturation 0, every channel equals
    // the lightness whatever the hue, as the 0.3 / 0.25 row shows.
    const Case cases[] = {
        {0, 1, 0.5, 1, 0, 0},   {1.0 / 3, 1, 0.5, 0, 1, 0},       {2.0 / 3, 1, 0.5, 0, 0, 1},
        {1.0, 1, 0.5, 1, 0, 0}, {0.3, 0, 0.25, 0.25, 0.25, 0.25}, {1.0 / 6, 1, 0.5, 1, 1, 0},
    };
    for (const Case& c : cases) {
        double r = -1, g = -1, b = -1;
        JXHSLToRGB(&r, &g, &b, c.h, c.s, c.l);
        EXPECT_NEAR(r, c.r, 1e-12) << c.h;
        EXPECT_NEAR(g, c.g, 1e-12) << c.h;
        EXPECT_NEAR(b, c.b, 1e-12) << c.h;
    }
    // Each colour must survive RGB → HSL → RGB within 1e-12. This includes (0.8, 0.8, 0.2), where
    // two channels tie for the maximum.
    const double colours[][3] = {{0.2, 0.4, 0.3}, {0.9, 0.1, 0.6}, {0.05, 0.7, 0.95}, {0.8, 0.8, 0.2}};
    for (const auto& c : colours) {
        double h, s, l, r, g, b;
        JXRGBToHSL(&h, &s, &l, c[0], c[1], c[2]);
        JXHSLToRGB(&r, &g, &b, h, s, l);
        EXPECT_NEAR(r, c[0], 1e-12);
        EXPECT_NEAR(g, c[1], 1e-12);
        EXPECT_NEAR(b, c[2], 1e-12);
    }
}

TEST(HSL, AbsentOutputsAreSkippedAndFloatFormsAgree) {
    double l = -1;
    // Only the outputs given a pointer are written. A null hue or saturation pointer must not stop
    // the lightness being computed.
    JXRGBToHSL(nullptr, nullptr, &l, 1, 0, 0);
    EXPECT_DOUBLE_EQ(l, 0.5);
    double g = -1;
    JXHSLToRGB(nullptr, &g, nullptr, 1.0 / 3, 1, 0.5);
    EXPECT_DOUBLE_EQ(g, 1.0);

    float h = -1, s = -1, lf = -1;
    // The float variants must agree with the double table. Light red gives h 1, s 1, l 0.75, as in
    // the double form.
    JXRGBToHSLFloat(&h, &s, &lf, 1.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(h, 1.0f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(lf, 0.75f);
    float r = -1, b = -1;
    JXHSLToRGBFloat(&r, nullptr, &b, 2.0f / 3, 1, 0.5f);
    EXPECT_NEAR(r, 0.0f, 1e-6);
    EXPECT_NEAR(b, 1.0f, 1e-6);
}

// ---- Shared colours --------------------------------------------------------------------------

TEST(SharedColors, ComponentsSpaceAndIdentity) {
    struct Case {
        const char* name;
        // Each shared colour is reached through an accessor returning a reference, so the test can
        // compare addresses.
        const Color& (*function)();
        double r, g, b, a;
    };
    const Case cases[] = {
        {"white", JXWhiteCGColor, 1, 1, 1, 1},
        {"black", JXBlackCGColor, 0, 0, 0, 1},
        {"clear", JXClearCGColor, 0, 0, 0, 0},
        {"gray", JXGrayCGColor, 0.5, 0.5, 0.5, 1},
        {"dark gray", JXDarkGrayCGColor, 0.25, 0.25, 0.25, 1},
        {"light gray", JXLightGrayCGColor, 0.75, 0.75, 0.75, 1},
        {"red", JXRedCGColor, 1, 0, 0, 1},
        {"green", JXGreenCGColor, 0, 1, 0, 1},
        {"blue", JXBlueCGColor, 0, 0, 1, 1},
        {"cyan", JXCyanCGColor, 0, 1, 1, 1},
        {"magenta", JXMagentaCGColor, 1, 0, 1, 1},
        {"yellow", JXYellowCGColor, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        const Color& colour = c.function();
        // Taking the address twice checks that repeated calls hand back one shared object, not a
        // fresh colour each time.
        EXPECT_EQ(&colour, &c.function()) << c.name; // the identical object every time
        // This is an ASSERT so the exact vector comparison below never runs on a colour with the
        // wrong component count. Four components means RGB plus alpha.
        ASSERT_EQ(colour.numberOfComponents(), 4) << c.name;
        // This is an exact comparison with no tolerance: the stored components must be precisely
        // these values.
        EXPECT_EQ(colour.components(), (std::vector<double>{c.r, c.g, c.b, c.a})) << c.name;
        EXPECT_EQ(colour.colorSpace(), JXGenericRGBColorSpace()) << c.name;
    }
}

TEST(SharedColors, TemporaryColorIsReplacedPerCall) {
    // Both results are held as copies, so the test can check that the second call does not alter
    // the first.
    const Color first = JXTemporaryCGColor(0.1f, 0.2f, 0.3f, 0.4f);
    const Color second = JXTemporaryCGColor(0.5f, 0.6f, 0.7f, 0.8f);
    EXPECT_FALSE(first == second);
    EXPECT_EQ(first.colorSpace(), JXGenericRGBColorSpace());
    // 0.1f widened to double is about 0.10000000149, so a tolerance of 1e-7 is needed rather than
    // exact equality.
    EXPECT_NEAR(first.red(), 0.1, 1e-7);
    EXPECT_NEAR(first.alpha(), 0.4, 1e-7); // the first colour stays intact after the second call
    EXPECT_NEAR(second.blue(), 0.7, 1e-7);
}

TEST(SharedColors, TemporaryColorFromTwoThreadsNeverMixes) {
    // Each thread asks for its own colour many times while the other replaces the kept one; every
    // colour a thread gets must be its own, whole.
    auto run = [](float value, int* mismatches) {
        // Twenty thousand calls per thread give the two threads many chances to interleave.
        for (int i = 0; i < 20000; ++i) {
            const Color c = JXTemporaryCGColor(value, value, value, 1.0f);
            // 0.25 and 0.75 are exact in float and double, so the exact comparison flags any mix
            // of the two values or any partly written colour.
            if (c.red() != double(value) || c.green() != double(value) || c.blue() != double(value) ||
                c.alpha() != 1.0)
                ++*mismatches;
        }
    };
    // Each counter is written only by its own thread and is read only after both joins.
    int mismatchesA = 0, mismatchesB = 0;
    std::thread a(run, 0.25f, &mismatchesA);
    std::thread b(run, 0.75f, &mismatchesB);
    a.join();
    b.join();
    EXPECT_EQ(mismatchesA, 0);
    EXPECT_EQ(mismatchesB, 0);
}

// ---- Colour spaces ---------------------------------------------------------------------------

TEST(ColorSpaces, SharedSpacesAreIdenticalAndOfTheirKind) {
    // EXPECT_EQ on the references checks that each accessor returns the same shared space on every
    // call.
    EXPECT_EQ(JXGenericLinearRGBColorSpace(), JXGenericLinearRGBColorSpace());
    EXPECT_EQ(JXCalibratedRGBColorSpace(), JXCalibratedRGBColorSpace());
    EXPECT_EQ(JXCalibratedGrayColorSpace(), JXCalibratedGrayColorSpace());

    // Dereferenced comparison: the JXColorSpace static accessors must give spaces equal in value
    // to the shared ones, not necessarily the same object.
    EXPECT_TRUE(*JXColorSpace::linearRGBColorSpace() == *JXGenericLinearRGBColorSpace());
    EXPECT_TRUE(*JXColorSpace::genericRGBColorSpace() == *JXGenericRGBColorSpace());
    EXPECT_TRUE(*JXColorSpace::genericGrayColorSpace() == *JXGenericGrayColorSpace());
    EXPECT_TRUE(*JXColorSpace::deviceRGBColorSpace() == *JXDeviceRGBColorSpace());

    EXPECT_TRUE(JXGenericLinearRGBColorSpace()->isLinear());
    EXPECT_FALSE(JXGenericRGBColorSpace()->isLinear());
    EXPECT_EQ(JXGenericGrayColorSpace()->numberOfComponents(), 1);
    EXPECT_EQ(JXDeviceGrayColorSpace()->numberOfComponents(), 1);
    EXPECT_EQ(JXDeviceRGBColorSpace()->numberOfComponents(), 3);

    // Linear 0.5 is 188 of 255 in generic RGB (the sRGB curve).
    const Color encoded =
        Color::rgb(0.5, 0.5, 0.5, 1, JXGenericLinearRGBColorSpace()).convertedTo(JXGenericRGBColorSpace());
    // Encoding 0.5 with the sRGB curve gives 1.055 × 0.5^(1/2.4) − 0.055 ≈ 0.7354. Times 255 that
    // is about 187.5, which rounds to 188.
    EXPECT_EQ(std::lround(encoded.red() * 255), 188);
}

TEST(ColorSpaces, CalibratedSpacesAreLinearRec709) {
    const ColorSpaceRef rgb = JXCalibratedRGBColorSpace();
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->numberOfComponents(), 3);
    EXPECT_TRUE(rgb->isLinear());
    // Rec. 709 primaries with a white near D65: practically the working space itself.
    for (const auto& c : {std::array<double, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, 0.6, 0.9}}) {
        const auto lin = toLinear(rgb, c[0], c[1], c[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(lin[size_t(i)], c[size_t(i)], 0.01);
    }
    const ColorSpaceRef gray = JXCalibratedGrayColorSpace();
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->numberOfComponents(), 1);
    EXPECT_TRUE(gray->isLinear());

    // The colour must be tagged with the calibrated RGB space. Its working components must come
    // back within 0.005 of the inputs, and alpha must be exact.
    const vorla::CIColor linear = jx_colorWithLinearRed(0.1, 0.2, 0.3, 0.5);
    EXPECT_EQ(linear.colorSpace(), rgb);
    const auto working = linear.workingComponents();
    EXPECT_NEAR(working[0], 0.1, 0.005);
    EXPECT_NEAR(working[1], 0.2, 0.005);
    EXPECT_NEAR(working[2], 0.3, 0.005);
    EXPECT_DOUBLE_EQ(working[3], 0.5);
}

TEST(ColorSpaces, VideoProfilesLoadFromTheResourceBundle) {
    const ColorSpaceRef hdtv = JXColorSpace::hdtvRGBColorSpace();
    const ColorSpaceRef sdtv = JXColorSpace::sdtvRGBColorSpace();
    ASSERT_TRUE(hdtv) << "HDTV.icc missing from the JXBaseResources bundle";
    ASSERT_TRUE(sdtv) << "SDTV.icc missing from the JXBaseResources bundle";
    // A second call must return the same reference, so the profile is loaded only once.
    EXPECT_EQ(hdtv, JXColorSpace::hdtvRGBColorSpace()); // kept once loaded
    EXPECT_EQ(sdtv, JXColorSpace::sdtvRGBColorSpace());
    EXPECT_EQ(hdtv->model(), ColorSpace::Model::RGB);

    // The BT.709 curve: encoded 0.5 is ((0.5 + 0.099) / 1.099)^(1 / 0.45) linear; the linear toe
    // below 0.081 is V / 4.5.
    const double mid = std::pow((0.5 + 0.099) / 1.099, 1 / 0.45);
    // Both profiles share the transfer curve and must map white to 1 in every channel. They differ
    // only in their primaries.
    for (const ColorSpaceRef& space : {hdtv, sdtv}) {
        EXPECT_NEAR(toLinear(space, 0.5, 0.5, 0.5)[1], mid, 2e-3);
        EXPECT_NEAR(toLinear(space, 0.05, 0.05, 0.05)[1], 0.05 / 4.5, 1e-3);
        const auto white = toLinear(space, 1, 1, 1);
        for (double v : white)
            EXPECT_NEAR(v, 1.0, 2e-3);
    }
    // HDTV has the working space's primaries; SDTV's SMPTE-C green is not the same colour.
    const auto hdGreen = toLinear(hdtv, 0, 1, 0);
    EXPECT_NEAR(hdGreen[0], 0, 2e-3);
    EXPECT_NEAR(hdGreen[1], 1, 2e-3);
    EXPECT_NEAR(hdGreen[2], 0, 2e-3);
    const auto sdGreen = toLinear(sdtv, 0, 1, 0);
    // The summed deviation from pure linear green must exceed 0.02, which shows that SDTV green is
    // a different colour.
    EXPECT_GT(std::fabs(sdGreen[0]) + std::fabs(sdGreen[2]) + std::fabs(sdGreen[1] - 1), 0.02);
}

TEST(ColorSpaces, CreateFromICCProfileURL) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The profile bytes come from the shared spaces, so the files hold data known to load.
    // Truncated copies of the same bytes are known to be damaged.
    const QByteArray rgbProfile = JXGenericRGBColorSpace()->iccProfile();
    const QByteArray grayProfile = JXGenericGrayColorSpace()->iccProfile();
    // EXPECT is used rather than ASSERT because the lambda returns a URL. The QFile closes when
    // the lambda returns, so the bytes are on disk before any load.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    };
    const QUrl rgbURL = write("rgb.icc", rgbProfile);
    const QUrl grayURL = write("gray.icc", grayProfile);

    // The first argument is the component count the caller expects. It must match the profile: 3
    // for RGB, 1 for grey.
    const ColorSpaceRef rgb = JXCreateColorSpaceWithICCProfileURL(3, rgbURL);
    ASSERT_TRUE(rgb);
    EXPECT_TRUE(*rgb == *JXGenericRGBColorSpace());
    // The loaded space equals the shared one by value but is a different reference, freshly
    // created for the caller.
    EXPECT_NE(rgb, JXGenericRGBColorSpace()); // a new space, owned by the caller
    ASSERT_TRUE(JXCreateColorSpaceWithICCProfileURL(1, grayURL));

    struct Refused {
        const char* why;
        int components;
        QUrl url;
    };
    // Each case must yield an empty ref: a component count that differs from the profile, two
    // components, no file, half a profile, 400 bytes of text, an empty file, and a non-file URL.
    const Refused refused[] = {
        {"component count disagrees", 1, rgbURL},
        {"two components", 2, rgbURL},
        {"missing file", 3, QUrl::fromLocalFile(dir.filePath("none.icc"))},
        {"truncated profile", 3, write("cut.icc", rgbProfile.left(rgbProfile.size() / 2))},
        {"not a profile", 3, write("text.icc", QByteArray(400, 'x'))},
        {"empty file", 3, write("empty.icc", QByteArray())},
        {"remote URL", 3, QUrl("https://example.invalid/p.icc")},
    };
    for (const Refused& r : refused)
        EXPECT_FALSE(JXCreateColorSpaceWithICCProfileURL(r.components, r.url)) << r.why;
}
