/*
 * Stores a half-open [start, end) pair of time values behind a mutex. Each getter and setter locks
 * for one field. Duration, containment, intersection, description and encoding read the bounds
 * through those getters, one lock at a time. Copying holds the source's lock while both bounds are
 * taken, and decode reads both archive keys before taking its own lock.
 */
#include "JXTimeRange.h"

#include "NSCoder+QuorBase.h"

namespace {

const QString kRangeStartKey = QStringLiteral("JXTimeRange_start");
const QString kRangeEndKey = QStringLiteral("JXTimeRange_end");

[[maybe_unused]] const bool registeredTimeRange = (JXTimeRange::registerArchiveClass(), true);

} // namespace

JXTimeRange::JXTimeRange() : m_start(JXTimeValueZero()), m_end(JXTimeValueZero()) {}

JXTimeRange::JXTimeRange(const _JXTimeValue& start, const _JXTimeValue& end) : m_start(start), m_end(end) {}

// The end is formed in start's scale, truncating: start {1, 1} with duration {500, 1000} gives end
// {1, 1}, because 500 thousandths is 0 whole seconds.
JXTimeRange JXTimeRange::fromStartDuration(const _JXTimeValue& start, const _JXTimeValue& duration) {
    return JXTimeRange(start, JXTimeValueAdd(start, duration));
}

std::shared_ptr<JXTimeRange> JXTimeRange::timeRangeWithStart(const _JXTimeValue& start,
                                                             const _JXTimeValue& end) {
    return std::make_shared<JXTimeRange>(start, end);
}

std::shared_ptr<JXTimeRange> JXTimeRange::timeRangeWithStartDuration(const _JXTimeValue& start,
                                                                     const _JXTimeValue& duration) {
    return std::make_shared<JXTimeRange>(start, JXTimeValueAdd(start, duration));
}

// The new object's mutex is fresh. Only the source's lock is held, so both bounds come from the
// same moment.
JXTimeRange::JXTimeRange(const JXTimeRange& other) : vorla::Archivable(other) {
    std::lock_guard lock(other.m_lock);
    m_start = other.m_start;
    m_end = other.m_end;
}

JXTimeRange& JXTimeRange::operator=(const JXTimeRange& other) {
    if (this == &other) return *this;
    // The source's bounds are read through its own locked getters before this lock is taken, so
    // two locks are never held at once.
    const _JXTimeValue start = other.start();
    const _JXTimeValue end = other.end();
    std::lock_guard lock(m_lock);
    m_start = start;
    m_end = end;
    return *this;
}

_JXTimeValue JXTimeRange::start() const {
    std::lock_guard lock(m_lock);
    return m_start;
}

void JXTimeRange::setStart(const _JXTimeValue& start) {
    std::lock_guard lock(m_lock);
    m_start = start;
}

_JXTimeValue JXTimeRange::end() const {
    std::lock_guard lock(m_lock);
    return m_end;
}

void JXTimeRange::setEnd(const _JXTimeValue& end) {
    std::lock_guard lock(m_lock);
    m_end = end;
}

_JXTimeValue JXTimeRange::durationTimeValue() const {
    // The result is in end's scale: [{1, 1}, {3, 2}) gives 3 - 2 = {1, 2}, half a second.
    return JXTimeValueSubtract(end(), start());
}

bool JXTimeRange::containsTimeValue(const _JXTimeValue& t) const {
    // A t equal to end is outside. An undefined t compares unordered with the bounds and is never
    // contained.
    return JXT_GTE(t, start()) && JXT_LT(t, end());
}

bool JXTimeRange::intersectsTimeRange(const JXTimeRange* other) const {
    if (!other) return false;
    // Touching ranges do not intersect: [0, 2) and [2, 4) each fail to contain the other's start.
    return containsTimeValue(other->start()) || other->containsTimeValue(start());
}

QString JXTimeRange::description() const {
    return QString::asprintf("[%fs, %fs]", JXTimeValueGetSeconds(start()), JXTimeValueGetSeconds(end()));
}

QString JXTimeRange::archiveClassName() const {
    return QStringLiteral("JXTimeRange");
}

void JXTimeRange::encode(vorla::KeyedArchiver& archiver) const {
    jx_encodeTimeValue(archiver, start(), kRangeStartKey);
    jx_encodeTimeValue(archiver, end(), kRangeEndKey);
}

void JXTimeRange::decode(vorla::KeyedUnarchiver& unarchiver) {
    // Both bounds are decoded unlocked and then stored together under one lock.
    const _JXTimeValue start = jx_decodeTimeValueForKey(unarchiver, kRangeStartKey);
    const _JXTimeValue end = jx_decodeTimeValueForKey(unarchiver, kRangeEndKey);
    std::lock_guard lock(m_lock);
    m_start = start;
    m_end = end;
}

void JXTimeRange::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        vorla::KeyedUnarchiver::registerClass(QStringLiteral("JXTimeRange"),
                                              [] { return std::make_shared<JXTimeRange>(); });
    });
}
