/*
 * Keeps a boolean that changes over time as a list of half-open ranges [start, stop), each
 * carrying a value. Every assignment and boolean combination goes through combine. It splits each
 * stored range against one incoming range and applies the operation to the overlapped part. It
 * then drops empty pieces and fuses neighbours of equal value. Queries scan the list, while
 * copying, description and archiving use the list as stored. The class registers itself with the
 * keyed unarchiver during static initialisation.
 */
#include "JXTimedBoolean.h"

#include "JXTime.h"

#include "platform/core/Exception.h"

#include <QVariantList>
#include <QVariantMap>

#include <mutex>

namespace {

const QString kRangesKey = QStringLiteral("JXTimedBoolean_ranges");
const QString kTimedStartKey = QStringLiteral("start");
const QString kStopKey = QStringLiteral("stop");
const QString kValueKey = QStringLiteral("value");

// Registers during static initialisation of this file, so archives naming JXTimedBoolean decode
// without an explicit call; the flag itself is never read.
[[maybe_unused]] const bool registeredTimedBoolean = (JXTimedBoolean::registerArchiveClass(), true);

// Only the special kind is checked, so any value flagged as minus infinity counts, whatever its
// count or scale.
bool isNegativeInfinity(const _JXTimeValue& t) {
    return t.special == JXTimeSpecialNegativeInfinity;
}
bool isPositiveInfinity(const _JXTimeValue& t) {
    return t.special == JXTimeSpecialPositiveInfinity;
}

} // namespace

// One range from minus to plus infinity, so every time answers value.
JXTimedBoolean::JXTimedBoolean(bool value) {
    m_ranges.push_back(Range{JXTimeValueNegativeInfinity(), JXTimeValuePositiveInfinity(), value});
}

std::shared_ptr<JXTimedBoolean> JXTimedBoolean::timedBooleanWithValue(bool value) {
    return std::make_shared<JXTimedBoolean>(value);
}

// Each stored range e yields one to three pieces: the parts outside r keep e's value, the part
// inside takes changed. Example: from [-inf, +inf) false, assigning true over [2, 5) hits the
// strictly-inside case and gives [-inf, 2) false, [2, 5) true, [5, +inf) false. An empty list
// stays empty.
void JXTimedBoolean::combine(const Range& r, Operation operation) {
    if (m_ranges.empty()) return;
    std::vector<Range> pieces;
    pieces.reserve(m_ranges.size() + 2);
    for (const Range& e : m_ranges) {
        // changed is the value the overlap of r and e takes. Assign gives r's value, And and Or
        // combine both values, and Subtract clears e where r is true and keeps e where r is false.
        bool changed = r.value;
        switch (operation) {
        case Operation::Assign:
            break;
        case Operation::And:
            changed = r.value && e.value;
            break;
        case Operation::Or:
            changed = r.value || e.value;
            break;
        case Operation::Subtract:
            changed = e.value && !r.value;
            break;
        }
        // Ranges are half-open, so a range that only touches r at a bound, such as r starting
        // exactly at e's stop, is kept whole.
        if (JXT_GTE(r.start, e.stop) || JXT_LTE(r.stop, e.start)) {
            pieces.push_back(e); // no overlap
        } else if (JXT_LT(e.start, r.start) && JXT_LT(r.start, e.stop) && JXT_LTE(e.stop, r.stop)) {
            pieces.push_back(Range{e.start, r.start, e.value}); // r starts inside e, runs past its end
            pieces.push_back(Range{r.start, e.stop, changed});
        } else if (JXT_LTE(r.start, e.start) && JXT_LT(e.start, r.stop) && JXT_LT(r.stop, e.stop)) {
            pieces.push_back(Range{e.start, r.stop, changed}); // r covers e's start, ends inside
            pieces.push_back(Range{r.stop, e.stop, e.value});
        } else if (JXT_LTE(r.start, e.start) && JXT_LTE(e.stop, r.stop)) {
            pieces.push_back(Range{e.start, e.stop, changed}); // r covers e
        } else if (JXT_LT(e.start, r.start) && JXT_LT(r.stop, e.stop)) {
            pieces.push_back(Range{e.start, r.start, e.value}); // r strictly inside e
            pieces.push_back(Range{r.start, r.stop, changed});
            pieces.push_back(Range{r.stop, e.stop, e.value});
        } else {
            pieces.push_back(e); // unordered bounds
        }
    }

    // Empty (or reversed) pieces go first, so that the pieces on both sides of one merge; then
    // each run of neighbours with the same value becomes one range.
    std::vector<Range> merged;
    merged.reserve(pieces.size());
    for (const Range& piece : pieces) {
        if (!JXT_LT(piece.start, piece.stop)) continue;
        // Pieces come out in the order of m_ranges, each split in time order, so fusing by value
        // alone turns [0, 2) true followed by [2, 5) true into [0, 5) true.
        if (!merged.empty() && merged.back().value == piece.value)
            merged.back().stop = piece.stop;
        else
            merged.push_back(piece);
    }
    m_ranges = std::move(merged);
}

void JXTimedBoolean::setValue(bool value) {
    setValue(value, JXTimeValueNegativeInfinity(), JXTimeValuePositiveInfinity());
}

void JXTimedBoolean::setValue(bool value, const _JXTimeValue& from, const _JXTimeValue& to) {
    // A full-span assignment replaces everything instead of splitting. The emptied list then takes
    // the new range directly, since combine does nothing on an empty list.
    if (isNegativeInfinity(from) && isPositiveInfinity(to)) m_ranges.clear();
    if (m_ranges.empty())
        m_ranges.push_back(Range{from, to, value});
    else
        combine(Range{from, to, value}, Operation::Assign);
}

void JXTimedBoolean::setValueFrom(bool value, const _JXTimeValue& from) {
    setValue(value, from, JXTimeValuePositiveInfinity());
}

void JXTimedBoolean::setValueTo(bool value, const _JXTimeValue& to) {
    setValue(value, JXTimeValueNegativeInfinity(), to);
}

void JXTimedBoolean::setValueForTimeRanges(bool value,
                                           const std::vector<std::shared_ptr<JXTimeRange>>& ranges) {
    // Null entries are skipped; each range goes through its own setValue.
    for (const auto& range : ranges)
        if (range) setValue(value, range->start(), range->end());
}

bool JXTimedBoolean::valueAtTime(const _JXTimeValue& t) const {
    // Answers the value of the first range holding t (start included, stop excluded), and false
    // when none holds it.
    for (const Range& range : m_ranges)
        if (JXT_GTE(t, range.start) && JXT_LT(t, range.stop)) return range.value;
    return false;
}

std::vector<std::shared_ptr<JXTimeRange>> JXTimedBoolean::timeRangesForValue(bool value) const {
    std::vector<std::shared_ptr<JXTimeRange>> out;
    for (const Range& range : m_ranges)
        if (range.value == value) out.push_back(JXTimeRange::timeRangeWithStart(range.start, range.stop));
    return out;
}

void JXTimedBoolean::unionWith(const JXTimedBoolean* another) {
    if (!another) vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("another == nil"));
    const std::vector<Range> ranges = another->m_ranges; // the other may be the receiver
    // Or-ing keeps every true span of either side; the other's false ranges leave the receiver's
    // values unchanged.
    for (const Range& range : ranges)
        combine(range, Operation::Or);
}

void JXTimedBoolean::intersectWith(const JXTimedBoolean* another) {
    if (!another) vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("another == nil"));
    const std::vector<Range> ranges = another->m_ranges;
    // And with a true range keeps the receiver's value and with a false range clears it, so the
    // result is true only where both were.
    for (const Range& range : ranges)
        combine(range, Operation::And);
}

std::shared_ptr<JXTimedBoolean> JXTimedBoolean::timeBooleanBySubtracting(const JXTimedBoolean* tb) const {
    if (!tb) vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("tb==nil"));
    // The subtraction changes a fresh copy, so tb may be the receiver and still be read unchanged;
    // subtracting an object from itself leaves every span false.
    std::shared_ptr<JXTimedBoolean> result = copy();
    for (const Range& range : tb->m_ranges)
        result->combine(range, Operation::Subtract);
    return result;
}

std::shared_ptr<JXTimedBoolean>
JXTimedBoolean::orCombinationOf(const std::vector<std::shared_ptr<JXTimedBoolean>>& all) {
    // Starting all-false makes an empty or all-null list give false everywhere; each true input
    // range turns its span true.
    auto result = std::make_shared<JXTimedBoolean>(false);
    for (const auto& tb : all)
        if (tb)
            for (const Range& range : tb->m_ranges)
                result->combine(range, Operation::Or);
    return result;
}

std::shared_ptr<JXTimedBoolean>
JXTimedBoolean::andCombinationOf(const std::vector<std::shared_ptr<JXTimedBoolean>>& all) {
    // Starting all-true, the result turns false wherever any input has a false range.
    auto result = std::make_shared<JXTimedBoolean>(true);
    for (const auto& tb : all)
        if (tb)
            for (const Range& range : tb->m_ranges)
                result->combine(range, Operation::And);
    return result;
}

std::shared_ptr<JXTimedBoolean> JXTimedBoolean::copy() const {
    auto result = std::make_shared<JXTimedBoolean>();
    // Only the ranges are carried over.
    result->m_ranges = m_ranges;
    return result;
}

QString JXTimedBoolean::description() const {
    // Text is the address, then each range as YES or NO with its bounds, separated by commas.
    QString text = QString::asprintf("JXTimedBool 0x%lx: ",
                                     static_cast<unsigned long>(reinterpret_cast<quintptr>(this)));
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        const Range& range = m_ranges[i];
        text += QStringLiteral("%1 [%2, %3]%4")
                    .arg(range.value ? QStringLiteral("YES") : QStringLiteral("NO"),
                         JXTime(range.start).description(), JXTime(range.stop).description(),
                         i + 1 < m_ranges.size() ? QStringLiteral(", ") : QString());
    }
    return text;
}

QString JXTimedBoolean::archiveClassName() const {
    return QStringLiteral("JXTimedBoolean");
}

void JXTimedBoolean::encode(vorla::KeyedArchiver& archiver) const {
    // Each range is stored as a map of its start and stop, as archived JXTime objects, and its
    // boolean value.
    QVariantList ranges;
    ranges.reserve(qsizetype(m_ranges.size()));
    for (const Range& range : m_ranges) {
        QVariantMap entry;
        entry.insert(kTimedStartKey, vorla::archivableValue(JXTime::timeWithTimeValue(range.start)));
        entry.insert(kStopKey, vorla::archivableValue(JXTime::timeWithTimeValue(range.stop)));
        entry.insert(kValueKey, range.value);
        ranges.append(entry);
    }
    archiver.encodeValue(ranges, kRangesKey);
}

void JXTimedBoolean::decode(vorla::KeyedUnarchiver& unarchiver) {
    // JXTime must be registered before the array is read, as the bounds are archived JXTime
    // objects and the decode call allows only that class.
    JXTime::registerArchiveClass();
    const QVariantList entries = unarchiver.decodeArray(kRangesKey, {QStringLiteral("JXTime")});
    std::vector<Range> ranges;
    ranges.reserve(size_t(entries.size()));
    for (const QVariant& item : entries) {
        // A non-map item becomes an empty map, which lacks all three keys and so reaches the
        // failure below.
        const QVariantMap entry =
            item.metaType().id() == QMetaType::QVariantMap ? item.toMap() : QVariantMap();
        const auto start =
            std::dynamic_pointer_cast<JXTime>(vorla::archivableFromValue(entry.value(kTimedStartKey)));
        const auto stop =
            std::dynamic_pointer_cast<JXTime>(vorla::archivableFromValue(entry.value(kStopKey)));
        const QVariant value = entry.value(kValueKey);
        if (!start || !stop || value.metaType().id() != QMetaType::Bool)
            vorla::KeyedUnarchiver::fail(
                QStringLiteral("an entry of \"%1\" is not a range of start, stop and value").arg(kRangesKey));
        // Ranges are taken as stored, without merging or reordering.
        ranges.push_back(Range{start->timeValue(), stop->timeValue(), value.toBool()});
    }
    m_ranges = std::move(ranges);
}

void JXTimedBoolean::registerArchiveClass() {
    // call_once registers the class a single time, however often this is called.
    static std::once_flag once;
    std::call_once(once, [] {
        vorla::KeyedUnarchiver::registerClass(QStringLiteral("JXTimedBoolean"),
                                              [] { return std::make_shared<JXTimedBoolean>(); });
    });
}
