/*
 * Holds the library's shared diagnostics and entry storage, and the band array built on them.
 * FMAllocateEntries and FMReserveEntry manage a malloc'd block of FMBandEntry records that band
 * arrays and heaps both grow one step at a time. A band array appends entries in order and, when
 * it has a pixel store, writes each pixel's position and the append tag into it; clearing gives
 * every listed pixel the clear tag. FMBandArrayFree releases the entries and the record together,
 * while the store stays the caller's.
 */
#include "FMBandArray.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Diagnostics ---------------------------------------------------------------------------------

void FMFatalHook() {}

// Keeps only the text after the last slash, so a path such as a/b/FMBandHeap.cpp prints as
// FMBandHeap.cpp; a null file prints as an empty name.
void FMReportFailure(const char* condition, const char* reason, const char* file, int line) {
    const char* slash = file ? std::strrchr(file, '/') : nullptr;
    const char* name = slash ? slash + 1 : (file ? file : "");
    if (condition)
        std::printf("FastMarching: (%s) failed: \"%s\" %s:%d\n", condition, reason, name, line);
    else
        std::printf("FastMarching: \"%s\" %s:%d\n", reason, name, line);
    // The flush comes before the hook, so the line is already written when the hook runs.
    std::fflush(stdout);
    FMFatalHook();
}

// ---- Band array ----------------------------------------------------------------------------------

std::int32_t FMGrownCapacity(std::int32_t capacity) {
    // Computed in double so the product cannot overflow before the check. For example, 256 grows
    // to (258 * 1.55) = 399.9, which truncates to 399; the +2 lets a capacity of 0 still grow, to
    // 3.
    const double grown = (double(capacity) + 2.0) * 1.55;
    if (grown >= double(INT32_MAX)) return 0;
    return std::int32_t(grown);
}

FMBandEntry* FMAllocateEntries(std::int32_t* capacity) {
    if (*capacity < 0) return nullptr;
    if (*capacity == 0) *capacity = 256;
    return static_cast<FMBandEntry*>(std::malloc(size_t(*capacity) * sizeof(FMBandEntry)));
}

bool FMReserveEntry(FMBandEntry** entries, std::int32_t* capacity, std::int32_t count, const char* reason) {
    // Only a full block, where count has reached capacity, is grown. One step is enough because
    // each caller adds a single entry.
    if (count < *capacity) return true;
    const std::int32_t grown = FMGrownCapacity(*capacity);
    // realloc leaves the old block in place when it fails, so on false the caller's entries and
    // capacity stay valid and unchanged.
    void* grownEntries = grown > 0 ? std::realloc(*entries, size_t(grown) * sizeof(FMBandEntry)) : nullptr;
    if (!grownEntries) {
        FMReportFailure(nullptr, reason, __FILE__, __LINE__);
        return false;
    }
    *entries = static_cast<FMBandEntry*>(grownEntries);
    *capacity = grown;
    return true;
}

FMBandArray* FMBandArrayCreate(std::int32_t capacity, FMPixelStore* store) {
    FMBandEntry* entries = FMAllocateEntries(&capacity);
    auto* array = entries ? static_cast<FMBandArray*>(std::calloc(1, sizeof(FMBandArray))) : nullptr;
    if (!array) {
        std::free(entries);
        return nullptr;
    }
    array->entries = entries;
    array->capacity = capacity;
    array->store = store;
    return array;
}

void FMBandArrayFree(FMBandArray* array) {
    if (!array) return;
    std::free(array->entries);
    std::free(array);
}

bool FMBandArrayAppend(FMBandArray* array, std::int32_t pixel, float value) {
    if (!array) return false;
    if (!FMReserveEntry(&array->entries, &array->capacity, array->count, "Array Reallocation")) return false;
    const std::int32_t position = array->count;
    array->entries[position] = {pixel, value};
    FMPixelStoreSetStateSlot(array->store, pixel, array->appendTag, std::uint32_t(position));
    array->count = position + 1;
    return true;
}

void FMBandArrayClear(FMBandArray* array) {
    if (!array) return;
    // Without a store nothing is retagged; only the count resets, and the entries stay allocated
    // for reuse.
    if (array->store)
        for (std::int32_t i = 0; i < array->count; ++i) {
            const std::int32_t pixel = array->entries[i].pixel;
            // Passing the pixel's current slot back in keeps that slot while the state becomes the
            // clear tag.
            FMPixelStoreSetStateSlot(array->store, pixel, array->clearTag,
                                     FMPixelStoreSlot(array->store, pixel));
        }
    array->count = 0;
}
