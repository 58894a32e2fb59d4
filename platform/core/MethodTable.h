#pragma once
// Calls of methods by name, and a per-class table of replacement implementations they consult.
//
// A method is named by its signature as the meta-object system writes it ("twice(int)",
// "labelClicked(QObject*)"; normalised on the way in). A class may have an implementation
// installed for a signature: calls by name on an object of that class, or of a subclass that
// has none of its own for it, run the installed implementation instead of the compiled method.
// Installing again on the same class replaces its entry. The by-name calls of the project go
// through invoke() (actions and delegates of controls, queued calls); key-value reads of a key
// that is not a property consult the table too (KeyValueObserving::valueForKey, for bindings).
//
// The table may be used from any thread; implementations run on the thread that calls them
// (queued calls: on the receiver's thread), never under the table's lock.

#include <QByteArray>
#include <QVariant>
#include <QVariantList>

#include <functional>

class QObject;
struct QMetaObject;

namespace vorla {

// An implementation as by-name calls run it: the receiver and the call's arguments; answers the
// method's result (an invalid QVariant for none).
using MethodImplementation = std::function<QVariant(QObject* receiver, const QVariantList& arguments)>;

namespace MethodTable {

// The signature in the meta-object system's normal form.
QByteArray normalizedSignature(const QByteArray& signature);

// Installs implementation for signature on the class itself, replacing the entry the class
// already had; an empty implementation removes the entry.
void install(const QMetaObject* metaObject, const QByteArray& signature, MethodImplementation implementation);

// The implementation installed on the class or on its nearest base that has one; empty when
// none has.
MethodImplementation installed(const QMetaObject* metaObject, const QByteArray& signature);

// True when no implementation is installed at all (the by-name calls' quick path).
bool isEmpty();

// What a by-name call on an object of the class runs now: the installed implementation, else the
// class's own method (inherited ones count) called directly, bypassing the table. Empty when the
// class has neither.
MethodImplementation current(const QMetaObject* metaObject, const QByteArray& signature);

// Calls the class's compiled method for signature on receiver, bypassing the table. The
// arguments are converted to the method's parameter types. False (and nothing called) when there
// is no such method, the number of arguments differs or an argument does not convert.
bool callCompiled(QObject* receiver, const QByteArray& signature, const QVariantList& arguments,
                  QVariant* result = nullptr);

// Calls the method named by signature on receiver: the installed implementation when there is
// one, else the compiled method. Direct (and Auto on the receiver's thread) calls run now and
// hand back the result; queued (and Auto on another thread) calls run later on the receiver's
// thread, while it still exists. False when the receiver is null or its class has no such method
// (nothing is called then).
bool invoke(QObject* receiver, const QByteArray& signature, const QVariantList& arguments = {},
            QVariant* result = nullptr, Qt::ConnectionType type = Qt::DirectConnection);

} // namespace MethodTable
} // namespace vorla
