/*
 * Computes a signed distance field for one 8-bit tile by fast marching. MarchTile wraps the
 * caller's buffers and a zeroed state array. MarchingData remaps grey levels through a gamma table
 * and seeds the pixels beside the threshold crossing. Two Solver instances then grow the bright
 * and dark sides from those seeds; one reads distances as stored and the other negates them. Both
 * share the state array: its top two bits mark a pixel unreached, trial or known, and for a trial
 * pixel the low 30 bits hold its heap slot.
 */
#include "QuorVisionFMS.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QuorVisionFMS {

namespace {

// Marks a missing crossing or a missing known neighbour. It survives every min and is tested with
// isinf.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kByteScale = 1.0f / 255.0f;

// Takes the top two bits and drops the slot bits below them.
std::uint32_t stateOf(PixState word) {
    return word >> 30;
}

// Calls f with each 4-neighbour of p in the order right, left, below, above; with Border, only those
// inside the tile.
template <bool Border, typename F>
void forEachNeighbour(const ImageAccessor<PixState>& states, std::uint32_t p, F&& f) {
    // x and y come from the stride, so p must be a row-major index in these states. Without
    // Border, all four neighbours are assumed to exist.
    const std::uint32_t stride = std::uint32_t(states.stride);
    const int x = int(p % stride), y = int(p / stride);
    if (!Border || x + 1 < states.width) f(p + 1);
    if (!Border || x > 0) f(p - 1);
    if (!Border || y + 1 < states.height) f(p + stride);
    if (!Border || y > 0) f(p - stride);
}

} // namespace

// ---- Marching data ---------------------------------------------------------------------------------

MarchingData::MarchingData(ImageAccessor<unsigned char> source_, ImageAccessor<float> distance_,
                           ImageAccessor<PixState> states_, unsigned char thresholdByte, float gamma)
    : source(source_), distance(distance_), states(states_) {
    // Example with gamma 2: entry 128 is 255 * (128/255)^2 = 64.25, stored as 64.
    for (int i = 0; i < 256; ++i) {
        if (gamma == 1.0f) {
            gammaTable[i] = static_cast<unsigned char>(i);
            continue;
        }
        const float v = 255.0f * std::pow(float(i) * kByteScale, gamma);
        // Out-of-range results (a negative or NaN exponent) are held to the byte range.
        gammaTable[i] =
            std::isnan(v) ? 0 : static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 255.0f)));
    }
    // The threshold goes through the same table, so value() and threshold are compared in one
    // space.
    threshold = gammaTable[thresholdByte];
}

template <bool Border>
void MarchingData::prepareKnown(std::uint32_t p, float stop, std::vector<std::uint32_t>& positive,
                                std::vector<std::uint32_t>& negative) {
    const int w = source.width;
    const int x = int(p % std::uint32_t(source.stride)), y = int(p / std::uint32_t(source.stride));
    // A pixel exactly at the threshold counts as the bright side. Its e is then 0, and every dark
    // neighbour gives a fraction of 0.
    const int a = value(p), t = threshold;
    const bool side = a >= t;
    const float e = float(a - t) * kByteScale;
    // Gives the part of the unit step from p to n at which the linearly interpolated grey crosses
    // the threshold, between 0 and 1; it is infinite when n is on p's side. Example: a = 140, t =
    // 128, vn = 100 gives 12 / 40 = 0.3.
    auto fraction = [&](std::uint32_t n) {
        const int vn = value(n);
        if ((vn >= t) == side) return kInfinity;
        return e / (e - float(vn - t) * kByteScale);
    };
    // H keeps the nearer horizontal crossing and V the nearer vertical one.
    float H = kInfinity, V = kInfinity;
    if (!Border || x > 0) H = std::min(H, fraction(p - 1));
    if (!Border || x + 1 < w) H = std::min(H, fraction(p + 1));
    if (!Border || y > 0) V = std::min(V, fraction(p - std::uint32_t(source.stride)));
    if (!Border || y + 1 < source.height) V = std::min(V, fraction(p + std::uint32_t(source.stride)));
    // With both crossings present, r is the distance from p to the line through them: H = 0.3 and
    // V = 0.4 give 0.3 * 0.4 / 0.5 = 0.24. The zero case avoids dividing by zero.
    float r;
    if (std::isinf(H) || std::isinf(V))
        r = std::min(H, V);
    else if (H == 0.0f || V == 0.0f)
        r = 0.0f;
    else
        r = std::sqrt(1.0f / (1.0f / (H * H) + 1.0f / (V * V)));
    // Pixels with no crossing stay unreached and are not listed, but they still get a distance
    // below.
    if (!std::isinf(r)) {
        states[p] = PixState(StateKnown) << 30;
        (side ? positive : negative).push_back(p);
    }
    // Unreached pixels get plus or minus stop here, and they keep it if no march reaches them.
    const float d = std::min(r, stop);
    distance[p] = side ? d : -d;
}

void MarchingData::prepareKnownBorder(std::uint32_t pixel, float stop, std::vector<std::uint32_t>& positive,
                                      std::vector<std::uint32_t>& negative) {
    prepareKnown<true>(pixel, stop, positive, negative);
}

void MarchingData::prepareKnownInner(std::uint32_t pixel, float stop, std::vector<std::uint32_t>& positive,
                                     std::vector<std::uint32_t>& negative) {
    prepareKnown<false>(pixel, stop, positive, negative);
}

// ---- Solver -------------------------------------------------------------------------------------------

template <typename D> Solver<D>::Solver(MarchingData& data) : m_data(data) {}

template <typename D> template <bool Border> float Solver<D>::tentative(std::uint32_t p) const {
    const auto& states = m_data.states;
    const auto& distance = m_data.distance;
    const std::uint32_t stride = std::uint32_t(states.stride);
    const int x = int(p % stride), y = int(p / stride);
    // Neighbours that are not known count as infinite. The values are read through D, so each
    // solver sees magnitudes.
    auto magnitude = [&](std::uint32_t n) {
        return stateOf(states[n]) == StateKnown ? D::get(distance[n]) : kInfinity;
    };
    // A takes the smaller horizontal neighbour and B the smaller vertical one.
    float A = kInfinity, B = kInfinity;
    if (!Border || x > 0) A = std::min(A, magnitude(p - 1));
    if (!Border || x + 1 < states.width) A = std::min(A, magnitude(p + 1));
    if (!Border || y > 0) B = std::min(B, magnitude(p - stride));
    if (!Border || y + 1 < states.height) B = std::min(B, magnitude(p + stride));
    // With one axis missing, the update is one-sided, min + 1. With both axes missing, the result
    // stays infinite.
    if (std::isinf(A) || std::isinf(B)) return std::min(A, B) + 1.0f;
    // Solves (u - A)^2 + (u - B)^2 = 1. When |A - B| exceeds the square root of 2 there is no real
    // root, and the one-sided value is used. Example: A = B = 0 gives 0.707.
    const float disc = 2.0f - (A - B) * (A - B);
    if (disc < 0.0f) return std::min(A, B) + 1.0f;
    return (A + B + std::sqrt(disc)) * 0.5f;
}

// Heap moves go through here so that the state word keeps the pixel's current slot in its low 30
// bits.
template <typename D> void Solver<D>::place(std::uint32_t position, const TrialElement& element) {
    m_heap[position] = element;
    m_data.states[element.index] = (PixState(StateTrial) << 30) | position;
}

// Moves the element up past parents with strictly larger values; an equal value stays below its
// parent.
template <typename D> void Solver<D>::siftUp(std::uint32_t position) {
    const TrialElement moving = m_heap[position];
    while (position > 0) {
        const std::uint32_t parent = (position - 1) / 2;
        if (!(moving.value < m_heap[parent].value)) break;
        place(position, m_heap[parent]);
        position = parent;
    }
    place(position, moving);
}

// Moves the element down while the smaller child is no larger than it.
template <typename D> void Solver<D>::siftDown(std::uint32_t position) {
    const TrialElement moving = m_heap[position];
    const std::uint32_t count = std::uint32_t(m_heap.size());
    for (;;) {
        std::uint32_t child = 2 * position + 1;
        if (child >= count) break;
        if (child + 1 < count && m_heap[child + 1].value < m_heap[child].value) ++child;
        if (!(m_heap[child].value <= moving.value)) break;
        place(position, m_heap[child]);
        position = child;
    }
    place(position, moving);
}

// The tentative value also goes into the distance buffer at once, so a pixel that is never
// accepted keeps it.
template <typename D> template <bool Border> void Solver<D>::addTrial(std::uint32_t p) {
    const float v = tentative<Border>(p);
    D::set(m_data.distance[p], v);
    m_heap.push_back({v, p});
    siftUp(std::uint32_t(m_heap.size() - 1));
}

template <typename D> void Solver<D>::addTrialInner(std::uint32_t pixel) {
    addTrial<false>(pixel);
}

template <typename D> void Solver<D>::addTrialBorder(std::uint32_t pixel) {
    addTrial<true>(pixel);
}

template <typename D> template <bool Border> void Solver<D>::updateTrial(std::uint32_t p) {
    const float v = tentative<Border>(p);
    D::set(m_data.distance[p], v);
    // The slot comes from the state word that place keeps current.
    const std::uint32_t slot = m_data.states[p] & 0x3fffffffu;
    const float old = m_heap[slot].value;
    m_heap[slot].value = v;
    // A larger value can only break the heap order below the slot, and a smaller one only above
    // it.
    if (v > old)
        siftDown(slot);
    else
        siftUp(slot);
}

template <typename D> void Solver<D>::updateTrialBorder(std::uint32_t pixel) {
    updateTrial<true>(pixel);
}

template <typename D> void Solver<D>::updateTrialInner(std::uint32_t pixel) {
    updateTrial<false>(pixel);
}

template <typename D> template <bool Border> void Solver<D>::visitNeighbours(std::uint32_t p) {
    forEachNeighbour<Border>(m_data.states, p, [&](std::uint32_t n) {
        // Known pixels are final and skipped. Unreached ones become trials, and trial ones are
        // recomputed now that p is known.
        switch (stateOf(m_data.states[n])) {
        case StateTrial:
            updateTrial<Border>(n);
            break;
        case StateUnreached:
            addTrial<Border>(n);
            break;
        default:
            break;
        }
    });
}

template <typename D> void Solver<D>::solve(float stop) {
    // Pops the minimum. p is marked known before its neighbours are visited, so their tentative
    // values include it; the last element replaces the root and sinks.
    while (!m_heap.empty() && m_heap.front().value <= stop) {
        const std::uint32_t p = m_heap.front().index;
        m_data.states[p] = PixState(StateKnown) << 30;
        const TrialElement last = m_heap.back();
        m_heap.pop_back();
        if (!m_heap.empty()) {
            m_heap.front() = last;
            siftDown(0);
        }
        // The form is chosen from p's own position. Because the frame is two pixels wide, the
        // neighbours of an inner pixel are at least one pixel in, so their own neighbour reads
        // need no bounds tests either.
        const std::uint32_t stride = std::uint32_t(m_data.states.stride);
        if (m_data.isInner(int(p % stride), int(p / stride)))
            visitNeighbours<false>(p);
        else
            visitNeighbours<true>(p);
    }
}

// Instantiates both sides explicitly, because the member templates are defined in this file.
template class Solver<PositiveDistanceAccessor>;
template class Solver<NegativeDistanceAccessor>;

// ---- Tile ------------------------------------------------------------------------------------------------

namespace {

// Makes trials of the unreached neighbours of each known seed. A neighbour already made a trial by
// an earlier seed is skipped, so each pixel enters the heap once here.
template <typename S, bool Border>
void addUnreachedNeighbours(const MarchingData& data, const std::vector<std::uint32_t>& known, S& solver) {
    for (std::uint32_t p : known)
        forEachNeighbour<Border>(data.states, p, [&](std::uint32_t n) {
            if (stateOf(data.states[n]) != StateUnreached) return;
            if constexpr (Border)
                solver.addTrialBorder(n);
            else
                solver.addTrialInner(n);
        });
}

} // namespace

void QuorVisionFMSPrepareTile(MarchingData& data, Solver<PositiveDistanceAccessor>& positive,
                              Solver<NegativeDistanceAccessor>& negative, float stop) {
    std::vector<std::uint32_t> positiveInner, negativeInner, positiveBorder, negativeBorder;
    const int w = data.source.width, h = data.source.height;
    // Every pixel is seeded before any trial is made, so each first tentative value sees all the
    // known seeds around it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = data.source.index(x, y);
            if (data.isInner(x, y))
                data.prepareKnownInner(p, stop, positiveInner, negativeInner);
            else
                data.prepareKnownBorder(p, stop, positiveBorder, negativeBorder);
        }
    // The inner lists go first. A later trial with an equal value stays below the earlier one in
    // the heap.
    addUnreachedNeighbours<Solver<PositiveDistanceAccessor>, false>(data, positiveInner, positive);
    addUnreachedNeighbours<Solver<NegativeDistanceAccessor>, false>(data, negativeInner, negative);
    addUnreachedNeighbours<Solver<PositiveDistanceAccessor>, true>(data, positiveBorder, positive);
    addUnreachedNeighbours<Solver<NegativeDistanceAccessor>, true>(data, negativeBorder, negative);
}

void QuorVisionFMSMarchTile(const unsigned char* source, int width, int height, unsigned char threshold,
                            float* destination, float gamma, float stop) {
    // Null buffers or an empty tile return without writing to destination.
    if (!source || !destination || width < 1 || height < 1) return;
    // The slot field of a state word has 30 bits, so tiles of 2^30 pixels or more are refused;
    // 32768 x 32768 is the first square size refused.
    if (std::uint64_t(width) * std::uint64_t(height) >= (std::uint64_t(1) << 30)) return;
    // A zeroed word is StateUnreached with slot 0.
    std::vector<PixState> states(size_t(width) * size_t(height), 0);
    // Rows are packed, so stride equals width. The source is only read, through value().
    ImageAccessor<unsigned char> src{const_cast<unsigned char*>(source), width, height, width};
    ImageAccessor<float> dst{destination, width, height, width};
    ImageAccessor<PixState> st{states.data(), width, height, width};
    MarchingData data(src, dst, st, threshold, gamma);
    Solver<PositiveDistanceAccessor> positive(data);
    Solver<NegativeDistanceAccessor> negative(data);
    QuorVisionFMSPrepareTile(data, positive, negative, stop);
    // The solvers run one after the other on the shared state and distance buffers. Trials still
    // above stop keep their tentative values, which can exceed stop.
    positive.solve(stop);
    negative.solve(stop);
}

} // namespace QuorVisionFMS
