// Stretchable images: the nine slices, their contents, and drawing stretched into rectangles.

#include "WSImage.h"
#include "NSImage+WSStretchableImageExtensions.h"
#include "platform/graphics/BitmapImageRep.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

using vorla::BitmapContext;
using vorla::BitmapImageRep;
using vorla::MultiRepImage;
using vorla::Rect;
using vorla::Size;

namespace {

// A distinct opaque colour per pixel: column, row from the top, and a mix of both.
std::array<uchar, 4> colourAt(int column, int rowFromTop) {
    return {uchar(column & 255), uchar(rowFromTop & 255), uchar((column * 7 + rowFromTop * 3) & 255), 255};
}

std::shared_ptr<BitmapImageRep> makeRep(int width, int height) {
    auto rep = BitmapImageRep::create(width, height, 8, 4, true, false,
                                      BitmapImageRep::ColorSpaceName::CalibratedRGB);
    for (int r = 0; r < height; ++r) {
        uchar* row = rep->bitmapData() + r * rep->bytesPerRow();
        for (int c = 0; c < width; ++c) {
            const auto px = colourAt(c, r);
            std::copy(px.begin(), px.end(), row + 4 * c);
        }
    }
    return rep;
}

MultiRepImage makeImage(int width, int height, Size points = {}) {
    MultiRepImage image(points.width > 0 ? points : Size(width, height));
    auto rep = makeRep(width, height);
    rep->setSize(image.size());
    image.addRepresentation(rep);
    return image;
}

std::shared_ptr<WSImage> makeStretchable(int width, int height, double left, double top) {
    return stretchableImageWithLeftCapWidth(makeImage(width, height), left, top);
}

// The RGBA bytes of pixel (column, row from top) of a bitmap context with RGBA8 memory.
std::array<uchar, 4> pixelOf(const BitmapContext& context, int column, int rowFromTop) {
    const uchar* p = context.data() + rowFromTop * context.bytesPerRow() + 4 * column;
    return {p[0], p[1], p[2], p[3]};
}

std::unique_ptr<BitmapContext> makeContext(int width, int height) {
    return BitmapContext::create(width, height, 8, 0, vorla::ColorSpace::genericRGB(),
                                 vorla::BitmapInfo(vorla::AlphaInfo::PremultipliedLast));
}

} // namespace

TEST(WSImage, SliceRectanglesFollowTheCaps) {
    struct Case {
        const char* name;
        Size size;
        double left, top;
        std::array<double, 3> widths;  // left, middle, right
        std::array<double, 3> heights; // bottom, middle, top
    };
    const Case cases[] = {
        {"100 x 100, caps 16", {100, 100}, 16, 16, {16, 1, 83}, {83, 1, 16}},
        {"caps as large as the image", {100, 100}, 100, 100, {100, 1, 1}, {1, 1, 100}},
        {"caps of 0", {40, 30}, 0, 0, {0, 1, 39}, {29, 1, 0}},
        {"wide image", {300, 20}, 10, 5, {10, 1, 289}, {14, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = WSImage::sliceRects(c.size, c.left, c.top);
        // Order: top left, top edge, top right, left edge, centre, right edge, bottom left, ...
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                EXPECT_EQ(r[size_t(row * 3 + column)].size.width, c.widths[size_t(column)]);
                EXPECT_EQ(r[size_t(row * 3 + column)].size.height, c.heights[size_t(2 - row)]);
            }
        const double B = c.heights[0], L = c.widths[0];
        EXPECT_EQ(r[0], Rect(0, B + 1, L, c.top));
        EXPECT_EQ(r[4], Rect(L, B, 1, 1));
        EXPECT_EQ(r[8], Rect(L + 1, 0, c.widths[2], B));
    }
}

TEST(WSImage, SlicesHoldTheirPartOfTheImage) {
    const auto image = makeStretchable(100, 100, 16, 16);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->cachedSliceImages().empty());
    const auto slices = image->imageSlices();
    ASSERT_EQ(slices.size(), 9u);
    const auto rects = WSImage::sliceRects(image->size(), 16, 16);
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slices[i].size(), rects[i].size);
        const auto pixels = slices[i].bitmapImage();
        ASSERT_FALSE(pixels.isNull());
        ASSERT_EQ(pixels.width(), int(rects[i].size.width));
        ASSERT_EQ(pixels.height(), int(rects[i].size.height));
        // Memory rows run top first; the slice's top row is the image's row 100 - maxY.
        const int top = 100 - int(rects[i].maxY());
        for (int r = 0; r < pixels.height(); ++r)
            for (int c = 0; c < pixels.width(); ++c) {
                const uchar* p = pixels.constScanLine(r) + 4 * c;
                const auto want = colourAt(int(rects[i].minX()) + c, top + r);
                ASSERT_EQ((std::array<uchar, 4>{p[0], p[1], p[2], p[3]}), want) << "pixel " << c << "," << r;
            }
    }
    EXPECT_EQ(image->cachedSliceImages().size(), 9u);
}

TEST(WSImage, SlicesOutsideTheImageAreTransparentAndEmptyCapsGiveEmptyImages) {
    // Caps as large as the image: the right and top-right slices lie wholly outside it.
    const auto image = makeStretchable(20, 20, 20, 20);
    const auto slices = image->imageSlices();
    ASSERT_EQ(slices.size(), 9u);
    const auto right = slices[5].bitmapImage(); // (21, 1, 1, 1)... wholly outside
    ASSERT_FALSE(right.isNull());
    EXPECT_EQ(right.width(), 1);
    EXPECT_EQ(right.pixel(0, 0), (std::array<float, 4>{0, 0, 0, 0}));
    // The top-left slice (0, 2, 20, 20) is cut by the image's top: its upper two rows are
    // transparent, the rest holds the image.
    const auto topLeft = slices[0].bitmapImage();
    ASSERT_EQ(topLeft.height(), 20);
    EXPECT_EQ(topLeft.pixel(3, 0)[3], 0.0f);
    EXPECT_EQ(topLeft.pixel(3, 1)[3], 0.0f);
    const uchar* p = topLeft.constScanLine(2) + 4 * 3;
    EXPECT_EQ((std::array<uchar, 4>{p[0], p[1], p[2], p[3]}), colourAt(3, 0));

    // Caps of 0: the left column and the top row are empty images that draw nothing.
    const auto zero = makeStretchable(20, 20, 0, 0);
    const auto zs = zero->imageSlices();
    for (size_t i : {0, 1, 2, 3, 6})
        EXPECT_TRUE(zs[i].representations().empty()) << i;
    auto context = makeContext(40, 40);
    context->setFillColor(vorla::Color::rgb(0, 0, 1, 1));
    context->fillRect(Rect(0, 0, 40, 40));
    zero->drawInRect(*context, Rect(0, 0, 40, 40));
    // With no top row the bottom band reaches the top: the corner pixel comes from the image's
    // bottom-right slice, never from an empty slice.
    EXPECT_EQ(pixelOf(*context, 39, 39), colourAt(19, 19));
}

TEST(WSImage, DrawingIntoItsOwnSizeShowsTheImageUnchanged) {
    const auto image = makeStretchable(100, 100, 16, 16);
    auto context = makeContext(100, 100);
    ASSERT_NE(context, nullptr);
    image->drawInRect(*context, Rect(0, 0, 100, 100));
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c)
            ASSERT_EQ(pixelOf(*context, c, r), colourAt(c, r)) << c << "," << r;
}

TEST(WSImage, DrawingLargerKeepsCornersAndStretchesTheStrips) {
    const auto image = makeStretchable(100, 100, 16, 16);
    auto context = makeContext(300, 200);
    ASSERT_NE(context, nullptr);
    // Drawn at an offset, into a rectangle 300 x 200 whose lower left is (0, 0): the whole context.
    image->drawInRect(*context, Rect(0, 0, 300, 200));
    auto sourceColumn = [](int c) { return c < 16 ? c : c >= 300 - 83 ? c - 200 : 16; };
    auto sourceRow = [](int r) { return r < 16 ? r : r >= 200 - 83 ? r - 100 : 16; };
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 300; ++c)
            ASSERT_EQ(pixelOf(*context, c, r), colourAt(sourceColumn(c), sourceRow(r))) << c << "," << r;
}

TEST(WSImage, DrawingReplacesWhatIsUnderneathAndStaysInsideTheRectangle) {
    // A half-transparent image drawn over blue: the copy operation leaves the image's own pixels.
    auto rep =
        BitmapImageRep::create(10, 10, 8, 4, true, false, BitmapImageRep::ColorSpaceName::CalibratedRGB);
    for (int i = 0; i < 100; ++i) {
        uchar* p = rep->bitmapData() + 4 * i;
        p[0] = 64, p[1] = 0, p[2] = 0, p[3] = 128; // premultiplied red at half coverage
    }
    MultiRepImage source(Size(10, 10));
    source.addRepresentation(rep);
    const auto image = stretchableImageWithLeftCapWidth(source, 3, 3);
    auto context = makeContext(30, 30);
    context->setFillColor(vorla::Color::rgb(0, 0, 1, 1));
    context->fillRect(Rect(0, 0, 30, 30));
    image->drawInRect(*context, Rect(5, 5, 20, 20));
    EXPECT_EQ(pixelOf(*context, 15, 15), (std::array<uchar, 4>{64, 0, 0, 128}));
    EXPECT_EQ(pixelOf(*context, 5, 5), (std::array<uchar, 4>{64, 0, 0, 128}));
    EXPECT_EQ(pixelOf(*context, 4, 15), (std::array<uchar, 4>{0, 0, 255, 255}));  // left of the rectangle
    EXPECT_EQ(pixelOf(*context, 25, 15), (std::array<uchar, 4>{0, 0, 255, 255})); // right of it
}

TEST(WSImage, SlicesAreMadeOnceFromTheCapsOfTheFirstDrawing) {
    const auto image = makeStretchable(100, 100, 16, 16);
    auto context = makeContext(50, 50);
    image->drawInRect(*context, Rect(0, 0, 50, 50));
    const auto first = image->cachedSliceImages();
    ASSERT_EQ(first.size(), 9u);
    image->setLeftCapWidth(30);
    image->setTopCapHeight(40);
    EXPECT_EQ(image->leftCapWidth(), 30);
    EXPECT_EQ(image->topCapHeight(), 40);
    image->drawInRect(*context, Rect(0, 0, 50, 50));
    const auto again = image->imageSlices();
    ASSERT_EQ(again.size(), 9u);
    EXPECT_EQ(again[0].size(), Size(16, 16));
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(again[i].representations()[0], first[i].representations()[0]);
    // Making them explicitly takes the new caps.
    image->createImageSlices();
    EXPECT_EQ(image->cachedSliceImages()[0].size(), Size(30, 40));
}

TEST(WSImage, ConcurrentFirstUsesShareOneSetOfSlices) {
    const auto image = makeStretchable(64, 64, 8, 8);
    constexpr int kThreads = 8;
    std::vector<std::vector<MultiRepImage>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            auto context = makeContext(128, 96);
            image->drawInRect(*context, Rect(0, 0, 128, 96));
            results[size_t(t)] = image->imageSlices();
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), 9u);
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(r[i].representations()[0], results[0][i].representations()[0]);
    }
}

TEST(WSImage, StretchableCopyOwnsItsPixelsAndKeepsThePointSize) {
    // 200 x 200 pixels shown as 100 x 100 points: slices are measured in points.
    MultiRepImage source = makeImage(200, 200, Size(100, 100));
    const auto image = stretchableImageWithLeftCapWidth(source, 16, 16);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), Size(100, 100));
    EXPECT_EQ(image->leftCapWidth(), 16);
    EXPECT_EQ(image->topCapHeight(), 16);
    // A copy: changing the source afterwards leaves the stretchable image as it was.
    source.representations()[0]->bitmap()->bitmapData()[0] = 99;
    EXPECT_EQ(image->bitmapImage().constBits()[0], 0);
    const auto slices = image->imageSlices();
    EXPECT_EQ(slices[0].size(), Size(16, 16));
    EXPECT_EQ(slices[0].pixelsWide(), 32);
    EXPECT_EQ(slices[8].pixelsWide(), 2 * 83);

    EXPECT_EQ(stretchableImageWithLeftCapWidth(MultiRepImage(Size(10, 10)), 2, 2), nullptr);
}
