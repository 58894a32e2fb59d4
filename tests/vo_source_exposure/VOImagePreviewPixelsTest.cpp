// The preview made on the CPU from decoded pixels agrees with the engine's rendering of the same
// pixels (linearised, oriented, scaled down, encoded as 16-bit generic RGB) for every orientation
// and for encoded and linear sources.
#include "VOImagePrivate.h"

#include "CIImage+QuorBase.h"
#include "JXColorSpace.h"

#include "platform/image/CIContext.h"
#include "platform/imageio/PixelDataImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using vorla::imageio::PixelData;
using vorla::imageio::SampleType;

// A smooth, asymmetric pattern (so every orientation differs), with no detail finer than the
// reduction, so that area averaging and the engine's bilinear sampling agree closely.
PixelData pattern(int width, int height, SampleType type, vorla::ColorSpaceRef space) {
    PixelData pixels = PixelData::allocate(width, height, 3, type);
    pixels.colorSpace = std::move(space);
    for (int y = 0; y < height; ++y) {
        uchar* row = pixels.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const double rgb[3] = {0.1 + 0.8 * u, 0.1 + 0.8 * v * v, 0.5 + 0.4 * std::sin(3 * u + 2 * v)};
            for (int c = 0; c < 3; ++c) {
                if (type == SampleType::UInt8)
                    row[x * 3 + c] = uchar(std::lround(rgb[c] * 255));
                else
                    reinterpret_cast<quint16*>(row)[x * 3 + c] = quint16(std::lround(rgb[c] * 65535));
            }
        }
    }
    return pixels;
}

std::vector<float> renderFloat(const vorla::CIImage& image, int width, int height) {
    std::vector<float> rgba(size_t(width) * height * 4);
    auto context = vorla::CIContext::context();
    EXPECT_TRUE(context->render(image, rgba.data(), qsizetype(width) * 16, vorla::Rect(0, 0, width, height),
                                vorla::kCIFormatRGBAf, JXGenericRGBColorSpace()));
    return rgba;
}

struct Source {
    const char* name;
    SampleType type;
    vorla::ColorSpaceRef space;
};

TEST(VOImagePreviewPixels, MatchesTheEngineForEveryOrientationAndSource) {
    const int width = 600, height = 400; // stored size; previews are 150 x 100 (or 100 x 150)
    const Source sources[] = {{"sRGB 8-bit", SampleType::UInt8, vorla::ColorSpace::genericRGB()},
                              {"Adobe RGB 8-bit", SampleType::UInt8, vorla::ColorSpace::adobeRGB()},
                              {"linear 16-bit", SampleType::UInt16, vorla::ColorSpace::genericLinearRGB()}};
    for (const Source& source : sources) {
        const PixelData pixels = pattern(width, height, source.type, source.space);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << source.name << ", orientation " << orientation);
            const bool swap = orientation >= 5;
            const int pw = swap ? 100 : 150, ph = swap ? 150 : 100;
            QByteArray baked;
            const vorla::CIImage cpu = vo_previewFromStoredPixels(pixels, orientation, pw, ph, &baked);
            ASSERT_FALSE(cpu.isNull());
            EXPECT_EQ(baked.size(), qsizetype(pw) * ph * 8);

            const vorla::CIImage stored = jx_imageByApplyingOrientation(
                vorla::imageio::PixelDataImage::imageWithPixelData(pixels), unsigned(orientation));
            const vorla::Rect e = stored.extent();
            const vorla::CIImage engine = stored.imageByApplyingTransform(
                vorla::AffineTransform::scale(pw / e.size.width, ph / e.size.height));

            const std::vector<float> a = renderFloat(cpu, pw, ph), b = renderFloat(engine, pw, ph);
            double worst = 0;
            // The outermost pixels are left out: there the engine's samples reach past the edge.
            for (int y = 1; y + 1 < ph; ++y)
                for (int x = 1; x + 1 < pw; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const size_t i = (size_t(y) * pw + x) * 4 + c;
                        // The preview is a 16-bit render: the engine's float render is clamped alike.
                        const float expected = std::clamp(b[i], 0.0f, 1.0f);
                        worst = std::max(worst, double(std::fabs(a[i] - expected)));
                    }
            // Area averaging of linear light against bilinear sampling of encoded samples: close on a
            // smooth image, least so where Adobe RGB colours outside the sRGB gamut clip near black
            // (the sRGB curve is steepest there).
            EXPECT_LT(worst, source.type == SampleType::UInt8 && source.space == vorla::ColorSpace::adobeRGB()
                                 ? 0.025
                                 : 0.01);
        }
    }
}

TEST(VOImagePreviewPixels, RefusesWhatTheEngineMustRender) {
    PixelData rgba = PixelData::allocate(64, 64, 4, SampleType::UInt8);
    EXPECT_TRUE(vo_previewFromStoredPixels(rgba, 1, 16, 16).isNull()); // alpha
    PixelData floats = PixelData::allocate(64, 64, 3, SampleType::Float32);
    EXPECT_TRUE(vo_previewFromStoredPixels(floats, 1, 16, 16).isNull()); // floating point
    EXPECT_TRUE(vo_previewFromStoredPixels(PixelData(), 1, 16, 16).isNull());
    const PixelData rgb = pattern(64, 64, SampleType::UInt8, nullptr);
    EXPECT_TRUE(vo_previewFromStoredPixels(rgb, 1, 0, 16).isNull());
    // A source smaller than its preview is enlarged, in the preview's orientation.
    const vorla::CIImage enlarged = vo_previewFromStoredPixels(rgb, 6, 96, 128);
    ASSERT_FALSE(enlarged.isNull());
    EXPECT_EQ(enlarged.extent().size.width, 96);
    EXPECT_EQ(enlarged.extent().size.height, 128);
}

} // namespace
