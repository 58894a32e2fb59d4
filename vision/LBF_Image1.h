#pragma once
// The bilateral grid's view of a one-component float buffer: width x height pixels of one 32-bit
// float (4 bytes), row y starting at y x width pixels. The grid reads and writes that one value.
// The view owns nothing; the caller keeps the floats alive while it is used.

#include <cstddef>
#include <cstdint>

struct LBF_Image1 {
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t bytesPerRow = 0;
    float* data = nullptr;

    LBF_Image1() = default;
    LBF_Image1(uint64_t w, uint64_t h, float* pixels)
        : width(w), height(h), bytesPerRow(4 * w), data(pixels) {}

    uint64_t pixelWidth() const { return width; }
    uint64_t pixelHeight() const { return height; }
    // The value of pixel (x, y).
    float& at(uint64_t x, uint64_t y) { return data[y * width + x]; }
    float at(uint64_t x, uint64_t y) const { return data[y * width + x]; }
};
