#include "platform/imageio/PixelData.h"

#include "platform/imageio/HalfFloat.h"

#include "platform/core/LargePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vorla::imageio {

int bytesPerSample(SampleType type) {
    switch (type) {
    case SampleType::UInt8:
        return 1;
    case SampleType::UInt16:
    case SampleType::Half:
        return 2;
    case SampleType::Float32:
        return 4;
    }
    return 1;
}

bool PixelData::sizeIsAcceptable(qint64 width, qint64 height, int channels, SampleType type) {
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) return false;
    if (width > maxDimension || height > maxDimension) return false;
    if (width * height > maxPixelCount) return false;
    return width * height * channels * bytesPerSample(type) <= maxByteCount;
}

// Large buffers are asked to be backed by transparent huge pages: the first write to each 4 KiB page
// otherwise costs a page fault, and a 24-megapixel RGB image has tens of thousands of them, which can
// cost more than decoding the image. Purely advisory; ignored where unsupported.
void adviseHugePages(QByteArray& data) {
#ifdef MADV_HUGEPAGE
    constexpr qsizetype threshold = qsizetype(4) << 20;
    if (data.size() < threshold) return;
    const WholePages pages = wholePagesIn(data.data(), data.data() + data.size());
    if (!pages.isEmpty()) madvise(reinterpret_cast<void*>(pages.first), pages.size(), MADV_HUGEPAGE);
#else
    (void)data;
#endif
}

namespace {

// Buffers from this size on are zero-filled by several threads. Most of the cost of a fresh buffer
// of tens of megabytes is the kernel providing (and clearing) its pages on first touch; touched in
// parallel, that cost is shared out instead of adding to the single-threaded decode that follows.
constexpr qsizetype kParallelFillBytes = qsizetype(16) << 20;

void zeroInParallel(QByteArray& data) {
    char* const begin = data.data();
    const size_t size = size_t(data.size());
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::min<size_t>({4, cores, size / (size_t(8) << 20)});
    if (parts <= 1) {
        std::memset(begin, 0, size);
        return;
    }
    // Parts end on 2 MiB boundaries (huge pages are not shared between threads).
    constexpr size_t align = size_t(2) << 20;
    std::vector<std::thread> helpers;
    size_t first = 0;
    for (size_t i = 1; i <= parts; ++i) {
        size_t end = i == parts ? size : (size * i / parts + align - 1) / align * align;
        end = std::min(end, size);
        if (end <= first) continue;
        if (i == parts) {
            std::memset(begin + first, 0, end - first);
        } else {
            try {
                helpers.emplace_back([=] { std::memset(begin + first, 0, end - first); });
            } catch (const std::system_error&) {
                std::memset(begin + first, 0, end - first);
            }
        }
        first = end;
    }
    for (auto& t : helpers)
        t.join();
}

PixelData allocatePixels(int width, int height, int channels, SampleType type, bool zero) {
    PixelData p;
    if (!PixelData::sizeIsAcceptable(width, height, channels, type)) return p;
    const qsizetype rowBytes = qsizetype(width) * channels * bytesPerSample(type);
    try {
        p.data = QByteArray(rowBytes * height, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return PixelData();
    }
    if (p.data.size() != rowBytes * height) return PixelData();
    adviseHugePages(p.data);
    if (zero) {
        if (p.data.size() >= kParallelFillBytes)
            zeroInParallel(p.data); // the first touch of fresh pages, shared out; see below
        else
            std::memset(p.data.data(), 0, size_t(p.data.size()));
    }
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.sampleType = type;
    p.bytesPerRow = rowBytes;
    return p;
}

} // namespace

PixelData PixelData::allocate(int width, int height, int channels, SampleType type) {
    return allocatePixels(width, height, channels, type, true);
}

PixelData PixelData::allocateUninitialized(int width, int height, int channels, SampleType type) {
    return allocatePixels(width, height, channels, type, false);
}

struct PagePrefetcher::Private {
    std::vector<std::thread> threads;
};

PagePrefetcher::PagePrefetcher(const QByteArray& data) {
    if (!canPopulatePagesForWriting() || data.size() < kParallelFillBytes) return;
    const WholePages pages = wholePagesIn(data.constData(), data.constData() + data.size());
    if (pages.isEmpty()) return;
    const std::uintptr_t first = pages.first, last = pages.last;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t helpers =
        std::min<size_t>({3, cores > 1 ? cores - 1 : 0, (last - first) / (size_t(8) << 20)});
    if (helpers == 0) return;
    d = new Private;
    // Chunks of 2 MiB handed out from the end towards the start, where the decoder begins; a helper
    // stops at the first chunk the system refuses (no support, or memory short).
    constexpr std::uintptr_t chunk = std::uintptr_t(2) << 20;
    auto next = std::make_shared<std::atomic<std::uintptr_t>>(last);
    for (size_t i = 0; i < helpers; ++i) {
        try {
            d->threads.emplace_back([next, first] {
                for (;;) {
                    std::uintptr_t end = next->load();
                    std::uintptr_t start;
                    do {
                        if (end <= first) return;
                        start = end - first > chunk ? ((end - chunk) & ~(chunk - 1)) : first;
                        if (start < first) start = first;
                    } while (!next->compare_exchange_weak(end, start));
                    if (!populatePagesForWriting(reinterpret_cast<const void*>(start),
                                                 reinterpret_cast<const void*>(end)))
                        return;
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
}

PagePrefetcher::~PagePrefetcher() {
    if (!d) return;
    for (auto& t : d->threads)
        t.join();
    delete d;
}

float PixelData::sample(int x, int y, int c) const {
    const uchar* px = row(y) + qsizetype(x) * bytesPerPixel();
    switch (sampleType) {
    case SampleType::UInt8:
        return px[c] / 255.0f;
    case SampleType::UInt16: {
        uint16_t v;
        std::memcpy(&v, px + 2 * c, 2);
        return v / 65535.0f;
    }
    case SampleType::Half: {
        uint16_t v;
        std::memcpy(&v, px + 2 * c, 2);
        return halfToFloat(v);
    }
    case SampleType::Float32: {
        float v;
        std::memcpy(&v, px + 4 * c, 4);
        return v;
    }
    }
    return 0.0f;
}

} // namespace vorla::imageio
