// The tile solver: seeding at the threshold crossing, the two marches, stops, gamma and the bounds-tested
// frame.
#include "QuorVisionFMS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace QuorVisionFMS;

namespace {

constexpr float kBig = 3.4028235e38f;

struct Tile {
    int w, h;
    std::vector<unsigned char> bytes;
    unsigned char& at(int x, int y) { return bytes[size_t(y) * size_t(w) + size_t(x)]; }
};

std::vector<float> march(const Tile& t, unsigned char threshold, float gamma, float stop) {
    std::vector<float> out(t.bytes.size(), 12345.0f);
    QuorVisionFMSMarchTile(t.bytes.data(), t.w, t.h, threshold, out.data(), gamma, stop);
    return out;
}

// Left half 0, right half 255 (the first bright column is w / 2).
Tile halfTile(int w, int h) {
    Tile t{w, h, std::vector<unsigned char>(size_t(w) * size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            t.at(x, y) = x < w / 2 ? 0 : 255;
    return t;
}

float expectedHalf(int x, int w) {
    return x >= w / 2 ? 127.0f / 255.0f + float(x - w / 2) : -(128.0f / 255.0f + float(w / 2 - 1 - x));
}

TEST(QuorVisionFMS, HalfTileGivesSubPixelBoundaryAndUnitGrowth) {
    const Tile t = halfTile(40, 20);
    const std::vector<float> out = march(t, 128, 1.0f, kBig);
    EXPECT_NEAR(out[20], 0.498f, 5e-4);
    EXPECT_NEAR(out[19], -0.502f, 5e-4);
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x)
            ASSERT_NEAR(out[size_t(y) * 40 + x], expectedHalf(x, 40), 1e-4) << x << "," << y;
}

TEST(QuorVisionFMS, OneRowAndOneColumnTiles) {
    // One row: every pixel takes the bounds-tested path.
    const Tile row = halfTile(30, 1);
    const std::vector<float> r = march(row, 128, 1.0f, kBig);
    for (int x = 0; x < 30; ++x)
        EXPECT_NEAR(r[size_t(x)], expectedHalf(x, 30), 1e-4) << x;
    // One column, dark above bright below.
    Tile column{1, 30, std::vector<unsigned char>(30)};
    for (int y = 0; y < 30; ++y)
        column.at(0, y) = y < 15 ? 0 : 255;
    const std::vector<float> c = march(column, 128, 1.0f, kBig);
    for (int y = 0; y < 30; ++y)
        EXPECT_NEAR(c[size_t(y)], expectedHalf(y, 30), 1e-4) << y;
    // A single pixel has no neighbour: +-stop.
    Tile one{1, 1, {200}};
    EXPECT_EQ(march(one, 128, 1.0f, 4.0f)[0], 4.0f);
}

TEST(QuorVisionFMS, UniformTilesReadPlusOrMinusStop) {
    for (unsigned char grey : {0, 127, 128, 255}) {
        Tile t{23, 17, std::vector<unsigned char>(23 * 17, grey)};
        const std::vector<float> out = march(t, 128, 1.0f, 7.0f);
        for (float v : out)
            ASSERT_EQ(v, grey >= 128 ? 7.0f : -7.0f) << int(grey);
    }
}

TEST(QuorVisionFMS, StopLeavesFarPixelsAtStopOrJustBeyond) {
    const Tile t = halfTile(60, 12);
    const std::vector<float> out = march(t, 128, 1.0f, 3.0f);
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) {
            const float exact = expectedHalf(x, 60), v = out[size_t(y) * 60 + x];
            if (std::fabs(exact) <= 3.0f) {
                ASSERT_NEAR(v, exact, 1e-4);
            } else {
                // Ten columns away: the stop itself or a tentative value just above it.
                ASSERT_TRUE(std::fabs(v) == 3.0f || (std::fabs(v) > 3.0f && std::fabs(v) < 4.0f))
                    << x << ": " << v;
                ASSERT_EQ(v > 0, exact > 0);
            }
        }
    EXPECT_EQ(std::fabs(out[size_t(5) * 60 + 20]), 3.0f);
    EXPECT_EQ(std::fabs(out[size_t(5) * 60 + 40]), 3.0f);
}

TEST(QuorVisionFMS, GammaTableMapsGreyAndThreshold) {
    unsigned char source[4] = {};
    float distance[4] = {};
    PixState states[4] = {};
    MarchingData gamma22({source, 2, 2, 2}, {distance, 2, 2, 2}, {states, 2, 2, 2}, 128, 2.2f);
    EXPECT_EQ(gamma22.gammaTable[128], 56);
    EXPECT_EQ(gamma22.threshold, 56);
    EXPECT_EQ(gamma22.gammaTable[0], 0);
    EXPECT_EQ(gamma22.gammaTable[255], 255);
    MarchingData identity({source, 2, 2, 2}, {distance, 2, 2, 2}, {states, 2, 2, 2}, 77, 1.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(identity.gammaTable[i], i);
    EXPECT_EQ(identity.threshold, 77);
    // Exponent 0: every entry 255.
    MarchingData zero({source, 2, 2, 2}, {distance, 2, 2, 2}, {states, 2, 2, 2}, 128, 0.0f);
    EXPECT_EQ(zero.gammaTable[0], 255);
    EXPECT_EQ(zero.threshold, 255);

    // Through the march: grey 100 against threshold 56 is bright after gamma 2.2 (100 -> 33 is dark).
    Tile t{8, 8, std::vector<unsigned char>(64, 100)};
    EXPECT_EQ(march(t, 128, 2.2f, 5.0f)[0], -5.0f);
    EXPECT_EQ(march(t, 128, 1.0f, 5.0f)[0], -5.0f);
    EXPECT_EQ(march(t, 90, 1.0f, 5.0f)[0], 5.0f);
}

TEST(QuorVisionFMS, RotatingATileRotatesItsResult) {
    // An asymmetric tile: an off-centre anti-aliased ellipse, a bright bar touching the right edge and a
    // grey ramp along the top.
    const int w = 37, h = 23;
    Tile t{w, h, std::vector<unsigned char>(size_t(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ex = (x - 12.3) / 7.1, ey = (y - 9.6) / 4.4;
            const double r = std::sqrt(ex * ex + ey * ey);
            double v = std::clamp((1.2 - r) * 200.0, 0.0, 255.0);
            if (x >= 30 && y >= 14 && y <= 17) v = 240;
            if (y == 0) v = std::max(v, double(x) * 6.0);
            t.at(x, y) = static_cast<unsigned char>(std::lround(v));
        }
    // Rotated by 90 degrees clockwise: (x, y) goes to (h - 1 - y, x).
    Tile r{h, w, std::vector<unsigned char>(size_t(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.at(h - 1 - y, x) = t.at(x, y);
    const std::vector<float> a = march(t, 128, 1.0f, kBig), b = march(r, 128, 1.0f, kBig);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_NEAR(b[size_t(x) * size_t(h) + size_t(h - 1 - y)], a[size_t(y) * size_t(w) + size_t(x)],
                        1e-5)
                << x << "," << y;
    // The result does reach every edge of the frame.
    EXPECT_LT(std::fabs(a[0]), 40.0f);
    EXPECT_LT(std::fabs(a[size_t(h) * size_t(w) - 1]), 40.0f);
}

} // namespace
