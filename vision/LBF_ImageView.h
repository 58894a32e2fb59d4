#pragma once
// The bilateral grid's view of a float pixel buffer: width x height pixels of `Components` 32-bit
// floats, row y starting at y x width pixels. The grid reads and writes component 0 of each pixel
// only. The view owns nothing; the caller keeps the floats alive while it is used.

#include <cstddef>
#include <cstdint>

template <int Components> struct LBF_ImageView {
    static_assert(Components > 0);
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t bytesPerRow = 0;
    float* data = nullptr;

    LBF_ImageView() = default;
    LBF_ImageView(uint64_t w, uint64_t h, float* pixels)
        : width(w), height(h), bytesPerRow(sizeof(float) * Components * w), data(pixels) {}

    uint64_t pixelWidth() const { return width; }
    uint64_t pixelHeight() const { return height; }
    // Component 0 of pixel (x, y).
    float& at(uint64_t x, uint64_t y) { return data[(y * width + x) * Components]; }
    float at(uint64_t x, uint64_t y) const { return data[(y * width + x) * Components]; }
};
