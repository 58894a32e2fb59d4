#pragma once
// Set extensions on QSet values.

#include <QSet>

// The receiver's members that are not in other.
template <class T> QSet<T> jx_setByRemovingObjectsFromSet(const QSet<T>& self, const QSet<T>& other) {
    QSet<T> result = self;
    result.subtract(other);
    return result;
}

// The members in both sets.
template <class T> QSet<T> jx_setByIntersectingWithSet(const QSet<T>& self, const QSet<T>& other) {
    QSet<T> result = self;
    result.intersect(other);
    return result;
}
