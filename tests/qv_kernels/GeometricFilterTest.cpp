// The geometric filters: the mirror extension and its region of interest, the constant-colour
// extension, and the projective warp through the "JXHomography" resource kernel.

#include "QvKernelsTestSupport.h"

#include "JXHomographyFilter.h"
#include "JXInfiniteExtentFilter.h"
#include "JXLinearAlgebra.h"
#include "JXMirrorFilter.h"

#include <cmath>
#include <cstdio>

using qvk_test::FloatImage;
using qvk_test::KernelTest;
using qvk_test::RGBA;
using vorla::Rect;
using vorla::test::toCIImage;

namespace {

// An opaque checkerboard of 8-pixel squares with a colour gradient, so a misplaced sample shows.
FloatImage checkerboard(int w, int h) {
    // A square's parity is (x / 8 + y / 8) % 2; pixel (9, 3) gives 1 + 0 = 1, a light square.
    // Green grows with x on dark squares and blue grows with y on light ones, so a shift along
    // either axis changes the colour that is read.
    return vorla::test::makeFloatImage(w, h, [](int x, int y) {
        const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
        return dark ? RGBA{0.1f, 0.2f + 0.005f * float(x), 0.3f, 1}
                    : RGBA{0.9f, 0.7f, 0.2f + 0.005f * float(y), 1};
    });
}

// Bilinear sampling as the engine does it: pixel (i, j) has its centre at (i + 0.5, j + 0.5);
// outside the image is transparent.
RGBA sampleBilinear(const FloatImage& img, double x, double y) {
    // Subtracting 0.5 puts the sample into pixel-index space. x = 10.5 gives fx = 10, x0 = 10 and
    // ax = 0, so pixel 10 is read with full weight. x = 10.75 gives ax = 0.25, a three-to-one
    // blend of pixels 10 and 11.
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    RGBA out{0, 0, 0, 0};
    for (size_t c = 0; c < 4; ++c) {
        const double v00 = img.get(x0, y0)[c], v10 = img.get(x0 + 1, y0)[c];
        const double v01 = img.get(x0, y0 + 1)[c], v11 = img.get(x0 + 1, y0 + 1)[c];
        // Blends along x within each of the two rows first, then blends the two rows along y.
        out[c] = float((v00 * (1 - ax) + v10 * ax) * (1 - ay) + (v01 * (1 - ax) + v11 * ax) * ay);
    }
    return out;
}

// The nine values are in the order the test's own formulas read them back: h[0..2] give X, h[3..5]
// give Y and h[6..8] give W. So {1, 0, 10, 0, 1, 0, 0, 0, 1} moves points by +10 in x.
JXMatrix3 matrix(std::initializer_list<double> values) {
    std::vector<double> v(values);
    return JXMatrix3::matrixFrom(v.data());
}

// Compares position and size within a tolerance, because projective corners come out of
// floating-point divisions.
void expectRect(const Rect& got, const Rect& want, double tolerance = 1e-9) {
    EXPECT_NEAR(got.minX(), want.minX(), tolerance);
    EXPECT_NEAR(got.minY(), want.minY(), tolerance);
    EXPECT_NEAR(got.width(), want.width(), tolerance);
    EXPECT_NEAR(got.height(), want.height(), tolerance);
}

} // namespace

// Sampler 0 folds the destination into the extent. "right copy" spans 110..130 and mirrors about x
// = 100 to 200 - 130 = 70 .. 90. "crosses the left edge" spans -5..5; its outside half mirrors
// onto 0..5, the same as its inside half, giving 0..5. "the whole output" clamps to the extent.
TEST(MirrorFilter, RegionOfInterestFoldsTheDestinationIntoTheImage) {
    struct Case {
        const char* name;
        Rect dest;
        Rect source;
    };
    const Rect extent(0, 0, 100, 50);
    const Case cases[] = {
        {"left copy", {-20, 0, 10, 10}, {10, 0, 10, 10}},
        {"crosses the left edge", {-5, 10, 10, 5}, {0, 10, 5, 5}},
        {"inside", {30, 20, 10, 10}, {30, 20, 10, 10}},
        {"right copy", {110, 5, 20, 10}, {70, 5, 20, 10}},
        {"crosses the right edge", {95, 0, 10, 5}, {95, 0, 5, 5}},
        {"top copy", {0, 60, 10, 5}, {0, 35, 10, 5}},
        {"bottom-left corner copy", {-10, -10, 5, 5}, {5, 5, 5, 5}},
        {"the whole output", {-100, -50, 300, 150}, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // regionOf prints a trace line for sampler 0, so stdout is captured to check that exactly
        // one line, in this format, is printed.
        testing::internal::CaptureStdout();
        const Rect got = JXMirrorFilter::regionOf(0, c.dest, extent);
        const std::string out = testing::internal::GetCapturedStdout();
        expectRect(got, c.source);
        // One trace line: the input's width, the destination, the answer.
        char expected[256];
        // %f prints six decimals, so the width 100.0 appears as "100.000000".
        std::snprintf(expected, sizeof expected, "%f dest=(%f %f %f %f) -> src=(%f %f %f %f)\n", 100.0,
                      c.dest.minX(), c.dest.minY(), c.dest.width(), c.dest.height(), c.source.minX(),
                      c.source.minY(), c.source.width(), c.source.height());
        EXPECT_EQ(out, std::string(expected));
        // Any other sampler reads the destination rect itself.
        testing::internal::CaptureStdout();
        // A sampler index other than 0 gets the destination unchanged and prints nothing.
        EXPECT_EQ(JXMirrorFilter::regionOf(1, c.dest, extent), c.dest);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string());
    }
}

// The extent adds one full mirrored copy on each side: x from -100 to 200 and y from -50 to 100.
TEST_F(KernelTest, MirrorSurroundsTheImageWithMirroredCopies) {
    const FloatImage input = vorla::test::pattern(100, 50, /*opaque=*/true);
    JXMirrorFilter f;
    EXPECT_TRUE(f.outputImage().isNull());
    f.setInputImage(toCIImage(input));
    // Stdout is captured only to swallow the trace lines printed while rendering; it is discarded
    // after the render.
    testing::internal::CaptureStdout();
    const vorla::CIImage out = f.outputImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.extent(), Rect(-100, -50, 300, 150));
    // The area spans x from -30 to 140 and y from -20 to 70, crossing both vertical edges and both
    // horizontal edges.
    const Rect area(-30, -20, 170, 90);
    const FloatImage got = render(out, area);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(got.width, 170);
    // Pixel centres fold onto pixel centres: (-0.5) -> 0.5, (100.5) -> 99.5.
    const auto folded = [](int i, int n) { return i < 0 ? -i - 1 : (i >= n ? 2 * n - i - 1 : i); };
    FloatImage want = vorla::test::makeFloatImage(
        170, 90, [&](int x, int y) { return input.at(folded(x - 30, 100), folded(y - 20, 50)); });
    EXPECT_LT(vorla::test::maxDifference(got, want), 1e-4);
}

TEST_F(KernelTest, InfiniteExtentShowsTheBackgroundOutsideTheImage) {
    const FloatImage input = vorla::test::pattern(20, 10, /*opaque=*/true);
    JXInfiniteExtentFilter f;
    EXPECT_EQ(f.backgroundColor().alpha(), 0.0);
    f.setInputImage(toCIImage(input));
    // Renders a single-pixel rect and returns its only pixel.
    const auto at = [&](const vorla::CIImage& img, int x, int y) {
        return render(img, Rect(x, y, 1, 1)).at(0, 0);
    };
    {
        const vorla::CIImage out = f.outputImage();
        ASSERT_FALSE(out.isNull());
        EXPECT_TRUE(out.extent().isInfinite());
        EXPECT_EQ(at(out, -1, 5), (RGBA{0, 0, 0, 0}));
    }
    f.setBackgroundColor(vorla::CIColor(0.25, 0.5, 0.75, 1));
    const vorla::CIImage out = f.outputImage();
    struct Case {
        int x, y;
        bool background;
    };
    // The cases sit on both sides of each edge. (20, 5) is the first column past the width of 20,
    // and (3, 10) is the first row past the height of 10.
    const Case cases[] = {{-1, 5, true}, {0, 5, false}, {19, 9, false}, {20, 5, true},
                          {3, -1, true}, {3, 10, true}, {-40, 70, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const RGBA want = c.background ? RGBA{0.25f, 0.5f, 0.75f, 1} : input.at(c.x, c.y);
        const RGBA got = at(out, c.x, c.y);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-5);
    }
}

TEST(HomographyFilter, RegionOfInterestMapsTheCornersThroughTheInverse) {
    JXHomographyFilter f;
    const Rect dest(5, 7, 20, 10);
    // Identity: the destination itself.
    expectRect(f.regionOf(0, dest, {}), dest);
    // A translation by (10, 0): the destination shifted by -10.
    f.setHomographyMatrix(matrix({1, 0, 10, 0, 1, 0, 0, 0, 1}));
    // Translating by +10 means a destination x reads source x - 10, so the region starts at 5 - 10
    // = -5 with the same size.
    expectRect(f.regionOf(0, dest, {}), Rect(-5, 7, 20, 10));
    expectRect(f.regionOf(3, dest, {}), Rect(-5, 7, 20, 10)); // any sampler
    // A scale by 2 about the origin: half the rectangle.
    f.setHomographyMatrix(matrix({2, 0, 0, 0, 2, 0, 0, 0, 1}));
    // The inverse halves every coordinate: (5, 7) becomes (2.5, 3.5) and the size 20 by 10 becomes
    // 10 by 5.
    expectRect(f.regionOf(0, dest, {}), Rect(2.5, 3.5, 10, 5));

    // A projective inverse: each corner divided by its W, the bounding box of the four.
    const std::array<double, 9> inverse{1, 0.2, 3, -0.1, 1, 2, 0.001, 0.002, 1};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    // Corner (5, 7) gives X = 5 + 1.4 + 3 = 9.4, Y = -0.5 + 7 + 2 = 8.5 and W = 0.005 + 0.014 + 1
    // = 1.019, which is about (9.225, 8.342).
    for (const auto& [x, y] : {std::pair{5.0, 7.0}, {25.0, 7.0}, {25.0, 17.0}, {5.0, 17.0}}) {
        const double X = inverse[0] * x + inverse[1] * y + inverse[2];
        const double Y = inverse[3] * x + inverse[4] * y + inverse[5];
        const double W = inverse[6] * x + inverse[7] * y + inverse[8];
        minX = std::min(minX, X / W), maxX = std::max(maxX, X / W);
        minY = std::min(minY, Y / W), maxY = std::max(maxY, Y / W);
    }
    expectRect(JXHomographyFilter::regionOf(inverse, dest), Rect(minX, minY, maxX - minX, maxY - minY), 1e-9);
    // A corner whose W is within 1e-6 of zero is taken undivided.
    const std::array<double, 9> flat{1, 0, 0, 0, 1, 0, 0, 0, 0};
    expectRect(JXHomographyFilter::regionOf(flat, dest), dest);
}

TEST(HomographyFilter, SingularMatrixGivesANullOutputAndALogLine) {
    JXHomographyFilter f;
    f.setInputImage(toCIImage(checkerboard(8, 8)));
    struct Case {
        const char* name;
        JXMatrix3 m;
    };
    const Case cases[] = {
        {"zero matrix", matrix({0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"rank two", matrix({1, 2, 3, 2, 4, 6, 0, 0, 1})},
        {"not finite", matrix({1, 0, NAN, 0, 1, 0, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.setHomographyMatrix(c.m);
        jxgpu_test::LogCapture log;
        EXPECT_TRUE(f.outputImage().isNull());
        EXPECT_TRUE(log.anyMessageContains(QStringLiteral("has no inverse")))
            << log.messages().join('\n').toStdString();
        // Without an inverse the region is null as well, not just the output.
        EXPECT_TRUE(f.regionOf(0, Rect(0, 0, 4, 4), {}).isNull());
    }
}

TEST_F(KernelTest, HomographyWarpsACheckerboardLikeTheCpuReference) {
    const FloatImage board = checkerboard(64, 64);
    JXHomographyFilter f;
    // The kernel is read from a resource, so its absence is reported by name rather than as a
    // later null output.
    ASSERT_NE(f.kernel(), nullptr) << "the resource kernel JXHomography did not load";
    EXPECT_TRUE(f.outputImage().isNull()); // no input yet
    f.setInputImage(toCIImage(board));

    struct Case {
        const char* name;
        JXMatrix3 h;
    };
    const Case cases[] = {
        {"identity", JXMatrix3()},
        {"translation", matrix({1, 0, 5.5, 0, 1, -3, 0, 0, 1})},
        {"rotation and scale", matrix({0.9, -0.3, 12, 0.3, 0.9, -4, 0, 0, 1})},
        {"projective", matrix({1.1, 0.05, 3, -0.04, 0.95, 2, 0.0008, 0.0005, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.setHomographyMatrix(c.h);
        const vorla::CIImage out = f.outputImage();
        ASSERT_FALSE(out.isNull());
        double inverse[9];
        // Each case must be invertible, because the CPU reference maps output pixels back through
        // this inverse.
        ASSERT_TRUE(mat3_invert(inverse, c.h.getValues()));
        // The extent is the bounding box of the mapped corners.
        const double* h = c.h.getValues();
        double minX = 1e300, maxX = -1e300;
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {64.0, 0.0}, {64.0, 64.0}, {0.0, 64.0}}) {
            const double W = h[6] * x + h[7] * y + h[8];
            const double X = (h[0] * x + h[1] * y + h[2]) / W;
            minX = std::min(minX, X), maxX = std::max(maxX, X);
        }
        EXPECT_NEAR(out.extent().minX(), minX, 1e-9);
        EXPECT_NEAR(out.extent().maxX(), maxX, 1e-9);

        // The 8-pixel margin takes in the transparent surround of every case.
        const Rect area(-8, -8, 80, 80);
        const FloatImage got = render(out, area);
        ASSERT_EQ(got.width, 80);
        const FloatImage want = vorla::test::makeFloatImage(80, 80, [&](int i, int j) {
            // The centre of render pixel i lies at i - 8 + 0.5 in output space.
            const double x = i - 8 + 0.5, y = j - 8 + 0.5;
            // The output's extent is the mapped input's bounding box: beyond it, nothing.
            if (!out.extent().contains(vorla::Point(x, y))) return RGBA{0, 0, 0, 0};
            const double W = inverse[6] * x + inverse[7] * y + inverse[8];
            const double X = (inverse[0] * x + inverse[1] * y + inverse[2]) / W;
            const double Y = (inverse[3] * x + inverse[4] * y + inverse[5]) / W;
            // With the identity, x = 0.5 maps back to 0.5, and sampleBilinear then reads pixel 0
            // with full weight.
            return sampleBilinear(board, X, Y);
        });
        // Away from the squares' edges the colours agree closely; at an edge the hardware's
        // interpolation weights are coarser than the reference's.
        int large = 0;
        // Every component must stay within 0.02. Components off by more than 2e-3 are only
        // counted.
        for (size_t k = 0; k < got.pixels.size(); ++k)
            for (size_t ch = 0; ch < 4; ++ch) {
                const double d = std::fabs(got.pixels[k][ch] - want.pixels[k][ch]);
                EXPECT_LT(d, 0.02) << "pixel " << k << " component " << ch;
                if (d > 2e-3) ++large;
            }
        // The count is of components but is compared with a pixel count. 6400 pixels / 20 = 320
        // allows at most 319 of the 25600 components to be off by more than 2e-3.
        EXPECT_LT(large, int(got.pixels.size()) / 20);
    }
}
