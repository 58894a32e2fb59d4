#pragma once
// Large memory pages for the heap of image-processing programs.
//
// A full-size photograph passes through buffers of hundreds of megabytes: decoded sources, float
// merges, the graphics driver's textures. Where the system hands out transparent huge pages only
// to memory that asks for them, every fresh buffer is otherwise mapped in 4 KiB page by page, and
// on virtual machines each of those faults is expensive (a 200 MB texture then takes most of a
// second to allocate). The C library's allocator asks for huge pages when its tunable says so, and
// that tunable is read only when a process starts.

#include <cstddef>
#include <cstdint>

namespace vorla {

// Called first thing in main(): when the allocator's huge-page tunable is not set yet, sets it in
// the environment and executes this program again with the same arguments (the variable keeps
// the new process from doing so once more). Answers, without doing anything, when the tunable is
// already set, when the environment variable VORLA_NO_LARGE_PAGES is set, or when the program
// cannot be executed again.
void restartWithLargeHeapPages(char** argv);

// Buffers of kLargeBufferBytes or more (pictures, and large parts of them) are from then on always
// mapped on their own, and so given back to the system as soon as they are freed. The allocator
// otherwise raises that threshold each time such a buffer is freed, after which buffers of tens of
// megabytes come from its heap, which keeps their pages once they are freed: a program that
// processes one bracket after another would go on holding the largest intermediates of the ones
// before. Smaller buffers come from the heap, which keeps up to kHeapKeepBytes of freed memory at
// its top instead of handing it back at once: codecs allocate and free tables of hundreds of
// kilobytes per block of rows, and mapping those in afresh every time would double their cost.
// Called early in main().
constexpr long kLargeBufferBytes = 16L << 20;
constexpr long kHeapKeepBytes = 32L << 20;
void mapLargeBuffersSeparately();

// The whole pages of the system's page size inside [begin, end): from the first page boundary at
// or after begin to the last at or before end. Empty (first >= last) when no whole page lies
// inside or the page size is unknown.
struct WholePages {
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
    bool isEmpty() const { return last <= first; }
    std::size_t size() const { return isEmpty() ? 0 : std::size_t(last - first); }
};
WholePages wholePagesIn(const void* begin, const void* end);

// Whether the system can map pages in for writing ahead of their first write.
bool canPopulatePagesForWriting();
// Has the system map in the whole pages of [begin, end) for writing now, without changing a byte
// (pages already there are left alone). A fresh buffer's pages are otherwise mapped in, and
// cleared, by the first write to each. True when there is no whole page; false where the system
// cannot or refuses (no support, memory short).
bool populatePagesForWriting(const void* begin, const void* end);

} // namespace vorla
