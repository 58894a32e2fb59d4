// Notification centres, notification queues, and the coalesced-undo road they carry.
#include "platform/core/NotificationCenter.h"
#include "platform/core/NotificationQueue.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/UndoManager.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace vorla;
using vorla::test::spinFor;
using vorla::test::spinUntil;

namespace {
// Only the addresses of these two constants matter. They act as two distinct sender identities, so
// their equal values make no difference.
const int senderA = 0, senderB = 0;
const QString kName = QStringLiteral("Changed");
} // namespace

// --- NotificationCenter --------------------------------------------------------------------

TEST(NotificationCenter, ObserversMatchByNameAndObject) {
    // Each case pairs one observer registration with the subset of the four fixed posts it must
    // receive. The post's index travels in userInfo under "i" so the handler can record which post
    // arrived.
    struct Case {
        const char* label;
        QString name;              // observed name (empty = any)
        const void* object;        // observed sender (null = any)
        std::vector<int> expected; // which of the posts below reach the observer
    };
    // Posts: 0 = ("A", &senderA), 1 = ("A", &senderB), 2 = ("B", &senderA), 3 = ("B", null)
    const std::vector<Case> cases = {
        {"any name, any object", {}, nullptr, {0, 1, 2, 3}},
        {"name only", "A", nullptr, {0, 1}},
        {"object only", {}, &senderA, {0, 2}},
        {"name and object", "A", &senderA, {0}},
        {"name never posted", "C", nullptr, {}},
    };
    // A fresh centre for each case keeps earlier registrations from adding entries to seen.
    for (const auto& c : cases) {
        NotificationCenter center;
        std::vector<int> seen;
        // An empty name and a null object act as wildcards. For "object only", posts 0 and 2
        // match. Post 3 has a null sender, so it reaches only an observer that watches any object.
        center.addObserver(c.name, c.object,
                           [&](const Notification& n) { seen.push_back(n.userInfo.value("i").toInt()); });
        center.post("A", &senderA, {{"i", 0}});
        center.post("A", &senderB, {{"i", 1}});
        center.post("B", &senderA, {{"i", 2}});
        center.post("B", nullptr, {{"i", 3}});
        // The label goes into the failure message so a mismatch names its case.
        EXPECT_EQ(seen, c.expected) << c.label;
    }
}

TEST(NotificationCenter, TokensRemoveObserversAndDeliveryFollowsRegistrationOrder) {
    NotificationCenter center;
    std::vector<int> order;
    const auto t1 = center.addObserver(kName, nullptr, [&](const Notification&) { order.push_back(1); });
    const auto t2 = center.addObserver(kName, nullptr, [&](const Notification&) { order.push_back(2); });
    const auto t3 = center.addObserver(kName, nullptr, [&](const Notification&) { order.push_back(3); });
    // Real tokens are expected to be nonzero, because 0 is what a refused registration returns, as
    // the null-handler call below shows.
    EXPECT_NE(t1, 0u);
    EXPECT_NE(t1, t2);
    // A registration with no handler returns 0 and adds nothing. That is why observerCount later
    // counts only the real observers left.
    EXPECT_EQ(center.addObserver(kName, nullptr, nullptr), 0u); // no handler, no registration
    center.post(kName);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    order.clear();
    // Once t2 is removed, a second removal of it and a removal of token 0 are expected to change
    // nothing.
    center.removeObserver(t2);
    center.removeObserver(t2); // twice is harmless
    center.removeObserver(0);
    center.post(kName);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    // Three registrations minus t2 leaves two.
    EXPECT_EQ(center.observerCount(), 2);
    (void)t3;
}

TEST(NotificationCenter, ObserversMayChangeTheListDuringDelivery) {
    NotificationCenter center;
    QStringList calls;
    // The tokens are declared before the first handler so its lambda can capture them by
    // reference. second is filled in only after that handler is registered, which is enough
    // because the handler reads it only when a post runs.
    ObserverToken second = 0, self = 0, added = 0;
    self = center.addObserver(kName, nullptr, [&](const Notification&) {
        calls << "first";
        // second is removed before its turn in this same delivery, so the test expects it to be
        // skipped.
        center.removeObserver(second); // removed before its turn: not called in this delivery
        center.removeObserver(self);   // removing itself while running
        // The guard keeps a repeated call from registering a second copy of the added observer.
        if (!added)
            added = center.addObserver(kName, nullptr, [&](const Notification&) { calls << "added"; });
        // The nested post is delivered inside the first handler, so "nested" is expected right
        // after "first".
        center.post("Nested"); // posting from a handler
    });
    second = center.addObserver(kName, nullptr, [&](const Notification&) { calls << "second"; });
    center.addObserver("Nested", nullptr, [&](const Notification&) { calls << "nested"; });

    // Trace: first runs, removes second and itself, adds the new observer, then posts Nested.
    // second is skipped, and the new observer joined mid-delivery, so it is not called either.
    center.post(kName);
    EXPECT_EQ(calls, (QStringList{"first", "nested"})); // the new observer waits for the next post
    calls.clear();
    // On this post the first observer has removed itself and second is gone, so only the observer
    // added during the last delivery answers.
    center.post(kName);
    EXPECT_EQ(calls, (QStringList{"added"}));
}

TEST(NotificationCenter, ContextObserversAreQueuedOnTheContextThreadAndDieWithIt) {
    NotificationCenter center;
    // The context is held by a unique_ptr so the test can destroy it part way through with reset.
    auto context = std::make_unique<QObject>();
    // The count is atomic because it is written on whichever thread runs the delivery.
    std::atomic<int> calls{0};
    QThread* ranOn = nullptr;
    // Passing a context object as the last argument makes delivery queued onto the context's
    // thread instead of running inside the poster.
    center.addObserver(
        kName, nullptr,
        [&](const Notification&) {
            ranOn = QThread::currentThread();
            ++calls;
        },
        context.get());

    // Posted from a worker thread: delivered later, on the main thread that owns the context.
    std::thread poster([&] { center.post(kName); });
    poster.join();
    // The poster thread has finished, yet the count is still zero. Delivery has to wait for the
    // main thread's event loop, which runs while spinUntil waits.
    EXPECT_EQ(calls.load(), 0); // queued, not synchronous
    ASSERT_TRUE(spinUntil([&] { return calls.load() == 1; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());

    // Posted, then the context is destroyed before the event loop turns: never delivered.
    center.post(kName);
    // The context is destroyed while this post's delivery is still queued. The test expects that
    // delivery to be dropped and the registration to end.
    context.reset();
    EXPECT_EQ(center.observerCount(), 0); // the registration ended with its context
    // This gives a delivery that wrongly survived the context time to arrive.
    spinFor(50);
    EXPECT_EQ(calls.load(), 1);
    // A new post after the context is gone finds no observer, so calls stays at 1.
    center.post(kName);
    spinFor(20);
    EXPECT_EQ(calls.load(), 1);
}

TEST(NotificationCenter, QueuedDeliveriesDropAfterRemovalOrCentreDestruction) {
    // The context outlives the centre, so only removal or destruction of the centre can stop these
    // deliveries.
    QObject context;
    int calls = 0;
    {
        NotificationCenter center;
        const auto token = center.addObserver(
            kName, nullptr, [&](const Notification&) { ++calls; }, &context);
        center.post(kName);
        // The post above is queued but not yet delivered. Removing its observer now must cancel
        // it.
        center.removeObserver(token); // removal between posting and delivery
        center.addObserver(
            kName, nullptr, [&](const Notification&) { ++calls; }, &context);
        // This delivery is still queued when the block ends and the centre is destroyed, so it
        // must not run afterwards.
        center.post(kName); // pending when the centre goes away
    }
    // If either queued delivery had survived, it would arrive during this spin.
    spinFor(50);
    EXPECT_EQ(calls, 0);

    NotificationCenter center;
    center.addObserver(
        kName, nullptr, [&](const Notification&) { ++calls; }, &context);
    // removeObservers with the context drops every registration tied to that context, so the post
    // below finds no one.
    center.removeObservers(&context);
    center.post(kName);
    spinFor(20);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, PrivateCentresAreSeparate) {
    NotificationCenter documentA, documentB;
    int a = 0, b = 0, global = 0;
    documentA.addObserver(kName, nullptr, [&](const Notification&) { ++a; });
    documentB.addObserver(kName, nullptr, [&](const Notification&) { ++b; });
    // The default centre is shared by the whole process. The token is removed at the end so this
    // observer, with its captured local counter, does not outlive the test.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kName, nullptr, [&](const Notification&) { ++global; });
    documentA.post(kName);
    // A post on one private centre reaches neither the other private centre nor the default
    // centre.
    EXPECT_EQ(std::make_tuple(a, b, global), std::make_tuple(1, 0, 0));
    NotificationCenter::defaultCenter().post(kName);
    EXPECT_EQ(std::make_tuple(a, b, global), std::make_tuple(1, 0, 1));
    // defaultCenter hands back the same instance on every call.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(NotificationCenter, PostingFromManyThreadsWhileObserversComeAndGo) {
    NotificationCenter center;
    std::atomic<int> delivered{0};
    center.addObserver(kName, nullptr, [&](const Notification&) { ++delivered; });
    std::atomic<bool> stop{false};
    // The churn thread keeps adding and removing a no-op observer for the whole time the posters
    // run. This changes the observer list while deliveries are under way.
    std::thread churn([&] {
        while (!stop) {
            const auto t = center.addObserver(kName, nullptr, [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    std::vector<std::thread> posters;
    // Four posters times 2000 posts gives 8000. The counting observer is never removed and the
    // churned ones count nothing, so exactly 8000 is expected. The counter is atomic because
    // observers without a context run on the posting threads.
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                center.post(kName);
        });
    for (auto& p : posters)
        p.join();
    // stop is set only after every poster has joined, so the churn overlaps all of the posting.
    stop = true;
    churn.join();
    EXPECT_EQ(delivered.load(), 8000);
}

TEST(NotificationCenter, ClosuresTravelInUserInfo) {
    int ran = 0;
    // A Closure wrapped in a QVariant travels in userInfo. Reading it back and calling it must run
    // the captured lambda.
    Notification n{kName, nullptr, {{"block", QVariant::fromValue(Closure([&] { ++ran; }))}}};
    const QVariant stored = n.userInfo.value("block");
    ASSERT_TRUE(stored.canConvert<Closure>());
    stored.value<Closure>()();
    EXPECT_EQ(ran, 1);
    // A QVariant holding another type reads as an empty UndoBlock, which tests false. The Document
    // observer below relies on that check before it calls a block.
    EXPECT_FALSE(QVariant(42).value<UndoBlock>()); // another type reads as an empty closure
}

// --- NotificationQueue ---------------------------------------------------------------------

namespace {
struct QueueFixture : ::testing::Test {
    NotificationCenter center;
    // Members are constructed in declaration order, so the queue is built after the centre it
    // posts into and destroyed before it.
    NotificationQueue queue{center};
    std::vector<Notification> posted;
    void SetUp() override {
        // The wildcard name and null object catch everything the queue posts, in posting order.
        center.addObserver({}, nullptr, [this](const Notification& n) { posted.push_back(n); });
    }
    // The tag records which enqueue produced a posted notification.
    static Notification make(const QString& name, const void* object, int tag) {
        return Notification{name, object, {{"tag", tag}}};
    }
    std::vector<int> tags() const {
        std::vector<int> t;
        for (const auto& n : posted)
            t.push_back(n.userInfo.value("tag").toInt());
        return t;
    }
};
} // namespace

TEST_F(QueueFixture, CoalescingKeepsTheFirstWaitingNotificationOfABurst) {
    using C = NotificationQueue::Coalescing;
    struct Case {
        const char* label;
        C mask;
        std::vector<int> expected;
    };
    // Enqueued in order: 1 (A, senderA), 2 (A, senderA), 3 (A, senderB), 4 (B, senderA)
    const std::vector<Case> cases = {
        {"name and sender",
         NotificationQueue::CoalescingOnName | NotificationQueue::CoalescingOnSender,
         {1, 3, 4}},
        {"name", C(NotificationQueue::CoalescingOnName), {1, 4}},
        {"sender", C(NotificationQueue::CoalescingOnSender), {1, 3}},
        {"none", C(NotificationQueue::NoCoalescing), {1, 2, 3, 4}},
    };
    // posted is cleared for each case. The shared queue is empty between cases because each case
    // ends only when pendingCount reaches 0.
    for (const auto& c : cases) {
        posted.clear();
        // Trace for name and sender: 2 matches 1 and is dropped, 3 differs by sender, and 4
        // differs by name, giving {1,3,4}. With name only, 2 and 3 fold into 1, giving {1,4}. With
        // sender only, 2 and 4 share senderA, giving {1,3}.
        queue.enqueueNotification(make("A", &senderA, 1), NotificationQueue::PostingStyle::WhenIdle, c.mask);
        queue.enqueueNotification(make("A", &senderA, 2), NotificationQueue::PostingStyle::WhenIdle, c.mask);
        queue.enqueueNotification(make("A", &senderB, 3), NotificationQueue::PostingStyle::WhenIdle, c.mask);
        queue.enqueueNotification(make("B", &senderA, 4), NotificationQueue::PostingStyle::WhenIdle, c.mask);
        // A WhenIdle enqueue posts nothing from inside the call itself.
        EXPECT_TRUE(posted.empty()) << c.label;
        ASSERT_TRUE(spinUntil([&] { return queue.pendingCount() == 0; })) << c.label;
        EXPECT_EQ(tags(), c.expected) << c.label;
    }
}

TEST_F(QueueFixture, IdlePostingWaitsForTheEventsAlreadyPending) {
    QStringList order;
    center.addObserver("Idle", nullptr, [&](const Notification&) { order << "idle"; });
    center.addObserver("Soon", nullptr, [&](const Notification&) { order << "asap"; });
    // The idle notification is enqueued first but is expected to post last.
    queue.enqueueNotification(make("Idle", nullptr, 1), NotificationQueue::PostingStyle::WhenIdle);
    queue.enqueueNotification(make("Soon", nullptr, 2), NotificationQueue::PostingStyle::ASAP);
    // A queued call to the application is made after both enqueues. It is expected to run after
    // the ASAP post and before the idle one.
    QMetaObject::invokeMethod(
        qApp, [&] { order << "event"; }, Qt::QueuedConnection);
    // None of the three runs synchronously.
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{"asap", "event", "idle"}));
}

TEST_F(QueueFixture, PostNowCoalescesWithTheWaitingBurst) {
    queue.enqueueNotification(make("A", &senderA, 1), NotificationQueue::PostingStyle::WhenIdle);
    queue.enqueueNotification(make("A", &senderA, 2), NotificationQueue::PostingStyle::WhenIdle);
    queue.enqueueNotification(make("B", &senderA, 3), NotificationQueue::PostingStyle::WhenIdle);
    // Tag 2 already folded into tag 1 when it was enqueued. This Now enqueue matches that waiting
    // burst, so the test expects tag 1 to be posted at once in place of tag 4, leaving only tag 3
    // (name B) waiting.
    queue.enqueueNotification(make("A", &senderA, 4), NotificationQueue::PostingStyle::Now);
    EXPECT_EQ(tags(), (std::vector<int>{1})); // at once, the first of the burst in place of the new one
    EXPECT_EQ(queue.pendingCount(), 1);
    // Nothing named C is waiting, so this Now enqueue posts tag 5 itself straight away.
    queue.enqueueNotification(make("C", nullptr, 5), NotificationQueue::PostingStyle::Now);
    EXPECT_EQ(tags(), (std::vector<int>{1, 5})); // nothing waiting: the new one itself
    // Tag 3 keeps its idle slot and is posted last.
    ASSERT_TRUE(spinUntil([&] { return queue.pendingCount() == 0; }));
    EXPECT_EQ(tags(), (std::vector<int>{1, 5, 3}));
}

TEST_F(QueueFixture, AnAsapEnqueueHurriesTheWaitingFirstOfItsBurst) {
    QStringList order;
    // This second wildcard observer records names, while the fixture's observer records tags.
    center.addObserver({}, nullptr, [&](const Notification& n) { order << n.name; });
    queue.enqueueNotification(make("Other", nullptr, 0), NotificationQueue::PostingStyle::WhenIdle);
    queue.enqueueNotification(make("A", &senderA, 1), NotificationQueue::PostingStyle::WhenIdle);
    // This ASAP enqueue matches the waiting tag 1. Tag 2 is not posted itself. Instead tag 1 is
    // hurried ahead of "Other", which keeps its idle slot.
    queue.enqueueNotification(make("A", &senderA, 2), NotificationQueue::PostingStyle::ASAP);
    ASSERT_TRUE(spinUntil([&] { return queue.pendingCount() == 0; }));
    EXPECT_EQ(order, (QStringList{"A", "Other"}));
    EXPECT_EQ(tags(), (std::vector<int>{1, 0}));
}

TEST_F(QueueFixture, DequeueRemovesWaitingMatches) {
    // NoCoalescing on every enqueue keeps all three waiting as separate entries.
    queue.enqueueNotification(make("A", &senderA, 1), NotificationQueue::PostingStyle::WhenIdle,
                              NotificationQueue::NoCoalescing);
    queue.enqueueNotification(make("A", &senderB, 2), NotificationQueue::PostingStyle::ASAP,
                              NotificationQueue::NoCoalescing);
    queue.enqueueNotification(make("B", &senderA, 3), NotificationQueue::PostingStyle::WhenIdle,
                              NotificationQueue::NoCoalescing);
    // Matching on name alone removes both A entries whatever their sender or posting style, the
    // ASAP one included.
    queue.dequeueNotificationsMatching(make("A", nullptr, 0), NotificationQueue::CoalescingOnName);
    // With no coalescing bits in the mask nothing counts as a match, so B stays queued.
    queue.dequeueNotificationsMatching(make("B", nullptr, 0),
                                       NotificationQueue::NoCoalescing); // removes nothing
    EXPECT_EQ(queue.pendingCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return queue.pendingCount() == 0; }));
    // A short extra spin catches anything that would wrongly post late.
    spinFor(10);
    EXPECT_EQ(tags(), (std::vector<int>{3}));
}

TEST_F(QueueFixture, HandlersMayEnqueueWhilePosting) {
    int rounds = 0;
    // Each delivery enqueues one more until rounds reaches 3. Tags 0, 1 and 2 are delivered, and
    // the third delivery enqueues nothing, so the queue drains.
    center.addObserver("Again", nullptr, [&](const Notification&) {
        if (++rounds < 3)
            queue.enqueueNotification(make("Again", nullptr, rounds),
                                      NotificationQueue::PostingStyle::WhenIdle);
    });
    queue.enqueueNotification(make("Again", nullptr, 0), NotificationQueue::PostingStyle::WhenIdle);
    ASSERT_TRUE(spinUntil([&] { return rounds == 3; }));
    EXPECT_EQ(queue.pendingCount(), 0);
}

TEST(NotificationQueue, DestroyingTheQueueOrItsCentreDropsWhatWaits) {
    int calls = 0;
    {
        NotificationCenter center;
        center.addObserver({}, nullptr, [&](const Notification&) { ++calls; });
        // The queue lives on the heap so it can be destroyed while notifications still wait in it.
        auto queue = std::make_unique<NotificationQueue>(center);
        queue->enqueueNotification({kName, nullptr, {}}, NotificationQueue::PostingStyle::WhenIdle);
        queue->enqueueNotification({"Soon", nullptr, {}}, NotificationQueue::PostingStyle::ASAP);
        // Both the idle entry and the ASAP entry must be dropped along with the queue.
        queue.reset();
        spinFor(30);
    }
    EXPECT_EQ(calls, 0);

    // Here the centre is on the heap and the queue on the stack, so the queue outlives its centre.
    auto center = std::make_unique<NotificationCenter>();
    center->addObserver({}, nullptr, [&](const Notification&) { ++calls; });
    NotificationQueue orphan(*center);
    orphan.enqueueNotification({kName, nullptr, {}}, NotificationQueue::PostingStyle::WhenIdle);
    orphan.enqueueNotification({"Soon", nullptr, {}}, NotificationQueue::PostingStyle::ASAP);
    // The centre goes away while the orphan queue still holds two entries.
    center.reset(); // the queue outlives its centre
    spinFor(30);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(orphan.pendingCount(), 0);
    // With no centre left, even a Now post has no one to reach, and the call must simply return.
    orphan.enqueueNotification({kName, nullptr, {}}, NotificationQueue::PostingStyle::Now); // goes nowhere
    EXPECT_EQ(calls, 0);
}

TEST(NotificationQueue, PostsOnItsOwnThreadWhenFedFromAnother) {
    NotificationCenter center;
    NotificationQueue queue(center);
    QThread* postedOn = nullptr;
    center.addObserver({}, nullptr, [&](const Notification&) { postedOn = QThread::currentThread(); });
    // The notification is enqueued from a plain std::thread. The test expects it to be posted on
    // the thread that owns the queue, here the test's main thread.
    std::thread feeder([&] {
        queue.enqueueNotification({kName, nullptr, {}}, NotificationQueue::PostingStyle::WhenIdle);
    });
    feeder.join();
    ASSERT_TRUE(spinUntil([&] { return postedOn != nullptr; }));
    EXPECT_EQ(postedOn, QThread::currentThread());
}

TEST(NotificationQueue, DefaultQueueIsPerThreadOnTheDefaultCentre) {
    // The worker gets its own event loop, which its default queue needs in order to post the idle
    // notification.
    RunLoopThread worker("vorla.test.queue");
    worker.start();
    // On the main thread, every call returns the same default queue.
    NotificationQueue* mainQueue = &NotificationQueue::defaultQueue();
    EXPECT_EQ(mainQueue, &NotificationQueue::defaultQueue());
    NotificationQueue* workerQueue = nullptr;
    std::atomic<QThread*> postedOn{nullptr};
    const QString name = QStringLiteral("vorla.test.defaultQueue");
    // The observer has no context, so it runs on the posting thread and postedOn reports which
    // thread posted.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [&](const Notification&) { postedOn = QThread::currentThread(); });
    // workerQueue is read right after this call, so the test relies on the closure having run by
    // the time the call returns.
    ASSERT_TRUE(performOnThread(
        worker.thread(),
        [&] {
            workerQueue = &NotificationQueue::defaultQueue();
            workerQueue->enqueueNotification({name, nullptr, {}}, NotificationQueue::PostingStyle::WhenIdle);
        },
        true));
    // Each thread has its own default queue.
    EXPECT_NE(workerQueue, mainQueue);
    ASSERT_TRUE(spinUntil([&] { return postedOn.load() != nullptr; }));
    // The worker's default queue posts on the worker thread.
    EXPECT_EQ(postedOn.load(), worker.thread());
    NotificationCenter::defaultCenter().removeObserver(token);
}

// --- The coalesced-undo road ---------------------------------------------------------------

namespace {
// What a document does: a setter hands over a closure that, given the undo manager, registers
// the restoring of the value from before its change; the closure travels, coalesced, through
// the queue in the userInfo under "block" and is run with the undo manager when posted.
struct Document {
    NotificationCenter center;
    NotificationQueue queue{center};
    UndoManager undoManager;
    Document() {
        center.addObserver({}, nullptr, [this](const Notification& n) {
            // Only notifications whose name starts with "undoRecording" and that carry "block" are
            // acted on. Everything else posted through this centre is ignored.
            if (!n.name.startsWith("undoRecording") || !n.userInfo.contains("block")) return;
            // The block is called with this document's undo manager, so the inverse it registers
            // lands there.
            if (auto block = n.userInfo.value("block").value<UndoBlock>()) block(undoManager);
        });
    }
    void registerCoalescedUndoOperation(UndoBlock block, const QString& name, const void* sender) {
        // While undoing or redoing, the block runs at once instead of being queued. The inverse
        // then joins the current undo or redo step right away, which is why canRedo holds right
        // after undo with nothing pending.
        if (undoManager.isUndoing() || undoManager.isRedoing()) {
            block(undoManager);
            return;
        }
        // The setter's name goes into the notification name, and coalescing is on name and sender.
        // Repeated calls from one setter of one object before the idle posting therefore collapse
        // into the first entry, whose block captured the oldest value.
        queue.enqueueNotification(
            {QStringLiteral("undoRecording_%1").arg(name), sender, {{"block", QVariant::fromValue(block)}}},
            NotificationQueue::PostingStyle::WhenIdle,
            NotificationQueue::CoalescingOnName | NotificationQueue::CoalescingOnSender);
    }
};

struct Slider {
    Document* document;
    QString name;
    double value = 0;
    void set(double v) {
        // The old value is captured before assignment, so the closure restores what was there
        // before this call.
        const double old = value;
        value = v;
        // Given the undo manager, the closure registers the inverse: restoring the old value.
        document->registerCoalescedUndoOperation(
            [this, old](UndoManager& undo) {
                // The registered undo calls set(old), which goes back through
                // registerCoalescedUndoOperation. During undo that registers the redo step
                // immediately.
                undo.registerUndo(this, [this, old](UndoManager&) { set(old); });
            },
            name, this);
    }
};
} // namespace

TEST(CoalescedUndo, ABurstOfTenChangesInOneTurnIsOneStepThatRestoresThePreBurstValue) {
    Document doc;
    Slider exposure{&doc, "setExposure:", 0.5};
    // All ten changes happen inside one queued call, a single turn of the event loop, so the idle
    // posting sees the whole burst at once.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            // Trace: i=1 sets 1.5 with old 0.5, and so on up to i=10, which sets 10.5. The first
            // entry, holding old 0.5, is kept, and the later nine coalesce into it.
            for (int i = 1; i <= 10; ++i)
                exposure.set(0.5 + i);
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(spinUntil([&] { return exposure.value == 10.5 && doc.queue.pendingCount() == 0; }));
    ASSERT_TRUE(spinUntil([&] { return doc.undoManager.canUndo(); }));
    // The test waits here so the event group of the registration can close before undoing.
    spinFor(20); // the registration's event group closes

    doc.undoManager.undo();
    EXPECT_EQ(exposure.value, 0.5);          // the value from before the burst
    EXPECT_FALSE(doc.undoManager.canUndo()); // exactly one step
    ASSERT_TRUE(doc.undoManager.canRedo());  // undo registered its inverse at once, without the queue
    EXPECT_EQ(doc.queue.pendingCount(), 0);
    // Undo called set(0.5) while 10.5 was current, which registered set(10.5) as the redo. Running
    // that redo registers a fresh undo, so canUndo is true again.
    doc.undoManager.redo();
    EXPECT_EQ(exposure.value, 10.5);
    EXPECT_TRUE(doc.undoManager.canUndo());
}

TEST(CoalescedUndo, DifferentSettersOrSendersStaySeparateSteps) {
    Document doc;
    // other shares exposure's setter name but is a different sender, so it must not coalesce with
    // exposure.
    Slider exposure{&doc, "setExposure:", 1}, shadows{&doc, "setShadows:", 2}, other{&doc, "setExposure:", 3};
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            // Coalescing on name and sender keeps one waiting entry per slider, each holding its
            // pre-burst value: 1, 2 and 3.
            for (int i = 0; i < 5; ++i) {
                exposure.set(10 + i);
                shadows.set(20 + i);
                other.set(30 + i);
            }
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(spinUntil([&] { return other.value == 34 && doc.queue.pendingCount() == 0; }));
    spinFor(20);
    // One turn of posting: the three recordings form one event group; each restores its own value.
    doc.undoManager.undo();
    EXPECT_EQ(std::make_tuple(exposure.value, shadows.value, other.value), std::make_tuple(1.0, 2.0, 3.0));
    EXPECT_FALSE(doc.undoManager.canUndo());
}
