#include "platform/core/LargePages.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorla {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb";

} // namespace

void restartWithLargeHeapPages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
    if (!argv || !argv[0] || std::getenv("VORLA_NO_LARGE_PAGES")) return;
    const char* current = std::getenv(kTunables);
    // Whatever value the user gave the tunable, it stands.
    if (current && std::strstr(current, kHugePages)) return;
    // Appended piece by piece: GCC 12 reads the temporaries of a concatenation here as out of
    // bounds (a false -Warray-bounds at -O2).
    std::string value;
    if (current && *current) {
        value = current;
        value += ':';
    }
    value += kHugePages;
    value += "=1";
    if (setenv(kTunables, value.c_str(), 1) != 0) return;
    // The program's own file by its real name (executed through /proc/self/exe, the process would
    // be listed as "exe").
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0 && size_t(length) < sizeof path - 1) {
        path[length] = '\0';
        execv(path, argv);
    }
    // Not executed again: carry on as before, without the variable.
    if (current)
        setenv(kTunables, current, 1);
    else
        unsetenv(kTunables);
#else
    (void)argv;
#endif
}

void mapLargeBuffersSeparately() {
#if defined(__GLIBC__)
    // Thresholds set explicitly are no longer adjusted by the allocator.
    mallopt(M_MMAP_THRESHOLD, int(kLargeBufferBytes));
    mallopt(M_TRIM_THRESHOLD, int(kHeapKeepBytes));
#endif
}

WholePages wholePagesIn(const void* begin, const void* end) {
    static const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || !begin || !end) return {};
    const auto mask = ~std::uintptr_t(page - 1);
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + std::uintptr_t(page) - 1) & mask;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & mask;
    return {first, last};
}

bool canPopulatePagesForWriting() {
#ifdef MADV_POPULATE_WRITE
    return true;
#else
    return false;
#endif
}

bool populatePagesForWriting(const void* begin, const void* end) {
#ifdef MADV_POPULATE_WRITE
    if (sysconf(_SC_PAGESIZE) <= 0) return false;
    const WholePages pages = wholePagesIn(begin, end);
    return pages.isEmpty() ||
           madvise(reinterpret_cast<void*>(pages.first), pages.size(), MADV_POPULATE_WRITE) == 0;
#else
    (void)begin;
    (void)end;
    return false;
#endif
}

} // namespace vorla
