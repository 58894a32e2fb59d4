#pragma once
// Binary heaps of band entries for the fast marching library (contracts in FMBandArray.h).
//
// The usual array layout: the parent of i is (i - 1) / 2, its children 2i + 1 and 2i + 2. A min heap
// keeps the smallest value on top, a max heap the largest; "better" means smaller or larger accordingly,
// and every comparison is strict, so equal values keep their order of arrival (the first pushed stays
// on top). With a pixel store every entry's pixel holds its position in the heap as its slot, so an
// entry is found from its pixel without a search.

#include "FMBandArray.h"

struct FMBandHeap {
    std::int32_t capacity;
    std::int32_t count;
    FMBandEntry* entries;  // owned
    FMPixelStore* store;   // borrowed, may be null
    int minHeap;           // 1: smallest value on top; 0: largest value on top
    std::uint32_t pushTag; // state given to a pushed pixel
    std::uint32_t popTag;  // state given to a pixel that leaves the heap
};

// Capacity 0 means 256; tags 0. Null for a negative capacity or when memory runs out.
FMBandHeap* FMBandHeapCreate(std::int32_t capacity, int minHeap, FMPixelStore* store);
void FMBandHeapFree(FMBandHeap* heap);
// Adds (pixel, value): the pixel takes the push tag and its position as slot, then the entry rises while
// strictly better than its parent. A full heap grows like a band array; when it cannot, nothing is
// pushed, "Heap Reallocation" is reported and the answer is false.
bool FMBandHeapPush(FMBandHeap* heap, std::int32_t pixel, float value);
// Removes the top: its pixel takes the pop tag and slot none. Nothing on an empty heap.
void FMBandHeapPop(FMBandHeap* heap);
// Removes the last entry (pop tag, slot none).
void FMBandHeapRemoveLast(FMBandHeap* heap);
// Removes the entry at index (pop tag, slot none); the last entry fills the hole and moves up or down.
// A negative index is reported ("index >= 0") and changes nothing; one at or beyond count does nothing.
void FMBandHeapRemove(FMBandHeap* heap, std::int32_t index);
// Gives the entry at index a new value (stored even when it is worse) and restores the order. An index
// at or beyond count ("index < self->count") or below 0 is reported and changes nothing.
void FMBandHeapUpdate(FMBandHeap* heap, std::int32_t index, float value);
// "Heap count:%d\n", then the values with "%g\t", one line per heap level, and a final new line, to
// standard output.
void FMBandHeapPrint(const FMBandHeap* heap);
