#pragma once
// A clock for tests: time stands still until the test advances it, and delayed calls run from
// advance(), in the order of their due times (calls due at the same time in the order they were
// scheduled), each seeing now() at its own due time. Calls scheduled while advancing that fall
// due within the advanced span run in the same advance().
//
// Install it for a test with vorla::ScopedClock (or let the constructor do it: FakeClock
// installs itself as Clock::current() and restores the previous clock when destroyed).
// File times answer the real files unless the test sets them with setFileDates().
//
// One thread: the test's. Delayed calls run on the thread that calls advance().

#include "platform/core/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vorla::test {

class FakeClock final : public Clock {
public:
    // Starts at start (by default 2026-01-01 00:00:00 UTC) and installs itself as current().
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC))
        : m_now(std::move(start)), m_previous(Clock::setCurrent(this))
    {
    }
    ~FakeClock() override
    {
        for (const auto& call : m_calls) call->cancel();
        Clock::setCurrent(m_previous);
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    QDateTime now() const override { return m_now; }
    void setNow(const QDateTime& now) { m_now = now; }

    // Moves time forward by span, running every call that falls due on the way. A negative span
    // counts as zero (calls due now still run).
    void advance(Duration span)
    {
        const QDateTime end = m_now.addMSecs(std::max<std::int64_t>(0, span.count()));
        for (;;) {
            Call* next = nullptr;
            for (const auto& call : m_calls) {
                if (!call->isPending() || call->due > end) continue;
                if (!next || call->due < next->due || (call->due == next->due && call->order < next->order))
                    next = call.get();
            }
            if (!next) break;
            if (next->due > m_now) m_now = next->due;
            std::shared_ptr<Call> keep = next->shared_from_this();
            keep->pending = false;
            if (keep->owner.isAlive() && keep->f) keep->f();
            prune();
        }
        m_now = end;
    }
    void advanceSeconds(double seconds) { advance(Duration(static_cast<std::int64_t>(seconds * 1000.0 + 0.5))); }

    // Scheduled calls that have not run and are not cancelled.
    int pendingCount() const
    {
        return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                              [](const auto& call) { return call->isPending(); }));
    }
    // The due time of the earliest pending call; invalid when there is none.
    QDateTime nextDueTime() const
    {
        QDateTime next;
        for (const auto& call : m_calls)
            if (call->isPending() && (!next.isValid() || call->due < next)) next = call->due;
        return next;
    }

    // Answers these dates for path instead of the file's own.
    void setFileDates(const QString& path, const QDateTime& creation, const QDateTime& modification)
    {
        m_fileDates.insert(path, {creation, modification});
    }
    QDateTime fileCreationDate(const QString& path) const override
    {
        const auto it = m_fileDates.constFind(path);
        return it != m_fileDates.cend() ? it->first : Clock::fileCreationDate(path);
    }
    QDateTime fileModificationDate(const QString& path) const override
    {
        const auto it = m_fileDates.constFind(path);
        return it != m_fileDates.cend() ? it->second : Clock::fileModificationDate(path);
    }

protected:
    std::shared_ptr<DelayedCall> schedule(Duration delay, Owner owner, std::function<void()> f) override
    {
        auto call = std::make_shared<Call>();
        call->due = m_now.addMSecs(std::max<std::int64_t>(0, delay.count()));
        call->order = m_nextOrder++;
        call->owner = std::move(owner);
        call->f = std::move(f);
        m_calls.push_back(call);
        return call;
    }

private:
    struct Call final : DelayedCall, std::enable_shared_from_this<Call> {
        QDateTime due;
        std::uint64_t order = 0;
        Owner owner;
        std::function<void()> f;
        bool pending = true;
        void cancel() override { pending = false; }
        bool isPending() const override { return pending; }
    };
    void prune()
    {
        m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                     [](const auto& call) { return !call->isPending(); }),
                      m_calls.end());
    }

    QDateTime m_now;
    Clock* m_previous;
    std::vector<std::shared_ptr<Call>> m_calls;
    std::uint64_t m_nextOrder = 0;
    QHash<QString, std::pair<QDateTime, QDateTime>> m_fileDates;
};

} // namespace vorla::test
