// The rectangle detector on rendered photographs: pages found with their corners named as seen,
// the larger of two, and nothing in pictures without a four-sided outline.
#include "RenderedPages.h"

#include "platform/detect/RectangleDetector.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using vorla::detect::Rectangle;
using vorla::detect::RectangleDetector;

namespace {

// Rows are tightly packed at 4 bytes per pixel, and the width is widened to qsizetype before it is
// multiplied.
vorla::CIImage imageOf(const page_photo::Photo& p) {
    return vorla::CIImage::imageWithBitmapData(p.rgba, qsizetype(p.width) * 4, p.width, p.height,
                                               vorla::kCIFormatRGBA8, vorla::ColorSpace::genericRGB());
}

// Largest corner error against the truth (truth y down, answer y up), as a share of the diagonal.
double cornerError(const Rectangle& r, const page_photo::Photo& p) {
    // The answer's corners are listed in the same order as Photo::corners, so index i compares the
    // same corner on both sides.
    const vorla::Point got[4] = {r.topLeft, r.topRight, r.bottomRight, r.bottomLeft};
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
        const page_photo::P t = p.corners[size_t(i)];
        // The truth's y is flipped to y up. For example, a true corner at y = 150 in a 1200-high
        // photo is expected at y = 1050.
        worst = std::max(worst, std::hypot(got[i].x - t.x, got[i].y - (p.height - t.y)));
    }
    // For an 1800 x 1200 photo the diagonal is about 2163, so a tolerance of 0.01 allows about 22
    // pixels and 0.02 about 43.
    return worst / p.diagonal();
}

class RectangleDetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With no usable texture size, every test of this fixture is skipped instead of failed.
        if (vorla::CIContext::maximumTextureSize() <= 0) GTEST_SKIP() << "no EGL/OpenGL display on this machine";
    }
};

} // namespace

TEST_F(RectangleDetectorTest, FindsPagesWithTheirCornersNamedAsSeen) {
    struct Case {
        const char* name;
        page_photo::Photo photo;
    };
    // The paper at 153 sits only 51 levels above the background at 102, and both carry little
    // noise.
    page_photo::Look lowContrast;
    lowContrast.paper = {153, 153, 153};
    lowContrast.background = 102;
    lowContrast.noise = 4;
    const Case cases[] = {
        {"frontal", page_photo::photograph(1800, 1200, page_photo::frontal())},
        {"perspective", page_photo::photograph(1800, 1200, page_photo::perspective())},
        {"rotated", page_photo::photograph(1800, 1200, page_photo::rotated())},
        {"low contrast", page_photo::photograph(1800, 1200, page_photo::perspective(), lowContrast)},
    };
    for (const auto& [accuracy, tolerance] :
         {std::pair{RectangleDetector::Accuracy::High, 0.01}, std::pair{RectangleDetector::Accuracy::Low, 0.02}}) {
        // One detector serves every case at the same accuracy, so results must not depend on
        // earlier calls.
        RectangleDetector detector(accuracy);
        for (const Case& c : cases) {
            const auto found = detector.detect(imageOf(c.photo));
            ASSERT_TRUE(found) << c.name;
            EXPECT_LE(cornerError(*found, c.photo), tolerance) << c.name;
            // In y-up coordinates the top-left corner must lie above the bottom-left one.
            EXPECT_GT(found->topLeft.y, found->bottomLeft.y) << c.name;
            EXPECT_LT(found->topLeft.x, found->topRight.x) << c.name;
            // Only the bounds' minimum x and maximum y are checked against the corners.
            EXPECT_LE(found->bounds.minX(), found->topLeft.x);
            EXPECT_GE(found->bounds.maxY(), found->topRight.y);
        }
    }
}

// The card spans x 150..450 and the page x 800..1500, so columns from 800 onward are copied from
// the page's photograph over the card's.
TEST_F(RectangleDetectorTest, TheLargerOfTwo) {
    // A small card on the left and a large page on the right.
    const auto small = page_photo::turned(300, 600, 300, 200, 0);
    const auto large = page_photo::turned(1150, 600, 700, 900, 0);
    page_photo::Photo photo = page_photo::photograph(1800, 1200, small);
    const page_photo::Photo second = page_photo::photograph(1800, 1200, large);
    for (int y = 0; y < 1200; ++y)
        for (int x = 800; x < 1800; ++x)
            for (int c = 0; c < 4; ++c) {
                // Byte index of channel c of pixel (x, y), with rows 1800 pixels wide. Alpha is
                // copied too.
                const qsizetype i = (qsizetype(y) * 1800 + x) * 4 + c;
                photo.rgba[i] = second.rgba[i];
            }
    // The truth becomes the large page, so the detector passes only if it reports that one.
    photo.corners = large;
    RectangleDetector detector;
    const auto found = detector.detect(imageOf(photo));
    ASSERT_TRUE(found);
    EXPECT_LE(cornerError(*found, photo), 0.01);
}

TEST_F(RectangleDetectorTest, NothingWithoutAFourSidedOutline) {
    RectangleDetector detector;
    const int w = 900, h = 600;
    page_photo::Look plain;
    plain.noise = 0;
    plain.paperNoise = 0;
    // Blank: a uniform grey picture.
    QByteArray blank(w * h * 4, char(128));
    // Every byte is 128, including alpha.
    EXPECT_FALSE(detector.detect(vorla::CIImage::imageWithBitmapData(blank, w * 4, w, h, vorla::kCIFormatRGBA8,
                                                                     vorla::ColorSpace::genericRGB())));
    // Noise: every pixel random.
    QByteArray noise(w * h * 4, '\0');
    // A fixed seed makes the noise image the same on every run.
    std::mt19937 rng(3);
    for (auto& b : noise) b = char(rng() & 0xff);
    EXPECT_FALSE(detector.detect(vorla::CIImage::imageWithBitmapData(noise, w * 4, w, h, vorla::kCIFormatRGBA8,
                                                                     vorla::ColorSpace::genericRGB())));
    // A disc and a triangle, light on dark.
    for (int shape = 0; shape < 2; ++shape) {
        QByteArray pic(w * h * 4, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The disc has radius 220 around (450, 300). The triangle's apex is at y = 80, and
                // its half-width 0.6 x (y - 80) reaches 264 at y = 520.
                bool in = false;
                if (shape == 0) in = std::hypot(x - 450.0, y - 300.0) < 220;
                else in = y > 80 && y < 520 && std::fabs(x - 450.0) < (y - 80) * 0.6;
                // The shape is 230 and the ground is 40 in all three colour channels, and every
                // pixel is opaque.
                for (int c = 0; c < 3; ++c) pic[(y * w + x) * 4 + c] = char(in ? 230 : 40);
                pic[(y * w + x) * 4 + 3] = char(255);
            }
        EXPECT_FALSE(detector.detect(vorla::CIImage::imageWithBitmapData(pic, w * 4, w, h, vorla::kCIFormatRGBA8,
                                                                         vorla::ColorSpace::genericRGB())))
            << (shape == 0 ? "disc" : "triangle");
    }
    // A default-constructed image must also give no rectangle.
    EXPECT_FALSE(detector.detect(vorla::CIImage()));
    EXPECT_FALSE(detector.detect(vorla::CIImage::imageWithColor(vorla::CIColor(1, 1, 1, 1))));
    const unsigned char tiny[4] = {0, 0, 0, 0};
    // A buffer of only four bytes, and a null buffer with nonzero sizes, must both return no
    // rectangle.
    EXPECT_FALSE(RectangleDetector::detectInGrey(tiny, 2, 2, 2));
    EXPECT_FALSE(RectangleDetector::detectInGrey(nullptr, 100, 100, 100));
}
