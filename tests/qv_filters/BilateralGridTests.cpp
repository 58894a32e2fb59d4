// The bilateral grid (on one- and four-component float views), its processor on float RGBA adapters,
// and the engine filter in front of it.

#include "Image_filter.h"
#include "LBF_Image1.h"
#include "LBF_Image4.h"
#include "QVBilateralFilter.h"
#include "QVBilateralProcessor.h"
#include "QVImageAdapter.h"

#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/image/ImageNode.h"

#include <gtest/gtest.h>

#include <QFloat16>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

using namespace vorla;

namespace {

// A W x H float RGBA buffer whose component 0 holds f(x, y) and components 1..3 a marker.
struct Buffer {
    uint64_t w, h;
    std::vector<float> px;
    Buffer(uint64_t width, uint64_t height) : w(width), h(height), px(size_t(width * height * 4), 0.5f) {}
    float& at(uint64_t x, uint64_t y) { return px[size_t((y * w + x) * 4)]; }
    LBF_Image4 view() { return LBF_Image4(w, h, px.data()); }
    template <typename F> void fill(F f) {
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x)
                at(x, y) = f(x, y);
    }
};

void filterInPlace(Buffer& b, float s, float r, uint64_t bandRows = 0) {
    LBF_Image4 v = b.view();
    Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(v, v, s, r, false, &v, &v, {bandRows});
}

Buffer noisy(uint64_t w, uint64_t h, unsigned seed) {
    Buffer b(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    b.fill([&](uint64_t, uint64_t) { return u(rng); });
    return b;
}

} // namespace

TEST(BilateralGrid, GeometryFollowsSigmasAndRange) {
    struct Case {
        uint64_t w, h;
        float m, M, s, r;
        int sx, sy, sz;
    };
    const Case cases[] = {
        {1, 1, 0.3f, 0.3f, 16, 0.1f, 5, 5, 5},      // one pixel: only the padding
        {6000, 4000, 0, 1, 16, 0.1f, 379, 254, 15}, // a 24-megapixel image in [0, 1]
        {40, 30, 0.37f, 0.37f, 16, 0.1f, 7, 6, 5},  // constant: one value cell
        {17, 16, -1, 1, 16, 0.5f, 6, 5, 9},         // negative values count from the minimum
    };
    for (const Case& c : cases) {
        const auto g = Image_filter::gridGeometry(c.w, c.h, c.m, c.M, c.s, c.r);
        EXPECT_EQ(g.sizeX, c.sx) << c.w << "x" << c.h;
        EXPECT_EQ(g.sizeY, c.sy) << c.w << "x" << c.h;
        EXPECT_EQ(g.sizeZ, c.sz) << c.w << "x" << c.h;
        EXPECT_FALSE(g.capped);
    }
}

TEST(BilateralGrid, ValueAxisIsCappedForHugeRanges) {
    const auto g = Image_filter::gridGeometry(100, 100, 0, 1e30f, 16, 0.1f);
    EXPECT_TRUE(g.capped);
    EXPECT_LE(g.sizeZ, Image_filter::kMaxValueCells);
    EXPECT_GT(g.valueSigma, 0.1f);
}

TEST(BilateralGrid, RefusesSigmasThatAreNotPositive) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> bad[] = {{0, 0.1f}, {-1, 0.1f}, {nan, 0.1f},
                                           {16, 0},   {16, inf},  {inf, 0.1f}};
    for (auto [s, r] : bad) {
        try {
            Image_filter::gridGeometry(10, 10, 0, 1, s, r);
            ADD_FAILURE() << s << " " << r;
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InvalidArgumentException);
        }
    }
}

// A row's range, taken four values at a time, is the range of its values one by one: every length,
// non-finite values anywhere, extremes in any lane and in the tail.
TEST(BilateralGrid, RangeOfARowEqualsRangeValueByValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.5f, nan, -3.0f, inf, 7.0f, -inf, 0.25f, 2.0f, nan, -8.0f, 9.5f};
    for (size_t n = 0; n <= values.size(); ++n)
        for (size_t shift = 0; shift < values.size(); ++shift) {
            std::vector<float> row(n);
            for (size_t i = 0; i < n; ++i)
                row[i] = values[(i + shift) % values.size()];
            Image_filter::FiniteRange one, whole;
            for (float v : row)
                one.add(v);
            whole.add(row.data(), row.size());
            EXPECT_EQ(whole.lo, one.lo) << n << " values from " << shift;
            EXPECT_EQ(whole.hi, one.hi) << n << " values from " << shift;
        }
}

TEST(BilateralGrid, SinglePixelAndConstantImagesKeepTheirValues) {
    Buffer one(1, 1);
    one.at(0, 0) = 0.73f;
    filterInPlace(one, 16, 0.1f);
    EXPECT_FLOAT_EQ(one.at(0, 0), 0.73f);

    Buffer flat(53, 37);
    flat.fill([](uint64_t, uint64_t) { return 0.37f; });
    filterInPlace(flat, 16, 0.1f);
    for (uint64_t y = 0; y < flat.h; ++y)
        for (uint64_t x = 0; x < flat.w; ++x)
            ASSERT_NEAR(flat.at(x, y), 0.37f, 1e-5f) << x << "," << y;
    // Only component 0 is written.
    EXPECT_EQ(flat.px[1], 0.5f);
    EXPECT_EQ(flat.px[3], 0.5f);
}

TEST(BilateralGrid, StepEdgeStaysSharpWhileFlatSidesAreSmoothed) {
    // Left half around 0, right half around 1, with a little noise on both sides.
    const uint64_t W = 96, H = 64;
    Buffer b(W, H);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    b.fill([&](uint64_t x, uint64_t) { return (x < W / 2 ? 0.0f : 1.0f) + noise(rng); });
    const Buffer before = b;
    filterInPlace(b, 8, 0.1f);

    double spreadBefore = 0, spreadAfter = 0;
    for (uint64_t y = 0; y < H; ++y) {
        for (uint64_t x = 0; x < W; ++x) {
            const float side = x < W / 2 ? 0.0f : 1.0f;
            // Each side is averaged only with its own side: the pixels next to the edge too.
            ASSERT_NEAR(b.at(x, y), side, 0.011f) << x << "," << y;
            spreadBefore += std::abs(before.px[size_t((y * W + x) * 4)] - side);
            spreadAfter += std::abs(b.at(x, y) - side);
        }
        EXPECT_LT(b.at(W / 2 - 1, y), 0.02f);
        EXPECT_GT(b.at(W / 2, y), 0.98f);
    }
    // The noise is smoothed away.
    EXPECT_LT(spreadAfter, spreadBefore * 0.5);
}

TEST(BilateralGrid, BandedReadBackEqualsOneBand) {
    // 1025 rows: bands of 1024 rows give rows 0..1023 and row 1024.
    for (uint64_t bandRows : {uint64_t(0), uint64_t(1024), uint64_t(7), uint64_t(1)}) {
        Buffer single = noisy(13, 1025, 11);
        Buffer banded = single;
        filterInPlace(single, 4, 0.1f, 4096);
        filterInPlace(banded, 4, 0.1f, bandRows);
        EXPECT_EQ(std::memcmp(single.px.data(), banded.px.data(), single.px.size() * sizeof(float)), 0)
            << "bands of " << bandRows << " rows";
    }
}

// Every row is handed over once, already holding its final values, whatever the banding.
TEST(BilateralGrid, RowDoneSeesEveryFinishedRowOnce) {
    for (uint64_t bandRows : {uint64_t(0), uint64_t(5)}) {
        const uint64_t W = 17, H = 301;
        Buffer b = noisy(W, H, 23), plain = b;
        filterInPlace(plain, 4, 0.1f);
        std::vector<std::vector<float>> seen(H);
        std::vector<int> calls(H, 0);
        std::mutex mutex;
        Image_filter::Options options{bandRows, [&](uint64_t y) {
                                          std::lock_guard<std::mutex> lock(mutex);
                                          ++calls[y];
                                          for (uint64_t x = 0; x < W; ++x)
                                              seen[y].push_back(b.at(x, y));
                                      }};
        LBF_Image4 v = b.view();
        Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(v, v, 4.0f, 0.1f, false, &v, &v, options);
        for (uint64_t y = 0; y < H; ++y) {
            ASSERT_EQ(calls[y], 1) << y;
            for (uint64_t x = 0; x < W; ++x)
                ASSERT_EQ(seen[y][x], plain.at(x, y)) << x << "," << y;
        }
    }
}

TEST(BilateralGrid, SeparateWeightAndResultImages) {
    Buffer in = noisy(20, 20, 5), weight(20, 20), result(20, 20), inPlace = in;
    LBF_Image4 iv = in.view(), wv = weight.view(), rv = result.view();
    Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(iv, iv, 4.0f, 0.2f, false, &wv, &rv);
    filterInPlace(inPlace, 4, 0.2f);
    for (uint64_t y = 0; y < 20; ++y)
        for (uint64_t x = 0; x < 20; ++x) {
            EXPECT_GT(weight.at(x, y), 0.0f);
            EXPECT_FLOAT_EQ(result.at(x, y), inPlace.at(x, y));
        }

    // Early division: every value of a constant image comes back.
    Buffer flat(9, 9), out(9, 9);
    flat.fill([](uint64_t, uint64_t) { return 0.25f; });
    LBF_Image4 fv = flat.view(), ov = out.view();
    Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(fv, fv, 4.0f, 0.1f, true, nullptr, &ov);
    // Interpolating normalised cells next to empty ones mixes in zeros, but never exceeds the value.
    for (uint64_t y = 0; y < 9; ++y)
        for (uint64_t x = 0; x < 9; ++x) {
            EXPECT_LE(out.at(x, y), 0.25f + 1e-6f);
            EXPECT_GT(out.at(x, y), 0.0f);
        }
}

TEST(BilateralGrid, NonFiniteSamplesNeitherCrashNorSpread) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Buffer b = noisy(40, 30, 9);
    const float bad[] = {nan, inf, -inf, nan};
    const std::pair<uint64_t, uint64_t> where[] = {{0, 0}, {10, 10}, {39, 29}, {20, 5}};
    for (int i = 0; i < 4; ++i)
        b.at(where[i].first, where[i].second) = bad[i];
    filterInPlace(b, 4, 0.1f);
    for (uint64_t y = 0; y < b.h; ++y)
        for (uint64_t x = 0; x < b.w; ++x) {
            ASSERT_TRUE(std::isfinite(b.at(x, y))) << x << "," << y;
            EXPECT_GE(b.at(x, y), -1e-5f);
            EXPECT_LE(b.at(x, y), 1.0f + 1e-5f);
        }

    // Nothing finite at all: the output is finite (0) and no grid is sized by an infinite range.
    Buffer none(5, 4);
    none.fill([&](uint64_t x, uint64_t) { return x % 2 ? nan : inf; });
    filterInPlace(none, 16, 0.1f);
    for (float v : none.px)
        EXPECT_TRUE(std::isfinite(v));

    // A range far beyond the value axis: binned coarsely, still finite and bounded.
    Buffer wide = noisy(16, 16, 2);
    wide.at(3, 3) = 1e30f;
    filterInPlace(wide, 4, 0.1f);
    for (uint64_t y = 0; y < 16; ++y)
        for (uint64_t x = 0; x < 16; ++x)
            EXPECT_TRUE(std::isfinite(wide.at(x, y)));
    EXPECT_NEAR(wide.at(3, 3), 1e30f, 1e27f);
}

TEST(BilateralGrid, SizeMismatchLogsAndRaises) {
    QStringList log;
    setSystemLogSink([&](const QString& line) { log << line; });
    Buffer in(8, 8), small(8, 7);
    LBF_Image4 iv = in.view(), sv = small.view();
    try {
        Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(iv, iv, 4.0f, 0.1f, false, &iv, &sv);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InternalInconsistencyException);
        EXPECT_TRUE(e.reason().isEmpty());
    }
    setSystemLogSink({});
    EXPECT_TRUE(log.contains(QStringLiteral("size mismatch"))) << log.join('|').toStdString();
}

// The one-float-a-pixel view must give the grid exactly the values, neighbours and rows the
// four-component view gives it: same results bit for bit, also around non-finite samples, for odd
// sizes and banded read-backs.
TEST(BilateralGrid, OneComponentViewEqualsFourComponentView) {
    struct Case {
        uint64_t w, h;
        float s, r;
        uint64_t bandRows;
        bool nonFinite;
    };
    const Case cases[] = {
        {1, 1, 16, 0.1f, 1024, false},  {1, 37, 4, 0.1f, 5, false},   {37, 1, 4, 0.1f, 1024, false},
        {131, 97, 8, 0.05f, 13, false}, {64, 257, 3, 0.2f, 64, true},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        Buffer four = noisy(c.w, c.h, unsigned(c.w * 31 + c.h));
        if (c.nonFinite) {
            four.at(0, 0) = nan;
            four.at(c.w - 1, c.h / 2) = inf;
            four.at(c.w / 2, c.h - 1) = -inf;
        }
        std::vector<float> one(size_t(c.w * c.h));
        for (uint64_t y = 0; y < c.h; ++y)
            for (uint64_t x = 0; x < c.w; ++x)
                one[size_t(y * c.w + x)] = four.at(x, y);
        filterInPlace(four, c.s, c.r, c.bandRows);
        LBF_Image1 v(c.w, c.h, one.data());
        EXPECT_EQ(v.bytesPerRow, 4 * c.w);
        Image_filter::fast_LBF<LBF_Image1, LBF_Image1, float>(v, v, c.s, c.r, false, &v, &v, {c.bandRows});
        for (uint64_t y = 0; y < c.h; ++y)
            for (uint64_t x = 0; x < c.w; ++x) {
                const float a = one[size_t(y * c.w + x)], b = four.at(x, y);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                    << c.w << "x" << c.h << " at " << x << "," << y << ": " << a << " vs " << b;
            }
    }
}

namespace {

// The grid computed the plain way, one thread, cell by cell and pixel by pixel: nearest-cell
// down-sampling in image order, two (1, 2, 1) / 4 passes per axis over the interior, and a trilinear
// read-back whose eight weights are wx * wy * wz, summed in the order x, y, value. One float a
// pixel in, value / weight out (or the interpolated value with early division).
std::vector<float> referenceGrid(const std::vector<float>& in, uint64_t W, uint64_t H, float s, float r,
                                 bool early) {
    float m = std::numeric_limits<float>::infinity(), M = -m;
    for (float b : in)
        if (std::isfinite(b)) m = std::min(m, b), M = std::max(M, b);
    if (!(m <= M)) m = M = 0;
    const auto g = Image_filter::gridGeometry(W, H, m, M, s, r);
    r = g.valueSigma;
    const int size[3] = {g.sizeX, g.sizeY, g.sizeZ};
    const auto index = [&](double q, int n) { return !(q >= 0) ? 0 : q >= n - 1 ? n - 1 : int(q); };
    const auto cell = [&](int i, int j, int k) {
        return (size_t(i) * size_t(size[1]) + size_t(j)) * size_t(size[2]) + size_t(k);
    };
    std::vector<float> value(size_t(size[0]) * size[1] * size[2]), weight(value.size());
    for (uint64_t y = 0; y < H; ++y)
        for (uint64_t x = 0; x < W; ++x) {
            const float v = in[size_t(y * W + x)];
            if (!std::isfinite(v)) continue;
            const size_t c = cell(index(double(float(x) / s) + 0.5 + 2, size[0]),
                                  index(double(float(y) / s) + 0.5 + 2, size[1]),
                                  index(double((v - m) / r) + 0.5 + 2, size[2]));
            value[c] += v;
            weight[c] += 1;
        }
    for (int axis = 0; axis < 3; ++axis)
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<float> v0 = value, w0 = weight;
            for (int i = 1; i < size[0] - 1; ++i)
                for (int j = 1; j < size[1] - 1; ++j)
                    for (int k = 1; k < size[2] - 1; ++k) {
                        int lo[3] = {i, j, k}, hi[3] = {i, j, k};
                        --lo[axis];
                        ++hi[axis];
                        const size_t c = cell(i, j, k), a = cell(lo[0], lo[1], lo[2]),
                                     b = cell(hi[0], hi[1], hi[2]);
                        value[c] = (v0[a] + 2 * v0[c] + v0[b]) * 0.25f;
                        weight[c] = (w0[a] + 2 * w0[c] + w0[b]) * 0.25f;
                    }
        }
    if (early)
        for (size_t c = 0; c < value.size(); ++c)
            value[c] /= weight[c] != 0 ? weight[c] : 1.0f;
    std::vector<float> out(in.size());
    for (uint64_t y = 0; y < H; ++y)
        for (uint64_t x = 0; x < W; ++x) {
            const float v0 = in[size_t(y * W + x)];
            float b = v0;
            if (b == std::numeric_limits<float>::infinity()) b = g.maximum;
            if (b == -std::numeric_limits<float>::infinity()) b = g.minimum;
            const float p[3] = {float(x) / s + 2, float(y) / s + 2,
                                std::isnan(b) ? 2.0f : (b - g.minimum) / r + 2.0f};
            int i0[3], i1[3];
            float f[3];
            for (int d = 0; d < 3; ++d) {
                i0[d] = index(p[d], size[d]);
                i1[d] = std::min(i0[d] + 1, size[d] - 1);
                f[d] = std::clamp(p[d] - float(i0[d]), 0.0f, 1.0f);
            }
            float w = 0, v = 0;
            for (int a = 0; a < 2; ++a)
                for (int bb = 0; bb < 2; ++bb)
                    for (int c = 0; c < 2; ++c) {
                        const float k =
                            (a ? f[0] : 1 - f[0]) * (bb ? f[1] : 1 - f[1]) * (c ? f[2] : 1 - f[2]);
                        const size_t n = cell(a ? i1[0] : i0[0], bb ? i1[1] : i0[1], c ? i1[2] : i0[2]);
                        w += k * weight[n];
                        v += k * value[n];
                    }
            out[size_t(y * W + x)] = early ? v : w > 0 ? v / w : (std::isfinite(v0) ? v0 : 0.0f);
        }
    return out;
}

} // namespace

// The pooled grid (banded down-sampling, blur and read-back) gives the plain computation's result
// bit for bit: for sizes that do not divide into cells or bands, around non-finite samples, with and
// without early division, and with a capped value axis.
TEST(BilateralGrid, PooledPassesEqualThePlainComputation) {
    struct Case {
        uint64_t w, h;
        float s, r;
        bool early, nonFinite, wide;
    };
    const Case cases[] = {
        {1, 1, 16, 0.1f, false, false, false},    {3, 200, 4, 0.1f, false, false, false},
        {517, 389, 16, 0.1f, false, true, false}, {200, 3, 2, 0.05f, false, false, false},
        {301, 157, 7, 0.2f, true, false, false},  {64, 65, 4, 0.1f, false, false, true},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " early " << c.early);
        Buffer b = noisy(c.w, c.h, unsigned(c.w + 7 * c.h));
        // Bright blocks, so that the value axis has edges to keep.
        b.fill([&](uint64_t x, uint64_t y) {
            return b.at(x, y) * 0.2f + ((x / 9 + y / 11) % 3 == 0 ? 1.5f : 0.0f);
        });
        if (c.nonFinite) {
            b.at(0, 0) = nan;
            b.at(c.w - 1, c.h / 2) = inf;
            b.at(c.w / 2, c.h - 1) = -inf;
        }
        if (c.wide) b.at(1, 1) = 1e30f;
        std::vector<float> one(size_t(c.w * c.h));
        for (uint64_t y = 0; y < c.h; ++y)
            for (uint64_t x = 0; x < c.w; ++x)
                one[size_t(y * c.w + x)] = b.at(x, y);
        const std::vector<float> expected = referenceGrid(one, c.w, c.h, c.s, c.r, c.early);
        // The grid finds the range itself, or is handed it.
        Image_filter::FiniteRange range;
        for (float v : one)
            range.add(v);
        for (bool handed : {false, true}) {
            std::vector<float> out(one.size());
            LBF_Image1 iv(c.w, c.h, one.data()), ov(c.w, c.h, out.data());
            Image_filter::Options options;
            if (handed) options.baseRange = range;
            Image_filter::fast_LBF<LBF_Image1, LBF_Image1, float>(iv, iv, c.s, c.r, c.early,
                                                                  c.early ? nullptr : &ov, &ov, options);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(std::memcmp(&out[i], &expected[i], sizeof(float)), 0)
                    << "pixel " << i % c.w << "," << i / c.w << ": " << out[i] << " vs " << expected[i];
        }
    }
}

// The gamma powers around the grid: close to std::pow over the whole normal range (swept
// geometrically, and densely where pictures lie), with the exact answers at the edges, whatever a
// value's place in the row.
TEST(BilateralGrid, SignedPowersStayCloseToStdPow) {
    std::vector<float> sweep;
    for (double x = 1e-37; x < 3e38; x *= 1.0007)
        sweep.push_back(float(x));
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-0.1f, 200.0f);
    for (int i = 0; i < 300001; ++i) // not a multiple of four: the tail takes the same route
        sweep.push_back(u(rng));
    for (float power : {1.0f / 2.2f, 2.2f, 0.3f, 3.0f}) {
        SCOPED_TRACE(power);
        std::vector<float> got = sweep;
        Image_filter::signedPowers(got.data(), got.size(), power);
        double worst = 0;
        for (size_t i = 0; i < sweep.size(); ++i) {
            const float want = std::copysign(std::pow(std::fabs(sweep[i]), power), sweep[i]);
            if (std::fpclassify(want) != FP_NORMAL) {
                ASSERT_EQ(std::memcmp(&got[i], &want, sizeof want), 0) << sweep[i];
                continue;
            }
            worst = std::max(worst, std::fabs(double(got[i]) - want) / std::fabs(want));
        }
        EXPECT_LT(worst, Image_filter::kPowerTolerance);
    }

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f, -0.0f, inf, -inf, nan, 1e-40f, -1e-40f, -4.0f, 3e38f, 1.0f, 1e-30f};
    for (float power : {2.2f, 1.0f, 0.0f, -1.0f, nan}) {
        std::vector<float> got(std::begin(edges), std::end(edges));
        Image_filter::signedPowers(got.data(), got.size(), power);
        for (size_t i = 0; i < got.size(); ++i) {
            const float want =
                power == 1.0f ? edges[i] : std::copysign(std::pow(std::fabs(edges[i]), power), edges[i]);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got[i])) << edges[i] << "^" << power;
            } else if (std::fpclassify(want) != FP_NORMAL || power != 2.2f) {
                EXPECT_EQ(std::memcmp(&got[i], &want, sizeof want), 0)
                    << edges[i] << "^" << power << ": " << got[i];
            } else {
                EXPECT_NEAR(got[i], want, std::fabs(want) * Image_filter::kPowerTolerance) << edges[i];
            }
        }
    }
}

TEST(BilateralProcessor, FiltersComponentZeroOfFloatAdapters) {
    QVBilateralProcessor processor;
    EXPECT_FLOAT_EQ(processor.spatialSigma(), 16.0f);
    EXPECT_FLOAT_EQ(processor.valueSigma(), 0.1f);
    processor.setSpatialSigma(4);

    Buffer ref = noisy(31, 1025, 4);
    auto src =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(31, 1025, 0, 32, 4, kQVImageFormat_128RGBAF);
    auto dst =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(31, 1025, 0, 32, 4, kQVImageFormat_128RGBAF);
    std::memcpy(src->imageData(), ref.px.data(), ref.px.size() * sizeof(float));
    std::memset(dst->imageData(), 0, ref.px.size() * sizeof(float));
    processor.processSourceAdapter(*src, *dst);
    filterInPlace(ref, 4, 0.1f, 4096);
    const float* out = static_cast<const float*>(dst->imageData());
    for (size_t i = 0; i < ref.px.size(); i += 4)
        ASSERT_EQ(out[i], ref.px[i]) << i / 4;
    // The source is untouched.
    EXPECT_NE(std::memcmp(src->imageData(), ref.px.data(), ref.px.size() * sizeof(float)), 0);

    // In place, as the engine filter runs it.
    processor.processSourceAdapter(*src, *src);
    EXPECT_EQ(std::memcmp(src->imageData(), ref.px.data(), ref.px.size() * sizeof(float)), 0);
}

TEST(BilateralProcessor, RefusesPaddedRowsAndOtherLayouts) {
    QVBilateralProcessor processor;
    auto good =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 4, 0, 32, 4, kQVImageFormat_128RGBAF);
    auto padded = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 4, 16 * 4 + 16, 32, 4,
                                                                        kQVImageFormat_128RGBAF);
    auto bytes = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(16, 4, 0, 8, 4, kQVImageFormat_32RGBA);
    struct Case {
        QVImageAdapter* src;
        QVImageAdapter* dst;
        const char* reason;
    };
    const Case cases[] = {{padded.get(), good.get(), "bpr != 16*w"},
                          {good.get(), padded.get(), "bpr != 16*w"},
                          {bytes.get(), bytes.get(), "bpr != 16*w"}};
    for (const Case& c : cases) {
        try {
            processor.processSourceAdapter(*c.src, *c.dst);
            ADD_FAILURE() << c.reason;
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InternalInconsistencyException);
            EXPECT_EQ(e.reason(), QString::fromLatin1(c.reason));
        }
    }
}

// ---- The engine filter -------------------------------------------------------------------------

namespace {

std::shared_ptr<CIContext> engineContext() {
    static std::shared_ptr<CIContext> context = CIContext::context();
    return context;
}

// A W x H opaque image whose linear grey value is f(x, y) (x from the left, y from the bottom).
template <typename F> CIImage greyImage(int W, int H, F f) {
    QByteArray data(qsizetype(W) * H * 16, '\0');
    auto* px = reinterpret_cast<float*>(data.data());
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            const float v = f(x, H - 1 - row);
            float* p = px + (size_t(row) * W + x) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 1;
        }
    return CIImage::imageWithBitmapData(data, qsizetype(W) * 16, W, H, kCIFormatRGBAf,
                                        ColorSpace::genericLinearRGB());
}

std::vector<float> renderRed(const CIImage& image, int W, int H) {
    std::vector<float> px(size_t(W) * H * 4);
    EXPECT_TRUE(engineContext()->render(image, px.data(), qsizetype(W) * 16, image.extent(), kCIFormatRGBAf,
                                        ColorSpace::genericLinearRGB()));
    return px;
}

} // namespace

TEST(BilateralFilter, DefaultsAndKeptOutput) {
    QVBilateralFilter filter;
    EXPECT_DOUBLE_EQ(filter.inputSpatialSigma(), 16.0);
    EXPECT_DOUBLE_EQ(filter.inputValueSigma(), 0.1);
    EXPECT_DOUBLE_EQ(filter.inputValueGamma(), 2.2);
    EXPECT_TRUE(filter.outputImage().isNull()); // no input
    EXPECT_TRUE(filter.inputKeys().contains(QStringLiteral("inputSpatialSigma")));

    // Less than a pixel wide, or infinite: nothing to filter.
    filter.setInputImage(
        greyImage(4, 4, [](int, int) { return 0.5f; }).imageByCroppingToRect(Rect(0, 0, 0.5, 4)));
    EXPECT_TRUE(filter.outputImage().isNull());
    filter.setInputImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)));
    EXPECT_TRUE(filter.outputImage().isNull());

    if (!engineContext()) GTEST_SKIP() << "no OpenGL context on this machine";
    const CIImage input = greyImage(16, 16, [](int x, int) { return x < 8 ? 0.1f : 0.9f; });
    filter.setInputImage(input);
    const CIImage first = filter.outputImage();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(filter.outputImage(), first);

    struct Step {
        const char* what;
        std::function<void()> change;
        bool keeps;
    };
    const Step steps[] = {
        {"gamma", [&] { filter.setInputValueGamma(1.0); }, true},
        {"context", [&] { filter.setProcessingContext(engineContext()); }, true},
        {"same image", [&] { filter.setInputImage(input); }, true},
        {"same spatial sigma", [&] { filter.setInputSpatialSigma(16.0); }, true},
        {"spatial sigma", [&] { filter.setInputSpatialSigma(8.0); }, false},
        {"value sigma", [&] { filter.setInputValueSigma(0.2); }, false},
        {"other image", [&] { filter.setInputImage(greyImage(16, 16, [](int, int) { return 0.3f; })); },
         false},
        {"clear", [&] { filter.clearOutputImage(); }, false},
    };
    for (const Step& s : steps) {
        const CIImage before = filter.outputImage();
        s.change();
        EXPECT_EQ(filter.outputImage() == before, s.keeps) << s.what;
    }
}

// Only images whose pixels the filter encodes itself leave the processing context's thread free.
TEST(BilateralFilter, NeedsTheProcessingContextOnlyForImagesItRenders) {
    const CIImage floats = greyImage(8, 6, [](int x, int) { return 0.1f * float(x); });
    const CIImage halves = CIImage::imageWithBitmapData(QByteArray(8 * 6 * 8, '\0'), 8 * 8, 8, 6,
                                                        kCIFormatRGBAh, ColorSpace::genericLinearRGB());
    const CIImage bytes = CIImage::imageWithBitmapData(QByteArray(8 * 6 * 4, '\0'), 8 * 4, 8, 6,
                                                       kCIFormatRGBA8, ColorSpace::genericLinearRGB());
    struct Case {
        const char* what;
        CIImage input;
        bool needs;
    };
    const Case cases[] = {
        {"no input", CIImage(), false},
        {"float pixels", floats, false},
        {"half pixels", halves, false},
        {"moved float pixels", floats.imageByApplyingTransform(AffineTransform::translation(2, 0)), true},
        {"cropped float pixels", floats.imageByCroppingToRect(Rect(0, 0, 4, 6)), true},
        {"byte pixels", bytes, true},
    };
    for (const Case& c : cases) {
        QVBilateralFilter filter;
        filter.setInputImage(c.input);
        EXPECT_EQ(filter.needsProcessingContext(), c.needs) << c.what;
    }
}

TEST(BilateralFilter, SmoothsGreyInGammaSpaceAndKeepsEdges) {
    if (!engineContext()) GTEST_SKIP() << "no OpenGL context on this machine";
    const int W = 40, H = 24;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> noise(-0.005f, 0.005f);
    // A coloured image would be reduced to its grey first; here the step is in grey already.
    const CIImage input =
        greyImage(W, H, [&](int x, int) { return (x < W / 2 ? 0.05f : 0.8f) + noise(rng); });
    QVBilateralFilter filter;
    filter.setInputSpatialSigma(4);
    filter.setProcessingContext(engineContext());
    filter.setInputImage(input.imageByApplyingTransform(AffineTransform::translation(5, 7)));
    const CIImage out = filter.outputImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.extent(), Rect(5, 7, W, H)); // over the input's extent
    const std::vector<float> px = renderRed(out, W, H);
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            const float* p = &px[(size_t(row) * W + x) * 4];
            const float side = x < W / 2 ? 0.05f : 0.8f;
            ASSERT_NEAR(p[0], side, 0.006f) << x << "," << row;
            EXPECT_FLOAT_EQ(p[1], p[0]);
            EXPECT_FLOAT_EQ(p[2], p[0]);
            EXPECT_FLOAT_EQ(p[3], 1.0f);
        }
}

TEST(BilateralFilter, NonFiniteInputGivesFiniteOutput) {
    if (!engineContext()) GTEST_SKIP() << "no OpenGL context on this machine";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const CIImage input = greyImage(12, 12, [&](int x, int y) {
        if (x == 3 && y == 3) return nan;
        if (x == 7 && y == 2) return inf;
        if (x == 1 && y == 9) return -inf;
        return 0.25f + 0.02f * float(x);
    });
    QVBilateralFilter filter;
    filter.setInputSpatialSigma(4);
    filter.setInputImage(input);
    const CIImage out = filter.outputImage();
    ASSERT_FALSE(out.isNull());
    const std::vector<float> px = renderRed(out, 12, 12);
    for (size_t i = 0; i < px.size(); ++i)
        ASSERT_TRUE(std::isfinite(px[i])) << i;
}

// Float and half-float pixels already in memory are encoded on the CPU; any other image is rendered
// by the engine. Both must give the same result, for every alpha mode and for colour (luma) input.
TEST(BilateralFilter, PixelsInMemoryMatchTheRenderedPath) {
    if (!engineContext()) GTEST_SKIP() << "no OpenGL context on this machine";
    const int W = 37, H = 23;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    QByteArray data(qsizetype(W) * H * 16, '\0');
    auto* px = reinterpret_cast<float*>(data.data());
    for (int i = 0; i < W * H; ++i) {
        const bool bright = (i % W) > W / 2;
        px[4 * i + 0] = (bright ? 3.0f : 0.05f) * u(rng);
        px[4 * i + 1] = (bright ? 2.0f : 0.02f) * u(rng);
        px[4 * i + 2] = (bright ? 4.0f : 0.08f) * u(rng);
        px[4 * i + 3] = 0.25f + 0.75f * u(rng);
    }
    QByteArray halfData(qsizetype(W) * H * 8, '\0');
    auto* hp = reinterpret_cast<qfloat16*>(halfData.data());
    for (int i = 0; i < W * H * 4; ++i)
        hp[i] = qfloat16(px[i]);
    struct Source {
        CIFormat format;
        QByteArray bytes;
    };
    const Source sources[] = {{kCIFormatRGBAf, data}, {kCIFormatRGBAh, halfData}};
    const CIAlphaMode modes[] = {CIAlphaMode::Premultiplied, CIAlphaMode::Unpremultiplied,
                                 CIAlphaMode::Skipped};
    for (const Source& source : sources) {
        for (CIAlphaMode mode : modes) {
            const CIImage inMemory =
                CIImage::imageWithBitmapData(source.bytes, source.bytes.size() / H, W, H, source.format,
                                             ColorSpace::genericLinearRGB(), mode);
            const CIImage moved = inMemory.imageByApplyingTransform(AffineTransform::translation(3, 2));
            std::vector<float> results[2];
            int n = 0;
            for (const CIImage& input : {inMemory, moved}) {
                QVBilateralFilter filter;
                filter.setInputSpatialSigma(5);
                filter.setInputValueSigma(0.15);
                filter.setProcessingContext(engineContext());
                filter.setInputImage(input);
                const CIImage out = filter.outputImage();
                ASSERT_FALSE(out.isNull());
                ASSERT_EQ(out.extent().size, Size(W, H));
                results[n++] = renderRed(out, W, H);
            }
            for (size_t i = 0; i < results[0].size(); ++i)
                ASSERT_NEAR(results[0][i], results[1][i], 2e-4f * std::max(1.0f, std::fabs(results[1][i])))
                    << "format " << int(source.format) << ", alpha mode " << int(mode) << ", sample " << i;
        }
    }
}

namespace {

// The signed power of one value, as the filter takes it (within kPowerTolerance of std::pow), or
// exactly as std::pow gives it.
float signedPower(float v, float power, bool exact = false) {
    if (exact) return std::copysign(std::pow(std::fabs(v), power), v);
    Image_filter::signedPowers(&v, 1, power);
    return v;
}

// The encoded grey of an opaque working-space pixel, computed as the colour controls at saturation 0
// and the gamma adjustment compute it (float arithmetic in the same order).
float encodedGrey(float r, float g, float b, float power, bool exact) {
    const float l = r * 0.2126f + g * 0.7152f + b * 0.0722f;
    float c = l + (r - l) * 0.0f;
    c = ((c + 0.0f) - 0.5f) * 1.0f + 0.5f;
    return signedPower(c, power, exact);
}

// The four-component route: the encoded grey in component 0 of a float RGBA buffer (top row first,
// the other components as a render leaves them), smoothed through the four-component grid view,
// then decoded. Answers one value a pixel.
std::vector<float> fourComponentRoute(std::vector<float> rgba, int W, int H, float s, float r, float gamma,
                                      bool exact = false) {
    LBF_Image4 v(uint64_t(W), uint64_t(H), rgba.data());
    Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(v, v, s, r, false, &v, &v);
    std::vector<float> out(size_t(W) * H);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = signedPower(rgba[4 * i], gamma, exact);
    return out;
}

} // namespace

// The filter smooths one float a pixel in place; it must give what smoothing component 0 of a float
// RGBA buffer gives, for pixels encoded from float or half-float memory and for images the engine
// renders (taller than one render band, and shifted by a fraction of a pixel).
TEST(BilateralFilter, OneBufferEqualsTheFourComponentRoute) {
    const int W = 301, H = 613;
    const float spatial = 9, valueSigma = 0.08f, gamma = 2.2f;
    // Colour with edges: a dark and a bright half, a bright disc crossing the border, light noise.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(0.97f, 1.03f);
    std::vector<float> linear(size_t(W) * H * 4);
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            const float dx = float(x - W / 2), dy = float(row - H / 3);
            const bool disc = dx * dx + dy * dy < 70.0f * 70.0f;
            const float level = disc ? 3.5f : (x < W / 3 ? 0.02f : 0.6f);
            float* p = &linear[(size_t(row) * W + x) * 4];
            p[0] = level * noise(rng);
            p[1] = level * 0.8f * noise(rng);
            p[2] = level * 1.2f * noise(rng);
            p[3] = 1.0f;
        }
    QByteArray floats(reinterpret_cast<const char*>(linear.data()), qsizetype(linear.size() * sizeof(float)));
    QByteArray halves(qsizetype(linear.size() * sizeof(qfloat16)), '\0');
    auto* hp = reinterpret_cast<qfloat16*>(halves.data());
    for (size_t i = 0; i < linear.size(); ++i)
        hp[i] = qfloat16(linear[i]);

    // The encoded grey of pixels in memory (component values as the source holds them).
    const auto encodedFrom = [&](const std::function<float(size_t)>& component, bool exact = false) {
        std::vector<float> rgba(size_t(W) * H * 4, 0.5f);
        for (size_t i = 0; i < size_t(W) * H; ++i)
            rgba[4 * i] = encodedGrey(component(4 * i), component(4 * i + 1), component(4 * i + 2),
                                      1.0f / gamma, exact);
        return rgba;
    };
    const CIImage fromFloats = CIImage::imageWithBitmapData(floats, qsizetype(W) * 16, W, H, kCIFormatRGBAf,
                                                            ColorSpace::genericLinearRGB());
    const CIImage fromHalves = CIImage::imageWithBitmapData(halves, qsizetype(W) * 8, W, H, kCIFormatRGBAh,
                                                            ColorSpace::genericLinearRGB());

    struct Case {
        const char* what;
        CIImage input;
        bool rendered;
    };
    std::vector<Case> cases = {
        {"float pixels in memory", fromFloats, false},
        {"half pixels in memory", fromHalves, false},
        {"opaque half pixels in memory",
         CIImage::imageWithBitmapData(halves, qsizetype(W) * 8, W, H, kCIFormatRGBAh,
                                      ColorSpace::genericLinearRGB(), CIAlphaMode::Skipped),
         false},
        {"moved float pixels", fromFloats.imageByApplyingTransform(AffineTransform::translation(4, -3)),
         true},
        {"half a pixel off", fromHalves.imageByApplyingTransform(AffineTransform::translation(0.5, 0.25)),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rendered && !engineContext()) GTEST_SKIP() << "no OpenGL context on this machine";
        std::vector<float> encoded, exactlyEncoded;
        const Rect extent = c.input.extent();
        const Rect whole(std::floor(extent.minX()), std::floor(extent.minY()), W, H);
        if (!c.rendered) {
            const std::function<float(size_t)> component = [&](size_t i) {
                return c.input == fromFloats ? linear[i] : float(hp[i]);
            };
            encoded = encodedFrom(component);
            exactlyEncoded = encodedFrom(component, true);
        } else {
            // As a whole float RGBA read-back of the engine's encoding.
            const CIImage grey = c.input.imageByApplyingFilter(QStringLiteral("CIColorControls"),
                                                               {{kCIInputSaturationKey, 0.0}});
            const CIImage enc = grey.imageByApplyingFilter(QStringLiteral("CIGammaAdjust"),
                                                           {{QStringLiteral("inputPower"), 1.0 / gamma}});
            encoded.assign(size_t(W) * H * 4, 0.0f);
            ASSERT_TRUE(engineContext()->render(enc, encoded.data(), qsizetype(W) * 16, whole, kCIFormatRGBAf,
                                                ColorSpace::genericLinearRGB()));
        }
        const std::vector<float> expected = fourComponentRoute(encoded, W, H, spatial, valueSigma, gamma);
        // The same with std::pow's powers: the result may move by the powers' tolerance, and a little
        // more where a sample lands in the next cell of the value axis.
        const std::vector<float> exact =
            exactlyEncoded.empty()
                ? std::vector<float>()
                : fourComponentRoute(exactlyEncoded, W, H, spatial, valueSigma, gamma, true);

        QVBilateralFilter filter;
        filter.setInputSpatialSigma(spatial);
        filter.setInputValueSigma(valueSigma);
        filter.setInputValueGamma(gamma);
        if (c.rendered) filter.setProcessingContext(engineContext());
        filter.setInputImage(c.input);
        const CIImage out = filter.outputImage();
        ASSERT_FALSE(out.isNull());
        ASSERT_EQ(out.extent(), whole);
        // The output is the filtered buffer itself (moved to the input's origin): its own bytes, one
        // float a pixel, top row first.
        engine::NodeRef node = out.node();
        if (node->kind == engine::NodeKind::Transform)
            node = static_cast<const engine::TransformNode&>(*node).child;
        ASSERT_EQ(node->kind, engine::NodeKind::Source);
        const auto& source = static_cast<const engine::SourceNode&>(*node);
        ASSERT_EQ(source.format, kCIFormatLf);
        ASSERT_EQ(source.bytesPerRow, qsizetype(W) * 4);
        for (int row = 0; row < H; ++row) {
            const auto* got =
                reinterpret_cast<const float*>(source.data + qsizetype(row) * source.bytesPerRow);
            for (int x = 0; x < W; ++x) {
                const float e = expected[size_t(row) * W + x];
                ASSERT_NEAR(got[x], e, 1e-6f * std::max(1.0f, std::fabs(e))) << x << "," << row;
                if (!exact.empty()) {
                    const float d = exact[size_t(row) * W + x];
                    ASSERT_NEAR(got[x], d, 1e-5f * std::fabs(d)) << "against std::pow at " << x << "," << row;
                }
            }
        }
    }
}
