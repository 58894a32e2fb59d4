/*
 * Implements the binary heap that orders the fast marching front. Every move of an entry goes
 * through place, which, when a pixel store is attached, writes the entry's new index into its
 * pixel's slot and keeps the pixel's state; FMFastMarchingUpdateTrial relies on this to find an
 * entry from its pixel. Push and update restore order with siftUp and siftDown. Every removal
 * marks the leaving pixel with the pop tag and slot none through release.
 */
#include "FMBandHeap.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Strict in both directions, so equal values are never better and sifting stops at the first equal
// value.
bool better(const FMBandHeap* heap, float a, float b) {
    return heap->minHeap ? a < b : a > b;
}

void place(FMBandHeap* heap, std::int32_t index, const FMBandEntry& entry) {
    heap->entries[index] = entry;
    if (heap->store)
        FMPixelStoreSetStateSlot(heap->store, entry.pixel, FMPixelStoreState(heap->store, entry.pixel),
                                 std::uint32_t(index));
}

void siftUp(FMBandHeap* heap, std::int32_t index) {
    // Holds the moving entry aside, shifts each worse parent down into the hole and writes the
    // entry once at the end. For example, pushing 1 into the min heap [2, 5, 3] at index 3 moves 5
    // to index 3 and 2 to index 1, and 1 lands at index 0.
    const FMBandEntry moving = heap->entries[index];
    while (index > 0) {
        const std::int32_t parent = (index - 1) / 2;
        if (!better(heap, moving.value, heap->entries[parent].value)) break;
        place(heap, index, heap->entries[parent]);
        index = parent;
    }
    place(heap, index, moving);
}

void siftDown(FMBandHeap* heap, std::int32_t index) {
    const FMBandEntry moving = heap->entries[index];
    for (;;) {
        std::int32_t child = 2 * index + 1;
        if (child >= heap->count) break;
        // Takes the better of the two children; when they tie, the left one is kept.
        if (child + 1 < heap->count &&
            better(heap, heap->entries[child + 1].value, heap->entries[child].value))
            ++child;
        // Stops as soon as the chosen child is not strictly better than the moving entry.
        if (!better(heap, heap->entries[child].value, moving.value)) break;
        place(heap, index, heap->entries[child]);
        index = child;
    }
    place(heap, index, moving);
}

// With a null store, FMPixelStoreSetStateSlot returns at once, so a heap without a store only
// reorders its entries.
void release(FMBandHeap* heap, std::int32_t pixel) {
    FMPixelStoreSetStateSlot(heap->store, pixel, heap->popTag, FMSlotNone);
}

} // namespace

FMBandHeap* FMBandHeapCreate(std::int32_t capacity, int minHeap, FMPixelStore* store) {
    FMBandEntry* entries = FMAllocateEntries(&capacity);
    auto* heap = entries ? static_cast<FMBandHeap*>(std::calloc(1, sizeof(FMBandHeap))) : nullptr;
    if (!heap) {
        std::free(entries);
        return nullptr;
    }
    heap->entries = entries;
    heap->capacity = capacity;
    heap->minHeap = minHeap ? 1 : 0;
    heap->store = store;
    return heap;
}

void FMBandHeapFree(FMBandHeap* heap) {
    if (!heap) return;
    std::free(heap->entries);
    std::free(heap);
}

bool FMBandHeapPush(FMBandHeap* heap, std::int32_t pixel, float value) {
    if (!heap) return false;
    if (!FMReserveEntry(&heap->entries, &heap->capacity, heap->count, "Heap Reallocation")) return false;
    const std::int32_t position = heap->count;
    heap->entries[position] = {pixel, value};
    FMPixelStoreSetStateSlot(heap->store, pixel, heap->pushTag, std::uint32_t(position));
    heap->count = position + 1;
    siftUp(heap, position);
    return true;
}

void FMBandHeapPop(FMBandHeap* heap) {
    if (!heap || heap->count == 0) return;
    // The top's pixel is released before the last entry is copied over it, so only the leaving
    // pixel gets slot none.
    release(heap, heap->entries[0].pixel);
    heap->count -= 1;
    if (heap->count > 0) {
        // The last entry moves into the root and sinks; siftDown's final place writes its new
        // slot.
        heap->entries[0] = heap->entries[heap->count];
        siftDown(heap, 0);
    }
}

void FMBandHeapRemoveLast(FMBandHeap* heap) {
    if (!heap || heap->count == 0) return;
    heap->count -= 1;
    // Dropping the last entry cannot break the heap order, so no sifting is needed.
    release(heap, heap->entries[heap->count].pixel);
}

void FMBandHeapRemove(FMBandHeap* heap, std::int32_t index) {
    if (!heap) return;
    if (index < 0) {
        FMReportFailure("index >= 0", "Index out of bound", __FILE__, __LINE__);
        return;
    }
    if (index >= heap->count) return;
    release(heap, heap->entries[index].pixel);
    heap->count -= 1;
    if (index < heap->count) {
        // The entry that fills the hole came from another branch, so it may be better than the
        // hole's parent; in that case it rises, otherwise it sinks.
        heap->entries[index] = heap->entries[heap->count];
        if (index > 0 && better(heap, heap->entries[index].value, heap->entries[(index - 1) / 2].value))
            siftUp(heap, index);
        else
            siftDown(heap, index);
    }
}

void FMBandHeapUpdate(FMBandHeap* heap, std::int32_t index, float value) {
    if (!heap) return;
    if (index >= heap->count) {
        FMReportFailure("index < self->count", "Index out of bound", __FILE__, __LINE__);
        return;
    }
    if (index < 0) {
        FMReportFailure("index >= 0", "Index out of bound", __FILE__, __LINE__);
        return;
    }
    // worse is true when the old value was better than the new one, and the entry then sinks. For
    // example, in a min heap 2 updated to 7 sinks, while 7 updated to 2 rises.
    const bool worse = better(heap, heap->entries[index].value, value);
    heap->entries[index].value = value;
    if (worse)
        siftDown(heap, index);
    else
        siftUp(heap, index);
}

void FMBandHeapPrint(const FMBandHeap* heap) {
    if (!heap) return;
    std::printf("Heap count:%d\n", heap->count);
    // nextLevel is the first index of the next row: 1, 3, 7, 15 and so on, so row k prints 2^k
    // values.
    std::int32_t nextLevel = 1;
    for (std::int32_t i = 0; i < heap->count; ++i) {
        if (i == nextLevel) {
            std::printf("\n");
            nextLevel = 2 * nextLevel + 1;
        }
        std::printf("%g\t", double(heap->entries[i].value));
    }
    std::printf("\n");
    std::fflush(stdout);
}
