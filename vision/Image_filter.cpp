#include "Image_filter.h"

#include "LBF_Image1.h"
#include "LBF_Image4.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/core/ParallelFor.h"
#include "platform/core/SystemLog.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace Image_filter {

namespace {

using Cell = Mixed_vector<float, float>;

// The integer part of a non-negative grid coordinate, clamped to [0, size - 1]; NaN gives 0.
// Done in the floating domain first, so that no out-of-range value is ever converted.
inline int clampedIndex(double q, int size) {
    if (!(q >= 0)) return 0;
    if (q >= double(size - 1)) return size - 1;
    return int(q);
}

// Sizes checked for the address space and the grid budget.
size_t cellCount(const GridGeometry& g) {
    const uint64_t n = uint64_t(g.sizeX) * uint64_t(g.sizeY) * uint64_t(g.sizeZ);
    if (n > kMaxGridBytes / sizeof(Cell)) {
        JXLogError("bilateral grid of {} x {} x {} cells is too large", g.sizeX, g.sizeY, g.sizeZ);
        vorla::Exception::raise(vorla::MallocException, QStringLiteral("bilateral grid too large"));
    }
    return size_t(n);
}

// Runs task(i) for every i in [0, count) on the shared worker threads and the calling thread, each
// taking the next task when it is done with one, so that uneven tasks still balance; returns when all
// are done.
void runTasks(uint64_t count, const std::function<void(uint64_t)>& task) {
    if (count == 0) return;
    std::atomic<uint64_t> next{0};
    const size_t takers = std::min<size_t>(size_t(std::min<uint64_t>(count, SIZE_MAX)), vorla::parallelForThreads());
    vorla::parallelFor(takers, 1, [&](size_t begin, size_t end) {
        for (size_t taker = begin; taker < end; ++taker)
            for (uint64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
                task(i);
    });
}

// Runs band(first, end) over [0, rows) in bands of bandRows rows (see runTasks).
void runBands(uint64_t rows, uint64_t bandRows, const std::function<void(uint64_t, uint64_t)>& band) {
    const uint64_t bands = (rows + bandRows - 1) / bandRows;
    runTasks(bands, [&](uint64_t i) {
        const uint64_t first = i * bandRows;
        band(first, std::min(first + bandRows, rows));
    });
}

// Tasks for the whole-image passes: a few per pool thread, so that uneven bands still balance.
uint64_t passTasks(uint64_t rows) {
    const uint64_t threads = uint64_t(vorla::parallelForThreads());
    return std::max<uint64_t>(1, std::min<uint64_t>(rows / 16, threads * 4));
}

// The grid's cells, zero-filled: fresh anonymous memory (zero already, backed by huge pages where
// the system allows, which saves a page fault per 4 KiB on grids of tens of megabytes).
class GridCells {
public:
    explicit GridCells(size_t count) : m_count(count) {
        m_bytes = std::max<size_t>(count * sizeof(Cell), 1);
        void* p = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            JXLogError("bilateral grid of {} cells cannot be allocated", count);
            vorla::Exception::raise(vorla::MallocException, QStringLiteral("bilateral grid too large"));
        }
#ifdef MADV_HUGEPAGE
        if (m_bytes >= (size_t(4) << 20)) madvise(p, m_bytes, MADV_HUGEPAGE);
#endif
        m_cells = static_cast<Cell*>(p);
        // Every down-sampling band writes all over the grid, starting at its first columns, so
        // left to the bands the pages would be mapped in one after the other while every band
        // waits on the same one. Touched here, a task per 2 MiB, the kernel clears them side by side.
        constexpr size_t chunk = size_t(2) << 20, page = 4096;
        runTasks((m_bytes + chunk - 1) / chunk, [&](uint64_t t) {
            volatile char* bytes = static_cast<char*>(p);
            for (size_t o = size_t(t) * chunk; o < std::min(m_bytes, size_t(t + 1) * chunk); o += page)
                bytes[o] = 0;
        });
    }
    ~GridCells() {
        munmap(m_cells, m_bytes);
    }
    GridCells(const GridCells&) = delete;
    GridCells& operator=(const GridCells&) = delete;
    Cell* data() {
        return m_cells;
    }
    const Cell* data() const {
        return m_cells;
    }
    Cell& operator[](size_t i) {
        return m_cells[i];
    }
    const Cell& operator[](size_t i) const {
        return m_cells[i];
    }
    Cell* begin() {
        return m_cells;
    }
    Cell* end() {
        return m_cells + m_count;
    }

private:
    Cell* m_cells = nullptr;
    size_t m_count = 0;
    size_t m_bytes = 0;
};

// The (1, 2, 1) / 4 average of three cells.
inline Cell smoothed(const Cell& p, const Cell& q, const Cell& r) {
    return {(p.value + 2 * q.value + r.value) * 0.25f, (p.weight + 2 * q.weight + r.weight) * 0.25f};
}

// Two (1, 2, 1) / 4 passes along one axis. Only cells whose three indexes all lie in
// [1, size - 2] are written; every pass reads the grid as the previous one left it. The lines along
// the axis are independent, and both passes of a line read that line alone, so the work is shared
// out by lines and each task makes both passes over its own.
void blurAxis(Cell* grid, const GridGeometry& g, int axis) {
    const int sizes[3] = {g.sizeX, g.sizeY, g.sizeZ};
    const size_t strides[3] = {size_t(g.sizeY) * size_t(g.sizeZ), size_t(g.sizeZ), 1};
    const int n = sizes[axis];
    // Shared out by x, or by y for the lines along x.
    const int shared = axis == 0 ? 1 : 0;
    const uint64_t lines = uint64_t(sizes[shared] - 2);
    const uint64_t tasks = std::min<uint64_t>(lines, passTasks(lines * 16));
    runTasks(tasks, [&](uint64_t t) {
        const int first = 1 + int(lines * t / tasks), end = 1 + int(lines * (t + 1) / tasks);
        if (axis == 2) {
            // Lines along the value axis lie in memory one after the other: each is copied, then
            // written back from the copy.
            std::vector<Cell> copy(static_cast<size_t>(n));
            for (int i = first; i < end; ++i)
                for (int j = 1; j <= sizes[1] - 2; ++j) {
                    Cell* line = grid + size_t(i) * strides[0] + size_t(j) * strides[1];
                    for (int pass = 0; pass < 2; ++pass) {
                        std::copy(line, line + n, copy.begin());
                        for (int k = 1; k <= n - 2; ++k)
                            line[k] = smoothed(copy[size_t(k - 1)], copy[size_t(k)], copy[size_t(k + 1)]);
                    }
                }
            return;
        }
        // Along x or y, one step of all the lines of a plane is a run along the value axis, which
        // lies in memory in one piece: a run is written from the copy of the run before it (as it
        // was), a copy of itself and the run after it (not written yet).
        const int runLength = sizes[2] - 2;
        std::vector<Cell> before(static_cast<size_t>(runLength)), current(before.size());
        for (int p = first; p < end; ++p) {
            Cell* const plane = grid + size_t(p) * strides[shared] + 1;
            for (int pass = 0; pass < 2; ++pass) {
                std::copy(plane, plane + runLength, before.begin());
                for (int i = 1; i <= n - 2; ++i) {
                    Cell* run = plane + size_t(i) * strides[axis];
                    const Cell* next = run + strides[axis];
                    std::copy(run, run + runLength, current.begin());
                    for (int k = 0; k < runLength; ++k)
                        run[k] = smoothed(before[size_t(k)], current[size_t(k)], next[k]);
                    before.swap(current);
                }
            }
        }
    });
}

// The read-back position on the value axis of a base sample.
inline float valuePosition(float b, const GridGeometry& g) {
    if (std::isnan(b)) return 2.0f;
    if (b == std::numeric_limits<float>::infinity()) b = g.maximum;
    if (b == -std::numeric_limits<float>::infinity()) b = g.minimum;
    return (b - g.minimum) / g.valueSigma + 2.0f;
}

// One position along an axis of the read-back: the two neighbouring grid lines (as offsets into
// the grid, which holds fewer than 2^32 cells) and their interpolation weights.
struct AxisStep {
    uint32_t offset[2];
    float weight[2];
};
using AxisTable = std::vector<AxisStep>;

// The integer part of the grid position q, clamped to the axis, its neighbour above (clamped too)
// and the fraction between them, kept in [0, 1] even where a coordinate was clamped.
struct Neighbours {
    int i0, i1;
    float w0, w1;
};
inline Neighbours neighbours(float q, int size) {
    const int i0 = clampedIndex(q, size);
    const float f = std::clamp(q - float(i0), 0.0f, 1.0f);
    return {i0, std::min(i0 + 1, size - 1), 1 - f, f};
}

// Positions 0 .. count - 1 scaled by 1 / s and moved past the padding, on an axis of `size` cells
// `stride` cells apart.
AxisTable axisTable(uint64_t count, float s, int size, size_t stride) {
    static_assert(kMaxGridBytes / sizeof(Cell) <= std::numeric_limits<uint32_t>::max());
    AxisTable t(count);
    for (uint64_t i = 0; i < count; ++i) {
        const Neighbours n = neighbours(float(i) / s + 2, size);
        t[i] = {{uint32_t(size_t(n.i0) * stride), uint32_t(size_t(n.i1) * stride)}, {n.w0, n.w1}};
    }
    return t;
}

// Trilinear read-back of rows [first, end): for every pixel, the weights of the eight cells around
// its grid position, each the product wx * wy * wz, accumulated in the order x, y, value. Calls
// out(x, y, value, weight) with the interpolated sums (the weight's only without early division).
template <bool WithWeight, typename BaseImage, typename Out>
void sliceRows(const Cell* grid, const GridGeometry& g, const AxisTable& columns, const AxisTable& rows,
               const BaseImage& base, uint64_t first, uint64_t end, Out out) {
    const uint64_t W = base.pixelWidth();
    for (uint64_t y = first; y < end; ++y) {
        const AxisStep& row = rows[y];
        const Cell* const planes[2] = {grid + row.offset[0], grid + row.offset[1]};
        const float* const wy = row.weight;
        for (uint64_t x = 0; x < W; ++x) {
            const AxisStep& column = columns[x];
            const float* const wx = column.weight;
            const Neighbours z = neighbours(valuePosition(base.at(x, y), g), g.sizeZ);
            const size_t zs[2] = {size_t(z.i0), size_t(z.i1)};
            const float wz[2] = {z.w0, z.w1};
            float w = 0, v = 0;
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) {
                    const Cell* line = planes[b] + column.offset[a];
                    for (int c = 0; c < 2; ++c) {
                        const float k = wx[a] * wy[b] * wz[c];
                        const Cell& cell = line[zs[c]];
                        if constexpr (WithWeight) w += k * cell.weight;
                        v += k * cell.value;
                    }
                }
            out(x, y, v, w);
        }
    }
}

// Four floats, and four 32-bit integers (comparisons give all bits set where true).
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

// |x|^p on four lanes as 2^(p log2 |x|): log2 from the exponent e and the atanh series of the
// significand (brought into [sqrt(1/2), sqrt(2)]), 2^y as 2^round(y) times a Taylor polynomial of
// the fraction. p is split into a head of 12 significant bits and the rest, so that head * e is exact
// and the fraction of y keeps its precision however large y is. *valid marks the lanes whose x is a
// normal float and whose power stays normal; the other lanes hold nothing useful.
[[gnu::always_inline]] inline F4 powerLanes(F4 x, float p, I4* valid) {
    float head = p;
    uint32_t headBits;
    std::memcpy(&headBits, &head, sizeof head);
    headBits &= 0xfffff000u;
    std::memcpy(&head, &headBits, sizeof head);
    const float tail = p - head;

    const I4 bits = (I4)x & 0x7fffffff;
    const I4 biased = bits >> 23;
    const I4 normal = (biased > 0) & (biased < 255);
    F4 m = (F4)((bits & 0x7fffff) | 0x3f800000);
    const I4 high = m > 1.41421356f;
    m = (F4)(((I4)m & ~high) | ((I4)(m * 0.5f) & high));
    const F4 e = __builtin_convertvector(biased - 127 - high, F4);
    const F4 t = (m - 1.0f) / (m + 1.0f);
    const F4 t2 = t * t;
    const F4 series = 1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9))));
    const F4 whole = head * e;                                 // exact
    const F4 rest = tail * e + p * (t * series * 2.88539008f); // p log2(significand); 2 / ln 2
    const F4 y = whole + rest;
    *valid = normal & (y > -125.0f) & (y < 127.0f);
    // Rounded half away from zero: y + 0.5 with the sign of y, truncated (0 in the other lanes).
    const F4 inRange = (F4)((I4)y & *valid);
    const F4 half = (F4)((I4)(F4{0.5f, 0.5f, 0.5f, 0.5f}) | ((I4)inRange & int32_t(0x80000000)));
    const I4 n = __builtin_convertvector(inRange + half, I4);
    const F4 f = (F4)((I4)((whole - __builtin_convertvector(n, F4)) + rest) & *valid);
    const F4 z = f * 0.693147182f;
    const F4 q =
        1.0f +
        z * (1.0f +
             z * (1.0f / 2 + z * (1.0f / 6 + z * (1.0f / 24 +
                                                  z * (1.0f / 120 + z * (1.0f / 720 + z * (1.0f / 5040)))))));
    return (F4)((I4)q + (n << 23));
}

} // namespace

void FiniteRange::add(const float* v, size_t n) {
    // Four running ranges in registers, so that each value waits neither for a store nor for the
    // comparison of the value before it.
    float low[4] = {lo, lo, lo, lo}, high[4] = {hi, hi, hi, hi};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; ++l) {
            const float x = v[i + size_t(l)];
            const bool finite = std::isfinite(x);
            low[l] = finite && x < low[l] ? x : low[l];
            high[l] = finite && high[l] < x ? x : high[l];
        }
    for (; i < n; ++i)
        add(v[i]);
    for (int l = 0; l < 4; ++l)
        add(FiniteRange{low[l], high[l]});
}

void signedPowers(float* values, size_t count, float power) {
    if (power == 1.0f) return;
    const auto exact = [power](float v) { return std::copysign(std::pow(std::fabs(v), power), v); };
    if (!(std::isfinite(power) && power > 0)) {
        for (size_t i = 0; i < count; ++i)
            values[i] = exact(values[i]);
        return;
    }
    // Four values in place; the lanes that the polynomials do not cover go through std::pow.
    const auto four = [ power, &exact ](float* v) __attribute__((always_inline)) {
        F4 x;
        std::memcpy(&x, v, sizeof x);
        I4 valid;
        const F4 r = (F4)((I4)powerLanes(x, power, &valid) | ((I4)x & int32_t(0x80000000)));
        if ((valid[0] & valid[1] & valid[2] & valid[3]) == -1) {
            std::memcpy(v, &r, sizeof r);
            return;
        }
        for (int l = 0; l < 4; ++l)
            v[l] = valid[l] ? r[l] : exact(v[l]);
    };
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        four(values + i);
    if (i < count) {
        // The last values of a row that does not divide by four go through the same lanes.
        float rest[4] = {1, 1, 1, 1};
        std::copy(values + i, values + count, rest);
        four(rest);
        std::copy(rest, rest + (count - i), values + i);
    }
}

void runRowBands(uint64_t rows, const std::function<void(uint64_t, uint64_t)>& band) {
    const uint64_t tasks = std::min<uint64_t>(rows, passTasks(rows));
    runTasks(tasks, [&](uint64_t t) { band(rows * t / tasks, rows * (t + 1) / tasks); });
}

GridGeometry gridGeometry(uint64_t width, uint64_t height, float minimum, float maximum, float spatialSigma,
                          float valueSigma) {
    if (!(std::isfinite(spatialSigma) && spatialSigma > 0) || !(std::isfinite(valueSigma) && valueSigma > 0))
        vorla::Exception::raise(vorla::InvalidArgumentException,
                                QStringLiteral("sigmas must be finite and positive"));
    GridGeometry g;
    g.minimum = minimum;
    g.maximum = maximum;
    g.valueSigma = valueSigma;
    const double sx = std::floor(double(float(width ? width - 1 : 0) / spatialSigma)) + 5;
    const double sy = std::floor(double(float(height ? height - 1 : 0) / spatialSigma)) + 5;
    const double range = double(maximum) - double(minimum);
    double sz = std::floor(double(float(range) / valueSigma)) + 5;
    if (!(sz <= kMaxValueCells)) {
        // Bins widened so that the whole range fits into the capped axis.
        g.capped = true;
        g.valueSigma = float(range / double(kMaxValueCells - 6));
        sz = std::min<double>(std::floor(double(float(range) / g.valueSigma)) + 5, kMaxValueCells);
    }
    const double limit = double(std::numeric_limits<int>::max());
    if (!(sx < limit && sy < limit))
        vorla::Exception::raise(vorla::MallocException, QStringLiteral("bilateral grid too large"));
    g.sizeX = int(sx);
    g.sizeY = int(sy);
    g.sizeZ = int(sz);
    return g;
}

template <typename Image, typename BaseImage, typename Real>
void fast_LBF(const Image& input, const BaseImage& base, Real spatialSigma, Real valueSigma,
              bool earlyDivision, Image* weight, Image* result, const Options& options) {
    const uint64_t W = input.pixelWidth(), H = input.pixelHeight();
    if (!result || result->pixelWidth() != W || result->pixelHeight() != H ||
        (!earlyDivision && (!weight || weight->pixelWidth() != W || weight->pixelHeight() != H)) ||
        base.pixelWidth() != W || base.pixelHeight() != H) {
        vorla::systemLog(QStringLiteral("size mismatch"));
        vorla::Exception::raise(vorla::InternalInconsistencyException);
    }

    // The finite range of the base signal, unless the caller has it.
    FiniteRange range;
    if (options.baseRange) {
        range = *options.baseRange;
    } else {
        const uint64_t rangeTasks = passTasks(H);
        std::vector<FiniteRange> parts(rangeTasks);
        runTasks(rangeTasks, [&](uint64_t t) {
            FiniteRange part;
            for (uint64_t y = H * t / rangeTasks; y < H * (t + 1) / rangeTasks; ++y)
                for (uint64_t x = 0; x < W; ++x)
                    part.add(base.at(x, y));
            parts[t] = part;
        });
        for (const FiniteRange& part : parts)
            range.add(part);
    }
    float m = range.lo, M = range.hi;
    if (!(m <= M)) m = M = 0;

    GridGeometry g = gridGeometry(W, H, m, M, float(spatialSigma), float(valueSigma));
    if (g.capped)
        JXLogWarning("bilateral grid: value range {} .. {} binned by {} instead of {}", m, M, g.valueSigma,
                     float(valueSigma));
    const float s = float(spatialSigma), r = g.valueSigma;
    GridCells grid(cellCount(g));
    const size_t strideX = size_t(g.sizeY) * size_t(g.sizeZ), strideY = size_t(g.sizeZ);

    // Down-sampling: the nearest cell of every finite sample. A row's samples all fall into one grid
    // row j, which grows with y; bands cut only where j changes write disjoint cells, and every cell
    // still sums its samples in image order, so the sums do not depend on the banding.
    const auto gridRow = [&](uint64_t y) { return clampedIndex(double(float(y) / s) + 0.5 + 2, g.sizeY); };
    std::vector<uint64_t> cuts{0};
    const uint64_t splatTasks = passTasks(H);
    for (uint64_t t = 1; t < splatTasks; ++t) {
        uint64_t y = std::max(cuts.back() + 1, H * t / splatTasks);
        while (y < H && gridRow(y) == gridRow(y - 1))
            ++y;
        if (y < H) cuts.push_back(y);
    }
    cuts.push_back(H);
    // The nearest grid column of every image column.
    std::vector<size_t> splatColumns(W);
    for (uint64_t x = 0; x < W; ++x)
        splatColumns[x] = size_t(clampedIndex(double(float(x) / s) + 0.5 + 2, g.sizeX)) * strideX;
    runTasks(cuts.size() - 1, [&](uint64_t t) {
        for (uint64_t y = cuts[t]; y < cuts[t + 1]; ++y) {
            Cell* const row = grid.data() + size_t(gridRow(y)) * strideY;
            for (uint64_t x = 0; x < W; ++x) {
                const float v = input.at(x, y), b = base.at(x, y);
                if (!std::isfinite(v) || !std::isfinite(b)) continue;
                const int k = clampedIndex(double((b - m) / r) + 0.5 + 2, g.sizeZ);
                Cell& cell = row[splatColumns[x] + size_t(k)];
                cell.value += v;
                cell.weight += 1;
            }
        }
    });

    for (int axis = 0; axis < 3; ++axis)
        blurAxis(grid.data(), g, axis);

    const AxisTable columns = axisTable(W, s, g.sizeX, strideX), rows = axisTable(H, s, g.sizeY, strideY);
    // The read-back's bands: as asked, else a few per pool thread.
    const auto slice = [&](const std::function<void(uint64_t, uint64_t)>& band) {
        const auto rows = [&](uint64_t first, uint64_t end) {
            if (!options.rowDone) return band(first, end);
            for (uint64_t y = first; y < end; ++y) {
                band(y, y + 1);
                options.rowDone(y);
            }
        };
        if (options.bandRows)
            runBands(H, options.bandRows, rows);
        else
            runRowBands(H, rows);
    };
    const Cell* blurred = grid.data();
    if (!earlyDivision) {
        slice([&](uint64_t first, uint64_t end) {
            sliceRows<true>(blurred, g, columns, rows, base, first, end,
                            [&](uint64_t x, uint64_t y, float v, float w) {
                                const float v0 = input.at(x, y);
                                weight->at(x, y) = w;
                                // Where the grid holds no weight (only around non-finite samples) the sample
                                // keeps its own value if it has one.
                                result->at(x, y) = w > 0 ? v / w : (std::isfinite(v0) ? v0 : 0.0f);
                            });
        });
        return;
    }

    for (Cell& c : grid) {
        const float w = c.weight != 0 ? c.weight : 1.0f;
        c.value /= w;
        c.weight /= w;
    }
    slice([&](uint64_t first, uint64_t end) {
        sliceRows<false>(blurred, g, columns, rows, base, first, end,
                         [&](uint64_t x, uint64_t y, float v, float) { result->at(x, y) = v; });
    });
}

template void fast_LBF<LBF_Image4, LBF_Image4, float>(const LBF_Image4&, const LBF_Image4&, float, float,
                                                      bool, LBF_Image4*, LBF_Image4*, const Options&);
template void fast_LBF<LBF_Image1, LBF_Image1, float>(const LBF_Image1&, const LBF_Image1&, float, float,
                                                      bool, LBF_Image1*, LBF_Image1*, const Options&);

} // namespace Image_filter
