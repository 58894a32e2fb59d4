/*
 * Provides a replaceable process-wide clock: current() returns the installed Clock or the
 * SystemClock singleton. The callAfter overloads wrap an optional QObject or weak_ptr owner in an
 * Owner and hand it to the virtual schedule. SystemClock reads UTC wall time and schedules through
 * one-shot Timers, handing back TimerCall handles that cancel or report pending through the timer.
 * File dates come from statx birth time where available, else modification time.
 */
#include "platform/core/Clock.h"

#include "platform/core/Timer.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>

namespace vorla {

namespace {

// Atomic so threads can read and swap the installed clock without a lock; the pointer is not
// owned.
std::atomic<Clock*> g_current{nullptr};

// A delayed call over a one-shot vorla::Timer.
class TimerCall final : public DelayedCall {
public:
    explicit TimerCall(std::shared_ptr<Timer> timer) : m_timer(std::move(timer)) {}
    void cancel() override { m_timer->invalidate(); }
    bool isPending() const override { return m_timer->isValid(); }

private:
    std::shared_ptr<Timer> m_timer;
};

} // namespace

DelayedCall::~DelayedCall() = default;
Clock::~Clock() = default;

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

Clock& Clock::current() {
    Clock* clock = g_current.load();
    return clock ? *clock : system();
}

Clock* Clock::setCurrent(Clock* clock) {
    Clock* previous = g_current.exchange(clock);
    // Returns the system clock when none was installed, so passing the result back always
    // reinstalls a real clock.
    return previous ? previous : &system();
}

QDateTime Clock::fileCreationDate(const QString& path) const {
    if (path.isEmpty()) return {};
#ifdef STATX_BTIME
    struct statx info {};
    const QByteArray native = QFile::encodeName(path);
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_BTIME | STATX_MTIME, &info) == 0) {
        // Filesystems that do not report a birth time clear STATX_BTIME from the mask; the
        // modification time is used instead.
        if (info.stx_mask & STATX_BTIME)
            return QDateTime::fromMSecsSinceEpoch(qint64(info.stx_btime.tv_sec) * 1000 + info.stx_btime.tv_nsec / 1000000,
                                                  Qt::UTC);
        return QDateTime::fromMSecsSinceEpoch(qint64(info.stx_mtime.tv_sec) * 1000 + info.stx_mtime.tv_nsec / 1000000,
                                              Qt::UTC);
    }
    return {};
#else
    return fileModificationDate(path);
#endif
}

QDateTime Clock::fileModificationDate(const QString& path) const {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.exists()) return {};
    return info.lastModified().toUTC();
}

bool Clock::Owner::isAlive() const {
    switch (kind) {
    case Kind::None: return true;
    case Kind::Object: return !object.isNull();
    case Kind::Shared: return !shared.expired();
    }
    // Reached only for a kind outside the enumeration.
    return false;
}

std::shared_ptr<DelayedCall> Clock::callAfter(Duration delay, QObject* owner, std::function<void()> f) {
    Owner who;
    // A null owner leaves Kind::None, so the call runs with no owner check.
    if (owner) {
        who.kind = Owner::Kind::Object;
        who.object = owner;
    }
    return schedule(delay, std::move(who), std::move(f));
}

std::shared_ptr<DelayedCall> Clock::callAfter(Duration delay, std::weak_ptr<const void> owner,
                                              std::function<void()> f) {
    Owner who;
    who.kind = Owner::Kind::Shared;
    who.shared = std::move(owner);
    return schedule(delay, std::move(who), std::move(f));
}

std::shared_ptr<DelayedCall> Clock::callAfter(Duration delay, std::function<void()> f) {
    return schedule(delay, Owner{}, std::move(f));
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::shared_ptr<DelayedCall> SystemClock::schedule(Duration delay, Owner owner, std::function<void()> f) {
    // Negative delays are clamped to zero.
    if (delay.count() < 0) delay = Duration(0);
    std::shared_ptr<Timer> timer;
    switch (owner.kind) {
    // The cast picks the QObject* overload of Timer::singleShot.
    case Owner::Kind::None: timer = Timer::singleShot(delay, static_cast<QObject*>(nullptr), std::move(f)); break;
    case Owner::Kind::Object:
        // A destroyed owner gives a timer that never fires, as the owner guard does.
        timer = Timer::singleShot(delay, owner.object.data(), [object = owner.object, f = std::move(f)] {
            if (object) f();
        });
        break;
    case Owner::Kind::Shared: timer = Timer::singleShot(delay, owner.shared, std::move(f)); break;
    }
    return std::make_shared<TimerCall>(std::move(timer));
}

} // namespace vorla
