// The renderer's software-rendering thread: one thread and context under concurrent first requests,
// work run on it and waited for, fast failure once it is stopped, stop and restart.
#include "VORenderer.h"

#include "platform/core/RunLoopThread.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIImage.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Sets up eight threads that all make their first request at the same moment, then checks that
// every one of them got the same context and the same thread.
TEST(RendererThread, ConcurrentFirstRequestsShareOneContextAndOneThread) {
    VORenderer renderer;
    constexpr int kRequesters = 8;
    // The ready count and the go flag form a start barrier: each requester spins until the main
    // thread sees all eight ready, so the first requests overlap as much as possible.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::shared_ptr<vorla::CIContext>> contexts(kRequesters);
    std::vector<QThread*> threads(kRequesters);
    std::vector<std::thread> requesters;
    for (int i = 0; i < kRequesters; ++i)
        requesters.emplace_back([&, i] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            // Odd requesters ask for the context before the thread and even ones ask for the
            // thread first, so both entry orders race against each other.
            if (i % 2) contexts[size_t(i)] = renderer.softwareContext();
            threads[size_t(i)] = renderer.softwareContextThread();
            // Every requester ends with a context request, so a null front entry means no context
            // could be made here, not that a request was skipped.
            contexts[size_t(i)] = renderer.softwareContext();
        });
    while (ready < kRequesters)
        std::this_thread::yield();
    go = true;
    for (auto& t : requesters)
        t.join();

    // A null context means the engine is unavailable on this machine, and there would be nothing
    // to compare.
    if (!contexts.front()) GTEST_SKIP() << "no engine context on this machine";
    for (int i = 1; i < kRequesters; ++i) {
        EXPECT_EQ(contexts[size_t(i)], contexts.front());
        EXPECT_EQ(threads[size_t(i)], threads.front());
    }
    ASSERT_NE(threads.front(), nullptr);
    EXPECT_TRUE(threads.front()->isRunning());
    // The renderer hands out its own thread, not the thread that asked.
    EXPECT_NE(threads.front(), QThread::currentThread());
    // Stops the thread before the renderer is destroyed at the end of the scope.
    renderer.prepareForDeallocation();
}

TEST(RendererThread, WorkRunsOnTheThreadInOrderAndIsWaitedFor) {
    VORenderer renderer;
    QThread* thread = renderer.softwareContextThread();
    ASSERT_NE(thread, nullptr);

    QThread* ranOn = nullptr;
    int result = 0;
    // A true return means the closure ran; the writes are checked right after, with no other
    // synchronisation.
    ASSERT_TRUE(renderer.performOnSoftwareThread([&] {
        ranOn = QThread::currentThread();
        result = 42;
    }));
    EXPECT_EQ(ranOn, thread);
    EXPECT_EQ(result, 42) << "the caller sees the result when the call returns";

    // Sent from the thread itself, work runs at once instead of waiting on itself.
    bool nestedRan = false;
    // The outer closure already runs on the software thread, so the inner call would deadlock if
    // it queued and waited.
    ASSERT_TRUE(renderer.performOnSoftwareThread(
        [&] { EXPECT_TRUE(renderer.performOnSoftwareThread([&] { nestedRan = true; })); }));
    EXPECT_TRUE(nestedRan);

    // Two senders: each sender's closures run in its order, one at a time.
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::vector<int> order;
    std::mutex orderLock;
    // Sender A sends the values 0 to 19 and sender B sends 100 to 119, so each value shows which
    // sender it came from and its place in that sender's order.
    auto sender = [&](int base) {
        for (int i = 0; i < 20; ++i)
            renderer.performOnSoftwareThread([&, base, i] {
                // fetch_add returns the count from before this closure started; a nonzero count
                // means another closure was running at the same time.
                if (running.fetch_add(1) != 0) ++overlaps;
                {
                    std::lock_guard lock(orderLock);
                    order.push_back(base + i);
                }
                --running;
            });
    };
    std::thread a(sender, 0), b(sender, 100);
    a.join();
    b.join();
    EXPECT_EQ(overlaps, 0);
    // Two senders each send 20 closures, so 40 entries are expected.
    ASSERT_EQ(order.size(), 40u);
    // lastB starts at 99 so that B's first value, 100, passes the greater-than check.
    int lastA = -1, lastB = 99;
    for (int v : order) {
        if (v < 100) {
            EXPECT_GT(v, lastA);
            lastA = v;
        } else {
            EXPECT_GT(v, lastB);
            lastB = v;
        }
    }

    // An exception thrown by the work reaches the caller.
    EXPECT_THROW(renderer.performOnSoftwareThread([] { throw std::runtime_error("boom"); }),
                 std::runtime_error);
}

// Tearing down a renderer that was never used must not create a thread or a context as a side
// effect.
TEST(RendererThread, TeardownOfAnUnusedRendererStartsNothing) {
    VORenderer renderer;
    renderer.prepareForDeallocation();
    EXPECT_FALSE(renderer.hasSoftwareContextThread());
    EXPECT_EQ(renderer.existingSoftwareContext(), nullptr);
    bool ran = false;
    // Refused work returns false and its closure does not run.
    EXPECT_FALSE(renderer.performOnSoftwareThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(renderer.hasSoftwareContextThread()) << "sending work does not start the thread";
}

TEST(RendererThread, WorkSentToAStoppedThreadFailsFastAndARestartMakesFreshOnes) {
    VORenderer renderer;
    // Three rounds show that stopping and restarting can be repeated, not only done once.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto context = renderer.softwareContext();
        QThread* thread = renderer.softwareContextThread();
        ASSERT_NE(thread, nullptr);
        bool ran = false;
        ASSERT_TRUE(renderer.performOnSoftwareThread([&] { ran = true; }));
        EXPECT_TRUE(ran);

        renderer.prepareForDeallocation();
        EXPECT_EQ(renderer.existingSoftwareContext(), nullptr);
        EXPECT_FALSE(renderer.hasSoftwareContextThread());
        ran = false;
        EXPECT_FALSE(renderer.performOnSoftwareThread([&] { ran = true; }));
        // A pointer handed out before the stop stays valid (the stopped thread waits, idle, until
        // the renderer goes); work sent to it is refused.
        EXPECT_FALSE(vorla::performOnThread(
            thread, [&] { ran = true; }, true));
        // Neither send, through the renderer nor straight to the old thread pointer, ran the
        // closure.
        EXPECT_FALSE(ran);

        auto fresh = renderer.softwareContext();
        QThread* freshThread = renderer.softwareContextThread();
        EXPECT_NE(freshThread, thread);
        // The context can be null where no engine exists, so the contexts are compared only when
        // one was made.
        if (context) {
            EXPECT_NE(fresh, context);
        }
        EXPECT_TRUE(renderer.performOnSoftwareThread([&] { ran = true; }));
        EXPECT_TRUE(ran);
    }
}

TEST(RendererThread, TheThreadStartsAtOnceAndTheContextIsWaitedForOnlyWhenAsked) {
    VORenderer renderer;
    // The thread serves work while the context is still being made.
    QThread* thread = renderer.softwareContextThread();
    ASSERT_NE(thread, nullptr);
    bool ran = false;
    ASSERT_TRUE(renderer.performOnSoftwareThread([&] { ran = true; }));
    EXPECT_TRUE(ran);
    // Unlike the thread request above, this call waits until the context is ready.
    const auto context = renderer.softwareContext();
    if (!context) GTEST_SKIP() << "no engine context on this machine";
    EXPECT_EQ(renderer.existingSoftwareContext(), context);
    EXPECT_EQ(renderer.softwareContext(), context);
    EXPECT_EQ(renderer.softwareContextThread(), thread);

    // Stopped while a context is being made: that context is let go, never adopted, and the next
    // request makes a fresh one.
    VORenderer stopped;
    // Asking for the thread starts the context being made; the stop on the next line lands while
    // that may still be in progress.
    ASSERT_NE(stopped.softwareContextThread(), nullptr);
    stopped.prepareForDeallocation();
    EXPECT_EQ(stopped.existingSoftwareContext(), nullptr);
    EXPECT_FALSE(stopped.hasSoftwareContextThread());
    // After the stop, this request has to start a new thread and make a new context.
    const auto fresh = stopped.softwareContext();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(stopped.existingSoftwareContext(), fresh);
    EXPECT_TRUE(stopped.hasSoftwareContextThread());
}

TEST(RendererThread, StoppingWhileAnotherThreadSendsWorkNeverHangs) {
    VORenderer renderer;
    renderer.softwareContext();
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread sender([&] {
        while (!stop) {
            // Each closure sleeps 200 microseconds, which keeps the thread busy, so the stop
            // arrives while work is queued or running.
            if (!renderer.performOnSoftwareThread([] { QThread::usleep(200); })) ++refused;
        }
    });
    // Gives the sender 20 milliseconds to start sending before the stop.
    QThread::msleep(20);
    renderer.stopSoftwareContextThread();
    // The sender keeps sending to the stopped thread: every call comes back refused.
    const int before = refused;
    // Waits for ten more refusals after the stop; if any send hung, this loop and the join below
    // would never finish.
    while (refused < before + 10)
        std::this_thread::yield();
    stop = true;
    sender.join();
    SUCCEED();
}

TEST(RendererThread, TheContextRendersOnItsThread) {
    VORenderer renderer;
    auto context = renderer.softwareContext();
    if (!context) GTEST_SKIP() << "no engine context on this machine";
    // A solid-colour image has the same value at every pixel, so a 1×1 render at the origin is
    // enough to read it back.
    const vorla::CIImage image = vorla::CIImage::imageWithColor(vorla::CIColor(0.25, 0.5, 0.75, 1));
    float pixel[4] = {0, 0, 0, 0};
    bool rendered = false;
    ASSERT_TRUE(renderer.performOnSoftwareThread([&] {
        // The buffer is 4 floats, or 16 bytes, which is exactly one row of one RGBAf pixel; the
        // render runs on the software thread, where the context is used.
        rendered = context->render(image, pixel, sizeof pixel, vorla::Rect(0, 0, 1, 1), vorla::kCIFormatRGBAf,
                                   nullptr);
    }));
    ASSERT_TRUE(rendered);
    EXPECT_NEAR(pixel[0], 0.25f, 1e-3f) << "output in generic linear RGB";
    EXPECT_NEAR(pixel[1], 0.5f, 1e-3f);
    EXPECT_NEAR(pixel[2], 0.75f, 1e-3f);
}

TEST(RendererThread, AnAbortRequestStopsTheRenderInProgressOnce) {
    VORenderer renderer;
    auto context = renderer.softwareContext();
    if (!context) GTEST_SKIP() << "no engine context on this machine";
    const vorla::CIImage image = vorla::CIImage::imageWithColor(vorla::CIColor(1, 1, 1, 1));
    // 64 × 64 pixels × 4 channels gives 16384 floats; each row is 64 × 4 × 4 = 1024 bytes, which
    // is the stride passed to render.
    std::vector<float> pixels(64 * 64 * 4);
    auto render = [&] {
        bool ok = false;
        // The return value of the send is ignored, so ok stays false if the closure does not run.
        renderer.performOnSoftwareThread([&] {
            ok = context->render(image, pixels.data(), 64 * 4 * sizeof(float), vorla::Rect(0, 0, 64, 64),
                                 vorla::kCIFormatRGBAf, nullptr);
        });
        return ok;
    };
    // Setting the flag before a render leaves an abort request pending, which the next render is
    // expected to consume.
    renderer.setShouldAbortRendering(true);
    EXPECT_FALSE(render()) << "the pending request stops the render";
    EXPECT_TRUE(render()) << "the request is taken once";
    renderer.setShouldAbortRendering(true);
    // Setting the flag and then clearing it before any render runs leaves no request behind.
    renderer.setShouldAbortRendering(false);
    EXPECT_TRUE(render()) << "clearing the flag drops the request";
}

} // namespace
