#pragma once
// Index sets are ordered sets of non-negative indexes (std::set<qint64>).

#include <QtGlobal>

#include <set>

// The set of the count indexes at `indexes` (duplicates collapse); empty for count 0. A negative
// index or count, or a null pointer with a positive count, raises an invalid-argument exception.
std::set<qint64> jx_indexSetWithIndexes(const qint64* indexes, qint64 count);
