#pragma once
// An archivable, copyable object holding one time value. Times made from float seconds use
// scale 1000 (whole milliseconds, truncated toward zero). Two times are equal when their values
// compare equal whatever their scales, and the hash agrees with that equality, so equal times
// fall together in hashed containers (qHash below). No internal locking: a time shared between
// threads must not be changed while it is read.

#include "JXTimeValue.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QString>

#include <cstddef>
#include <memory>

class JXTime : public vorla::Archivable {
public:
    // The finite {0, 1000} (not the zero kind).
    JXTime();
    // Holds the value unchanged.
    explicit JXTime(const _JXTimeValue& timeValue);
    // Float seconds at scale 1000.
    explicit JXTime(float seconds);

    static std::shared_ptr<JXTime> timeWithTimeValue(const _JXTimeValue& timeValue);
    static std::shared_ptr<JXTime> timeWithSeconds(float seconds);
    static std::shared_ptr<JXTime> timeWithReal(float seconds);
    // Holds JXTimeValueZero.
    static std::shared_ptr<JXTime> zeroTime();

    _JXTimeValue timeValue() const { return m_timeValue; }
    void setTimeValue(const _JXTimeValue& timeValue) { m_timeValue = timeValue; }
    // The seconds narrowed to float.
    float time() const;
    float seconds() const { return time(); }
    // Replaces the value by the seconds at scale 1000.
    void setTime(float seconds);
    void setSeconds(float seconds) { setTime(seconds); }

    // JXTimeValueCompare of the two values: -1, 0, 1, or 2 when unordered.
    qint64 compare(const JXTime& other) const;
    // False for nullptr, else JXT_EQ of the two values.
    bool isEqualTo(const JXTime* other) const;
    // isEqualTo when the object is a JXTime, else false.
    bool isEqual(const vorla::Archivable* object) const;
    bool operator==(const JXTime& other) const { return isEqualTo(&other); }
    // JXTimeValueHash of the value.
    std::size_t hash() const;
    // A new, independent JXTime with the same value.
    std::shared_ptr<JXTime> copy() const;
    // "Undef", "+Inf", "-Inf", "0" when zero-like, else the float seconds as "%fs" ("1.500000s").
    QString description() const;

    // Archived under "JXTime"; the value is written under "JXTimeValue" (16 bytes). Reading
    // takes the first present of "JXTimeValue", "time" (double seconds of older archives) and
    // "JXTime_timeScale" with "JXTime_timeValue" (older archives); with none, the all-zero
    // record {0, 0, finite}, which equals zero.
    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    // Makes the class known to KeyedUnarchiver (done when the library loads; may be repeated).
    static void registerArchiveClass();

private:
    _JXTimeValue m_timeValue;
};

inline std::size_t qHash(const JXTime& time, std::size_t seed = 0) noexcept {
    return time.hash() ^ seed;
}
