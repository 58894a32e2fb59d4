// The first use of the filter registry from several threads at once: every thread finds every
// built-in filter, however the first registration and the other threads' look-ups interleave.

#include "platform/image/CIFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vorla::test {
namespace {

// Run in a fresh process (the death-test child re-runs this binary for this test alone), so that
// the registry is still empty when the threads start.
void lookUpFromManyThreadsAtOnce() {
    const char* names[] = {"CIWhitePointAdjust", "CIGaussianBlur", "CIExposureAdjust", "CIColorInvert",
                           "CIConstantColorGenerator", "CISourceOverCompositing"};
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) {
            }
            const char* name = names[size_t(t) % std::size(names)];
            if (!CIFilter::filterWithName(QLatin1String(name))) ++missing;
        });
    for (auto& thread : threads)
        thread.join();
    std::exit(missing.load() == 0 ? 0 : 1);
}

TEST(FilterRegistry, FirstLookUpsFromManyThreadsAllFindTheirFilter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 20; ++run)
        EXPECT_EXIT(lookUpFromManyThreadsAtOnce(), testing::ExitedWithCode(0), "") << "run " << run;
}

} // namespace
} // namespace vorla::test
