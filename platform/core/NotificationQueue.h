#pragma once
// A queue of notifications posted later to a notification centre, on the event loop of the
// thread that created the queue.
//
// Posting styles:
//  - WhenIdle: posted when the owning thread's event loop has handled the events waiting now:
//    a zero-interval timer started at the first enqueue fires after them.
//  - ASAP: posted at the next turn of the owning thread's event loop (a queued call), before
//    the idle ones.
//  - Now: posted at once, on the calling thread, after coalescing.
//
// Coalescing (by name, by sender, or both): while a notification waits, a later matching one
// enqueued with that mask is dropped and the FIRST waiting notification of the burst is the
// one posted. This is what coalesced undo needs: each recording restores the value from
// before its own change, so the first of a burst restores the value from before the burst.
// A later ASAP enqueue moves a matching waiting WhenIdle notification to the ASAP list; a
// Now enqueue posts the first waiting match at once in place of the new one.
//
// The queue may be fed from any thread; posting happens on its own thread. Destroying the
// queue drops what still waits, and nothing is posted to a centre that has been destroyed.

#include "platform/core/NotificationCenter.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <mutex>

namespace vorla {

class NotificationQueue : public QObject {
    Q_OBJECT
public:
    enum class PostingStyle { WhenIdle = 1, ASAP = 2, Now = 3 };
    enum CoalescingFlag { NoCoalescing = 0, CoalescingOnName = 1, CoalescingOnSender = 2 };
    Q_DECLARE_FLAGS(Coalescing, CoalescingFlag)

    explicit NotificationQueue(NotificationCenter& center, QObject* parent = nullptr);
    ~NotificationQueue() override;

    // The calling thread's queue on the default centre, made on first use and kept until the
    // thread ends.
    static NotificationQueue& defaultQueue();

    void enqueueNotification(const Notification& notification, PostingStyle style,
                             Coalescing coalesceMask = Coalescing(CoalescingOnName | CoalescingOnSender));
    // Removes the waiting notifications that match by the mask (NoCoalescing removes nothing).
    void dequeueNotificationsMatching(const Notification& notification, Coalescing coalesceMask);

    int pendingCount() const;

private:
    struct Entry {
        Notification notification;
        PostingStyle style;
    };
    static bool matches(const Notification& a, const Notification& b, Coalescing mask);
    void scheduleLocked();
    void flush(bool includeIdle);

    std::weak_ptr<NotificationCenter::State> m_center;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries; // in enqueue order
    bool m_asapScheduled = false;
    bool m_idleScheduled = false;
    QTimer m_idleTimer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationQueue::Coalescing)

} // namespace vorla
