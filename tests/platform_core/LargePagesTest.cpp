// Restarting with the allocator's huge-page tunable: the program is executed again with the same
// arguments and the tunable set, exactly once; a tunable the user set, or the opt-out variable,
// leaves the process as it is. Large buffers mapped on their own.

#include "platform/core/LargePages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kProbe = "VORLA_LARGE_PAGES_PROBE";
constexpr int kRestartedWithTunable = 42;
constexpr int kRestartedWithoutTunable = 43;
constexpr int kNotRestarted = 7;

// The restarted program's side: runs only in a process this test started.
TEST(LargePagesChild, ReportsTheTunable) {
    if (!std::getenv(kProbe)) GTEST_SKIP() << "runs in the restarted process only";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    _exit(tunables && std::strstr(tunables, "glibc.malloc.hugetlb=1") ? kRestartedWithTunable
                                                                      : kRestartedWithoutTunable);
}

struct Case {
    const char* what;
    const char* tunables; // GLIBC_TUNABLES before the call; null for unset
    bool optOut;          // VORLA_NO_LARGE_PAGES set
    int expectedExit;
};

// Forks; the child sets up its environment and calls the function with arguments that make the
// restarted test program run only the probe above.
int runChild(const Case& c) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(kProbe, "1", 1);
        if (c.tunables)
            setenv("GLIBC_TUNABLES", c.tunables, 1);
        else
            unsetenv("GLIBC_TUNABLES");
        if (c.optOut)
            setenv("VORLA_NO_LARGE_PAGES", "1", 1);
        else
            unsetenv("VORLA_NO_LARGE_PAGES");
        std::string self = "test_platform_core";
        std::string filter = "--gtest_filter=LargePagesChild.*";
        char* argv[] = {self.data(), filter.data(), nullptr};
        vorla::restartWithLargeHeapPages(argv);
        _exit(kNotRestarted);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(LargePagesTest, RestartsOnceWithTheTunableUnlessTheUserDecided) {
    const Case cases[] = {
        {"no tunables yet", nullptr, false, kRestartedWithTunable},
        {"added to the other tunables", "glibc.malloc.check=0", false,
         kRestartedWithTunable},
        {"the user's own setting stands", "glibc.malloc.hugetlb=0", false, kNotRestarted},
        {"opted out", nullptr, true, kNotRestarted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runChild(c), c.expectedExit) << c.what;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A large buffer freed and asked for again is mapped on its own the second time too (the
// allocator's own rule would have served it from its heap, which keeps the pages once freed). Run
// in a child so that the setting stays out of this process.
TEST(LargePagesTest, LargeBuffersStayMappedOnTheirOwnAfterOneIsFreed) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator takes no allocator settings";
    const pid_t pid = fork();
    if (pid == 0) {
        vorla::mapLargeBuffersSeparately();
        constexpr size_t kSize = size_t(24) << 20;
        // Kept in a volatile pointer: the compiler may not drop the allocations.
        static void* volatile buffer = nullptr;
        buffer = std::malloc(kSize);
        std::free(buffer);
        buffer = std::malloc(kSize);
        const bool mapped = mallinfo2().hblkhd >= kSize;
        std::free(buffer);
        buffer = std::malloc(size_t(vorla::kLargeBufferBytes));
        const bool thresholdMapped = mallinfo2().hblkhd >= size_t(vorla::kLargeBufferBytes);
        std::free(buffer);
        _exit(mapped && thresholdMapped ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
