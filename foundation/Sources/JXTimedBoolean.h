#pragma once
// A boolean that varies over time: a list of half-open ranges [start, stop) each with a value.
// One made by the constructors covers minus to plus infinity without gap or overlap, and no two
// neighbouring ranges share a value; every change keeps it so (neighbours of equal value are
// merged, empty ranges dropped). No internal locking.

#include "JXTimeRange.h"
#include "JXTimeValue.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QString>

#include <memory>
#include <vector>

class JXTimedBoolean : public vorla::Archivable {
public:
    struct Range {
        _JXTimeValue start;
        _JXTimeValue stop;
        bool value = false;
    };

    // One range from minus to plus infinity with the value.
    explicit JXTimedBoolean(bool value = false);
    static std::shared_ptr<JXTimedBoolean> timedBooleanWithValue(bool value);

    // The value everywhere.
    void setValue(bool value);
    // The value over [from, to).
    void setValue(bool value, const _JXTimeValue& from, const _JXTimeValue& to);
    // Over [from, plus infinity) / [minus infinity, to).
    void setValueFrom(bool value, const _JXTimeValue& from);
    void setValueTo(bool value, const _JXTimeValue& to);
    // setValue over each range's [start, end), in order (null entries are skipped).
    void setValueForTimeRanges(bool value, const std::vector<std::shared_ptr<JXTimeRange>>& ranges);

    // The value of the first range holding t (start <= t < stop); false when none does.
    bool valueAtTime(const _JXTimeValue& t) const;
    // The ranges holding the value, in order.
    std::vector<std::shared_ptr<JXTimeRange>> timeRangesForValue(bool value) const;
    const std::vector<Range>& ranges() const { return m_ranges; }

    // The receiver becomes the pointwise OR / AND with the other; nullptr raises an
    // invalid-argument exception with the reason "another == nil".
    void unionWith(const JXTimedBoolean* another);
    void intersectWith(const JXTimedBoolean* another);
    // A copy of the receiver, pointwise AND NOT the other; nullptr raises an invalid-argument
    // exception with the reason "tb==nil".
    std::shared_ptr<JXTimedBoolean> timeBooleanBySubtracting(const JXTimedBoolean* tb) const;
    // The OR of all (starting from false) / the AND of all (starting from true); null entries
    // are skipped.
    static std::shared_ptr<JXTimedBoolean>
    orCombinationOf(const std::vector<std::shared_ptr<JXTimedBoolean>>& all);
    static std::shared_ptr<JXTimedBoolean>
    andCombinationOf(const std::vector<std::shared_ptr<JXTimedBoolean>>& all);

    std::shared_ptr<JXTimedBoolean> copy() const;
    // "JXTimedBool 0x<address>: NO [-Inf, 1.000000s], YES [1.000000s, 2.000000s], ..."
    QString description() const;

    // Archived under "JXTimedBoolean": "JXTimedBoolean_ranges", an array with one dictionary per
    // range {"start": JXTime, "stop": JXTime, "value": boolean}. Reading appends the ranges as
    // they are; a malformed entry raises NSInvalidUnarchiveOperationException.
    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    static void registerArchiveClass();

private:
    enum class Operation { Assign, And, Or, Subtract };
    void combine(const Range& incoming, Operation operation);

    std::vector<Range> m_ranges;
};
