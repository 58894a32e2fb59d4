#pragma once
// A grid of admissible times: periodic (every whole multiple of the period, counted from time
// zero, at the period's scale) or explicit (a strictly increasing list of times). Any time can
// be quantised to the nearest, lower or upper grid time, and one can step from a grid time to
// the next. Optional bounds clamp every query. A zero time base (both bounds set and zero)
// answers zero to every query.
//
// A periodic time base needs a period with a positive count and scale; with any other period
// (possible only through a zero time base or a hand-made archive) quantisation answers the
// applicable bound or zero, and stepping answers false. Quantised results beyond the 64-bit
// count become the infinity of their sign; an undefined time quantises to undefined.
//
// Properties are read and written under a lock; the object may be shared between threads.

#include "JXTimeValue.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QString>

#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

enum : uint32_t {
    JXTimebaseTypePeriodic = 0, // multiples of the period
    JXTimebaseTypeExplicit = 1, // the list of times
};

class JXTimebase : public vorla::Archivable {
public:
    // The answer of indexOfTime for a time that is not listed.
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    // An empty explicit time base: no times, no bounds, beginning and end zero.
    JXTimebase();
    // Periodic without bounds.
    explicit JXTimebase(const _JXTimeValue& period);
    // Periodic; a bound applies unless it is the matching infinity (beginning minus infinity,
    // end plus infinity).
    JXTimebase(const _JXTimeValue& period, const _JXTimeValue& beginning, const _JXTimeValue& end);

    static std::shared_ptr<JXTimebase> timebaseWithPeriod(const _JXTimeValue& period);
    static std::shared_ptr<JXTimebase>
    timebaseWithPeriod(const _JXTimeValue& period, const _JXTimeValue& beginning, const _JXTimeValue& end);
    // Period, beginning and end all the zero kind.
    static std::shared_ptr<JXTimebase> zeroTimebase();
    static std::shared_ptr<JXTimebase> emptyTimebase();

    uint32_t type() const;
    _JXTimeValue period() const;
    _JXTimeValue beginning() const;
    _JXTimeValue end() const;
    bool hasBeginning() const;
    bool hasEnd() const;
    // Both bounds set and zero-like.
    bool isZeroTimebase() const;
    QString name() const;
    void setName(const QString& name);

    // Quantisation. The bounds apply first (a time at or before the beginning gives the
    // beginning, at or after the end the end); then the grid: periodic rounds seconds x period
    // scale / period count (nearest: halves away from zero); explicit walks the list, and the
    // nearest time of a tie is the later one.
    _JXTimeValue timeNearestToTime(const _JXTimeValue& t) const;
    _JXTimeValue timeNearestToSeconds(double seconds) const;
    _JXTimeValue timeLowerThanOrEqualToTime(const _JXTimeValue& t) const;
    _JXTimeValue timeLowerThanOrEqualToSeconds(double seconds) const;
    _JXTimeValue timeGreaterThanOrEqualToTime(const _JXTimeValue& t) const;
    _JXTimeValue timeGreaterThanOrEqualToSeconds(double seconds) const;

    // The grid time after / before t into `time` (zero first); false when there is none: a zero
    // time base, an explicit t that is not listed or is the last / first, a periodic step past a
    // bound, or a t that is neither finite nor zero. A periodic step keeps t's scale, so t is
    // expected at the period's scale.
    bool getTimeAfter(_JXTimeValue& time, const _JXTimeValue& t) const;
    bool getTimeBefore(_JXTimeValue& time, const _JXTimeValue& t) const;
    // The grid times around t and t's position between them (0 when they are equal). False,
    // with both set to the beginning (end), when t is before the beginning (after the end).
    bool getTimesAround(const _JXTimeValue& t, _JXTimeValue& before, _JXTimeValue& after,
                        double& alpha) const;
    // The step from t to the next grid time; false (and zero) when there is none.
    bool getDuration(_JXTimeValue& duration, const _JXTimeValue& t) const;
    // Whether t is a grid time. Periodic: t must be at the period's scale, and its count, less
    // the beginning's count when there is a beginning, a whole multiple of the period's.
    bool isInTimebase(const _JXTimeValue& t) const;

    // Explicit times: the count (0 for a periodic base), the list (raises an invalid-argument
    // exception with an empty reason on a periodic base), one time (raises the same for an index
    // outside the list), the position of a time (NotFound when not listed).
    qint64 timeCount() const;
    std::vector<_JXTimeValue> getTimes() const;
    _JXTimeValue timeAtIndex(qint64 index) const;
    qint64 indexOfTime(const _JXTimeValue& t) const;
    // Appends a time after the last one (else an invalid-argument exception with the reason
    // "JXT_LTE(tv, vars->times.back())"); the bounds become the first and last times and the
    // period the span divided by the number of times.
    void appendTime(const _JXTimeValue& t);
    // Same type, bound flags, bounds, and times (explicit) or period (periodic).
    bool areTimesEqualWith(const JXTimebase* other) const;

    // Archived under "JXTimebase" with the keys "JXTimebase_name", "JXTimebase_hasBeginning",
    // "JXTimebase_hasEnd", "JXTimebase_type", "JXTimebase_beginning", "JXTimebase_end",
    // "JXTimebase_period" and, for explicit bases, "JXTimebase_timeCount" and "JXTimebase_times"
    // (16 bytes per time). A times value of the wrong length raises an internal-inconsistency
    // exception with the reason "l != c * sizeof(struct _JXSwappedTimeValue)".
    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    static void registerArchiveClass();

private:
    struct Hash {
        std::size_t operator()(const _JXTimeValue& t) const { return JXTimeValueHash(t); }
    };
    struct Equal {
        bool operator()(const _JXTimeValue& a, const _JXTimeValue& b) const { return JXT_EQ(a, b); }
    };
    enum class Rounding { Nearest, Lower, Upper };
    struct TimeProbe;
    struct SecondsProbe;

    template <class Probe> _JXTimeValue quantise(const Probe& probe, Rounding rounding) const;
    bool step(_JXTimeValue& time, const _JXTimeValue& t, int direction) const;
    bool isZeroLocked() const;
    bool hasUsablePeriod() const;
    void clearTimes();

    mutable std::mutex m_lock;
    uint32_t m_type = JXTimebaseTypePeriodic;
    _JXTimeValue m_period;
    _JXTimeValue m_beginning;
    _JXTimeValue m_end;
    bool m_hasBeginning = false;
    bool m_hasEnd = false;
    QString m_name;
    std::vector<_JXTimeValue> m_times;
    std::unordered_map<_JXTimeValue, qint64, Hash, Equal> m_index;
};
