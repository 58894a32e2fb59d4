#include "NSIndexSet+QuorBase.h"

#include "platform/core/Exception.h"

std::set<qint64> jx_indexSetWithIndexes(const qint64* indexes, qint64 count) {
    VORLA_REQUIRE_ARGUMENT(count >= 0);
    std::set<qint64> result;
    if (count == 0) return result;
    VORLA_REQUIRE_ARGUMENT(indexes != nullptr);
    for (qint64 i = 0; i < count; ++i) {
        // An index set holds positions; a negative value is no position.
        VORLA_REQUIRE_ARGUMENT(indexes[i] >= 0);
        result.insert(indexes[i]);
    }
    return result;
}
