// Colour probes: the model object and its archive, the probe-selection weight and the display of
// clipped pixels.

#include "VODevelopProbe.h"
#include "VOExtremeDisplayFilter.h"
#include "VOProbeSelectionFilter.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/image/CIContext.h"
#include "platform/image/CISampler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace vorla;

namespace {

using RGBA = std::array<float, 4>;

// Made once on first call with default options and shared by every test here; tests that render
// check it for null and skip.
std::shared_ptr<CIContext> probeContext() {
    static const std::shared_ptr<CIContext> context = CIContext::context();
    return context;
}

// A W x H image whose un-premultiplied linear colour is f(x, y) (y up).
CIImage probeImage(int W, int H, const std::function<RGBA(int, int)>& f) {
    // Four 32-bit floats per pixel, so 16 bytes each, zero-filled.
    QByteArray data(qsizetype(W) * H * 16, '\0');
    auto* px = reinterpret_cast<float*>(data.data());
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            // The bitmap's first row holds y = H - 1, so f sees y counting up from the bottom;
            // with H = 8, buffer row 0 holds f(x, 7) and row 7 holds f(x, 0).
            const RGBA c = f(x, H - 1 - row);
            float* p = px + (size_t(row) * W + size_t(x)) * 4;
            for (int i = 0; i < 4; ++i)
                p[i] = c[size_t(i)];
        }
    // Marked unpremultiplied, so the colour f returns is read as straight colour with alpha kept
    // apart.
    return CIImage::imageWithBitmapData(data, qsizetype(W) * 16, W, H, kCIFormatRGBAf,
                                        ColorSpace::genericLinearRGB(), CIAlphaMode::Unpremultiplied);
}

// Rendered pixels, un-premultiplied, indexed [y][x] with y up.
std::vector<std::vector<RGBA>> renderGrid(const CIImage& image, int W, int H) {
    // Value-initialised, so a failed render leaves every pixel at zero rather than garbage.
    std::vector<RGBA> rows(size_t(W) * size_t(H));
    // A failed render counts as a test failure, but the grid below is still built from the zeroed
    // buffer.
    EXPECT_TRUE(probeContext()->render(image, rows.data(), qsizetype(W) * 16, Rect(0, 0, W, H),
                                       kCIFormatRGBAf, ColorSpace::genericLinearRGB()));
    std::vector<std::vector<RGBA>> grid(static_cast<size_t>(H), std::vector<RGBA>(static_cast<size_t>(W)));
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            RGBA c = rows[size_t(row) * size_t(W) + size_t(x)];
            // Divides out alpha to undo premultiplication, e.g. (0.005, 0.005, 0.005, 0.5) becomes
            // (0.01, 0.01, 0.01, 0.5); zero-alpha pixels are left as they are instead of dividing
            // by zero.
            if (c[3] > 0)
                for (int i = 0; i < 3; ++i)
                    c[size_t(i)] /= c[3];
            // Flips back so grid[y] uses the same y-up rows as probeImage's f(x, y).
            grid[size_t(H - 1 - row)][size_t(x)] = c;
        }
    return grid;
}

// ---- The probe -------------------------------------------------------------------------------------

TEST(ProbeModel, NewProbeAndMoves) {
    VODevelopProbe probe;
    EXPECT_FLOAT_EQ(probe.distanceTolerance(), 1.0f);
    EXPECT_FLOAT_EQ(probe.luminanceTolerance(), 1.0f);
    EXPECT_FLOAT_EQ(probe.colorTolerance(), 1.0f);
    EXPECT_EQ(probe.position(), Point(0, 0));
    // The colour is empty on a new probe until it is set or captured.
    EXPECT_FALSE(probe.color());

    int moves = 0;
    // Counts positionChanged emissions, to show setPosition signals only on a real move.
    QObject::connect(&probe, &VODevelopProbe::positionChanged, [&] { ++moves; });
    probe.setColor(CIColor(0.2, 0.3, 0.4));
    probe.setPosition({0, 0}); // where it is: the colour stays
    EXPECT_TRUE(probe.color());
    EXPECT_EQ(moves, 0);
    // A real move clears the stored colour and signals exactly once.
    probe.setPosition({10, 0});
    EXPECT_FALSE(probe.color());
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(probe.position(), Point(10, 0));
}

TEST(ProbeModel, CapturesTheColourUnderItsPosition) {
    if (!probeContext()) GTEST_SKIP() << "no engine context";
    // Only pixel (5, 2) differs, so a read that is flipped or off by one returns 0.1 instead of
    // the probe's colour.
    const CIImage image = probeImage(8, 8, [](int x, int y) {
        return x == 5 && y == 2 ? RGBA{0.5f, 0.25f, 0.125f, 1} : RGBA{0.1f, 0.1f, 0.1f, 1};
    });
    VODevelopProbe probe;
    probe.setPosition({5, 2});
    // Reads the pixel under the probe's position through the given context and stores it as the
    // probe's colour.
    probe.captureColorFromImage(image, probeContext());
    ASSERT_TRUE(probe.color());
    EXPECT_NEAR(probe.color()->red(), 0.5, 1e-4);
    EXPECT_NEAR(probe.color()->green(), 0.25, 1e-4);
    EXPECT_NEAR(probe.color()->blue(), 0.125, 1e-4);
}

std::shared_ptr<VODevelopProbe> roundTrip(const std::shared_ptr<VODevelopProbe>& probe) {
    // Registers the probe's archive classes; the read below is limited to archiveClassNames().
    VODevelopProbe::registerArchiveClasses();
    const QByteArray data = KeyedArchiver::archivedData(ArchivablePtr(probe));
    // The cast yields null when the unarchived object is not a VODevelopProbe, which callers catch
    // with ASSERT_TRUE.
    return std::dynamic_pointer_cast<VODevelopProbe>(
        KeyedUnarchiver::unarchivedObject(data, VODevelopProbe::archiveClassNames()));
}

TEST(ProbeArchive, RoundTripsWithAndWithoutColour) {
    auto probe = std::make_shared<VODevelopProbe>();
    // Fractional and negative coordinates and a zero tolerance check that values come back
    // exactly, not clamped to defaults.
    probe->setPosition({1234.5, -0.125});
    probe->setDistanceTolerance(0.3f);
    probe->setLuminanceTolerance(2.5f);
    probe->setColorTolerance(0.0f);
    auto back = roundTrip(probe);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->position(), Point(1234.5, -0.125));
    EXPECT_FLOAT_EQ(back->distanceTolerance(), 0.3f);
    EXPECT_FLOAT_EQ(back->luminanceTolerance(), 2.5f);
    EXPECT_FLOAT_EQ(back->colorTolerance(), 0.0f);
    EXPECT_FALSE(back->color());

    // A green of 1.5 checks that colours above one survive the archive unclamped and bit-exact.
    probe->setColor(CIColor(0.75, 1.5, 0.0625, 1.0));
    back = roundTrip(probe);
    ASSERT_TRUE(back && back->color());
    EXPECT_EQ(*back->color(), CIColor(0.75, 1.5, 0.0625, 1.0));
}

// Writes a probe archive with chosen values, as a damaged or hostile document would hold it.
class ForgedProbe : public Archivable {
public:
    // Set per test to write any keys and value types, including missing, mistyped or out-of-range
    // ones.
    std::function<void(KeyedArchiver&)> write;
    // Claims the probe's class name, so unarchiving builds a VODevelopProbe from whatever write
    // stored.
    QString archiveClassName() const override { return QStringLiteral("VODevelopProbe"); }
    void encode(KeyedArchiver& archiver) const override { write(archiver); }
    // Never needed: the archive names VODevelopProbe, so this class is only ever encoded.
    void decode(KeyedUnarchiver&) override {}
};

std::shared_ptr<VODevelopProbe> readForged(const std::function<void(KeyedArchiver&)>& write) {
    VODevelopProbe::registerArchiveClasses();
    auto forged = std::make_shared<ForgedProbe>();
    forged->write = write;
    const QByteArray data = KeyedArchiver::archivedData(ArchivablePtr(forged));
    return std::dynamic_pointer_cast<VODevelopProbe>(
        KeyedUnarchiver::unarchivedObject(data, VODevelopProbe::archiveClassNames()));
}

TEST(ProbeArchive, MissingTolerancesReadAsZero) {
    // Writes only the position, as text in the form "{x, y}".
    const auto probe = readForged([](KeyedArchiver& a) { a.encodeString("{3, 4}", "position"); });
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->position(), Point(3, 4));
    // Absent tolerance keys read as 0, not the 1 a new probe starts with.
    EXPECT_FLOAT_EQ(probe->distanceTolerance(), 0.0f);
    EXPECT_FLOAT_EQ(probe->colorTolerance(), 0.0f);
}

TEST(ProbeArchive, BadValuesAreRefusedWithAClearError) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(KeyedArchiver&)> write;
    };
    // Each case writes one bad key; reading must throw InvalidUnarchiveOperationException with a
    // non-empty reason, never return a probe.
    const Case cases[] = {
        {"NaN tolerance", [=](KeyedArchiver& a) { a.encodeDouble(nan, "distanceTol"); }},
        {"huge tolerance", [](KeyedArchiver& a) { a.encodeDouble(1e300, "colorTol"); }},
        {"tolerance as text", [](KeyedArchiver& a) { a.encodeString("1.0", "luminanceTol"); }},
        {"position as number", [](KeyedArchiver& a) { a.encodeDouble(3, "position"); }},
        {"position not a point", [](KeyedArchiver& a) { a.encodeString("{3; 4}", "position"); }},
        {"position infinite", [](KeyedArchiver& a) { a.encodeString("{inf, 4}", "position"); }},
        {"position huge", [](KeyedArchiver& a) { a.encodeString("{1e300, 4}", "position"); }},
        {"colour of another class",
         [](KeyedArchiver& a) {
             // A nested ForgedProbe under "color" unarchives as a VODevelopProbe, which the colour
             // key must refuse because it is not a colour.
             auto other = std::make_shared<ForgedProbe>();
             other->write = [](KeyedArchiver&) {};
             a.encodeObject(other, "color");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The result is ignored: reaching the next line means the bad archive was accepted.
            readForged(c.write);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InvalidUnarchiveOperationException);
            EXPECT_FALSE(e.reason().isEmpty());
        }
    }
}

// ---- Probe selection -------------------------------------------------------------------------------

TEST(ProbeSelection, ArgumentsAndMissingProbe) {
    VOProbeSelectionFilter filter;
    // imageWithColor has no bounds; cropping gives the finite 3000 x 4000 extent that the kernel
    // arguments and output extent are checked against.
    filter.setInputImage(
        CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5)).imageByCroppingToRect(Rect(0, 0, 3000, 4000)));
    // With no probe set, outputImage throws InvalidArgumentException carrying this exact reason.
    try {
        filter.outputImage();
        ADD_FAILURE() << "no probe accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
        EXPECT_EQ(e.reason(), "inputProbe == nil");
    }
    auto probe = std::make_shared<VODevelopProbe>();
    probe->setPosition({100, 200});
    probe->setLuminanceTolerance(0.5f);
    probe->setColorTolerance(2.0f);
    probe->setDistanceTolerance(3.0f);
    filter.setInputProbe(probe);
    QVariantList args = filter.kernelArguments();
    ASSERT_EQ(args.size(), 4);
    // The third component, 5000, equals the diagonal of the 3000 x 4000 input, sqrt(3000² +
    // 4000²), next to the probe's position.
    EXPECT_EQ(args[1].value<CIVector>(), CIVector({100, 200, 5000}));
    // Tolerances in luminance, colour, distance order.
    EXPECT_EQ(args[2].value<CIVector>(), CIVector({0.5, 2.0, 3.0}));
    // A probe with no colour passes zeros in place of a colour.
    EXPECT_EQ(args[3].value<CIVector>(), CIVector({0, 0, 0})); // no colour yet
    probe->setColor(CIColor(0.1, 0.2, 0.3));
    args = filter.kernelArguments();
    EXPECT_EQ(args[3].value<CIVector>(), CIVector({0.1, 0.2, 0.3}));
    EXPECT_EQ(filter.outputImage().extent(), Rect(0, 0, 3000, 4000));
}

class ProbeSelectionWeights : public ::testing::Test {
protected:
    static constexpr int W = 64;
    static constexpr int H = 32;
    // Placed at (16, 16) in a 64 x 32 image, so the probe has room on every side.
    static constexpr RGBA kProbeColour{0.30f, 0.12f, 0.05f, 1};

    void SetUp() override {
        if (!probeContext()) GTEST_SKIP() << "no engine context";
        probe = std::make_shared<VODevelopProbe>();
        probe->setPosition({16, 16});
        probe->setColor(CIColor(kProbeColour[0], kProbeColour[1], kProbeColour[2]));
        filter.setInputProbe(probe);
        // Skips where the probe-selection kernel cannot be built, e.g. without the engine.
        if (!filter.kernel()) GTEST_SKIP() << "probe-selection kernel unavailable";
    }

    // Weights over an image of the given colour field.
    std::vector<std::vector<RGBA>> weights(const std::function<RGBA(int, int)>& field) {
        // Each call replaces the input and renders the whole W x H weight grid, un-premultiplied
        // and indexed [y][x].
        filter.setInputImage(probeImage(W, H, field));
        return renderGrid(filter.outputImage(), W, H);
    }
    // Every pixel matches the probe, so only distance changes the weight.
    static RGBA uniform(int, int) { return kProbeColour; }

    std::shared_ptr<VODevelopProbe> probe;
    VOProbeSelectionFilter filter;
};

TEST_F(ProbeSelectionWeights, OneAtTheProbeFallingOffWithDistance) {
    const auto w = weights(uniform);
    EXPECT_NEAR(w[16][16][0], 1.0, 0.01);
    // Along the probe's row the weight never rises moving right; 1e-6 allows for float noise.
    for (int x = 17; x < W; ++x)
        EXPECT_LE(w[16][x][0], w[16][x - 1][0] + 1e-6) << x;
    // At x = 63, 47 pixels from the probe, the weight must be below half of its peak.
    EXPECT_LT(w[16][W - 1][0], 0.5 * w[16][16][0]);
    // (40, 0) lies about 28.8 pixels from the probe and (30, 8) about 16.1, so the farther pixel
    // must weigh less.
    EXPECT_LT(w[0][40][0], w[8][30][0]);
    // The weight is grey (equal r, g, b) and fully opaque everywhere.
    for (const auto& row : w)
        for (const RGBA& c : row) {
            EXPECT_EQ(c[0], c[1]);
            EXPECT_EQ(c[0], c[2]);
            EXPECT_FLOAT_EQ(c[3], 1.0f);
        }

    // A wider distance tolerance reaches further.
    probe->setDistanceTolerance(3.0f);
    // Raising the distance tolerance from its default of 1 to 3 must lift the far end by more than
    // 0.1 while the probe stays at 1.
    const auto wide = weights(uniform);
    EXPECT_GT(wide[16][W - 1][0], w[16][W - 1][0] + 0.1);
    EXPECT_NEAR(wide[16][16][0], 1.0, 0.01);
}

TEST_F(ProbeSelectionWeights, FallsOffWithLuminanceAndColourDifference) {
    // Columns around the probe: 16 the probe's colour, 17 the same colour two stops brighter,
    // 15 another hue at the same luminance, 14 a slightly different hue.
    const auto field = [](int x, int) -> RGBA {
        switch (x) {
        case 17:
            return {4 * kProbeColour[0], 4 * kProbeColour[1], 4 * kProbeColour[2], 1};
        case 15:
            return {0.05f, 0.16f, 0.12f, 1};
        case 14:
            return {0.28f, 0.13f, 0.06f, 1};
        default:
            return kProbeColour;
        }
    };
    const auto w = weights(field);
    const float same = w[16][16][0], brighter = w[16][17][0], otherHue = w[16][15][0], nearHue = w[16][14][0];
    EXPECT_NEAR(same, 1.0, 0.01);
    // Two stops brighter must lose more than half the weight, a different hue more than 90%, and
    // the near hue must fall between them.
    EXPECT_LT(brighter, 0.5 * same);
    EXPECT_LT(otherHue, 0.1 * same);
    EXPECT_LT(nearHue, same);
    EXPECT_GT(nearHue, otherHue);

    // Larger tolerances never lower a weight, and widen the ones that fell off.
    probe->setLuminanceTolerance(3.0f);
    probe->setColorTolerance(4.0f);
    const auto wide = weights(field);
    // Raising tolerances may not lower any weight in these four columns.
    for (int x = 14; x <= 17; ++x)
        EXPECT_GE(wide[16][x][0], w[16][x][0] - 1e-6) << x;
    EXPECT_GT(wide[16][17][0], brighter + 0.2);
    EXPECT_GT(wide[16][15][0], otherHue + 0.05);
}

TEST_F(ProbeSelectionWeights, ZeroTolerancesStayFinite) {
    // Zero and even negative tolerances must still give weights that are finite and within 0..1
    // everywhere.
    probe->setDistanceTolerance(0.0f);
    probe->setLuminanceTolerance(-1.0f);
    probe->setColorTolerance(0.0f);
    const auto w = weights(uniform);
    for (const auto& row : w)
        for (const RGBA& c : row)
            ASSERT_TRUE(std::isfinite(c[0]) && c[0] >= 0 && c[0] <= 1);
}

// ---- Clipping display ------------------------------------------------------------------------------

TEST(ProbeExtremeDisplay, FlashesClippedAndCrushedPixels) {
    struct Case {
        RGBA in;
        RGBA out;
    };
    // Pixels with every channel at 0.98 or more show as dark 0.01, pixels at 0.002 show as white,
    // and the rest pass unchanged; alpha always passes through, and a single high channel (0.9) is
    // not flagged.
    const Case cases[] = {
        {{1.0f, 1.0f, 0.98f, 1.0f}, {0.01f, 0.01f, 0.01f, 1.0f}},
        {{0.002f, 0.002f, 0.002f, 1.0f}, {1, 1, 1, 1}},
        {{0.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}},
        {{1.0f, 1.0f, 1.0f, 0.5f}, {0.01f, 0.01f, 0.01f, 0.5f}},
        {{0.0f, 0.0f, 0.0f, 0.25f}, {1, 1, 1, 0.25f}},
        {{0.9f, 0.2f, 0.1f, 0.75f}, {0.9f, 0.2f, 0.1f, 0.75f}},
    };
    VOExtremeDisplayFilter filter;
    // With no input image the output is null, checked before any context is needed.
    EXPECT_TRUE(filter.outputImage().isNull());
    if (!probeContext() || !filter.kernel()) GTEST_SKIP() << "no engine context";
    const int n = int(std::size(cases));
    // One pixel row, one case per column.
    filter.setInputImage(probeImage(n, 1, [&](int x, int) { return cases[x].in; }));
    EXPECT_EQ(filter.outputImage().extent(), Rect(0, 0, n, 1));
    const auto out = renderGrid(filter.outputImage(), n, 1);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(out[0][size_t(i)][size_t(c)], cases[i].out[size_t(c)], 1e-5) << i << "," << c;
}

} // namespace
