// Threads that used the engine, ending while the process exits. The EGL library keeps a state for
// each thread that calls it, which the thread frees as it ends and which the library's own
// finaliser frees for every thread still listed when the process exits. A Qt thread has finished,
// for whoever waits for it, before it ends: a program that waits for its workers and returns from
// main exits while those threads may still be ending, and the state of such a thread used to be
// freed twice (heap corruption, reported later by malloc as "corrupted size vs. prev_size",
// "malloc_consolidate(): invalid chunk size" or "double free"). The engine frees a thread's EGL
// state before the thread counts as finished.

#include "platform/image/CIContext.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vorla::test {
namespace {

constexpr int kThreads = 16;

// Destroyed when its thread ends, after the thread has finished for QThread::wait(): each thread
// lingers a little longer than the one before, so that the ends of the threads are spread over the
// time the process takes to exit, libraries' finalisers included.
struct LingerAtThreadEnd {
    int milliseconds = 0;
    ~LingerAtThreadEnd() { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

// Run in a fresh process (the death-test child re-runs this binary for this test alone).
void useTheEngineOnThreadsThenExit() {
    std::vector<QThread*> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(QThread::create([i] {
            thread_local LingerAtThreadEnd linger;
            linger.milliseconds = i;
            // An engine context is made current on this thread and released again.
            const std::shared_ptr<CIContext> context = CIContext::context();
            if (!context) std::_Exit(3);
        }));
    for (QThread* thread : threads)
        thread->start();
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    std::exit(0);
}

TEST(EngineThreadEnd, AProcessExitingAsItsEngineThreadsEndExitsCleanly) {
    if (CIContext::maximumTextureSize() <= 0) GTEST_SKIP() << "no EGL/OpenGL display on this machine";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Freed memory is overwritten in the children, so that a use of a freed state fails at once
    // instead of corrupting the heap unnoticed.
    qputenv("MALLOC_PERTURB_", "165");
    for (int run = 0; run < 20; ++run)
        EXPECT_EXIT(useTheEngineOnThreadsThenExit(), testing::ExitedWithCode(0), "") << "run " << run;
    qunsetenv("MALLOC_PERTURB_");
}

} // namespace
} // namespace vorla::test
