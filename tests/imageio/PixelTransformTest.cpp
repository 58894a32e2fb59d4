// Sample conversion, the eight orientations and area-averaging reduction.

#include "ImageIOTestSupport.h"

#include "platform/imageio/HalfFloat.h"
#include "platform/imageio/PixelTransform.h"

#include <gtest/gtest.h>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

// A 3 x 2 picture whose pixel values are their indexes: 0 1 2 / 3 4 5.
PixelData indexed() {
    // This is a single-channel 8-bit picture, so each pixel is one byte and values can read it
    // back directly.
    PixelData p = PixelData::allocate(3, 2, 1, SampleType::UInt8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            p.mutableRow(y)[x] = uchar(y * 3 + x);
    return p;
}

// Reads byte x of each row, so it gives pixel values only for one-channel 8-bit pictures, which
// are the only kind passed to it here.
std::vector<int> values(const PixelData& p) {
    std::vector<int> v;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            v.push_back(p.row(y)[x]);
    return v;
}

TEST(PixelTransform, OrientationsTurnTheStoredPictureUpright) {
    // Stored pixels 0 1 2 / 3 4 5 tagged with each orientation; the upright result read row by row.
    struct Case {
        int orientation, width, height;
        std::vector<int> upright;
    };
    // Orientations 5 to 8 swap the sides, so the result is 2 x 3. For example, with orientation 6
    // the upright first row {3, 0} is the stored left column read bottom to top. With orientation
    // 8 the upright first row {2, 5} is the stored right column read top to bottom.
    const Case cases[] = {
        {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
        {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
        {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
    };
    for (const Case& c : cases) {
        const PixelData out = PixelTransform::applyOrientation(indexed(), c.orientation);
        EXPECT_EQ(out.width, c.width) << c.orientation;
        EXPECT_EQ(out.height, c.height) << c.orientation;
        EXPECT_EQ(values(out), c.upright) << "orientation " << c.orientation;
    }
    // Orientation values outside 1 to 8 leave the stored picture as it is.
    EXPECT_EQ(values(PixelTransform::applyOrientation(indexed(), 0)), values(indexed()));
    EXPECT_EQ(values(PixelTransform::applyOrientation(indexed(), 9)), values(indexed()));
}

TEST(PixelTransform, ConvertsSampleTypesAndChannels) {
    const PixelData rgb8 = makePicture(5, 4, 3, SampleType::UInt8);
    // Widening 8-bit to 16-bit multiplies by 257, so 255 maps exactly to 65535. The check reads
    // all three samples of pixel 4 in row 3.
    const PixelData rgb16 = PixelTransform::convert(rgb8, SampleType::UInt16, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(rgb16.row(3))[3 * 4 + c], rgb8.row(3)[3 * 4 + c] * 257);
    const PixelData rgba = PixelTransform::convert(rgb8, SampleType::Float32, 4);
    EXPECT_EQ(rgba.sample(2, 2, 3), 1.0f); // added alpha is opaque
    // Reducing to one channel weights R, G and B by 0.2126, 0.7152 and 0.0722. The tolerance is
    // one 8-bit step.
    const PixelData grey = PixelTransform::convert(rgb8, SampleType::UInt8, 1);
    EXPECT_NEAR(grey.sample(4, 0, 0),
                0.2126f * rgb8.sample(4, 0, 0) + 0.7152f * rgb8.sample(4, 0, 1) +
                    0.0722f * rgb8.sample(4, 0, 2),
                1.0f / 255);
    // Floats outside 0..1 (and NaN) clamp when they become integers.
    PixelData f = PixelData::allocate(3, 1, 1, SampleType::Float32);
    // The expected results are -2 to 0, 7 to 255 and NaN to 0.
    reinterpret_cast<float*>(f.mutableRow(0))[0] = -2.0f;
    reinterpret_cast<float*>(f.mutableRow(0))[1] = 7.0f;
    reinterpret_cast<float*>(f.mutableRow(0))[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(values(PixelTransform::convert(f, SampleType::UInt8, 1)), (std::vector<int>{0, 255, 0}));
}

TEST(PixelTransform, AlphaDroppedOrAddedKeepsEverySampleInItsType) {
    // Within one sample type, colour passes unchanged (floats outside 0..1 too) and an added alpha
    // is the type's opaque value.
    for (SampleType type : {SampleType::UInt8, SampleType::UInt16, SampleType::Half, SampleType::Float32}) {
        // Float pictures reach beyond 1 (scale 6), which integer ones clamp.
        const PixelData rgba = makePicture(7, 3, 4, type, 6.0f);
        const PixelData rgb = PixelTransform::convert(rgba, type, 3);
        const PixelData back = PixelTransform::convert(rgb, type, 4);
        ASSERT_EQ(rgb.channels, 3);
        ASSERT_EQ(back.channels, 4);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(rgb.sample(x, y, c), rgba.sample(x, y, c)) << int(type) << " " << x << "," << y;
                    EXPECT_EQ(back.sample(x, y, c), rgba.sample(x, y, c));
                }
                // sample reports values normalised to 0..1 for integer types, so an opaque alpha
                // reads 1.0 whether it is stored as 255, as 65535 or as a float.
                EXPECT_EQ(back.sample(x, y, 3), 1.0f);
            }
    }
}

TEST(PixelTransform, HalfFloatConversionIsExactWhereHalfIs) {
    // These values are all exact in half precision: 65504 is the largest finite half, 2^-14 is the
    // smallest normal and 2^-24 is the smallest subnormal.
    for (float v : {0.0f, 1.0f, -2.5f, 0.333251953125f, 65504.0f, 6.103515625e-05f, 5.960464477539063e-08f})
        EXPECT_EQ(halfToFloat(floatToHalf(v)), v) << v;
    // 1e6 is beyond the half range and becomes infinity, and NaN stays NaN.
    EXPECT_TRUE(std::isinf(halfToFloat(floatToHalf(1e6f))));
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
    // 1 + 2^-11 lies halfway between 1 and the next half, 1 + 2^-10. The tie goes to the even
    // mantissa, which is 1.0.
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 2048), floatToHalf(1.0f)); // ties to even
}

TEST(PixelTransform, AreaAveragingKeepsTheMeanAndFitsSizes) {
    PixelData checker = PixelData::allocate(8, 8, 1, SampleType::UInt8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker.mutableRow(y)[x] = ((x + y) & 1) ? 255 : 0;
    // Going from 8 to 3 means each output pixel covers 8/3 source pixels, so partial pixels are
    // weighted. The mean must still stay within 0.08 of 0.5.
    const PixelData small = PixelTransform::resize(checker, 3, 3); // a non-integer ratio
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_NEAR(small.sample(x, y, 0), 0.5f, 0.08f);
    // Going from 8 to 4, each output pixel averages a 2 x 2 block of two 0s and two 255s. That is
    // 127.5, which the test expects to be stored as 128.
    const PixelData half = PixelTransform::resize(checker, 4, 4);
    for (int v : values(half))
        EXPECT_EQ(v, 128);

    // fitted scales the longer side down to the limit and keeps the aspect ratio. For 3000 x 4000
    // the result is 3000 * 128 / 4000 = 96 by 128. Pictures already within the limit keep their
    // size, and 5000 x 1 keeps a short side of 1 rather than 0.
    EXPECT_EQ(PixelTransform::fitted(4000, 3000, 1000), QSize(1000, 750));
    EXPECT_EQ(PixelTransform::fitted(3000, 4000, 128), QSize(96, 128));
    EXPECT_EQ(PixelTransform::fitted(300, 200, 1000), QSize(300, 200));
    EXPECT_EQ(PixelTransform::fitted(5000, 1, 100), QSize(100, 1));
}

TEST(PixelData, AllocationIsBounded) {
    // Zero width, an over-wide row, too many pixels overall and five channels are all refused with
    // a null picture.
    EXPECT_TRUE(PixelData::allocate(0, 10, 3, SampleType::UInt8).isNull());
    EXPECT_TRUE(PixelData::allocate(200000, 1, 3, SampleType::UInt8).isNull());
    EXPECT_TRUE(PixelData::allocate(100000, 100000, 3, SampleType::UInt8).isNull());
    EXPECT_TRUE(PixelData::allocate(10, 10, 5, SampleType::UInt8).isNull());
    // 10 pixels * 4 channels * 2 bytes gives 80 bytes per row with no padding, and 3 rows give 240
    // bytes.
    const PixelData p = PixelData::allocate(10, 3, 4, SampleType::UInt16);
    EXPECT_EQ(p.bytesPerRow, 80);
    EXPECT_EQ(p.data.size(), 240);
}

} // namespace
