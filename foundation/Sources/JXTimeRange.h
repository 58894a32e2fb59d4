#pragma once
// A half-open interval of time [start, end). Both bounds are read and written atomically as
// whole records.

#include "JXTimeValue.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QString>

#include <memory>
#include <mutex>

class JXTimeRange : public vorla::Archivable {
public:
    // [zero, zero): the state before decoding.
    JXTimeRange();
    JXTimeRange(const _JXTimeValue& start, const _JXTimeValue& end);
    // end = JXTimeValueAdd(start, duration).
    static JXTimeRange fromStartDuration(const _JXTimeValue& start, const _JXTimeValue& duration);

    static std::shared_ptr<JXTimeRange> timeRangeWithStart(const _JXTimeValue& start,
                                                           const _JXTimeValue& end);
    static std::shared_ptr<JXTimeRange> timeRangeWithStartDuration(const _JXTimeValue& start,
                                                                   const _JXTimeValue& duration);

    JXTimeRange(const JXTimeRange& other);
    JXTimeRange& operator=(const JXTimeRange& other);

    _JXTimeValue start() const;
    void setStart(const _JXTimeValue& start);
    _JXTimeValue end() const;
    void setEnd(const _JXTimeValue& end);
    _JXTimeValue startTimeValue() const { return start(); }
    _JXTimeValue endTimeValue() const { return end(); }
    // JXTimeValueSubtract(end, start).
    _JXTimeValue durationTimeValue() const;

    // JXT_GTE(t, start) and JXT_LT(t, end).
    bool containsTimeValue(const _JXTimeValue& t) const;
    // False for nullptr; else whether one range contains the other's start.
    bool intersectsTimeRange(const JXTimeRange* other) const;
    // "[%fs, %fs]" with both bounds in seconds.
    QString description() const;

    // Archived under "JXTimeRange": the bounds as 16-byte time values under "JXTimeRange_start"
    // and "JXTimeRange_end" (both required when reading).
    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    static void registerArchiveClass();

private:
    mutable std::mutex m_lock;
    _JXTimeValue m_start;
    _JXTimeValue m_end;
};
