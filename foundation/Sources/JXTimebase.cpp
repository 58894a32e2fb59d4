/*
 * Implements a grid of times of one of two types. A periodic grid is driven by a period and
 * optional bounds; an explicit grid is a strictly increasing list of times with a hash index from
 * each time to its position. The public queries and setters take m_lock, then call helpers
 * (quantise, step, isZeroLocked) that expect it to be held. quantise is a template over TimeProbe
 * and SecondsProbe, so one rounding routine serves both time-value and double-seconds inputs.
 * appendTime keeps list, index, bounds and period in step, and decode builds the new state
 * unlocked before storing it under the lock.
 */
#include "JXTimebase.h"

#include "JXDebug.h"
#include "NSCoder+QuorBase.h"

#include "platform/core/Exception.h"

#include <cmath>
#include <cstring>

namespace {

const QString kNameKey = QStringLiteral("JXTimebase_name");
const QString kHasBeginningKey = QStringLiteral("JXTimebase_hasBeginning");
const QString kHasEndKey = QStringLiteral("JXTimebase_hasEnd");
const QString kTypeKey = QStringLiteral("JXTimebase_type");
const QString kBeginningKey = QStringLiteral("JXTimebase_beginning");
const QString kTimebaseEndKey = QStringLiteral("JXTimebase_end");
const QString kPeriodKey = QStringLiteral("JXTimebase_period");
const QString kTimeCountKey = QStringLiteral("JXTimebase_timeCount");
const QString kTimesKey = QStringLiteral("JXTimebase_times");

// Every archived time occupies this many bytes (16) in the times blob.
constexpr qsizetype kRecordSize = qsizetype(sizeof(_JXSwappedTimeValue));

// Buckets the index starts with.
constexpr std::size_t kIndexBuckets = 100;

[[maybe_unused]] const bool registeredTimebase = (JXTimebase::registerArchiveClass(), true);

bool isZeroTime(const _JXTimeValue& t) {
    // Equality is tested by comparison, so the zero kind and any finite {0, s} count as zero,
    // while undefined does not.
    return JXT_EQ(t, JXTimeValueZero());
}

double seconds(const _JXTimeValue& t) {
    return JXTimeValueGetSeconds(t);
}

} // namespace

// A time to quantise, compared with grid times as time values.
struct JXTimebase::TimeProbe {
    // Comparisons go through JXTimeValueCompare, so with an undefined t every predicate is false.
    _JXTimeValue t;
    bool atOrAfter(const _JXTimeValue& x) const { return JXT_LTE(x, t); }  // x <= t
    bool atOrBefore(const _JXTimeValue& x) const { return JXT_LTE(t, x); } // t <= x
    bool after(const _JXTimeValue& x) const { return JXT_LT(x, t); }       // x < t
    bool before(const _JXTimeValue& x) const { return JXT_LT(t, x); }      // t < x
    double value() const { return seconds(t); }
};

// A number of seconds to quantise, compared with grid times in seconds.
struct JXTimebase::SecondsProbe {
    double s;
    // Grid times become double seconds, so infinite bounds compare as plus or minus the largest
    // float.
    bool atOrAfter(const _JXTimeValue& x) const { return seconds(x) <= s; }
    bool atOrBefore(const _JXTimeValue& x) const { return s <= seconds(x); }
    bool after(const _JXTimeValue& x) const { return seconds(x) < s; }
    bool before(const _JXTimeValue& x) const { return s < seconds(x); }
    double value() const { return s; }
};

// An explicit timebase with no times; the index starts with kIndexBuckets buckets.
JXTimebase::JXTimebase()
    : m_type(JXTimebaseTypeExplicit), m_period(JXTimeValueZero()), m_beginning(JXTimeValueZero()),
      m_end(JXTimeValueZero()), m_index(kIndexBuckets) {}

JXTimebase::JXTimebase(const _JXTimeValue& period)
    : JXTimebase(period, JXTimeValueNegativeInfinity(), JXTimeValuePositiveInfinity()) {}

// A bound counts as present unless it is the matching infinity: a finite zero beginning sets
// m_hasBeginning.
JXTimebase::JXTimebase(const _JXTimeValue& period, const _JXTimeValue& beginning, const _JXTimeValue& end)
    : m_type(JXTimebaseTypePeriodic), m_period(period), m_beginning(beginning), m_end(end),
      m_hasBeginning(beginning.special != JXTimeSpecialNegativeInfinity),
      m_hasEnd(end.special != JXTimeSpecialPositiveInfinity), m_index(kIndexBuckets) {
    JXLogVerbose("JXTimebase init, hasBeginning: {} hasEnd: {}", int(m_hasBeginning), int(m_hasEnd));
}

std::shared_ptr<JXTimebase> JXTimebase::timebaseWithPeriod(const _JXTimeValue& period) {
    return std::make_shared<JXTimebase>(period);
}

std::shared_ptr<JXTimebase> JXTimebase::timebaseWithPeriod(const _JXTimeValue& period,
                                                           const _JXTimeValue& beginning,
                                                           const _JXTimeValue& end) {
    return std::make_shared<JXTimebase>(period, beginning, end);
}

std::shared_ptr<JXTimebase> JXTimebase::zeroTimebase() {
    // Both bounds are present and zero, so isZeroLocked holds and every quantising query returns
    // zero.
    return std::make_shared<JXTimebase>(JXTimeValueZero(), JXTimeValueZero(), JXTimeValueZero());
}

std::shared_ptr<JXTimebase> JXTimebase::emptyTimebase() {
    return std::make_shared<JXTimebase>();
}

uint32_t JXTimebase::type() const {
    std::lock_guard lock(m_lock);
    return m_type;
}

_JXTimeValue JXTimebase::period() const {
    std::lock_guard lock(m_lock);
    return m_period;
}

_JXTimeValue JXTimebase::beginning() const {
    std::lock_guard lock(m_lock);
    return m_beginning;
}

_JXTimeValue JXTimebase::end() const {
    std::lock_guard lock(m_lock);
    return m_end;
}

bool JXTimebase::hasBeginning() const {
    std::lock_guard lock(m_lock);
    return m_hasBeginning;
}

bool JXTimebase::hasEnd() const {
    std::lock_guard lock(m_lock);
    return m_hasEnd;
}

bool JXTimebase::isZeroTimebase() const {
    std::lock_guard lock(m_lock);
    return isZeroLocked();
}

bool JXTimebase::isZeroLocked() const {
    return m_hasBeginning && m_hasEnd && isZeroTime(m_beginning) && isZeroTime(m_end);
}

bool JXTimebase::hasUsablePeriod() const {
    // The zero kind, a non-positive count or a non-positive scale each make the period unusable,
    // which guards the divisions that use it.
    return m_period.special == JXTimeSpecialNone && m_period.timeValue > 0 && m_period.timeScale > 0;
}

QString JXTimebase::name() const {
    std::lock_guard lock(m_lock);
    return m_name;
}

void JXTimebase::setName(const QString& name) {
    std::lock_guard lock(m_lock);
    m_name = name;
}

template <class Probe> _JXTimeValue JXTimebase::quantise(const Probe& probe, Rounding rounding) const {
    // The bounds clamp first, for both types: a probe at or before the beginning returns the
    // beginning, even when it also lies at or after the end.
    if (m_hasBeginning && probe.atOrBefore(m_beginning)) return m_beginning;
    if (m_hasEnd && probe.atOrAfter(m_end)) return m_end;

    if (m_type == JXTimebaseTypeExplicit) {
        // An empty explicit list answers with the beginning.
        if (m_times.empty()) return m_beginning;
        // The scan starts from the beginning. After appendTime that equals the first time, so the
        // first gap is a single point.
        _JXTimeValue previous = m_beginning;
        for (const _JXTimeValue& current : m_times) {
            switch (rounding) {
            case Rounding::Nearest:
                if (probe.atOrAfter(previous) && probe.atOrBefore(current)) {
                    const double toCurrent = std::fabs(seconds(current) - probe.value());
                    const double toPrevious = std::fabs(seconds(previous) - probe.value());
                    // A tie goes to the later time: previous 1 s, current 2 s and probe 1.5 s give
                    // 2 s.
                    return toCurrent > toPrevious ? previous : current;
                }
                break;
            case Rounding::Lower:
                // Lower rounding matches the gap [previous, current) and answers previous.
                if (probe.atOrAfter(previous) && probe.before(current)) return previous;
                break;
            case Rounding::Upper:
                // Upper rounding matches (previous, current] and answers current.
                if (probe.after(previous) && probe.atOrBefore(current)) return current;
                break;
            }
            previous = current;
        }
        // A probe past the last time, or one that every predicate rejects, falls through to the
        // last time.
        return m_times.back();
    }

    if (!hasUsablePeriod()) return JXTimeValueZero();
    // The probe in period units: period {2, 60} and probe 0.1 s give q = 0.1 * 60 / 2 = 3.
    const double q = probe.value() * double(m_period.timeScale) / double(m_period.timeValue);
    if (std::isnan(q)) return JXTimeValueUndefined();
    // std::round takes halves away from zero: q = 2.5 gives 3 and q = -2.5 gives -3.
    const double n = rounding == Rounding::Nearest ? std::round(q)
                     : rounding == Rounding::Lower ? std::floor(q)
                                                   : std::ceil(q);
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (n >= limit) return JXTimeValuePositiveInfinity();
    if (n < -limit) return JXTimeValueNegativeInfinity();
    // The grid point is n period counts at the period's scale, counted from zero: with q = 3
    // above, it is {6, 60}.
    const __int128 count = __int128(int64_t(n)) * m_period.timeValue;
    // The 128-bit product is range-checked, so a far grid point becomes an infinity instead of
    // wrapping.
    if (count > std::numeric_limits<int64_t>::max()) return JXTimeValuePositiveInfinity();
    if (count < std::numeric_limits<int64_t>::min()) return JXTimeValueNegativeInfinity();
    return JXTimeValueMake(m_period.timeScale, int64_t(count));
}

_JXTimeValue JXTimebase::timeNearestToTime(const _JXTimeValue& t) const {
    std::lock_guard lock(m_lock);
    return quantise(TimeProbe{t}, Rounding::Nearest);
}

_JXTimeValue JXTimebase::timeNearestToSeconds(double s) const {
    std::lock_guard lock(m_lock);
    return quantise(SecondsProbe{s}, Rounding::Nearest);
}

_JXTimeValue JXTimebase::timeLowerThanOrEqualToTime(const _JXTimeValue& t) const {
    std::lock_guard lock(m_lock);
    return quantise(TimeProbe{t}, Rounding::Lower);
}

_JXTimeValue JXTimebase::timeLowerThanOrEqualToSeconds(double s) const {
    std::lock_guard lock(m_lock);
    return quantise(SecondsProbe{s}, Rounding::Lower);
}

_JXTimeValue JXTimebase::timeGreaterThanOrEqualToTime(const _JXTimeValue& t) const {
    std::lock_guard lock(m_lock);
    return quantise(TimeProbe{t}, Rounding::Upper);
}

_JXTimeValue JXTimebase::timeGreaterThanOrEqualToSeconds(double s) const {
    std::lock_guard lock(m_lock);
    return quantise(SecondsProbe{s}, Rounding::Upper);
}

bool JXTimebase::step(_JXTimeValue& time, const _JXTimeValue& t, int direction) const {
    // The output is reset first, so every failing return leaves the zero kind in it.
    time = JXTimeValueZero();
    if (isZeroLocked()) return false;
    if (m_type == JXTimebaseTypeExplicit) {
        // Explicit stepping needs t itself in the list; a time between two listed times fails.
        const auto found = m_index.find(t);
        if (found == m_index.end()) return false;
        const qint64 position = found->second + direction;
        // Stepping past either end of the list fails.
        if (position < 0 || position >= qint64(m_times.size())) return false;
        time = m_times[size_t(position)];
        return true;
    }
    if (!hasUsablePeriod()) return false;
    _JXTimeValue from = t;
    // A zero t, of either form, starts from {0, period scale}. Otherwise only a finite t with a
    // positive scale can step.
    if (isZeroTime(from))
        from = JXTimeValueMake(m_period.timeScale, 0);
    else if (from.special != JXTimeSpecialNone || from.timeScale <= 0)
        return false; // no grid time follows or precedes an infinite or undefined time
    // The period's count is added in t's own scale: t {30, 30} with period {1, 30} steps to {31,
    // 30}.
    const __int128 count = __int128(from.timeValue) + __int128(direction) * m_period.timeValue;
    if (count > std::numeric_limits<int64_t>::max() || count < std::numeric_limits<int64_t>::min())
        return false;
    const _JXTimeValue answer = JXTimeValueMake(from.timeScale, int64_t(count));
    // The bounds are inclusive: a step landing exactly on the end or beginning succeeds.
    if (m_hasEnd && JXT_GT(answer, m_end)) return false;
    if (m_hasBeginning && JXT_LT(answer, m_beginning)) return false;
    time = answer;
    return true;
}

bool JXTimebase::getTimeAfter(_JXTimeValue& time, const _JXTimeValue& t) const {
    std::lock_guard lock(m_lock);
    return step(time, t, 1);
}

bool JXTimebase::getTimeBefore(_JXTimeValue& time, const _JXTimeValue& t) const {
    std::lock_guard lock(m_lock);
    return step(time, t, -1);
}

bool JXTimebase::getTimesAround(const _JXTimeValue& t, _JXTimeValue& before, _JXTimeValue& after,
                                double& alpha) const {
    std::lock_guard lock(m_lock);
    alpha = 0.0;
    // The stored bounds are compared whether or not the flags are set. An unbounded periodic
    // timebase stores infinities, which no finite t passes.
    if (JXT_LT(t, m_beginning)) {
        before = after = m_beginning;
        return false;
    }
    if (JXT_GT(t, m_end)) {
        before = after = m_end;
        return false;
    }
    before = quantise(TimeProbe{t}, Rounding::Lower);
    after = quantise(TimeProbe{t}, Rounding::Upper);
    // alpha is t's fraction of the gap: before 1 s, after 2 s and t 1.25 s give 0.25. A t on the
    // grid leaves alpha at 0.
    if (JXT_LT(before, after)) alpha = (seconds(t) - seconds(before)) / (seconds(after) - seconds(before));
    return true;
}

bool JXTimebase::getDuration(_JXTimeValue& duration, const _JXTimeValue& t) const {
    std::lock_guard lock(m_lock);
    _JXTimeValue next;
    if (step(next, t, 1)) {
        // The difference is taken in next's scale.
        duration = JXTimeValueSubtract(next, t);
        return true;
    }
    duration = JXTimeValueZero();
    return false;
}

bool JXTimebase::isInTimebase(const _JXTimeValue& t) const {
    std::lock_guard lock(m_lock);
    // A zero timebase holds only zero.
    if (isZeroLocked()) return isZeroTime(t);
    if (m_type == JXTimebaseTypeExplicit) return m_index.find(t) != m_index.end();
    if (!hasUsablePeriod()) return false;
    _JXTimeValue x = t;
    // Zero in either form is lifted to the period's scale so that it can match.
    if (isZeroTime(x)) x = JXTimeValueMake(m_period.timeScale, 0);
    // Only times at the period's exact scale can match: with period {1, 30}, {2, 60} is refused
    // even though it equals {1, 30}.
    if (x.special != JXTimeSpecialNone || x.timeScale != m_period.timeScale) return false;
    __int128 count = x.timeValue;
    // Subtracting the beginning's count anchors the grid at the beginning when one is present.
    if (m_hasBeginning) count -= m_beginning.timeValue;
    return count % m_period.timeValue == 0;
}

qint64 JXTimebase::timeCount() const {
    std::lock_guard lock(m_lock);
    // Periodic timebases report no listed times.
    return m_type == JXTimebaseTypeExplicit ? qint64(m_times.size()) : 0;
}

std::vector<_JXTimeValue> JXTimebase::getTimes() const {
    std::lock_guard lock(m_lock);
    if (m_type != JXTimebaseTypeExplicit) vorla::Exception::raise(vorla::InvalidArgumentException);
    return m_times;
}

_JXTimeValue JXTimebase::timeAtIndex(qint64 index) const {
    std::lock_guard lock(m_lock);
    const qint64 count = m_type == JXTimebaseTypeExplicit ? qint64(m_times.size()) : 0;
    // A periodic timebase has a count of 0 here, so every index throws.
    if (index < 0 || index >= count) vorla::Exception::raise(vorla::InvalidArgumentException);
    return m_times[size_t(index)];
}

qint64 JXTimebase::indexOfTime(const _JXTimeValue& t) const {
    std::lock_guard lock(m_lock);
    const auto found = m_index.find(t);
    return found == m_index.end() ? NotFound : found->second;
}

void JXTimebase::appendTime(const _JXTimeValue& t) {
    std::lock_guard lock(m_lock);
    // Times must strictly increase; an equal or earlier time throws before anything changes.
    if (!m_times.empty() && JXT_LTE(t, m_times.back()))
        vorla::Exception::raise(vorla::InvalidArgumentException,
                                QStringLiteral("JXT_LTE(tv, vars->times.back())"));
    m_times.push_back(t);
    // The new time's position is its index in m_times, recorded for step, indexOfTime and
    // isInTimebase.
    m_index.emplace(t, qint64(m_times.size() - 1));
    // Appending makes the timebase bounded at its first and last times.
    m_hasBeginning = true;
    m_hasEnd = true;
    m_beginning = m_times.front();
    m_end = m_times.back();
    // The span divided by the number of times (not of gaps), as an unsigned division.
    _JXTimeValue period = JXTimeValueSubtract(m_end, m_beginning);
    // Example: times {0, 1}, {1, 1} and {3, 1} give a span of {3, 1}, divided by 3 to give period
    // {1, 1}.
    period.timeValue = int64_t(uint64_t(period.timeValue) / uint64_t(m_times.size()));
    m_period = period;
}

bool JXTimebase::areTimesEqualWith(const JXTimebase* other) const {
    if (!other) return false;
    // Comparing with itself returns early, before scoped_lock would lock one mutex twice.
    if (other == this) return true;
    // std::scoped_lock takes both mutexes with deadlock avoidance, so a.areTimesEqualWith(b) and
    // b.areTimesEqualWith(a) on two threads cannot deadlock.
    std::scoped_lock lock(m_lock, other->m_lock);
    if (m_hasBeginning != other->m_hasBeginning || m_hasEnd != other->m_hasEnd || m_type != other->m_type)
        return false;
    // Bounds are compared only when present, and by value: {1, 2} matches {500, 1000}.
    if (m_hasBeginning && JXT_NEQ(m_beginning, other->m_beginning)) return false;
    if (m_hasEnd && JXT_NEQ(m_end, other->m_end)) return false;
    if (m_type == JXTimebaseTypeExplicit) {
        if (m_times.size() != other->m_times.size()) return false;
        for (size_t i = 0; i < m_times.size(); ++i)
            if (!JXT_EQ(m_times[i], other->m_times[i])) return false;
        return true;
    }
    // Periodic timebases compare periods by value, so {1, 30} matches {2, 60}.
    return JXT_EQ(m_period, other->m_period);
}

QString JXTimebase::archiveClassName() const {
    return QStringLiteral("JXTimebase");
}

void JXTimebase::encode(vorla::KeyedArchiver& archiver) const {
    std::lock_guard lock(m_lock);
    // A null name is not written; decode restores a null name when the key is absent.
    if (!m_name.isNull()) archiver.encodeString(m_name, kNameKey);
    archiver.encodeBool(m_hasBeginning, kHasBeginningKey);
    archiver.encodeBool(m_hasEnd, kHasEndKey);
    archiver.encodeInt32(int32_t(m_type), kTypeKey);
    jx_encodeTimeValue(archiver, m_beginning, kBeginningKey);
    jx_encodeTimeValue(archiver, m_end, kTimebaseEndKey);
    jx_encodeTimeValue(archiver, m_period, kPeriodKey);
    if (m_type == JXTimebaseTypeExplicit) {
        // The count is written for every explicit timebase, but the times blob only when it is not
        // empty. Decode reads the blob only for a positive count.
        archiver.encodeInt64(qint64(m_times.size()), kTimeCountKey);
        if (!m_times.empty()) {
            QByteArray bytes;
            bytes.reserve(qsizetype(m_times.size()) * kRecordSize);
            for (const _JXTimeValue& t : m_times)
                bytes.append(jx_timeValueArchiveBytes(t));
            archiver.encodeBytes(bytes, kTimesKey);
        }
    }
}

void JXTimebase::clearTimes() {
    // List and index are cleared together, so the index never maps to a stale position.
    m_times.clear();
    m_index.clear();
}

void JXTimebase::decode(vorla::KeyedUnarchiver& unarchiver) {
    const QString name =
        unarchiver.containsValueForKey(kNameKey) ? unarchiver.decodeString(kNameKey) : QString();
    // Every field is decoded before the lock is taken.
    const bool hasBeginning = unarchiver.decodeBool(kHasBeginningKey);
    const bool hasEnd = unarchiver.decodeBool(kHasEndKey);
    const uint32_t type = uint32_t(unarchiver.decodeInt32(kTypeKey));
    const _JXTimeValue beginning = jx_decodeTimeValueForKey(unarchiver, kBeginningKey);
    const _JXTimeValue end = jx_decodeTimeValueForKey(unarchiver, kTimebaseEndKey);
    const _JXTimeValue period = jx_decodeTimeValueForKey(unarchiver, kPeriodKey);

    std::vector<_JXTimeValue> times;
    if (type == JXTimebaseTypeExplicit) {
        const qint64 count = unarchiver.decodeInt64(kTimeCountKey);
        if (count > 0) {
            const QByteArray bytes = unarchiver.decodeBytes(kTimesKey);
            const qsizetype length = bytes.size();
            // The count is compared before it is multiplied, so a huge count cannot wrap.
            if (count > length / kRecordSize || length != count * kRecordSize)
                vorla::Exception::raise(vorla::InternalInconsistencyException,
                                        QStringLiteral("l != c * sizeof(struct _JXSwappedTimeValue)"));
            times.reserve(size_t(count));
            for (qint64 i = 0; i < count; ++i)
                times.push_back(
                    jx_timeValueFromArchiveBytes(bytes.constData() + i * kRecordSize, kRecordSize));
        }
    }

    // The decoded state replaces the whole state under one lock.
    std::lock_guard lock(m_lock);
    m_name = name;
    m_hasBeginning = hasBeginning;
    m_hasEnd = hasEnd;
    m_type = type;
    m_beginning = beginning;
    m_end = end;
    m_period = period;
    clearTimes();
    m_times = std::move(times);
    for (size_t i = 0; i < m_times.size(); ++i)
        m_index.emplace(m_times[i], qint64(i));
}

void JXTimebase::registerArchiveClass() {
    // call_once registers the factory once, however often this is called.
    static std::once_flag once;
    std::call_once(once, [] {
        vorla::KeyedUnarchiver::registerClass(QStringLiteral("JXTimebase"),
                                              [] { return std::make_shared<JXTimebase>(); });
    });
}
