#pragma once
// Shared helpers of the engine tests: a context (or a clean skip when no OpenGL display opens),
// images made from functions, renders read back as floats, and CPU references.

#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace vorla::test {

using RGBA = std::array<float, 4>;

// A float image, rows bottom first (pixel (x, y) at index y * width + x), premultiplied.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<RGBA> pixels;
    RGBA& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const RGBA& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Transparent outside.
    RGBA get(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
        return at(x, y);
    }
};

inline FloatImage makeFloatImage(int w, int h, const std::function<RGBA(int, int)>& f) {
    FloatImage img{w, h, std::vector<RGBA>(size_t(w) * size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = f(x, y);
    return img;
}

// A CIImage over the float image (kCIFormatRGBAf, working space); memory rows are top first.
inline CIImage toCIImage(const FloatImage& img) {
    QByteArray data(qsizetype(img.width) * img.height * 16, Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(data.data());
    for (int row = 0; row < img.height; ++row)
        for (int x = 0; x < img.width; ++x) {
            const RGBA& p = img.at(x, img.height - 1 - row);
            std::copy(p.begin(), p.end(), out + (size_t(row) * size_t(img.width) + size_t(x)) * 4);
        }
    return CIImage::imageWithBitmapData(data, qsizetype(img.width) * 16, img.width, img.height,
                                        kCIFormatRGBAf, nullptr);
}

// Renders the rectangle as working-space floats (rows bottom first, like FloatImage).
inline FloatImage renderFloat(CIContext& ctx, const CIImage& image, const Rect& r) {
    const int w = int(r.width()), h = int(r.height());
    std::vector<float> buf(size_t(w) * size_t(h) * 4, -99.0f);
    FloatImage out;
    if (!ctx.render(image, buf.data(), qsizetype(w) * 16, r, kCIFormatRGBAf, ColorSpace::genericLinearRGB()))
        return out;
    out = makeFloatImage(w, h, [&](int x, int y) {
        const float* p = buf.data() + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4;
        return RGBA{p[0], p[1], p[2], p[3]};
    });
    return out;
}

// Largest component difference; +inf when the sizes differ.
inline double maxDifference(const FloatImage& a, const FloatImage& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return INFINITY;
    double m = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            m = std::max(m, double(std::fabs(a.pixels[i][size_t(c)] - b.pixels[i][size_t(c)])));
    return m;
}

// Bilinear sampling of a float image at a point of image space (transparent outside).
inline RGBA bilinear(const FloatImage& img, double x, double y) {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    RGBA r{};
    for (int c = 0; c < 4; ++c) {
        const double v00 = img.get(x0, y0)[size_t(c)], v10 = img.get(x0 + 1, y0)[size_t(c)];
        const double v01 = img.get(x0, y0 + 1)[size_t(c)], v11 = img.get(x0 + 1, y0 + 1)[size_t(c)];
        r[size_t(c)] = float((v00 * (1 - ax) + v10 * ax) * (1 - ay) + (v01 * (1 - ax) + v11 * ax) * ay);
    }
    return r;
}

// A deterministic test pattern with varied colour and alpha (premultiplied).
inline FloatImage pattern(int w, int h, bool opaque = false) {
    return makeFloatImage(w, h, [&](int x, int y) {
        const float a = opaque ? 1.0f : 0.25f + 0.75f * float((x * 7 + y * 3) % 11) / 10.0f;
        const float r = float((x * 13 + y * 5) % 17) / 16.0f;
        const float g = float((x * 3 + y * 11) % 19) / 18.0f;
        const float b = 0.5f + 0.5f * std::sin(float(x) * 0.3f + float(y) * 0.2f);
        return RGBA{r * a, g * a, b * a, a};
    });
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool available = CIContext::maximumTextureSize() > 0;
        if (!available) GTEST_SKIP() << "no EGL/OpenGL display on this machine";
        ctx = CIContext::context();
        if (!ctx) GTEST_SKIP() << "no engine context";
    }
    std::shared_ptr<CIContext> ctx;
};

} // namespace vorla::test
