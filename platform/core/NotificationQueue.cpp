/*
 * Holds notifications in a mutex-guarded deque and hands them to the centre's deliver() later, on
 * the queue's own thread, or at once for Now. enqueueNotification first coalesces against waiting
 * entries through matches(). scheduleLocked then arranges at most one queued ASAP flush and one
 * idle-timer flush at a time, tracked by m_asapScheduled and m_idleScheduled. flush(false) posts
 * only the ASAP entries; flush(true), from the timer, posts all of them. Posting happens outside
 * the lock, through a weak reference to the centre's state.
 */
#include "platform/core/NotificationQueue.h"

#include <QThread>
#include <QThreadStorage>

#include <algorithm>
#include <vector>

namespace vorla {

NotificationQueue::NotificationQueue(NotificationCenter& center, QObject* parent)
    : QObject(parent), m_center(center.d) {
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(0);
    // The single-shot zero-interval timer fires after the events already waiting on the owning
    // thread, and runs the full flush including WhenIdle entries.
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { flush(true); });
}

NotificationQueue::~NotificationQueue() = default; // waiting entries are dropped

NotificationQueue& NotificationQueue::defaultQueue() {
    // Each thread gets its own queue, created there and so living on that thread's event loop;
    // QThreadStorage deletes it when the thread ends.
    static QThreadStorage<NotificationQueue*> queues;
    if (!queues.hasLocalData())
        queues.setLocalData(new NotificationQueue(NotificationCenter::defaultCenter()));
    return *queues.localData();
}

// Each flag in the mask adds a condition. For example, CoalescingOnName alone matches two
// notifications with the same name from different senders.
bool NotificationQueue::matches(const Notification& a, const Notification& b, Coalescing mask) {
    if (mask == NoCoalescing) return false;
    if ((mask & CoalescingOnName) && a.name != b.name) return false;
    if ((mask & CoalescingOnSender) && a.object != b.object) return false;
    return true;
}

void NotificationQueue::enqueueNotification(const Notification& notification, PostingStyle style,
                                            Coalescing coalesceMask) {
    std::unique_lock lock(m_mutex);
    // The earliest waiting match, in enqueue order, is the one a burst keeps.
    auto first = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return matches(e.notification, notification, coalesceMask);
    });
    if (style == PostingStyle::Now) {
        // The burst is represented by its first notification; the others waiting are dropped.
        Notification toPost = notification;
        if (first != m_entries.end()) {
            toPost = first->notification;
            // Every waiting match is removed, not just the first, so nothing from the burst is
            // posted again later.
            m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                           [&](const Entry& e) {
                                               return matches(e.notification, notification, coalesceMask);
                                           }),
                            m_entries.end());
        }
        // The lock is released before delivering, since a handler that enqueues again would try to
        // lock the non-recursive mutex.
        lock.unlock();
        if (auto center = m_center.lock()) NotificationCenter::deliver(center, toPost);
        return;
    }
    if (first != m_entries.end()) {
        // The first match is upgraded rather than a second entry added, so the burst still posts
        // once, but earlier.
        if (style == PostingStyle::ASAP && first->style == PostingStyle::WhenIdle) {
            first->style = PostingStyle::ASAP;
            scheduleLocked();
        }
        return; // keep the first of the burst
    }
    m_entries.push_back(Entry{notification, style});
    scheduleLocked();
}

void NotificationQueue::dequeueNotificationsMatching(const Notification& notification,
                                                     Coalescing coalesceMask) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return matches(e.notification, notification, coalesceMask); }),
        m_entries.end());
}

int NotificationQueue::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

// Called with m_mutex held; the two flags keep a second flush from being queued before the pending
// one has run.
void NotificationQueue::scheduleLocked() {
    const bool wantAsap = std::any_of(m_entries.begin(), m_entries.end(),
                                      [](const Entry& e) { return e.style == PostingStyle::ASAP; });
    const bool wantIdle = !m_entries.empty();
    if (wantAsap && !m_asapScheduled) {
        m_asapScheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { flush(false); }, Qt::QueuedConnection);
    }
    if (wantIdle && !m_idleScheduled) {
        m_idleScheduled = true;
        // A QTimer can be started only from its own thread, so a start from another thread is
        // queued to it.
        if (thread() == QThread::currentThread())
            m_idleTimer.start();
        else
            QMetaObject::invokeMethod(&m_idleTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
}

void NotificationQueue::flush(bool includeIdle) {
    std::vector<Notification> toPost;
    {
        std::lock_guard lock(m_mutex);
        // The flag is cleared first, so an enqueue made while this round posts schedules a fresh
        // flush.
        if (includeIdle)
            m_idleScheduled = false;
        else
            m_asapScheduled = false;
        // ASAP ones first, then (when idle) the rest, each in enqueue order. What handlers
        // enqueue while these are posted waits for the next round.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // Worked example: with [A WhenIdle, B ASAP, C WhenIdle], flush(false) posts B and
            // leaves A and C; flush(true) posts B, then A, then C.
            if (it->style == PostingStyle::ASAP) {
                toPost.push_back(std::move(it->notification));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        if (includeIdle) {
            for (auto& e : m_entries)
                toPost.push_back(std::move(e.notification));
            m_entries.clear();
        }
    }
    auto center = m_center.lock();
    if (!center) return; // the centre is gone: nothing to post to
    for (const auto& n : toPost)
        NotificationCenter::deliver(center, n);
}

} // namespace vorla
