#pragma once
// The bilateral grid: an edge-preserving smoothing of one image channel. The signal is
// down-sampled into a coarse three-dimensional grid over (x, y, value), one cell per sigma plus a
// padding of two cells on every side; the grid is blurred with a (1, 2, 1) / 4 kernel, twice
// along each axis; and every pixel reads its result back from the grid by trilinear
// interpolation. The read-back is cut into bands of rows that run in parallel on a thread pool;
// all bands read one blurred grid, which nobody writes once the bands start. The range search,
// the down-sampling (in bands that fill disjoint grid rows) and each blur pass (by grid lines) run
// on the pool too; every cell sums the same samples in the same order, so the result does not
// depend on the number of threads.
//
// Soundness on outside values: non-finite samples of the base signal (NaN, infinities) take no
// part in the value range and add nothing to the grid; their read-back stands at the nearest end
// of the range (NaN at the minimum) so that they come out finite wherever the grid has weight
// there. The value axis is capped (kMaxValueCells): a wider range is binned more coarsely, with a
// warning in the log, instead of allocating without bound. A grid beyond kMaxGridBytes raises the
// allocation-failure exception.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace Image_filter {

// One grid cell: the sum of the values that fell into it and their weight.
template <typename V, typename W> struct Mixed_vector {
    V value{};
    W weight{};
};

// Cells on the value axis at most, padding included.
inline constexpr int kMaxValueCells = 256;
// Bytes of one grid at most.
inline constexpr uint64_t kMaxGridBytes = uint64_t(2) << 30;

// The grid of one call: its sizes, the base signal's finite range and the value sigma actually
// used (wider than the requested one when the value axis was capped).
struct GridGeometry {
    int sizeX = 0;
    int sizeY = 0;
    int sizeZ = 0;
    float minimum = 0;
    float maximum = 0;
    float valueSigma = 0;
    bool capped = false;
};

// Sizes for a width x height image whose base signal spans [minimum, maximum]: floor((W - 1) / s)
// + 5, floor((H - 1) / s) + 5 and floor((M - m) / r) + 5, the last capped at kMaxValueCells.
// Raises an invalid-argument exception for sigmas that are not finite and positive.
GridGeometry gridGeometry(uint64_t width, uint64_t height, float minimum, float maximum, float spatialSigma,
                          float valueSigma);

// The smallest and largest finite values seen (lo above hi while there was none).
struct FiniteRange {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    void add(float v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    void add(const FiniteRange& r) {
        lo = std::min(lo, r.lo);
        hi = std::max(hi, r.hi);
    }
    // The values [v, v + n): the range adding them one by one gives (where both 0 and -0 occur,
    // either may stand for the end they share).
    void add(const float* v, size_t n);
};

// How one call runs. The read-back is cut into bands of bandRows rows, or with 0 a few bands per
// thread of the global thread pool (as runRowBands cuts). rowDone, when set, is called with every
// row y of the result as soon as that row is written, on the thread that wrote it, while the row is
// still in its cache. baseRange, when set, is the base signal's finite range as the caller found it
// (exactly: it places the samples on the value axis), which spares the grid a pass to find it.
struct Options {
    uint64_t bandRows = 0;
    std::function<void(uint64_t)> rowDone;
    std::optional<FiniteRange> baseRange;
};

// Filters component 0 of `input`, with `base` deciding the edges, into `result`. Without early
// division, `weight` receives the interpolated weight and `result` value / weight (weight and
// result may be the same image, which then holds value / weight); with early division the grid's
// cells are normalised first and `result` receives the interpolated value, `weight` unused. The
// result's size (and, without early division, the weight's) must equal the input's: a mismatch
// writes "size mismatch" to the system log and raises an internal-inconsistency exception with an
// empty reason. Returns when every band is done.
template <typename Image, typename BaseImage, typename Real>
void fast_LBF(const Image& input, const BaseImage& base, Real spatialSigma, Real valueSigma,
              bool earlyDivision, Image* weight, Image* result, const Options& options = Options());

// Runs band(first, end) over [0, rows) cut into a few bands per thread of the global thread pool,
// the calling thread taking bands too; returns when every band is done. For whole-image passes
// whose rows are independent.
void runRowBands(uint64_t rows, const std::function<void(uint64_t, uint64_t)>& band);

// values[i] = copysign(|values[i]|^power, values[i]) for every i in [0, count), four values at a
// time: within kPowerTolerance of std::pow's result (relative) where both are normal floats, the
// same as std::pow for zeros, subnormal values, infinities, NaN and results beyond the normal range,
// and the values themselves for a power of 1. A power that is not finite and positive goes through
// std::pow throughout. The gamma encoding and decoding around the grid run on it.
void signedPowers(float* values, size_t count, float power);
inline constexpr float kPowerTolerance = 1e-6f;

} // namespace Image_filter
