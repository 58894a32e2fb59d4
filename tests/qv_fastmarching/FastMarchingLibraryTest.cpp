// The fast marching library: band heaps, the upwind update, marches in 2-D and 3-D and the whole-image
// signed distance driver.
#include "FMBandArray.h"
#include "FMBandHeap.h"
#include "FMFastMarching.h"

#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Pixel records for heap tests.
struct Store {
    // Each pixel starts with word FMSlotNone and label 0. The store points into the vector, so the
    // vector must not be resized after construction or the store would dangle.
    explicit Store(int n) : pixels(size_t(n), FMPixel{FMSlotNone, 0}) { store.pixels = pixels.data(); }
    // The state is the top two bits of the word, so it lies in 0..3.
    std::uint32_t state(int p) const { return pixels[size_t(p)].word >> 30; }
    // The slot is the word masked with FMSlotNone, which is how the heap records where a pixel
    // sits in its entry array.
    std::uint32_t slot(int p) const { return pixels[size_t(p)].word & FMSlotNone; }
    std::vector<FMPixel> pixels;
    FMPixelStore store;
};

using HeapPtr = std::unique_ptr<FMBandHeap, void (*)(FMBandHeap*)>;
// The deleter is FMBandHeapFree, so a heap is released even when a fatal ASSERT returns early from
// a test.
HeapPtr makeHeap(int minHeap, FMPixelStore* store) {
    return HeapPtr(FMBandHeapCreate(0, minHeap, store), FMBandHeapFree);
}

// Copies the values in entry (heap array) order, not in sorted order. Callers sort the result when
// they compare contents.
std::vector<float> heapValues(const FMBandHeap* heap) {
    std::vector<float> values;
    for (int i = 0; i < heap->count; ++i)
        values.push_back(heap->entries[i].value);
    return values;
}

// Pushes 400 entries and records each distinct capacity. The expected sequence is 256 at the
// start, 399 once the 257th entry arrives, and 621 once the 400th entry exceeds 399. The pushed
// values (i % 17) do not affect capacity.
TEST(FMBandHeap, CapacityStartsAt256AndGrowsBy155) {
    Store s(1000);
    HeapPtr heap = makeHeap(1, &s.store);
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap->capacity, 256);
    std::vector<int> capacities;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(FMBandHeapPush(heap.get(), i, float(i % 17)));
        // A capacity is appended only when it differs from the last one recorded, so each growth
        // step appears once.
        if (capacities.empty() || capacities.back() != heap->capacity) capacities.push_back(heap->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{256, 399, 621}));

    // Band arrays grow the same way and tag their pixels.
    std::unique_ptr<FMBandArray, void (*)(FMBandArray*)> band(FMBandArrayCreate(0, &s.store),
                                                              FMBandArrayFree);
    // Appending sets a pixel's state to appendTag (2), and clearing sets it to clearTag (0).
    band->appendTag = 2;
    band->clearTag = 0;
    for (int i = 0; i < 257; ++i)
        ASSERT_TRUE(FMBandArrayAppend(band.get(), i, 1.0f));
    // The 257 appends cross 256 once, giving the same first growth step as the heap.
    EXPECT_EQ(band->capacity, 399);
    EXPECT_EQ(s.state(256), 2u);
    // Pixel 256 was the 257th append, so its slot is its array index, 256.
    EXPECT_EQ(s.slot(256), 256u);
    FMBandArrayClear(band.get());
    EXPECT_EQ(band->count, 0);
    EXPECT_EQ(s.state(256), 0u);
    // Clearing resets the state only; the slot keeps the stale index 256.
    EXPECT_EQ(s.slot(256), 256u);
}

TEST(FMBandHeap, PopOrderTagsAndTiesOnMinAndMaxHeaps) {
    struct Case {
        int minHeap;
        std::vector<float> expected;
    } cases[] = {{1, {1, 3, 5, 8}}, {0, {8, 5, 3, 1}}};
    for (const Case& c : cases) {
        Store s(16);
        HeapPtr heap = makeHeap(c.minHeap, &s.store);
        // Pushed pixels take state 1 and popped pixels take state 3, so both transitions are
        // visible through the store.
        heap->pushTag = 1;
        heap->popTag = 3;
        const float values[] = {5, 3, 8, 1};
        for (int i = 0; i < 4; ++i)
            FMBandHeapPush(heap.get(), i, values[i]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s.state(i), 1u);
        std::vector<float> popped;
        while (heap->count > 0) {
            // The root pixel is read before popping because the pop replaces entries[0].
            const int pixel = heap->entries[0].pixel;
            popped.push_back(heap->entries[0].value);
            FMBandHeapPop(heap.get());
            EXPECT_EQ(s.state(pixel), 3u);
            // A popped pixel no longer belongs to the heap, so its slot returns to FMSlotNone.
            EXPECT_EQ(s.slot(pixel), FMSlotNone);
        }
        EXPECT_EQ(popped, c.expected) << "min heap " << c.minHeap;

        // Equal values: the first pushed stays on top.
        for (int i = 10; i < 14; ++i)
            FMBandHeapPush(heap.get(), i, 2.0f);
        // Four equal values of 2 are pushed into the emptied heap. Pixel 10 stays at the root, so
        // sifting up must not move an entry past an equal parent.
        EXPECT_EQ(heap->entries[0].pixel, 10);
    }
}

// Checks the heap order and that every entry's pixel holds its index as slot.
void expectConsistent(const FMBandHeap* heap, const Store& s) {
    // Each entry's pixel must hold that entry's index as its slot.
    for (int i = 0; i < heap->count; ++i) {
        ASSERT_EQ(s.slot(heap->entries[i].pixel), std::uint32_t(i));
        if (i > 0) {
            // The parent of index i is (i - 1) / 2; for example, index 5 has parent 2. A min heap
            // needs parent <= child and a max heap needs parent >= child.
            const float parent = heap->entries[(i - 1) / 2].value, v = heap->entries[i].value;
            ASSERT_TRUE(heap->minHeap ? parent <= v : parent >= v) << "at " << i;
        }
    }
}

// op = rng() % 10 gives pushes on 0–4, pops on 5–6, removals on 7 and updates on 8–9. An empty
// heap always takes the push branch, so the other branches always see count > 0.
TEST(FMBandHeap, RandomOperationsMatchAReferenceMultiset) {
    for (int minHeap : {1, 0}) {
        // The seed differs per heap kind but is fixed, so any failure reproduces.
        std::mt19937 rng(1234 + minHeap);
        Store s(4000);
        HeapPtr heap = makeHeap(minHeap, &s.store);
        heap->pushTag = 1;
        heap->popTag = 2;
        std::multiset<float> reference;
        std::vector<int> freePixels;
        // Pixels are stacked from 3999 down, so pixel 0 is handed out first. Popped and removed
        // pixels are returned, so a pixel is never in the heap twice.
        for (int p = 3999; p >= 0; --p)
            freePixels.push_back(p);
        std::uniform_real_distribution<float> value(-50.0f, 50.0f);
        for (int step = 0; step < 6000; ++step) {
            const int op = int(rng() % 10);
            if (op < 5 || heap->count == 0) {
                // Pushes can outnumber the 4000 pixels over 6000 steps; when none is free, the
                // step is skipped.
                if (freePixels.empty()) continue;
                const int pixel = freePixels.back();
                freePixels.pop_back();
                // Rounding to whole numbers in [-50, 50] gives only 101 distinct values, so equal
                // keys are common.
                const float v = std::round(value(rng)); // many ties
                ASSERT_TRUE(FMBandHeapPush(heap.get(), pixel, v));
                reference.insert(v);
            } else if (op < 7) {
                const float top = heap->entries[0].value;
                // The root must equal the multiset's smallest value for a min heap and its largest
                // for a max heap.
                ASSERT_EQ(top, minHeap ? *reference.begin() : *reference.rbegin());
                const int pixel = heap->entries[0].pixel;
                FMBandHeapPop(heap.get());
                // Erasing through find removes one copy; erase(value) would drop every duplicate.
                reference.erase(reference.find(top));
                EXPECT_EQ(s.state(pixel), 2u);
                freePixels.push_back(pixel);
            } else if (op < 8) {
                const int index = int(rng() % std::uint32_t(heap->count));
                const int pixel = heap->entries[index].pixel;
                // The value at index is taken out of the reference before the removal overwrites
                // that entry.
                reference.erase(reference.find(heap->entries[index].value));
                FMBandHeapRemove(heap.get(), index);
                // Only the slot is checked after a removal; the state is not.
                EXPECT_EQ(s.slot(pixel), FMSlotNone);
                freePixels.push_back(pixel);
            } else {
                const int index = int(rng() % std::uint32_t(heap->count));
                const float v = std::round(value(rng));
                // An update swaps exactly one reference copy of the old value for the new one.
                reference.erase(reference.find(heap->entries[index].value));
                reference.insert(v);
                FMBandHeapUpdate(heap.get(), index, v);
            }
            ASSERT_EQ(size_t(heap->count), reference.size());
            expectConsistent(heap.get(), s);
            // A fatal ASSERT inside expectConsistent returns only from that helper, so this check
            // ends the test.
            if (::testing::Test::HasFatalFailure()) return;
        }
        std::vector<float> all = heapValues(heap.get());
        std::sort(all.begin(), all.end());
        // At the end, the heap's sorted contents must equal the multiset element for element.
        EXPECT_TRUE(std::equal(all.begin(), all.end(), reference.begin(), reference.end()));
    }
}

TEST(FMBandHeap, OutOfBoundIndexesAreReportedAndChangeNothing) {
    Store s(16);
    HeapPtr heap = makeHeap(1, &s.store);
    for (int i = 0; i < 5; ++i)
        FMBandHeapPush(heap.get(), i, float(5 - i));
    const std::vector<float> before = heapValues(heap.get());

    ::testing::internal::CaptureStdout();
    // Index -1 fails the "index >= 0" check, and one diagnostic line is printed.
    FMBandHeapRemove(heap.get(), -1);
    // Index == count fails the "index < self->count" check, and a second line is printed.
    FMBandHeapUpdate(heap.get(), heap->count, 0.0f);
    FMBandHeapRemove(heap.get(), 7); // beyond count: nothing, silently
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("index >= 0"), std::string::npos) << out;
    EXPECT_NE(out.find("index < self->count"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Index out of bound\""), std::string::npos) << out;
    EXPECT_NE(out.find("FMBandHeap.cpp:"), std::string::npos) << out;
    // Exactly two newlines are expected, which confirms the removal at index 7 printed nothing.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    // None of the three calls may change the heap.
    EXPECT_EQ(heapValues(heap.get()), before);

    // Printing: one line per heap level.
    HeapPtr seven = makeHeap(1, nullptr);
    // Ascending pushes into a min heap never sift up, so the entry array stays 1..7. The printed
    // levels are therefore 1, then 2 3, then 4 5 6 7, each value followed by a tab. This heap has
    // a null pixel store.
    for (int i = 1; i <= 7; ++i)
        FMBandHeapPush(seven.get(), i, float(i));
    ::testing::internal::CaptureStdout();
    FMBandHeapPrint(seven.get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Heap count:7\n1\t\n2\t3\t\n4\t5\t6\t7\t\n");
}

TEST(FMFastMarching, NullRecordsAndRefusedGrids) {
    // Four dimensions are refused.
    EXPECT_EQ(FMFastMarchingCreate(4, 4, 4, 4, 1, 4, 1, 1, 1, 16, 0, nullptr, 0, nullptr), nullptr);
    // One dimension is also refused.
    EXPECT_EQ(FMFastMarchingCreate(1, 4, 1, 1, 1, 4, 1, 1, 1, 4, 0, nullptr, 0, nullptr), nullptr);
    // More than 2^30 pixels: slots would collide; refused before any allocation.
    EXPECT_EQ(FMFastMarchingCreate(2, 40000, 30000, 1, 1, 40000, 1, 1, 1, 0, 0, nullptr, 0, nullptr),
              nullptr);
    // 1024 × 1024 × 1025 pixels is 1024 more than 2^30 (1073741824), so creation is refused.
    // Earlier, 40000 × 30000 = 1.2e9 exceeds 2^30 in two dimensions.
    EXPECT_EQ(
        FMFastMarchingCreate(3, 1024, 1024, 1025, 1, 1024, 1, 1, 1, 1024 * 1024, 0, nullptr, 0, nullptr),
        nullptr);
    const unsigned char byte = 0;
    float out = 0;
    try {
        // The whole-image driver reports the same oversized grid by throwing, not by returning a
        // null result.
        QVFastMarchingDistanceMap(&byte, 40000, 30000, &out, 1.0f, 1.0f);
        ADD_FAILURE() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
    }

    // Every function is a no-op on null records.
    FMBandHeapPush(nullptr, 0, 1.0f);
    FMBandHeapPop(nullptr);
    FMBandHeapRemove(nullptr, -1);
    FMBandHeapUpdate(nullptr, 3, 1.0f);
    FMBandHeapRemoveLast(nullptr);
    FMBandHeapPrint(nullptr);
    FMBandArrayAppend(nullptr, 0, 1.0f);
    FMBandArrayClear(nullptr);
    // On null records, the march and trial functions report false and solving returns 0.
    EXPECT_FALSE(FMFastMarchingMarch(nullptr, 1.0f));
    EXPECT_FALSE(FMFastMarchingAddTrial(nullptr, nullptr, 0, 0));
    EXPECT_EQ(FMFastMarchingSolvePixel(nullptr, 0, 0, nullptr, nullptr), 0.0f);
    FMFastMarchingTrimTrials(nullptr, 1, 1.0f);
    FMFastMarchingFree(nullptr);

    // A fresh marching: zero-filled owned storage, speed 1, prepared spacing terms.
    FMFastMarching* fm = FMFastMarchingCreate(3, 3, 4, 5, 1, 3, 1, 2, 3, 12, 0, nullptr, 0, nullptr);
    ASSERT_NE(fm, nullptr);
    // Spacings 1, 2 and 3 differ, so the marching is not isotropic.
    EXPECT_EQ(fm->isotropic, 0);
    // The terms are squared products of the other two spacings. Term 0 is (2·3)² = 36, term 1 is
    // (1·3)² = 9 and term 2 is (1·2)² = 4. The product is 1·2·3 = 6.
    EXPECT_FLOAT_EQ(fm->spacingTerm[0], 36.0f);
    EXPECT_FLOAT_EQ(fm->spacingTerm[2], 4.0f);
    EXPECT_FLOAT_EQ(fm->spacingTermSum, 36.0f + 9.0f + 4.0f);
    EXPECT_FLOAT_EQ(fm->spacingProduct, 6.0f);
    EXPECT_EQ(fm->speedConstant, 1.0f);
    // 3 × 4 × 5 = 60 pixels all start with word 0, which means state 0 and slot 0, not FMSlotNone.
    for (int p = 0; p < 60; ++p) {
        EXPECT_EQ(fm->store->pixels[p].word, 0u);
        EXPECT_EQ(fm->distance->data[p], 0.0f);
    }
    FMFastMarchingFree(fm);
}

// Worked cases, all with unit speed. With two equal neighbours of value 1, 2(u−1)² = 1 gives u = 1
// + √2/2. Neighbours 0 and 2 make the two-axis root fail, so the single-axis value 0 + 1 = 1 is
// used. With hY = 2, u² (1 + 1/4) = 1 gives 2/√5. Along y alone, 1 + 2 = 3. With three axes at 0,
// u = 1/√3. A third neighbour of 5 is dropped, leaving 1/√2.
TEST(FMFastMarching, SolvePixelUpwindUpdates) {
    struct Neighbour {
        int dx, dy, dz;
        float value;
    };
    struct Case {
        const char* name;
        int dimensions;
        float hX, hY, hZ;
        int negative;
        std::vector<Neighbour> neighbours;
        float expected;
    } cases[] = {
        {"one neighbour", 2, 1, 1, 1, 0, {{-1, 0, 0, 2}}, 3.0f},
        {"negative side", 2, 1, 1, 1, 1, {{0, 1, 0, -2}}, -3.0f},
        {"two equal neighbours", 2, 1, 1, 1, 0, {{-1, 0, 0, 1}, {0, -1, 0, 1}}, 1.0f + std::sqrt(2.0f) / 2},
        {"negative discriminant", 2, 1, 1, 1, 0, {{1, 0, 0, 0}, {0, 1, 0, 2}}, 1.0f},
        {"best of an axis", 2, 1, 1, 1, 0, {{-1, 0, 0, 4}, {1, 0, 0, 2}}, 3.0f},
        {"anisotropic", 2, 1, 2, 1, 0, {{-1, 0, 0, 0}, {0, -1, 0, 0}}, 2.0f / std::sqrt(5.0f)},
        {"anisotropic one axis", 2, 1, 2, 1, 0, {{0, 1, 0, 1}}, 3.0f},
        {"three axes", 3, 1, 1, 1, 0, {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}}, 1.0f / std::sqrt(3.0f)},
        {"three axes, worst dropped",
         3,
         1,
         1,
         1,
         0,
         {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 5}},
         1.0f / std::sqrt(2.0f)},
        {"none", 2, 1, 1, 1, 0, {}, 0.0f},
    };
    for (const Case& c : cases) {
        FMFastMarching* fm =
            FMFastMarchingCreate(c.dimensions, 5, 5, 5, 1, 5, c.hX, c.hY, c.hZ, 25, 0, nullptr, 0, nullptr);
        ASSERT_NE(fm, nullptr);
        // The centre is (2, 2) in the 5 × 5 slice, index 12, plus 2 × 25 for z = 2 in three
        // dimensions.
        const int centre = 2 + 2 * 5 + (c.dimensions == 3 ? 2 * 25 : 0);
        int label = 100;
        for (const Neighbour& n : c.neighbours) {
            const int q = centre + n.dx + n.dy * 5 + n.dz * 25;
            // Neighbours take the accepted state of their side, 2 for negative and 3 for positive,
            // and labels 100, 101 and so on.
            FMPixelStoreSet(fm->store, q, FMSlotNone, c.negative ? 2 : 3, label++);
            fm->distance->data[q] = n.value;
        }
        float value = -1;
        std::int32_t got = 0;
        // The result is returned and also written through value. got receives a label, which is -1
        // when no neighbour is accepted.
        const float answer = FMFastMarchingSolvePixel(fm, centre, c.negative, &value, &got);
        EXPECT_NEAR(answer, c.expected, 1e-5) << c.name;
        EXPECT_EQ(value, answer) << c.name;
        if (c.neighbours.empty()) {
            EXPECT_EQ(got, -1);
        }
        FMFastMarchingFree(fm);
    }
}

// With pixel 11 accepted at 2 beside pixel 12, the solution is 2 + 1/speed. The byte and float
// images give 4 and 0.5 at index 12, and the constant gives 8. The callback gives x + y = 2 + 2 =
// 4. Type 0 and unknown type 7 fall back to speed 1.
TEST(FMFastMarching, SpeedSources) {
    unsigned char bytes[25] = {};
    bytes[12] = 4;
    float floats[25] = {};
    floats[12] = 0.5f;
    const float constant = 8.0f;
    struct Case {
        int type;
        const void* data;
        FMSpeedFunction callback;
        float speed;
    } cases[] = {
        {0, nullptr, nullptr, 1.0f},
        {FMSpeedImage8, bytes, nullptr, 4.0f},
        {FMSpeedImageFloat, floats, nullptr, 0.5f},
        {FMSpeedConstant, &constant, nullptr, 8.0f},
        {FMSpeedCallback, nullptr,
         [](const void*, std::int32_t x, std::int32_t y, std::int32_t) { return float(x + y); }, 4.0f},
        {7, &constant, nullptr, 1.0f},
    };
    for (const Case& c : cases) {
        FMFastMarching* fm = FMFastMarchingCreate(2, 5, 5, 1, 1, 5, 1, 1, 1, 25, 0, nullptr, 0, nullptr);
        FMFastMarchingSetSpeed(fm, c.type, c.data, c.callback);
        FMPixelStoreSet(fm->store, 11, FMSlotNone, 3, 0);
        fm->distance->data[11] = 2.0f;
        EXPECT_FLOAT_EQ(FMFastMarchingSolvePixel(fm, 12, 0, nullptr, nullptr), 2.0f + 1.0f / c.speed)
            << c.type;
        FMFastMarchingFree(fm);
    }
}

// Caller storage through accessors: a march over it gives what a march over owned arrays gives.
struct Accessed {
    // Caller-side pixel words, using the same packing as the Store helper.
    std::vector<FMPixel> pixels;
    std::vector<float> distances;
    // Counts calls to the get accessor, so the test can show the march really read through it.
    int calls = 0;
};

TEST(FMFastMarching, CallerStorageThroughAccessors) {
    const int w = 30, h = 20;
    // Column 3 is seeded as accepted at 0.25 with label y per row, column 4 is added as positive
    // trials, and the march runs with an effectively unbounded stop.
    auto marchOver = [&](FMFastMarching* fm) {
        HeapPtr heap = makeHeap(1, fm->store);
        heap->pushTag = 1;
        for (int y = 0; y < h; ++y) {
            FMPixelStoreSet(fm->store, y * w + 3, FMSlotNone, 3, y);
            FMDistanceImageSet(fm->distance, y * w + 3, 0.25f);
        }
        for (int y = 0; y < h; ++y)
            FMFastMarchingAddTrial(fm, heap.get(), y * w + 4, 0);
        FMFastMarchingSetTrialHeap(fm, heap.get());
        // 1e30 acts as no limit for a 30-pixel-wide grid.
        EXPECT_TRUE(FMFastMarchingMarch(fm, 1e30f));
    };
    FMFastMarching* owned = FMFastMarchingCreate(2, w, h, 1, 1, w, 1, 1, 1, w * h, 0, nullptr, 0, nullptr);
    marchOver(owned);

    Accessed a;
    a.pixels.assign(size_t(w * h), FMPixel{0, 0});
    a.distances.assign(size_t(w * h), 0.0f);
    FMPixelStore store;
    store.user = &a;
    // Decodes the word exactly as Store::state and Store::slot do.
    store.get = [](void* user, std::int32_t p, std::uint32_t* slot, std::uint32_t* state,
                   std::int32_t* label) {
        auto* acc = static_cast<Accessed*>(user);
        ++acc->calls;
        *slot = acc->pixels[size_t(p)].word & FMSlotNone;
        *state = acc->pixels[size_t(p)].word >> 30;
        *label = acc->pixels[size_t(p)].label;
    };
    store.set = [](void* user, std::int32_t p, std::uint32_t slot, std::uint32_t state, std::int32_t label) {
        auto* acc = static_cast<Accessed*>(user);
        // Packs the state into the top two bits above the slot.
        acc->pixels[size_t(p)] = {(state << 30) | slot, label};
    };
    FMDistanceImage distance;
    distance.user = &a;
    distance.get = [](void* user, std::int32_t p) {
        return static_cast<Accessed*>(user)->distances[size_t(p)];
    };
    distance.set = [](void* user, std::int32_t p, float v) {
        static_cast<Accessed*>(user)->distances[size_t(p)] = v;
    };
    FMFastMarching* external =
        FMFastMarchingCreate(2, w, h, 1, 1, w, 1, 1, 1, w * h, 1, &store, 1, &distance);
    ASSERT_NE(external, nullptr);
    marchOver(external);
    // More get calls than pixels shows the accessors were actually used.
    EXPECT_GT(a.calls, w * h);
    for (int p = 0; p < w * h; ++p) {
        // Both storage paths must agree exactly, not just approximately.
        ASSERT_EQ(a.distances[size_t(p)], owned->distance->data[p]) << p;
        ASSERT_EQ(a.pixels[size_t(p)].word, owned->store->pixels[p].word) << p;
        ASSERT_EQ(a.pixels[size_t(p)].label, owned->store->pixels[p].label) << p;
    }
    // Pixel (13, 10) is ten columns right of the seed column, so its distance is 0.25 + 10 = 10.25
    // and it carries row 10's label.
    EXPECT_NEAR(a.distances[10 * w + 13], 10.25f, 1e-4);
    EXPECT_EQ(a.pixels[10 * w + 13].label, 10);
    // Freeing the marching leaves the caller's vectors intact.
    FMFastMarchingFree(external); // the caller's storage stays
    EXPECT_EQ(a.distances.size(), size_t(w * h));
    FMFastMarchingFree(owned);
}

// Pixel 0 is negative-accepted at −0.5 and pixel 1 becomes a negative trial. Pixel 2 is pushed as
// a positive trial. Marching the negative heap meets pixel 2, prints the mix-up diagnostic,
// returns false, and leaves pixel 2 at 3.
TEST(FMFastMarching, InternalErrorsStopTheMarchWithADiagnostic) {
    FMFastMarching* fm = FMFastMarchingCreate(2, 6, 1, 1, 1, 6, 1, 1, 1, 6, 0, nullptr, 0, nullptr);
    HeapPtr negative = makeHeap(0, fm->store), positive = makeHeap(1, fm->store);
    negative->pushTag = positive->pushTag = 1;
    FMPixelStoreSet(fm->store, 0, FMSlotNone, 2, 0);
    fm->distance->data[0] = -0.5f;
    ASSERT_TRUE(FMFastMarchingAddTrial(fm, negative.get(), 1, 1));
    // A positive trial beside the negative side.
    fm->distance->data[2] = 3.0f;
    FMBandHeapPush(positive.get(), 2, 3.0f);
    FMFastMarchingSetTrialHeap(fm, negative.get());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FMFastMarchingMarch(fm, 100.0f));
    // No accepted neighbour on the negative side gives 0, which is not negative.
    EXPECT_EQ(FMFastMarchingSolvePixel(fm, 5, 1, nullptr, nullptr), 0.0f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\"Positive & Negative Trial Sets mixed up\""), std::string::npos) << out;
    // The expected diagnostic text is matched verbatim, character for character.
    EXPECT_NE(out.find("\"Computed distance i snot signed correctly\""), std::string::npos) << out;
    EXPECT_NE(out.find("FMFastMarching.cpp:"), std::string::npos) << out;
    EXPECT_EQ(fm->distance->data[2], 3.0f);
    FMFastMarchingFree(fm);
}

// Pixel 12 has accepted neighbours 11 (value 2, label 7) and 7 (value 1.5, label 9), and takes
// label 9 from the smaller value. Pixel 0 has no accepted neighbour, so it gets label -1. Across
// both calls exactly one "This is bad" line is printed. Both pixels are still pushed, with state
// 1.
TEST(FMFastMarching, LabelOfTheDominatingNeighbourAndThisIsBad) {
    FMFastMarching* fm = FMFastMarchingCreate(2, 5, 5, 1, 1, 5, 1, 1, 1, 25, 0, nullptr, 0, nullptr);
    HeapPtr heap = makeHeap(1, fm->store);
    heap->pushTag = 1;
    FMPixelStoreSet(fm->store, 11, FMSlotNone, 3, 7); // left of 12, value 2
    fm->distance->data[11] = 2;
    FMPixelStoreSet(fm->store, 7, FMSlotNone, 3, 9); // above 12, value 1.5
    fm->distance->data[7] = 1.5f;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(FMFastMarchingAddTrial(fm, heap.get(), 12, 0));
    EXPECT_TRUE(FMFastMarchingAddTrial(fm, heap.get(), 0, 0)); // no accepted neighbour
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "This is bad\n");
    EXPECT_EQ(fm->store->pixels[12].label, 9);
    EXPECT_EQ(fm->store->pixels[0].label, -1);
    EXPECT_EQ(heap->count, 2);
    EXPECT_EQ(fm->store->pixels[12].word >> 30, 1u);
    FMFastMarchingFree(fm);
}

// Untrimmed entries stay in the heap. Each trimmed pixel gets distance 1e10 on the positive side
// or −1e10 on the negative side, plus that side's accepted state (3 or 2). In relative mode with
// limit 1.5, values 1 and 2 are both kept.
TEST(FMFastMarching, TrimTrialsAcceptsEntriesBeyondTheLimit) {
    struct Case {
        int minHeap, relative;
        float limit;
        std::vector<float> values, kept;
    } cases[] = {
        {1, 0, 3.0f, {1, 2, 3, 4, 5}, {1, 2, 3}},
        {1, 1, 1.5f, {1, 2, 3, 4, 5}, {1, 2}},
        {0, 0, -3.5f, {-1, -2, -3, -4, -5}, {-4, -5}},
    };
    for (const Case& c : cases) {
        FMFastMarching* fm = FMFastMarchingCreate(2, 10, 1, 1, 1, 10, 1, 1, 1, 10, 0, nullptr, 0, nullptr);
        HeapPtr heap = makeHeap(c.minHeap, fm->store);
        heap->pushTag = 1;
        for (size_t i = 0; i < c.values.size(); ++i) {
            fm->distance->data[i] = c.values[i];
            FMBandHeapPush(heap.get(), int(i), c.values[i]);
        }
        FMFastMarchingSetTrialHeap(fm, heap.get());
        FMFastMarchingTrimTrials(fm, c.relative, c.limit);
        std::vector<float> kept = heapValues(heap.get());
        std::sort(kept.begin(), kept.end());
        std::vector<float> expected = c.kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
        for (size_t i = 0; i < c.values.size(); ++i) {
            if (std::find(c.kept.begin(), c.kept.end(), c.values[i]) != c.kept.end()) continue;
            // A trimmed pixel's distance becomes 1e10 on a min heap and −1e10 on a max heap.
            EXPECT_EQ(fm->distance->data[i], c.minHeap ? 1e10f : -1e10f);
            EXPECT_EQ(fm->store->pixels[i].word >> 30, c.minHeap ? 3u : 2u);
        }
        FMFastMarchingFree(fm);
    }
}

// Left half 0, right half 255: the boundary lies between columns 49 and 50.
std::vector<unsigned char> halfImage(int w, int h) {
    std::vector<unsigned char> image(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image[size_t(y) * size_t(w) + size_t(x)] = x < w / 2 ? 0 : 255;
    return image;
}

TEST(FMFastMarching, WholeImageDriverGivesSignedDistancesOverSpeed) {
    const int w = 100, h = 40;
    const std::vector<unsigned char> image = halfImage(w, h);
    std::vector<float> out(size_t(w) * h, 0.0f);
    const float F = 2.0f;
    // The float maximum as the stop means no limit.
    ASSERT_TRUE(QVFastMarchingDistanceMap(image.data(), w, h, out.data(), F, 3.4028235e38f));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixel centres lie 0.5 from the boundary between columns 49 and 50, and each value is
            // divided by speed F. For example, x = 52 gives (0.5 + 2) / 2 = 1.25, and x = 47 gives
            // −1.25.
            const float expected = x >= 50 ? (0.5f + float(x - 50)) / F : -(0.5f + float(49 - x)) / F;
            ASSERT_NEAR(out[size_t(y) * w + x], expected, 1e-4) << x << "," << y;
        }

    // With stop 5, pixels beyond keep -+stop or a tentative value just beyond it.
    ASSERT_TRUE(QVFastMarchingDistanceMap(image.data(), w, h, out.data(), 1.0f, 5.0f));
    // With stop 5 and speed 1, column 55 (exact 5.5) must hold either ±5, counted as stopped, or
    // its exact tentative value, counted as tentative.
    int stopped = 0, tentative = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float exact = x >= 50 ? 0.5f + float(x - 50) : -(0.5f + float(49 - x));
            const float v = out[size_t(y) * w + x];
            if (std::fabs(exact) <= 5.0f) {
                ASSERT_NEAR(v, exact, 1e-4);
            } else if (std::fabs(v) == 5.0f) {
                // A stopped value must carry the sign of its side.
                ASSERT_EQ(v > 0, exact > 0);
                ++stopped;
            } else {
                ASSERT_NEAR(v, exact, 1e-4) << "tentative at " << x;
                // Tentative values never exceed 6, so only the trial layer just past the stop
                // keeps exact values.
                ASSERT_LE(std::fabs(v), 6.0f);
                ++tentative;
            }
        }
    EXPECT_GT(stopped, 0);
    EXPECT_GT(tentative, 0);
}

TEST(FMFastMarching, ThreeDimensionalMarchFromASphereIsMonotoneAlongRays) {
    const int n = 32, c = 16;
    // The argument after the spacings is the slice size n × n.
    FMFastMarching* fm = FMFastMarchingCreate(3, n, n, n, 1, n, 1, 1, 1, n * n, 0, nullptr, 0, nullptr);
    ASSERT_NE(fm, nullptr);
    HeapPtr heap = makeHeap(1, fm->store);
    heap->pushTag = 1;
    auto index = [&](int x, int y, int z) { return x + y * n + z * n * n; };
    std::vector<int> seeds;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double r = std::sqrt(double((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c)));
                if (r <= 3.0) {
                    // Voxels within radius 3 of (16, 16, 16) are seeded as accepted at 0, and each
                    // uses its own index as its label.
                    FMPixelStoreSet(fm->store, index(x, y, z), FMSlotNone, 3, index(x, y, z));
                    fm->distance->data[index(x, y, z)] = 0.0f;
                    seeds.push_back(index(x, y, z));
                }
            }
    for (int p : seeds)
        for (int d : {-1, 1, -n, n, -n * n, n * n})
            if (FMPixelStoreState(fm->store, p + d) == 0) FMFastMarchingAddTrial(fm, heap.get(), p + d, 0);
    FMFastMarchingSetTrialHeap(fm, heap.get());
    ASSERT_TRUE(FMFastMarchingMarch(fm, 3.4028235e38f));
    // An unbounded march must drain the heap completely.
    EXPECT_EQ(heap->count, 0);
    const int rays[][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 1, 0}, {-1, 1, 1}, {1, 1, 1}};
    for (const auto& ray : rays) {
        // Starting at −1 lets the centre's value of 0 pass the first comparison.
        float previous = -1;
        for (int k = 0; k < 15; ++k) {
            const float v = fm->distance->data[index(c + k * ray[0], c + k * ray[1], c + k * ray[2])];
            EXPECT_GE(v, previous) << "ray " << ray[0] << ray[1] << ray[2] << " step " << k;
            previous = v;
        }
    }
    // Along an axis the distance grows by one pixel per step beyond the sphere.
    EXPECT_NEAR(fm->distance->data[index(c + 12, c, c)], 9.0f, 0.6f);
    FMFastMarchingFree(fm);
}

} // namespace
