#pragma once
// Helpers of the merge, ghost-zone and auxiliary-filter tests: a shared software context (or a
// clean skip without OpenGL), small images made from functions (linear float, or 8-bit sRGB
// bytes as a camera JPEG stores them), and renders read back as linear floats.

#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace mergetest {

using RGBA = std::array<float, 4>;

// Rows bottom first: pixel (x, y) at y * width + x, like image space.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<RGBA> data;
    const RGBA& at(int x, int y) const { return data[size_t(y) * size_t(width) + size_t(x)]; }
    RGBA& at(int x, int y) { return data[size_t(y) * size_t(width) + size_t(x)]; }
    bool isNull() const { return data.empty(); }
};

inline Pixels makePixels(int w, int h, const std::function<RGBA(int, int)>& f) {
    Pixels p{w, h, std::vector<RGBA>(size_t(w) * size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = f(x, y);
    return p;
}

// One software context for the whole suite binary; null when OpenGL is unavailable.
inline std::shared_ptr<vorla::CIContext> context() {
    static const std::shared_ptr<vorla::CIContext> shared = [] {
        vorla::CIContext::Options options;
        options.useSoftwareRenderer = true;
        return vorla::CIContext::context(options);
    }();
    return shared;
}

#define MERGETEST_REQUIRE_CONTEXT()                                                                          \
    do {                                                                                                     \
        if (!mergetest::context()) GTEST_SKIP() << "no OpenGL context on this machine";                      \
    } while (0)

// Linear float pixels in the working space (premultiplied as given).
inline vorla::CIImage linearImage(const Pixels& p) {
    QByteArray bytes(qsizetype(p.width) * p.height * 16, Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(bytes.data());
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x) {
            const RGBA& c = p.at(x, p.height - 1 - row);
            std::copy(c.begin(), c.end(), out + (size_t(row) * size_t(p.width) + size_t(x)) * 4);
        }
    return vorla::CIImage::imageWithBitmapData(bytes, qsizetype(p.width) * 16, p.width, p.height,
                                               vorla::kCIFormatRGBAf, nullptr);
}

inline double srgbEncode(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

inline double srgbDecode(double e) {
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// Linear values clipped to 0..1, sRGB-encoded and quantised to 8 bits, as an opaque image in
// generic RGB (the engine linearises it on reading).
inline vorla::CIImage srgb8Image(const Pixels& linear) {
    QByteArray bytes(qsizetype(linear.width) * linear.height * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    for (int row = 0; row < linear.height; ++row)
        for (int x = 0; x < linear.width; ++x) {
            const RGBA& c = linear.at(x, linear.height - 1 - row);
            unsigned char* o = out + (size_t(row) * size_t(linear.width) + size_t(x)) * 4;
            for (int k = 0; k < 3; ++k)
                o[k] = static_cast<unsigned char>(std::lround(255.0 * srgbEncode(c[size_t(k)])));
            o[3] = 255;
        }
    return vorla::CIImage::imageWithBitmapData(bytes, qsizetype(linear.width) * 4, linear.width,
                                               linear.height, vorla::kCIFormatRGBA8,
                                               vorla::ColorSpace::genericRGB());
}

// The linear value an 8-bit sRGB encoding of v decodes to (what the engine reads back).
inline double srgb8RoundTrip(double v) {
    return srgbDecode(std::lround(255.0 * srgbEncode(v)) / 255.0);
}

inline vorla::CIImage constantImage(double r, double g, double b, double a = 1.0) {
    return vorla::CIImage::imageWithColor(vorla::CIColor(r, g, b, a));
}

// The rectangle rendered as linear floats, rows bottom first; null pixels when the render fails.
inline Pixels render(const vorla::CIImage& image, const vorla::Rect& r) {
    const int w = int(r.width()), h = int(r.height());
    std::vector<float> buffer(size_t(w) * size_t(h) * 4, -99.0f);
    if (!context() || image.isNull() ||
        !context()->render(image, buffer.data(), qsizetype(w) * 16, r, vorla::kCIFormatRGBAf,
                           vorla::ColorSpace::genericLinearRGB()))
        return {};
    return makePixels(w, h, [&](int x, int y) {
        const float* p = buffer.data() + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4;
        return RGBA{p[0], p[1], p[2], p[3]};
    });
}

// One pixel at (x, y) of the image.
inline RGBA renderPixel(const vorla::CIImage& image, double x, double y) {
    const Pixels p = render(image, vorla::Rect(x, y, 1, 1));
    return p.isNull() ? RGBA{NAN, NAN, NAN, NAN} : p.at(0, 0);
}

inline bool allFinite(const Pixels& p) {
    for (const RGBA& c : p.data)
        for (float v : c)
            if (!std::isfinite(v)) return false;
    return true;
}

} // namespace mergetest
