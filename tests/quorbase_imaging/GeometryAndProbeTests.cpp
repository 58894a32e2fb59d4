// Geometry, filter shortcuts, compositing, probes and attachments of images.

#include "ImagingTestSupport.h"

#include "CIFilter+QuorBase.h"
#include "CIVector+QuorBase.h"
#include "NSObject+QuorBase.h"

#include "platform/image/CIFilter.h"

#include <QVariant>

#include <atomic>
#include <cmath>

using namespace imaging_test;
using vorla::CIColor;
using vorla::CIImage;
using vorla::Point;
using vorla::Rect;

namespace {

// This is the exception name expected as the first half of the pair returned by raised().
const QString kInvalid = QStringLiteral("NSInvalidArgumentException");

// A pixel value that names its stored position: memory column c, memory row r (row 0 the top).
RGBA tag(int c, int r) {
    // Red is (c + 1) / 8 and green is (r + 1) / 8. For instance, column 1 in row 2 gives (0.25,
    // 0.375). The + 1 keeps every tag away from 0, so a tag is never confused with black. Eighths
    // are exact in float.
    return RGBA{float(c + 1) / 8.0f, float(r + 1) / 8.0f, 0.0f, 1.0f};
}

} // namespace

// ---- Geometry (no rendering) ----------------------------------------------------------------------

TEST(ImageGeometry, ScalingRoundsTheExtentAwayFromZero) {
    const CIImage image = constantImage({1, 1, 1, 1}, Rect(0, 0, 101, 51));
    // Halving 101 × 51 gives 50.5 × 25.5. Both round up, giving 51 × 26.
    EXPECT_EQ(jx_imageByScaling(image, 0.5).extent(), Rect(0, 0, 51, 26)); // 50.5 and 25.5 round up
    // Doubling is exact, so the extent is 202 × 102 whatever the third argument does to rounding.
    EXPECT_EQ(jx_imageByScaling(image, 2, false).extent(), Rect(0, 0, 202, 102));

    // A maximum of 101 equals the larger side, so no scaling is needed and the very same image is
    // returned. The 500 case shows the same with the flag set.
    EXPECT_EQ(jx_imageByScalingToMaxSize(image, 101), image); // never enlarged: the receiver itself
    EXPECT_EQ(jx_imageByScalingToMaxSize(image, 500, true), image);
    // A maximum of 50.5 over a larger side of 101 gives a factor of 0.5, so the result matches the
    // 0.5 scaling above, with or without the flag.
    EXPECT_EQ(jx_imageByScalingToMaxSize(image, 50.5).extent(), Rect(0, 0, 51, 26));
    EXPECT_EQ(jx_imageByScalingToMaxSize(image, 50.5, true).extent(), Rect(0, 0, 51, 26));
}

TEST(ImageGeometry, ExtentsOfTheGeometryShortcuts) {
    const CIImage image = constantImage({1, 1, 1, 1}, Rect(10, 20, 30, 10));
    struct Case {
        const char* name;
        CIImage result;
        Rect extent;
    };
    // Rotation turns the extent about the origin. Left maps (x, y) to (−y, x), so x 10..40 and y
    // 20..30 become x −30..−20 and y 10..40. The flip extents equal x → 30 − x and y → 10 − y. The
    // square shortcuts land at the origin: 30 × 30 is the larger side, and 10 × 10 the smaller.
    const Case cases[] = {
        {"rotate left", jx_imageByRotatingLeft(image), Rect(-30, 10, 10, 30)},
        {"rotate right", jx_imageByRotatingRight(image), Rect(20, -40, 10, 30)},
        {"rotate twice", jx_imageByRotating(image, 2), Rect(-40, -30, 30, 10)},
        {"rotate -1", jx_imageByRotating(image, -1), Rect(20, -40, 10, 30)},
        {"rotate 4", jx_imageByRotating(image, 4), Rect(10, 20, 30, 10)},
        {"flip vertically", jx_imageByFlippingVertically(image), Rect(10, -20, 30, 10)},
        {"flip horizontally", jx_imageByFlippingHorizontally(image), Rect(-10, 20, 30, 10)},
        {"standard extent", jx_imageWithStandardExtent(image), Rect(0, 0, 30, 10)},
        {"stretch", jx_imageByStretchingToExtent(image, Rect(1, 2, 60, 5)), Rect(1, 2, 60, 5)},
        {"extend to square", jx_imageByExtendingToSquareWithBackgroundColor(image, CIColor(0, 0, 0, 1)),
         Rect(0, 0, 30, 30)},
        {"crop to square", jx_imageByCroppingToSquare(image), Rect(0, 0, 10, 10)},
        {"orientation 1", jx_imageByApplyingOrientation(image, 1), Rect(10, 20, 30, 10)},
        {"infinite clamping", jx_imageWithInfiniteClamping(image), Rect::infinite()},
        {"blur keeps the extent", jx_blurredImageWithRadius(image, 4), Rect(10, 20, 30, 10)},
    };
    for (const Case& c : cases) {
        const Rect e = c.result.extent();
        // An infinite extent cannot be compared numerically, so it is only checked for being
        // infinite.
        if (c.extent.isInfinite()) {
            EXPECT_TRUE(e.isInfinite()) << c.name;
            continue;
        }
        // A tolerance of 1e-9 allows for rounding in the rotation transforms.
        EXPECT_NEAR(e.origin.x, c.extent.origin.x, 1e-9) << c.name;
        EXPECT_NEAR(e.origin.y, c.extent.origin.y, 1e-9) << c.name;
        EXPECT_NEAR(e.size.width, c.extent.size.width, 1e-9) << c.name;
        EXPECT_NEAR(e.size.height, c.extent.size.height, 1e-9) << c.name;
    }
    const CIImage atOrigin = constantImage({1, 1, 1, 1}, Rect(0, 0, 4, 4));
    // An image already at the origin comes back as the same image.
    EXPECT_EQ(jx_imageWithStandardExtent(atOrigin), atOrigin);
    // The string prints origin and size with six decimals each.
    EXPECT_EQ(jx_extentString(image),
              QStringLiteral("(origin:10.000000,20.000000 size:30.000000x10.000000)"));
}

TEST(ImageGeometry, InvalidOrientationsAndMissingBackgrounds) {
    const CIImage image = constantImage({1, 1, 1, 1}, Rect(0, 0, 2, 3));
    // Tags outside 1 to 8, such as 0, 9 and 100, raise "Invalid orientation" with an empty second
    // part.
    for (unsigned orientation : {0u, 9u, 100u})
        EXPECT_EQ(raised([&] { jx_imageByApplyingOrientation(image, orientation); }),
                  std::make_pair(QStringLiteral("Invalid orientation"), QString()))
            << orientation;
    // A null CIImage as background raises NSInvalidArgumentException with the reason shown. The
    // maximum form does the same, and the colour form raises when given std::nullopt.
    EXPECT_EQ(raised([&] { jx_imageByCompositingOverBackgroundImage(image, CIImage()); }),
              std::make_pair(kInvalid, QStringLiteral("background == nil")));
    EXPECT_EQ(raised([&] { jx_imageByMaximumCompositingOverBackgroundImage(image, CIImage()); }),
              std::make_pair(kInvalid, QStringLiteral("background == nil")));
    EXPECT_EQ(raised([&] { jx_imageByCompositingOverBackgroundColor(image, std::nullopt); }),
              std::make_pair(kInvalid, QStringLiteral("bkgcol == nil")));
}

TEST(ImageGeometry, FilterAndVectorShortcuts) {
    // The vector holds origin x, origin y, width and height, in that order.
    EXPECT_EQ(jx_vectorWithRect(Rect(1, 2, 3, 4)), (vorla::CIVector{1, 2, 3, 4}));
    // The transform, wrapped in a QVariant, must come back with all six coefficients unchanged.
    const QVariant t = jx_inputValueFromTransform(vorla::AffineTransform(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(t.value<vorla::AffineTransform>(), vorla::AffineTransform(1, 2, 3, 4, 5, 6));

    const std::shared_ptr<vorla::CIFilter> filter =
        vorla::CIFilter::filterWithName(QStringLiteral("CIExposureAdjust"));
    // This is an ASSERT because a failed name lookup would leave a null filter for the calls
    // below.
    ASSERT_TRUE(filter);
    filter->setDefaults();
    const CIImage image = constantImage({0.2f, 0.2f, 0.2f, 1}, Rect(0, 0, 5, 5));
    jx_setInputImage(filter, image);
    EXPECT_EQ(jx_inputImage(filter), image);
    // Exposure adjustment keeps the 5 × 5 extent of the input.
    EXPECT_EQ(jx_outputImage(filter).extent(), Rect(0, 0, 5, 5));
    // A null filter gives a null output image rather than raising.
    EXPECT_TRUE(jx_outputImage(std::shared_ptr<vorla::CIFilter>()).isNull());
}

TEST(ImageAttachments, FollowTheImageNotItsHandle) {
    auto payload = std::make_shared<int>(42);
    // The weak_ptr watches when the attached object is released without keeping it alive.
    std::weak_ptr<int> watch = payload;
    {
        const CIImage image = constantImage({1, 1, 1, 1}, Rect(0, 0, 2, 2));
        const CIImage copy = image;
        jx_setStrongAssociatedObject(image, std::move(payload), QStringLiteral("focusedImage"));
        // The object is set on one handle and read through a copy, so the attachment belongs to
        // the image, not to the handle.
        ASSERT_TRUE(jx_associatedObjectForKey<int>(copy, QStringLiteral("focusedImage")));
        EXPECT_EQ(*jx_associatedObjectForKey<int>(copy, QStringLiteral("focusedImage")), 42);
        // An image derived by rotation and a change of extent carries no attachment.
        EXPECT_FALSE(jx_associatedObjectForKey<int>(jx_imageWithStandardExtent(jx_imageByRotatingLeft(image)),
                                                    QStringLiteral("focusedImage")));
        EXPECT_FALSE(jx_associatedObjectForKey<int>(CIImage(), QStringLiteral("focusedImage")));
    }
    // Gone with the image: released at the next attachment made to any image.
    const CIImage other = constantImage({1, 1, 1, 1}, Rect(0, 0, 1, 1));
    jx_setStrongAssociatedObject(other, std::make_shared<int>(1), QStringLiteral("other"));
    // The image and its copy went out of scope at the closing brace. Attaching to another image is
    // expected to release the payload, which leaves the weak_ptr expired.
    EXPECT_TRUE(watch.expired());
    // Unsetting the key removes the attachment, so the lookup finds nothing.
    jx_unsetAssociatedObjectForKey(other, QStringLiteral("other"));
    EXPECT_FALSE(jx_associatedObjectForKey<int>(other, QStringLiteral("other")));
}

// ---- Orientation ---------------------------------------------------------------------------------

using Orientation = EngineTest;

TEST_F(Orientation, TurnsEachStoredLayoutUpright) {
    // A 2 x 3 image stored as      A B
    //                              C D
    //                              E F   (memory rows, top first)
    // and how each orientation tag of image files shows it, rows top first.
    const CIImage stored = makeImage(2, 3, [](int x, int y) { return tag(x, 2 - y); });
    const char* const layout[3] = {"AB", "CD", "EF"};
    struct Case {
        unsigned orientation;
        std::vector<const char*> rows;
    };
    // Orientations 5 to 8 swap the axes, so their results are 3 wide and 2 tall.
    const Case cases[] = {
        {1, {"AB", "CD", "EF"}}, {2, {"BA", "DC", "FE"}}, // mirrored left to right
        {3, {"FE", "DC", "BA"}}, {4, {"EF", "CD", "AB"}}, // turned half; mirrored top to bottom
        {5, {"ACE", "BDF"}},     {6, {"ECA", "FDB"}},     // transposed; a quarter turn clockwise
        {7, {"FDB", "ECA"}},     {8, {"BDF", "ACE"}},     // transversed; a quarter turn counter-clockwise
    };
    for (const Case& c : cases) {
        const CIImage upright = jx_imageByApplyingOrientation(stored, c.orientation);
        // The expected size comes from the case: the number of rows and the length of the first
        // row.
        const size_t h = c.rows.size(), w = std::strlen(c.rows[0]);
        EXPECT_EQ(upright.extent(), Rect(0, 0, double(w), double(h))) << c.orientation;
        const Pixels p = bakeLinear(upright);
        ASSERT_EQ(p.width, w) << c.orientation;
        ASSERT_EQ(p.height, h) << c.orientation;
        for (size_t row = 0; row < h; ++row) {
            for (size_t x = 0; x < w; ++x) {
                // Find the letter's stored position and compare the pixel's tag.
                const char letter = c.rows[row][x];
                // A linear search over the 2 × 3 layout finds where the letter was stored, which
                // gives the tag that pixel must carry.
                int sc = -1, sr = -1;
                for (int r = 0; r < 3; ++r)
                    for (int col = 0; col < 2; ++col)
                        if (layout[r][col] == letter) sc = col, sr = r;
                const RGBA expected = tag(sc, sr);
                const RGBA& got = p.values[row * w + x];
                // Only red and green are compared, because they hold the column and row tag. Blue
                // and alpha are the same for every pixel.
                EXPECT_NEAR(got[0], expected[0], 1e-4)
                    << "orientation " << c.orientation << " at " << x << "," << row;
                EXPECT_NEAR(got[1], expected[1], 1e-4)
                    << "orientation " << c.orientation << " at " << x << "," << row;
            }
        }
    }
}

// ---- Probes --------------------------------------------------------------------------------------

using Probe = EngineTest;

TEST_F(Probe, ReadsUnpremultipliedPixelsByTheirLowerLeftCorner) {
    // 3 x 2 pixels: the bottom-left one is premultiplied red 0.25 at alpha 0.5.
    const CIImage image = makeImage(3, 2, [](int x, int y) {
        // Stored premultiplied: un-premultiplying by alpha 0.5 gives 0.5, 0.2 and 0.1, the first
        // expected row.
        if (x == 0 && y == 0) return RGBA{0.25f, 0.1f, 0.05f, 0.5f};
        return RGBA{float(x) / 4.0f, float(y) / 4.0f, 0.5f, 1.0f};
    });
    struct Case {
        Point point;
        std::array<double, 4> expected;
    };
    // The probe reads the pixel whose lower-left corner is the point. For example, (2, 1) gives
    // red 2/4 and green 1/4. Points at x = 3 or y = 2 lie on the far edges, and x = −0.5 lies left
    // of the extent. All three read as zeros.
    const Case cases[] = {
        {{0, 0}, {0.5, 0.2, 0.1, 0.5}}, // the first pixel, un-premultiplied
        {{2, 1}, {0.5, 0.25, 0.5, 1}},  // top right
        {{1, 0}, {0.25, 0, 0.5, 1}},    //
        {{3, 0}, {0, 0, 0, 0}},         // the right edge is outside
        {{0, 2}, {0, 0, 0, 0}},         // the top edge is outside
        {{-0.5, 0}, {0, 0, 0, 0}},      // left of the extent
    };
    for (const Case& c : cases) {
        // The 9 sentinels show that points outside must write zeros, not leave the array
        // untouched.
        std::array<double, 4> comps{9, 9, 9, 9};
        // The last argument is 0 here. The next test passes 3 and expects a blurred read.
        jx_getColorComps(image, comps, c.point, 0);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(comps[i], c.expected[i], 1e-4) << c.point.x << "," << c.point.y << " component " << i;
    }
    // The colour form returns the same un-premultiplied values as the component form.
    const CIColor colour = jx_colorAtPoint(image, Point(0, 0), 0);
    EXPECT_NEAR(colour.red(), 0.5, 1e-4);
    EXPECT_NEAR(colour.alpha(), 0.5, 1e-4);

    std::array<double, 4> infinite{9, 9, 9, 9};
    // imageWithColor gives an infinite extent, and the probe returns zeros for it rather than
    // white.
    jx_getColorComps(CIImage::imageWithColor(CIColor(1, 1, 1, 1)), infinite, Point(5, 5), 0);
    EXPECT_EQ(infinite, (std::array<double, 4>{0, 0, 0, 0}));
}

TEST_F(Probe, UsesTheBakingContextGivenAndBlursWithinTheExtent) {
    std::atomic<int> renders{0};
    // Each handler call counts a render step. A count above zero shows that the context passed in
    // the options did the work.
    context->setAbortHandler([&] {
        ++renders;
        return false;
    });
    const CIImage image = constantImage({0.3f, 0.3f, 0.3f, 1}, Rect(0, 0, 20, 20));
    std::array<double, 4> comps{};
    // The context is passed in the options under the key "bakingContext".
    jx_getColorComps(image, comps, Point(0, 0), 3,
                     {{QStringLiteral("bakingContext"), QVariant::fromValue(context)}});
    EXPECT_GT(renders.load(), 0);
    // A blurred constant image keeps its value at the corner: the edges are clamped, not darkened.
    EXPECT_NEAR(comps[0], 0.3, 1e-4);
    EXPECT_NEAR(comps[3], 1.0, 1e-4);
}

// Red peaks at 0.1 × 3 = 0.3 and green at 0.2 × 2 = 0.4. Blue is 0.7 − 0.1 (x + y), so its maximum
// is 0.7 at (0, 0) and its minimum is 0.2 at (3, 2).
TEST_F(Probe, MaximumAndMinimumOverTheExtent) {
    const CIImage image = makeImage(4, 3, [](int x, int y) {
        return RGBA{0.1f * float(x), 0.2f * float(y), 0.7f - 0.1f * float(x + y), 1.0f};
    });
    std::array<double, 4> maximum{}, minimum{};
    jx_getMaximumColorComps(image, maximum);
    jx_getMinimumColorComps(image, minimum);
    EXPECT_NEAR(maximum[0], 0.3, 1e-4);
    EXPECT_NEAR(maximum[1], 0.4, 1e-4);
    EXPECT_NEAR(maximum[2], 0.7, 1e-4);
    EXPECT_NEAR(minimum[0], 0.0, 1e-4);
    EXPECT_NEAR(minimum[2], 0.2, 1e-4);
}

// ---- Filters and compositing (rendered) ---------------------------------------------------------

using ImageFilters = EngineTest;

TEST_F(ImageFilters, ColourShortcuts) {
    const CIImage grey = constantImage({0.25f, 0.25f, 0.25f, 1}, Rect(0, 0, 4, 4));
    const CIImage white = constantImage({1, 1, 1, 1}, Rect(0, 0, 4, 4));
    struct Case {
        const char* name;
        CIImage image;
        RGBA expected;
    };
    // Expected values traced: +1 EV multiplies by 2, so 0.25 becomes 0.5. Gamma 2 squares, giving
    // 0.0625. Dissolve halves premultiplied colour and alpha. Invert gives 1 − 0.25. Bias adds the
    // vector. The white point scales white to the given colour.
    const Case cases[] = {
        {"exposure +1 EV doubles", jx_imageWithExposureDelta(grey, 1), {0.5f, 0.5f, 0.5f, 1}},
        {"gamma 2 squares", jx_imageWithGamma(grey, 2), {0.0625f, 0.0625f, 0.0625f, 1}},
        {"dissolve halves alpha", jx_imageByDissolving(grey, 0.5f), {0.125f, 0.125f, 0.125f, 0.5f}},
        {"invert", jx_imageByInverting(grey), {0.75f, 0.75f, 0.75f, 1}},
        {"bias", jx_imageWithBias(grey, vorla::CIVector{0.1, 0.2, 0.3, 0}), {0.35f, 0.45f, 0.55f, 1}},
        {"no saturation keeps grey", jx_imageWithSaturation(grey, 0), {0.25f, 0.25f, 0.25f, 1}},
        {"white point", jx_imageWithAdjustedWhite(white, CIColor(0.5, 1, 0.25, 1)), {0.5f, 1, 0.25f, 1}},
        {"6500 K is neutral", jx_imageWithColorTemperature(grey, 6500), {0.25f, 0.25f, 0.25f, 1}},
        // 10000 K takes the white of 3000 K, between the 2800 and 4600 K rows.
        {"10000 K warms", jx_imageWithColorTemperature(white, 10000), {1, 0.4798f, 0.1498f, 1}},
        // 2800 K takes the white of 10200 K, beyond the table: its 10000 K row.
        {"2800 K cools", jx_imageWithColorTemperature(white, 2800), {0.6268f, 0.7039f, 1, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.image.isNull()) << c.name;
        // The 4 × 4 bake is sampled at the interior pixel (1, 1).
        const Pixels p = bakeLinear(c.image);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(p.at(1, 1)[i], c.expected[i], 1e-3) << c.name << " " << i;
    }
}

TEST_F(ImageFilters, CompositingVignettingMarkingAndSquares) {
    const CIImage half = constantImage({0, 0, 0.25f, 0.5f}, Rect(0, 0, 4, 4));
    // The constant is given straight, so premultiplied blue is 0.125. Then red = 0 + 1 × (1 − 0.5)
    // = 0.5, blue = 0.125, and alpha = 0.5 + 1 × 0.5 = 1.
    const Pixels over = bakeLinear(jx_imageByCompositingOverBackgroundColor(half, CIColor(1, 0, 0, 1)));
    // Straight blue 0.25 at alpha 0.5 over opaque red: S + D (1 - Sa) on premultiplied values.
    EXPECT_NEAR(over.at(0, 0)[0], 0.5, 1e-4);
    EXPECT_NEAR(over.at(0, 0)[2], 0.125, 1e-4);
    EXPECT_NEAR(over.at(0, 0)[3], 1.0, 1e-4);

    const CIImage red = constantImage({0.8f, 0.1f, 0, 1}, Rect(0, 0, 4, 4));
    const CIImage blue = constantImage({0.2f, 0.1f, 0.9f, 1}, Rect(0, 0, 4, 4));
    // Maximum compositing takes each channel's larger value: red max(0.8, 0.2) and blue max(0,
    // 0.9). Multiply gives red 0.8 × 0.2 = 0.16.
    const Pixels maximum = bakeLinear(jx_imageByMaximumCompositingOverBackgroundImage(red, blue));
    EXPECT_NEAR(maximum.at(2, 2)[0], 0.8, 1e-4);
    EXPECT_NEAR(maximum.at(2, 2)[2], 0.9, 1e-4);
    const Pixels product = bakeLinear(jx_imageByMultiplyCompositingWithImage(red, blue));
    EXPECT_NEAR(product.at(2, 2)[0], 0.16, 1e-4);

    // Vignetting keeps the centre and darkens the corners, never below 1 - amount.
    const CIImage plain = constantImage({0.5f, 0.5f, 0.5f, 1}, Rect(0, 0, 100, 100));
    // The result is cropped back to 100 × 100, so the bake has a known size and (50, 50) is the
    // centre.
    const Pixels vignetted =
        bakeLinear(jx_imageWithVignetting(plain, 0.6f).imageByCroppingToRect(Rect(0, 0, 100, 100)));
    EXPECT_NEAR(vignetted.at(50, 50)[0], 0.5, 0.01);
    EXPECT_LT(vignetted.at(0, 0)[0], 0.45f);
    // With amount 0.6, the corner may fall no lower than 0.5 × (1 − 0.6) = 0.2, and must fall
    // below 0.45.
    EXPECT_GE(vignetted.at(0, 0)[0], 0.5f * 0.4f - 1e-3f);

    // Marking tints the inside of the rectangle (white point 0.5, 1, 1) and leaves the rest.
    const Pixels marked = bakeLinear(jx_imageByMarkingRect(plain, Rect(-10, -10, 20, 20)));
    EXPECT_NEAR(marked.at(5, 5)[0], 0.25, 1e-3);
    EXPECT_NEAR(marked.at(5, 5)[1], 0.5, 1e-3);
    EXPECT_NEAR(marked.at(50, 50)[0], 0.5, 1e-3);

    // The square crop is centred on the extent, wherever the extent lies.
    const CIImage wide = makeImage(6, 2, [](int x, int) {
                             return RGBA{float(x) / 8, 0, 0, 1};
                         }).imageByApplyingTransform(vorla::AffineTransform::translation(40, 30));
    const Pixels square = bakeLinear(jx_imageByCroppingToSquare(wide));
    ASSERT_EQ(square.width, 2u);
    ASSERT_EQ(square.height, 2u);
    // The centred 2 × 2 crop takes columns 2 and 3 of the six, so red is 2/8 and 3/8.
    EXPECT_NEAR(square.at(0, 0)[0], 2.0 / 8, 1e-4);
    EXPECT_NEAR(square.at(1, 1)[0], 3.0 / 8, 1e-4);

    const Pixels extended =
        bakeLinear(jx_imageByExtendingToSquareWithBackgroundColor(wide, CIColor(0, 0, 1, 1)));
    // The extended square is 6 × 6 with a blue background. The 2-row image sits in the middle
    // rows, so pixel (5, 2) has red 5/8.
    ASSERT_EQ(extended.height, 6u);
    EXPECT_NEAR(extended.at(0, 0)[2], 1.0, 1e-4);     // background below
    EXPECT_NEAR(extended.at(5, 2)[0], 5.0 / 8, 1e-4); // the image in the middle rows
}

TEST_F(ImageFilters, NearestFilteringShowsHardEdges) {
    const CIImage pair = makeImage(2, 1, [](int x, int) {
        return x == 0 ? RGBA{0, 0, 0, 1} : RGBA{1, 1, 1, 1};
    });
    // Each pixel is scaled up four times, and the result is cropped to 8 × 4 so the bake is a
    // known size. The edge then falls between x = 3 and x = 4.
    const auto scaled = [](const CIImage& image) {
        return image.imageByApplyingTransform(vorla::AffineTransform::scale(4, 4))
            .imageByCroppingToRect(Rect(0, 0, 8, 4));
    };
    const CIImage nearest = jx_imageWithNearestFiltering(pair);
    ASSERT_FALSE(nearest.isNull());
    EXPECT_EQ(nearest.extent(), pair.extent());
    const Pixels same = bakeLinear(nearest); // unscaled: the pixels themselves
    EXPECT_NEAR(same.at(0, 0)[0], 0.0, 1e-6);
    EXPECT_NEAR(same.at(1, 0)[0], 1.0, 1e-6);

    const Pixels soft = bakeLinear(scaled(pair));
    // Default sampling blends across the edge, so the pixels either side are neither pure black
    // nor pure white.
    EXPECT_GT(soft.at(4, 2)[0], 0.01f); // linear sampling blends across the edge
    EXPECT_LT(soft.at(3, 2)[0], 0.99f);

    const Pixels hard = bakeLinear(scaled(nearest));
    // With nearest filtering, every pixel left of x = 4 is black and every pixel from 4 on is
    // white, within 1e-4.
    for (size_t x = 0; x < 8; ++x)
        EXPECT_NEAR(hard.at(x, 2)[0], x < 4 ? 0.0 : 1.0, 1e-4) << x;
}
