#pragma once
// Array extensions. Arrays are QList values (QVariantList for property-list arrays); results that
// are "the receiver itself" are the receiver's shared data, no element is copied.

#include <QList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <set>

namespace jx_detail {
// Raises the range exception for an index outside 0 ..< count.
[[noreturn]] void raiseIndexBeyondBounds(qint64 index, qsizetype count);
} // namespace jx_detail

// The block's results for each element, in order; invalid results (nil) are skipped.
QVariantList jx_arrayByApplyingBlock(const QVariantList& self,
                                     const std::function<QVariant(const QVariant&)>& block);

// The receiver itself when empty, else its elements in reverse order.
template <class T> QList<T> jx_reversedArray(const QList<T>& self) {
    if (self.isEmpty()) return self;
    return QList<T>(self.crbegin(), self.crend());
}

// The receiver itself with 2 elements or fewer. Else, with n elements and h = n / 2, the first
// n - h elements and the last h elements are interleaved a0, b0, a1, b1, ...; for odd n the
// first part's last element stays last (A B C D E gives A D B E C).
template <class T> QList<T> jx_arrayBySortingInterleavedArray(const QList<T>& self) {
    const qsizetype n = self.size();
    if (n <= 2) return self;
    const qsizetype h = n / 2;
    QList<T> result;
    result.reserve(n);
    for (qsizetype i = 0; i < n - h; ++i) {
        result.append(self.at(i));
        if (i < h) result.append(self.at(n - h + i));
    }
    return result;
}

// A copy without the elements at the given indexes; an index outside the array raises a range
// exception.
template <class T>
QList<T> jx_arrayByRemovingObjectsAtIndexes(const QList<T>& self, const std::set<qint64>& indexes) {
    for (const qint64 index : indexes)
        if (index < 0 || index >= self.size()) jx_detail::raiseIndexBeyondBounds(index, self.size());
    QList<T> result;
    result.reserve(self.size() - qsizetype(indexes.size()));
    for (qsizetype i = 0; i < self.size(); ++i)
        if (!indexes.count(i)) result.append(self.at(i));
    return result;
}

template <class T> QList<T> jx_arrayByRemovingObjectAtIndex(const QList<T>& self, qint64 index) {
    return jx_arrayByRemovingObjectsAtIndexes(self, std::set<qint64>{index});
}
