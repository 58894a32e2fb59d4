// The program's own threads: joins that wait for a thread's whole end, pools of workers that let
// themselves go and are joined, and the program's end, which leaves no thread of ours running.
#include "platform/core/ParallelFor.h"
#include "platform/core/ProgramThreads.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"
#include "platform/core/WorkerPool.h"

#include "tests/support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

using namespace vorla;
using vorla::test::spinUntil;

namespace {

// A thread-specific value whose destructor (run by the C library as the thread ends, after its
// function has returned) takes a while and then counts itself.
std::atomic<int> g_destructorsRun{0};

void slowDestructor(void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    g_destructorsRun.fetch_add(1);
}

pthread_key_t slowKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        pthread_key_create(&made, slowDestructor);
        return made;
    }();
    return key;
}

// Gives the calling thread a value of the slow key.
void holdSlowValue() {
    pthread_setspecific(slowKey(), reinterpret_cast<void*>(1));
}

QByteArray currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QByteArray(name);
}


} // namespace

TEST(ProgramThread, AJoinReturnsOnceTheThreadHasFullyEnded) {
    // The thread's function has long returned when its destructors are still running: the join
    // waits for them, which is what makes the thread's end complete before a program's exit.
    for (int i = 0; i < 3; ++i) {
        const int before = g_destructorsRun.load();
        ProgramThread thread([] { holdSlowValue(); });
        thread.join();
        EXPECT_EQ(g_destructorsRun.load(), before + 1) << "run " << i;
        EXPECT_FALSE(thread.joinable());
        thread.join(); // a second join returns at once
    }
    // Several threads joining one thread all return after its end.
    const int before = g_destructorsRun.load();
    auto thread = std::make_shared<ProgramThread>([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        holdSlowValue();
    });
    std::atomic<int> endedBeforeJoin{0};
    std::vector<std::thread> joiners;
    for (int i = 0; i < 3; ++i)
        joiners.emplace_back([&] {
            thread->join();
            if (g_destructorsRun.load() == before + 1) endedBeforeJoin.fetch_add(1);
        });
    for (std::thread& joiner : joiners)
        joiner.join();
    EXPECT_EQ(endedBeforeJoin.load(), 3);
}

TEST(ProgramThread, TakesItsNameAndStackSize) {
    struct Case {
        QString name;
        QByteArray expected; // what the system keeps: 15 bytes, whole characters
    };
    const Case cases[] = {{QStringLiteral("render"), "render"},
                          {QStringLiteral("a very long thread name"), "a very long thr"},
                          {QStringLiteral("abcdefghijklmn\u00e9"), "abcdefghijklmn"}};
    for (const Case& c : cases) {
        QByteArray seen;
        size_t stack = 0;
        ProgramThread thread(
            [&] {
                seen = currentThreadName();
                stack = vorla::test::currentThreadStackSize();
            },
            {c.name, 8u << 20, {}});
        thread.join();
        EXPECT_EQ(seen, c.expected) << c.name.toStdString();
        EXPECT_GE(stack, size_t(8u << 20));
    }
}

TEST(ProgramThread, AnExceptionIsLoggedAndTheThreadEnds) {
    QStringList logged;
    setSystemLogSink([&](const QString& message) { logged << message; });
    ProgramThread thread([] { throw std::runtime_error("no luck"); }, {QStringLiteral("thrower"), 0, {}});
    thread.join();
    setSystemLogSink({});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("thrower")) && logged[0].contains(QStringLiteral("no luck")))
        << logged[0].toStdString();
}

TEST(ProgramThread, DetachedAndSelfDestroyedThreadsAreJoinedByTheProgram) {
    const size_t baseline = programThreadCount();
    const int before = g_destructorsRun.load();
    // Started and let go.
    ASSERT_TRUE(runDetached([] { holdSlowValue(); }, {QStringLiteral("detached"), 0, {}}));
    // A thread whose own function drops the last hold of it cannot wait for itself.
    auto self = std::make_shared<std::unique_ptr<ProgramThread>>();
    std::mutex started;
    {
        std::lock_guard lock(started);
        *self = std::make_unique<ProgramThread>([self, &started] {
            std::lock_guard wait(started);
            holdSlowValue();
            self->reset(); // joins itself: handed to the program instead
        });
    }
    // Both are joined once over, when the program next starts a thread (or ends).
    ASSERT_TRUE(spinUntil([&] {
        ProgramThread([] {}).join();
        return programThreadCount() == baseline;
    }));
    EXPECT_EQ(g_destructorsRun.load(), before + 2);
}

TEST(WorkerPool, RunsEveryTaskOnAtMostItsThreads) {
    WorkerPool pool(QStringLiteral("test pool"), 3);
    std::atomic<int> inside{0}, most{0}, done{0};
    for (int i = 0; i < 40; ++i)
        pool.start([&] {
            const int now = inside.fetch_add(1) + 1;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            inside.fetch_sub(1);
            done.fetch_add(1);
        });
    pool.waitForDone();
    EXPECT_EQ(done.load(), 40);
    EXPECT_LE(most.load(), 3);
    EXPECT_EQ(pool.threadCount(), 0) << "waitForDone lets the workers go";
    // Usable again afterwards.
    pool.start([&] { done.fetch_add(1); });
    pool.waitForDone();
    EXPECT_EQ(done.load(), 41);
    // clear() drops what has not started.
    std::mutex gate;
    std::unique_lock closed(gate);
    WorkerPool single(QStringLiteral("single"), 1);
    std::atomic<int> ran{0};
    single.start([&] {
        std::lock_guard wait(gate);
        ran.fetch_add(1);
    });
    for (int i = 0; i < 5; ++i)
        single.start([&] { ran.fetch_add(1); });
    ASSERT_TRUE(spinUntil([&] { return single.activeThreadCount() == 1; }));
    single.clear();
    closed.unlock();
    single.waitForDone();
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerPool, IdleWorkersLetThemselvesGoAndAreJoinedWholly) {
    const size_t baseline = programThreadCount();
    WorkerPool pool(QStringLiteral("expiring"), 2);
    pool.setExpiryTimeout(std::chrono::milliseconds(20));
    const int before = g_destructorsRun.load();
    // Two tasks that wait for each other, so that each has a worker of its own.
    std::atomic<int> met{0};
    for (int i = 0; i < 2; ++i)
        pool.start([&met] {
            holdSlowValue();
            met.fetch_add(1);
            for (int waited = 0; met.load() < 2 && waited < 60000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    ASSERT_TRUE(spinUntil([&] { return pool.threadCount() == 0; })) << "idle workers expire";
    // The next task joins the workers that went: their ends are complete by then.
    std::atomic<bool> ran{false};
    pool.start([&] { ran = true; });
    EXPECT_EQ(g_destructorsRun.load(), before + 2);
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    pool.waitForDone();
    EXPECT_EQ(programThreadCount(), baseline);
}

namespace {

// Run in a fresh process (the death-test child re-runs this binary for this test alone): threads of
// every kind still there when the program ends, then the end.
[[noreturn]] void endAProgramWithItsThreadsRunning() {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::_Exit(1);
    };
    // A pool with queued work and idle workers.
    auto* pool = new WorkerPool(QStringLiteral("left running"), 2); // never destroyed, as a leaked one
    std::atomic<int> tasks{0};
    for (int i = 0; i < 6; ++i)
        pool->start([&] {
            holdSlowValue();
            tasks.fetch_add(1);
        });
    // A loop thread, and one whose owner is gone without stopping it.
    auto* loop = new RunLoopThread(QStringLiteral("left looping"));
    loop->start();
    if (!performOnThread(loop->thread(), [] { holdSlowValue(); }, true)) fail("loop thread call");
    // A thread waiting for work, detached, that stops when asked.
    auto waiting = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto stop = std::make_shared<bool>(false);
    runDetached(
        [waiting, stop] {
            holdSlowValue();
            std::unique_lock lock(waiting->first);
            waiting->second.wait(lock, [&] { return *stop; });
        },
        {QStringLiteral("waiting"), 0, [waiting, stop] {
             std::lock_guard lock(waiting->first);
             *stop = true;
             waiting->second.notify_all();
         }});
    // The shared loop workers.
    std::atomic<size_t> items{0};
    parallelFor(1000, 1, [&](size_t begin, size_t end) { items.fetch_add(end - begin); });
    if (items.load() != 1000) fail("parallel loop");

    const int before = g_destructorsRun.load();
    endProgramThreads();
    if (!isProgramEnding()) fail("the end has begun");
    if (programThreadCount() != 0) fail("every thread of the program joined");
    if (tasks.load() != 6) fail("the pool's queued work ran before its workers went");
    if (g_destructorsRun.load() < before + 2) fail("the loop thread and the waiting thread fully ended");
    if (loop->isRunning() || loop->thread() != nullptr) fail("the loop thread ended");
    if (performOnThread(QThread::currentThread(), [] {}, false)) fail("no call waits for the main loop any more");
    // After the end: work given runs on the caller, and loops still complete.
    std::atomic<bool> inline_{false};
    const auto caller = std::this_thread::get_id();
    pool->start([&] { inline_ = std::this_thread::get_id() == caller; });
    if (!inline_.load()) fail("a pool runs work on the caller after the end");
    items = 0;
    parallelFor(1000, 1, [&](size_t begin, size_t end) { items.fetch_add(end - begin); });
    if (items.load() != 1000 || programThreadCount() != 0) fail("loops after the end");
    delete loop; // stopping and joining an ended thread returns at once
    std::exit(0);
}

} // namespace

TEST(ProgramEnd, LetsEveryThreadGoAndJoinsItBeforeMainReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endAProgramWithItsThreadsRunning(), testing::ExitedWithCode(0), "");
}
