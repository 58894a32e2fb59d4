#pragma once
// The fast marching library: plain records and functions that solve the eikonal equation on 2-D and 3-D
// grids (FMBandArray.h, FMBandHeap.h, FMFastMarching.h).
//
// Contracts shared by the whole library:
//  - A pixel is a linear index into the grid (x * strideX + y * strideY + z * strideZ).
//  - Every function does nothing (and answers 0, false or null) when given a null array, heap or marching.
//  - Failures never end the process: each writes one diagnostic line to standard output (the failed
//    condition, the quoted reason, the source file and line), calls FMFatalHook (an empty function, a
//    place for a breakpoint) and is reported to the caller through the function's result.
//  - The library is single-threaded: a marching, its heaps and its store belong to one thread at a time.

#include <cstdint>

// ---- Per-pixel state ---------------------------------------------------------------------------

// Pixel states, bits 31-30 of a state word. A state with bit 1 set counts as accepted.
enum : std::uint32_t {
    FMStateFar = 0,
    FMStateTrial = 1,
    FMStateAcceptedNegative = 2,
    FMStateAcceptedPositive = 3,
};
// Bits 29-0 of a state word: the pixel's position in the heap or band array that holds it.
inline constexpr std::uint32_t FMSlotNone = 0x3fffffffu;

// One 8-byte record per pixel: the state word and a label carried from pixel to pixel by the marching.
struct FMPixel {
    std::uint32_t word;
    std::int32_t label;
};

using FMPixelGetFunction = void (*)(void* user, std::int32_t pixel, std::uint32_t* slot, std::uint32_t* state,
                                    std::int32_t* label);
using FMPixelSetFunction = void (*)(void* user, std::int32_t pixel, std::uint32_t slot, std::uint32_t state,
                                    std::int32_t label);

// The pixel records: an array (pixels) or, when pixels is null, an accessor over the caller's storage.
struct FMPixelStore {
    FMPixel* pixels = nullptr;
    void* user = nullptr;
    FMPixelGetFunction get = nullptr;
    FMPixelSetFunction set = nullptr;
};

// One float per pixel: an array (data) or, when data is null, an accessor.
struct FMDistanceImage {
    float* data = nullptr;
    void* user = nullptr;
    float (*get)(void* user, std::int32_t pixel) = nullptr;
    void (*set)(void* user, std::int32_t pixel, float value) = nullptr;
};

// Accessors of the two records (array or accessor alike); FMPixelStoreSetStateSlot keeps the label.
inline void FMPixelStoreGet(const FMPixelStore* store, std::int32_t pixel, std::uint32_t* slot,
                            std::uint32_t* state, std::int32_t* label) {
    std::uint32_t s = FMSlotNone, st = FMStateFar;
    std::int32_t l = 0;
    if (store && store->pixels) {
        const FMPixel& p = store->pixels[pixel];
        st = p.word >> 30;
        s = p.word & FMSlotNone;
        l = p.label;
    } else if (store && store->get) {
        store->get(store->user, pixel, &s, &st, &l);
    }
    if (slot) *slot = s;
    if (state) *state = st;
    if (label) *label = l;
}

inline void FMPixelStoreSet(FMPixelStore* store, std::int32_t pixel, std::uint32_t slot, std::uint32_t state,
                            std::int32_t label) {
    if (!store) return;
    if (store->pixels) {
        store->pixels[pixel].word = (state << 30) | (slot & FMSlotNone);
        store->pixels[pixel].label = label;
    } else if (store->set) {
        store->set(store->user, pixel, slot & FMSlotNone, state & 3u, label);
    }
}

inline std::uint32_t FMPixelStoreState(const FMPixelStore* store, std::int32_t pixel) {
    std::uint32_t state = FMStateFar;
    FMPixelStoreGet(store, pixel, nullptr, &state, nullptr);
    return state;
}

inline std::uint32_t FMPixelStoreSlot(const FMPixelStore* store, std::int32_t pixel) {
    std::uint32_t slot = FMSlotNone;
    FMPixelStoreGet(store, pixel, &slot, nullptr, nullptr);
    return slot;
}

inline void FMPixelStoreSetStateSlot(FMPixelStore* store, std::int32_t pixel, std::uint32_t state,
                                     std::uint32_t slot) {
    if (!store) return;
    if (store->pixels) {
        store->pixels[pixel].word = (state << 30) | (slot & FMSlotNone);
        return;
    }
    std::int32_t label = 0;
    FMPixelStoreGet(store, pixel, nullptr, nullptr, &label);
    FMPixelStoreSet(store, pixel, slot, state, label);
}

inline float FMDistanceImageGet(const FMDistanceImage* image, std::int32_t pixel) {
    if (!image) return 0.0f;
    if (image->data) return image->data[pixel];
    return image->get ? image->get(image->user, pixel) : 0.0f;
}

inline void FMDistanceImageSet(FMDistanceImage* image, std::int32_t pixel, float value) {
    if (!image) return;
    if (image->data)
        image->data[pixel] = value;
    else if (image->set)
        image->set(image->user, pixel, value);
}

// ---- Band array ----------------------------------------------------------------------------------

struct FMBandEntry {
    std::int32_t pixel;
    float value;
};

struct FMBandArray {
    std::int32_t capacity;
    std::int32_t count;
    FMBandEntry* entries;    // owned
    FMPixelStore* store;     // borrowed, may be null
    std::uint32_t appendTag; // state given to an appended pixel
    std::uint32_t clearTag;  // state given to every pixel when the array is cleared
};

// Capacity 0 means 256; tags 0. Null for a negative capacity or when memory runs out.
FMBandArray* FMBandArrayCreate(std::int32_t capacity, FMPixelStore* store);
void FMBandArrayFree(FMBandArray* array);
// Appends (pixel, value); with a store the pixel takes the append tag and its position as slot (label
// kept). A full array grows to (int)((capacity + 2) * 1.55) entries; when it cannot, the entry is not
// appended, "Array Reallocation" is reported and the answer is false.
bool FMBandArrayAppend(FMBandArray* array, std::int32_t pixel, float value);
// Every entry's pixel takes the clear tag (slot and label kept); the count becomes 0.
void FMBandArrayClear(FMBandArray* array);

// The capacity after one growth step: (int)((capacity + 2) * 1.55), 0 when it would not fit an int32.
std::int32_t FMGrownCapacity(std::int32_t capacity);
// Entry storage shared by band arrays and heaps. FMAllocateEntries: *capacity 0 becomes 256; null for a
// negative capacity or when memory runs out. FMReserveEntry: grows full storage by one step; when it
// cannot, reports the reason ("Array Reallocation", "Heap Reallocation") and answers false, keeping the
// entries and capacity.
FMBandEntry* FMAllocateEntries(std::int32_t* capacity);
bool FMReserveEntry(FMBandEntry** entries, std::int32_t* capacity, std::int32_t count, const char* reason);

// ---- Diagnostics ---------------------------------------------------------------------------------

// The empty function every failure calls after its diagnostic line.
void FMFatalHook();
// Writes the diagnostic line (condition may be null: then only the reason is named) and calls the hook.
void FMReportFailure(const char* condition, const char* reason, const char* file, int line);
