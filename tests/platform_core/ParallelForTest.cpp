// The shared data-parallel loop: every item exactly once, nested loops inline, errors passed back,
// several callers at once.
#include "platform/core/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vorla {
namespace {

TEST(ParallelFor, EveryItemOnceInPartsOfAtLeastTheGrain) {
    const struct {
        size_t n, grain;
    } cases[] = {{0, 1}, {1, 1}, {7, 100}, {1000, 1}, {1000, 64}, {1001, 3}, {100000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " items, grain " << c.grain);
        std::vector<std::atomic<int>> seen(c.n);
        std::atomic<size_t> parts{0}, shortParts{0};
        // The body may run on several threads at once, so every counter it touches is atomic.
        parallelFor(c.n, c.grain, [&](size_t begin, size_t end) {
            ASSERT_LT(begin, end);
            ASSERT_LE(end, c.n);
            ++parts;
            // Only the last part, the one ending at n, may be shorter than the grain; a short part
            // anywhere else counts as an error.
            if (end - begin < c.grain && end != c.n) ++shortParts;
            for (size_t i = begin; i < end; ++i)
                ++seen[i];
        });
        for (size_t i = 0; i < c.n; ++i)
            ASSERT_EQ(seen[i].load(), 1) << i;
        EXPECT_EQ(shortParts.load(), 0u);
        // The loop never splits into more parts than parallelForThreads() reports.
        EXPECT_LE(parts.load(), parallelForThreads());
        if (c.n == 0) {
            // With zero items the body is never called.
            EXPECT_EQ(parts.load(), 0u);
        }
    }
}

TEST(ParallelFor, NestedLoopsRunInlineAndFinish) {
    std::atomic<long> total{0};
    parallelFor(64, 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const std::thread::id outer = std::this_thread::get_id();
            // The inner loop must run all its parts on the outer part's thread, and it must
            // finish: 64 outer items times 100 inner items give 6400.
            parallelFor(100, 1, [&](size_t b, size_t e) {
                EXPECT_EQ(std::this_thread::get_id(), outer);
                total += long(e - b);
            });
        }
    });
    EXPECT_EQ(total.load(), 6400);
}

TEST(ParallelFor, AnExceptionReachesTheCallerAfterEveryPartEnds) {
    std::atomic<int> running{0}, finished{0};
    // Four items per thread with a grain of 1 keep several parts running at once; only the part
    // starting at 0 throws.
    EXPECT_THROW(parallelFor(parallelForThreads() * 4, 1,
                             [&](size_t begin, size_t) {
                                 ++running;
                                 if (begin == 0) throw std::runtime_error("part 0 failed");
                                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                 ++finished;
                             }),
                 std::runtime_error);
    // No part is still at work once the call has returned.
    const int after = finished.load();
    // If a part were still running after the throw reached the caller, finished would grow during
    // this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(finished.load(), after);
    // Every started part finished except the one that threw, so running exceeds finished by
    // exactly one.
    EXPECT_EQ(running.load(), finished.load() + 1);
    // The workers serve later loops.
    std::atomic<size_t> sum{0};
    // After a failed loop, a later loop must still cover all 1000 items.
    parallelFor(1000, 1, [&](size_t b, size_t e) { sum += e - b; });
    EXPECT_EQ(sum.load(), 1000u);
}

TEST(ParallelFor, SeveralCallersAtOnce) {
    constexpr int kCallers = 6;
    std::vector<std::thread> callers;
    std::vector<long> sums(kCallers, 0);
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back([t, &sums] {
            for (int round = 0; round < 50; ++round) {
                std::atomic<long> sum{0};
                // Each round sums the indices 0 to 4999 while the other callers run their own
                // loops.
                parallelFor(5000, 16, [&](size_t b, size_t e) {
                    for (size_t i = b; i < e; ++i)
                        sum += long(i);
                });
                sums[size_t(t)] += sum.load();
            }
        });
    for (auto& c : callers)
        c.join();
    // Each caller expects 50 rounds of 4999·5000/2 = 12 497 500, so a part lost or doubled across
    // concurrent callers shows up here.
    for (long s : sums)
        EXPECT_EQ(s, 50L * (4999L * 5000L / 2));
}

} // namespace
} // namespace vorla
