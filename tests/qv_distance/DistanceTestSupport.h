#pragma once
// Images and checks shared by the distance-map tests (exception checks: the adapter suite's).

#include "QVImageAdapter.h"
#include "tests/qv_adapter/AdapterTestSupport.h"

#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace vorla::test {

constexpr float kLargestFloat = 3.4028235e38f;
constexpr float kSentinel = -777.25f;

// An 8-bit grey adapter whose byte at (x, y) is f(x, y); bytesPerRow 0 means compact, padding bytes 0xAB.
inline QVImageAdapterRef greyImage(int w, int h, const std::function<unsigned char(int, int)>& f,
                                   std::uint64_t bytesPerRow = 0) {
    auto a = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(std::uint64_t(w), std::uint64_t(h),
                                                                   bytesPerRow, 8, 1, kQVImageFormat_8LUM);
    auto* p = static_cast<unsigned char*>(a->imageData());
    std::memset(p, 0xAB, size_t(a->totalBytes()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * a->bytesPerRow() + size_t(x)] = f(x, y);
    return a;
}

// Left part 0, right part 255 from column split on.
inline QVImageAdapterRef halfImage(int w, int h, int split, std::uint64_t bytesPerRow = 0) {
    return greyImage(
        w, h, [split](int x, int) { return static_cast<unsigned char>(x < split ? 0 : 255); }, bytesPerRow);
}

// Bright discs (centre x, centre y, radius) on black, each pixel's grey its exact area coverage
// (sampled 8 x 8 per pixel).
struct Disc {
    double cx, cy, r;
};
inline unsigned char discCoverage(const std::vector<Disc>& discs, int x, int y) {
    int inside = 0;
    for (int sy = 0; sy < 8; ++sy)
        for (int sx = 0; sx < 8; ++sx) {
            const double px = x + (sx + 0.5) / 8.0, py = y + (sy + 0.5) / 8.0;
            for (const Disc& d : discs)
                if ((px - d.cx) * (px - d.cx) + (py - d.cy) * (py - d.cy) <= d.r * d.r) {
                    ++inside;
                    break;
                }
        }
    return static_cast<unsigned char>(std::lround(inside * 255.0 / 64.0));
}
inline QVImageAdapterRef discImage(int w, int h, const std::vector<Disc>& discs) {
    return greyImage(w, h, [&](int x, int y) {
        for (const Disc& d : discs) {
            const double dist = std::hypot(x + 0.5 - d.cx, y + 0.5 - d.cy);
            if (std::fabs(dist - d.r) < 1.0) return discCoverage(discs, x, y);
        }
        for (const Disc& d : discs)
            if (std::hypot(x + 0.5 - d.cx, y + 0.5 - d.cy) < d.r) return static_cast<unsigned char>(255);
        return static_cast<unsigned char>(0);
    });
}

inline QVImageAdapterRef floatImage(int w, int h, float fill = kSentinel, std::uint64_t bytesPerRow = 0) {
    auto a = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(std::uint64_t(w), std::uint64_t(h),
                                                                   bytesPerRow, 32, 1, kQVImageFormat_32FLUM);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<float*>(static_cast<char*>(a->imageData()) + size_t(y) * a->bytesPerRow())[x] =
                fill;
    return a;
}

inline float valueAt(const QVImageAdapter& a, int x, int y) {
    return reinterpret_cast<const float*>(static_cast<const char*>(a.imageData()) +
                                          size_t(y) * a.bytesPerRow())[x];
}

inline unsigned char mapByteAt(const QVImageAdapter& a, int x, int y) {
    return static_cast<const unsigned char*>(a.imageData())[size_t(y) * a.bytesPerRow() + size_t(x)];
}

// Every pixel of a float adapter still holds the sentinel.
inline bool untouched(const QVImageAdapter& a, float sentinel = kSentinel) {
    for (int y = 0; y < int(a.height()); ++y)
        for (int x = 0; x < int(a.width()); ++x)
            if (valueAt(a, x, y) != sentinel) return false;
    return true;
}

} // namespace vorla::test
