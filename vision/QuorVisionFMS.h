#pragma once
// QuorVisionFMS: a compact fast-marching solver for one tile of an 8-bit image.
//
// The pixels next to the iso-contour at a threshold grey level are seeded with sub-pixel distances (the
// crossing fraction of the linear interpolation of grey levels between 4-neighbours); then the bright
// side (grey >= threshold, positive) and the dark side (negative) are marched outwards separately at unit
// speed, with unit spacing and 4-neighbours, up to a stop distance. Pixels at least two pixels from every
// edge are handled without bounds tests; only the two-pixel frame takes the tested path.
//
// Every run owns all of its buffers and shares nothing, so tiles run in parallel without locks. Source and
// destination are width x height buffers with rows of exactly width elements; values are in pixels.

#include <cstdint>
#include <vector>

namespace QuorVisionFMS {

// State word: bits 31-30 the state, bits 29-0 the slot (position in the solver's heap).
using PixState = std::uint32_t;
enum : std::uint32_t { StateUnreached = 0, StateTrial = 1, StateKnown = 2 };

template <typename T> struct ImageAccessor {
    T* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // in elements
    T& operator[](std::uint32_t index) const { return data[index]; }
    std::uint32_t index(int x, int y) const {
        return std::uint32_t(y) * std::uint32_t(stride) + std::uint32_t(x);
    }
};

struct TrialElement {
    float value;
    std::uint32_t index;
};

class MarchingData {
public:
    // Builds the 256-entry gamma table (entry i = i for gamma 1, else the nearest integer to
    // 255 * (i / 255)^gamma in single precision, held to 0..255) and stores table[threshold].
    MarchingData(ImageAccessor<unsigned char> source, ImageAccessor<float> distance,
                 ImageAccessor<PixState> states, unsigned char threshold, float gamma);

    // Seeds one pixel: known (state 2, listed by side) when a 4-neighbour lies on the other side of the
    // threshold, distance min(r, stop) signed by side. The border form tests bounds; the inner form is
    // for pixels at least two pixels from every edge.
    void prepareKnownBorder(std::uint32_t pixel, float stop, std::vector<std::uint32_t>& positive,
                            std::vector<std::uint32_t>& negative);
    void prepareKnownInner(std::uint32_t pixel, float stop, std::vector<std::uint32_t>& positive,
                           std::vector<std::uint32_t>& negative);

    unsigned char value(std::uint32_t pixel) const { return gammaTable[source[pixel]]; }
    bool isInner(int x, int y) const {
        return x >= 2 && y >= 2 && x < source.width - 2 && y < source.height - 2;
    }

    ImageAccessor<unsigned char> source;
    ImageAccessor<float> distance;
    ImageAccessor<PixState> states;
    unsigned char gammaTable[256];
    unsigned char threshold; // table[threshold byte]

private:
    template <bool Border>
    void prepareKnown(std::uint32_t pixel, float stop, std::vector<std::uint32_t>& positive,
                      std::vector<std::uint32_t>& negative);
};

// Distances as the positive solver sees them (as stored) and as the negative one does (negated), so both
// work on non-negative magnitudes.
struct PositiveDistanceAccessor {
    static float get(const float& d) { return d; }
    static void set(float& d, float v) { d = v; }
};
struct NegativeDistanceAccessor {
    static float get(const float& d) { return -d; }
    static void set(float& d, float v) { d = -v; }
};

template <typename DistanceAccessor> class Solver {
public:
    explicit Solver(MarchingData& data);

    // Tentative value of an unreached pixel from its known 4-neighbours, written and pushed on the heap.
    void addTrialInner(std::uint32_t pixel);
    void addTrialBorder(std::uint32_t pixel);
    // Accepts pixels while the heap's top is at most stop; trial pixels keep their tentative values.
    void solve(float stop);
    // Recomputes a trial pixel near the edge and moves its heap entry.
    void updateTrialBorder(std::uint32_t pixel);
    void updateTrialInner(std::uint32_t pixel);

    const std::vector<TrialElement>& heap() const { return m_heap; }

private:
    template <bool Border> float tentative(std::uint32_t pixel) const;
    template <bool Border> void addTrial(std::uint32_t pixel);
    template <bool Border> void updateTrial(std::uint32_t pixel);
    template <bool Border> void visitNeighbours(std::uint32_t pixel);
    void siftUp(std::uint32_t position);
    void siftDown(std::uint32_t position);
    void place(std::uint32_t position, const TrialElement& element);

    MarchingData& m_data;
    std::vector<TrialElement> m_heap;
};

// Seeds every pixel (the two-pixel frame with the border rule) and makes the first trials: the unreached
// neighbours (right, left, below, above) of the positive, then the negative known inner pixels, then of
// the positive and the negative known frame pixels.
void QuorVisionFMSPrepareTile(MarchingData& data, Solver<PositiveDistanceAccessor>& positive,
                              Solver<NegativeDistanceAccessor>& negative, float stop);

// The whole tile run: states, seeding, the positive march, then the negative one, into destination
// (width x height floats). Widths or heights below 1, or whose product needs more than 30 bits, do nothing.
void QuorVisionFMSMarchTile(const unsigned char* source, int width, int height, unsigned char threshold,
                            float* destination, float gamma, float stop);

} // namespace QuorVisionFMS
