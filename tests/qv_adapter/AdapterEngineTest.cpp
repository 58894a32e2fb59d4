// Engine images rendered into adapters and adapters read by the engine.
#include "AdapterTestSupport.h"

#include "QVImageAdapter+CoreImage.h"
#include "QVImageAdapter.h"

#include "platform/image/CIColor.h"
#include "platform/image/CIImage.h"

#include <gtest/gtest.h>

#include <cstring>

using vorla::CIColor;
using vorla::CIImage;
using vorla::Rect;
using vorla::test::byteAt;
using vorla::test::expectRaises;

namespace {

// By default a rendering is 32ARGB, so the last pixel of row 2 occupies bytes 16 to 19 as A, R, G,
// B. With the force-gray key the adapter is compact 8LUM. Pure blue renders to 0 there, and
// mid-grey lands within 1 of the ARGB red byte, strictly between 0 and 255.
TEST(QVImageAdapterEngine, RenderingsKeepRedForGreyAndARGBOtherwise) {
    const CIImage blue =
        CIImage::imageWithColor(CIColor::colorWithRed(0, 0, 1)).imageByCroppingToRect(Rect(0, 0, 5, 3));
    auto argb = imageAdapterWithCIImage(blue);
    ASSERT_EQ(argb->width(), 5u);
    ASSERT_EQ(argb->height(), 3u);
    EXPECT_EQ(argb->format(), kQVImageFormat_32ARGB);
    EXPECT_EQ(byteAt(*argb, 2, 4 * 4 + 0), 255); // A
    EXPECT_EQ(byteAt(*argb, 2, 4 * 4 + 1), 0);   // R
    EXPECT_EQ(byteAt(*argb, 2, 4 * 4 + 3), 255); // B
    auto grayOfBlue = imageAdapterWithCIImage(blue, {{kQVImageAdapterForceGrayKey, true}});
    EXPECT_EQ(grayOfBlue->format(), kQVImageFormat_8LUM);
    EXPECT_EQ(grayOfBlue->bytesPerRow(), 5u);
    EXPECT_EQ(byteAt(*grayOfBlue, 1, 1), 0);
    const CIImage grey =
        CIImage::imageWithColor(CIColor::colorWithRed(0.5, 0.5, 0.5)).imageByCroppingToRect(Rect(0, 0, 4, 4));
    auto greyLevels = imageAdapterWithCIImage(grey, {{kQVImageAdapterForceGrayKey, true}});
    EXPECT_NEAR(byteAt(*greyLevels, 3, 3), byteAt(*imageAdapterWithCIImage(grey), 3, 3 * 4 + 1), 1);
    EXPECT_GT(byteAt(*greyLevels, 3, 3), 0);
    EXPECT_LT(byteAt(*greyLevels, 3, 3), 255);
}

TEST(QVImageAdapterEngine, AdaptersBecomeImagesInTheirByteOrder) {
    auto bgra = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 2, 0, 8, 4, kQVImageFormat_32BGRA);
    // An adapter with no colour space cannot become an engine image; the check raises before any
    // pixels are read.
    expectRaises([&] { ciImage(*bgra); }, QStringLiteral("NSInternalInconsistencyException"),
                 QStringLiteral("self.colorspace == ((void*)0)"));
    const std::uint8_t px[4] = {255, 0, 0, 255}; // B, G, R, A: pure blue
    for (int i = 0; i < 4; ++i)
        std::memcpy(static_cast<std::uint8_t*>(bgra->imageData()) + 4 * i, px, 4);
    bgra->setColorspace(vorla::ColorSpace::genericRGB());
    // With a colour space set, the BGRA bytes are read in their own order. Rendering the result
    // back to ARGB gives R 0 and B 255, so blue survives the round trip.
    const CIImage image = ciImage(*bgra);
    ASSERT_FALSE(image.isNull());
    auto back = imageAdapterWithCIImage(image);
    EXPECT_EQ(byteAt(*back, 0, 1), 0);   // R
    EXPECT_EQ(byteAt(*back, 0, 3), 255); // B
    // Asking for the bitmap info of a 32BGRA adapter raises an invalid-argument exception with
    // reason "1".
    expectRaises([&] { bitmapInfo(*bgra); }, QStringLiteral("NSInvalidArgumentException"),
                 QStringLiteral("1"));
}

} // namespace
