#pragma once
// Picking: a model object hands out its child objects by a numeric pick name (the kind of
// object) and an index.
//
// Every class answers a pick name: 0 unless the class declares its own
// `static quint32 pickName()`. JXPickNameOf<T>() answers it for any class T. A class that adopts
// JXPicking inherits pickName() answering 0 and overrides childObjectWithPickName.

#include <QObject>
#include <QtGlobal>

#include <concepts>

class JXPicking {
public:
    virtual ~JXPicking() = default;

    // The pick name of the class; classes that identify a kind of pickable object hide it.
    static quint32 pickName() { return 0; }

    // The child of that kind at the index, or null when there is none.
    virtual QObject* childObjectWithPickName(quint32 pickName, qint32 index) const = 0;
};

// The pick name of class T: T::pickName() when T declares one, else 0.
template <class T> constexpr quint32 JXPickNameOf() {
    if constexpr (requires {
                      { T::pickName() } -> std::convertible_to<quint32>;
                  })
        return T::pickName();
    else
        return 0;
}
