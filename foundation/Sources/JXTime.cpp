/*
 * Wraps one _JXTimeValue as an archivable object. The float-seconds constructor and setters build
 * values at scale 1000. Comparison, equality, hashing and reading the seconds all go through the
 * JXTimeValue functions, so a JXTime behaves exactly like its record. The factory is registered
 * with KeyedUnarchiver during static initialisation, and decode then fills the default-constructed
 * object from the newest key layout present.
 */
#include "JXTime.h"

#include "NSCoder+QuorBase.h"

#include <mutex>

namespace {

const QString kTimeValueKey = QStringLiteral("JXTimeValue");
const QString kOldSecondsKey = QStringLiteral("time");
const QString kOldScaleKey = QStringLiteral("JXTime_timeScale");
const QString kOldValueKey = QStringLiteral("JXTime_timeValue");

// The comma expression runs the registration during static initialisation of this file and yields
// true for the unused flag.
[[maybe_unused]] const bool registeredTime = (JXTime::registerArchiveClass(), true);

} // namespace

// 0.0f at scale 1000 gives the finite {0, 1000}, which compares and hashes like zero.
JXTime::JXTime() : JXTime(0.0f) {}

JXTime::JXTime(const _JXTimeValue& timeValue) : m_timeValue(timeValue) {}

// The count is truncated toward zero: 1.5f gives {1500, 1000} and 0.0004f gives {0, 1000}. A count
// beyond 64 bits becomes an infinity.
JXTime::JXTime(float seconds) : m_timeValue(JXTimeValueMakeWithSeconds(1000, double(seconds))) {}

std::shared_ptr<JXTime> JXTime::timeWithTimeValue(const _JXTimeValue& timeValue) {
    return std::make_shared<JXTime>(timeValue);
}

std::shared_ptr<JXTime> JXTime::timeWithSeconds(float seconds) {
    return std::make_shared<JXTime>(seconds);
}

std::shared_ptr<JXTime> JXTime::timeWithReal(float seconds) {
    return std::make_shared<JXTime>(seconds);
}

std::shared_ptr<JXTime> JXTime::zeroTime() {
    return std::make_shared<JXTime>(JXTimeValueZero());
}

float JXTime::time() const {
    return float(JXTimeValueGetSeconds(m_timeValue));
}

void JXTime::setTime(float seconds) {
    m_timeValue = JXTimeValueMakeWithSeconds(1000, double(seconds));
}

qint64 JXTime::compare(const JXTime& other) const {
    return JXTimeValueCompare(m_timeValue, other.m_timeValue);
}

bool JXTime::isEqualTo(const JXTime* other) const {
    // Two undefined values compare 0 and so are equal, while undefined against a finite value
    // compares 2 and is unequal.
    return other && JXT_EQ(m_timeValue, other->m_timeValue);
}

bool JXTime::isEqual(const vorla::Archivable* object) const {
    return isEqualTo(dynamic_cast<const JXTime*>(object));
}

std::size_t JXTime::hash() const {
    return std::size_t(JXTimeValueHash(m_timeValue));
}

std::shared_ptr<JXTime> JXTime::copy() const {
    return std::make_shared<JXTime>(m_timeValue);
}

QString JXTime::description() const {
    switch (m_timeValue.special) {
    case JXTimeSpecialNone:
    case JXTimeSpecialZero:
        break;
    case JXTimeSpecialPositiveInfinity:
        return QStringLiteral("+Inf");
    case JXTimeSpecialNegativeInfinity:
        return QStringLiteral("-Inf");
    default:
        return QStringLiteral("Undef");
    }
    // Zero-like values (the finite {0, s} of any scale included); a finite record without a
    // positive scale has no meaning.
    if (m_timeValue.special == JXTimeSpecialZero || m_timeValue.timeValue == 0) return QStringLiteral("0");
    if (m_timeValue.timeScale <= 0) return QStringLiteral("Undef");
    // {1500, 1000} gives "1.500000s"; the seconds pass through float first.
    return QString::asprintf("%fs", double(time()));
}

QString JXTime::archiveClassName() const {
    return QStringLiteral("JXTime");
}

void JXTime::encode(vorla::KeyedArchiver& archiver) const {
    jx_encodeTimeValue(archiver, m_timeValue, kTimeValueKey);
}

void JXTime::decode(vorla::KeyedUnarchiver& unarchiver) {
    if (unarchiver.containsValueForKey(kTimeValueKey)) {
        m_timeValue = jx_decodeTimeValueForKey(unarchiver, kTimeValueKey);
    } else if (unarchiver.containsValueForKey(kOldSecondsKey)) {
        // The value is narrowed to float before scaling, so the result matches what setTime gives
        // for the same float.
        m_timeValue =
            JXTimeValueMakeWithSeconds(1000, double(float(unarchiver.decodeDouble(kOldSecondsKey))));
    } else if (unarchiver.containsValueForKey(kOldScaleKey)) {
        _JXTimeValue value;
        value.timeScale = unarchiver.decodeInt32(kOldScaleKey);
        value.timeValue = unarchiver.decodeInt64(kOldValueKey);
        // The rebuilt record, with special left as finite, goes through
        // jx_requireArchivableTimeValue before it replaces the stored value.
        jx_requireArchivableTimeValue(value);
        m_timeValue = value;
    } else {
        // The all-zero record is finite with scale 0, which sane reads as the zero kind.
        m_timeValue = _JXTimeValue{};
    }
}

void JXTime::registerArchiveClass() {
    // call_once makes the static-initialisation call and any later call register the factory a
    // single time.
    static std::once_flag once;
    std::call_once(once, [] {
        vorla::KeyedUnarchiver::registerClass(QStringLiteral("JXTime"),
                                              [] { return std::make_shared<JXTime>(); });
    });
}
