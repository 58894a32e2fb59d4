#pragma once
// Extensions every object gets: running a closure on a given thread's event loop, and objects
// attached to an object under string keys.
//
// The receiver `self` is the object's identity (its address). Attachments live in the
// process-wide store of platform/core/AssociatedObjects.h; an object that receives attachments
// releases them from its destructor with AssociatedObjects::removeAll(this) (or, for a QObject,
// registers once with AssociatedObjects::removeAllWhenDestroyed). A null receiver does nothing
// and reads null, like a message to nothing.

#include "platform/core/AssociatedObjects.h"
#include "platform/core/MethodTable.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <cstddef>
#include <functional>
#include <memory>

// Runs block on thread's event loop (also inside nested loops of that thread).
//  - waitUntilDone and thread is the calling thread: block runs at once, inline, before the call
//    returns, so nested waiting calls never wait on themselves;
//  - waitUntilDone and another thread: the caller blocks until block has returned there; an
//    exception thrown by block is rethrown in the caller;
//  - not waiting: the call returns at once and block runs at a later turn of the thread's loop,
//    also when the thread is the calling thread (after the work in progress).
// Answers false, runs nothing and logs an error when the thread is null or not running (a waiting
// call would otherwise never return), or when block is empty.
bool jx_performBlock(const void* self, std::function<void()> block, QThread* thread, bool waitUntilDone);

// The same, keeping the receiver alive until the block has run.
template <class T>
bool jx_performBlock(std::shared_ptr<T> self, std::function<void()> block, QThread* thread,
                     bool waitUntilDone) {
    if (!block) return jx_performBlock(static_cast<const void*>(self.get()), {}, thread, waitUntilDone);
    const void* identity = self.get();
    return jx_performBlock(
        identity, [keep = std::move(self), block = std::move(block)] { block(); }, thread, waitUntilDone);
}

// Attaches object to the receiver under key, keeping it alive; a null object removes the attachment.
template <class T>
void jx_setStrongAssociatedObject(const void* self, std::shared_ptr<T> object, const QString& key) {
    vorla::AssociatedObjects::set(self, key, std::move(object), vorla::AssociatedObjects::Policy::Strong);
}
void jx_setStrongAssociatedObject(const void* self, std::nullptr_t, const QString& key);

// Attaches object without keeping it alive: once the object has gone away the attachment reads
// null (a real weak reference, never a dangling one). A null object removes the attachment.
template <class T>
void jx_setWeakAssociatedObject(const void* self, const std::shared_ptr<T>& object, const QString& key) {
    vorla::AssociatedObjects::set(self, key, object, vorla::AssociatedObjects::Policy::Weak);
}
void jx_setWeakAssociatedObject(const void* self, std::nullptr_t, const QString& key);

// Removes the attachment under key.
void jx_unsetAssociatedObjectForKey(const void* self, const QString& key);

// The object attached under key, read with the type it was attached with; null when there is none
// (also for a key string never used, and for a weak object that has gone away).
template <class T> std::shared_ptr<T> jx_associatedObjectForKey(const void* self, const QString& key) {
    return vorla::AssociatedObjects::get<T>(self, key);
}

// An identifier string attached under the key "jx_xib_id"; a null string unsets it.
QString jx_xib_id(const void* self);
void setJx_xib_id(const void* self, const QString& identifier);

// Every key string used for attachments so far (kept for the life of the process).
QStringList jx_associatedObjectKeys();

// Classes are found by name among the registered meta-types: a QObject class registered as
// "Name*" or a gadget registered as "Name". Methods are the meta-object system's (signals, slots
// and invokables), named by their signatures ("twice(int)").

// Replaces the implementation that calls by name run (platform/core/MethodTable.h) for the
// method of the class named className with signature selector (inherited methods count; a bare
// name without parentheses stands for the first method of that name). The out value is cleared
// first, then receives the implementation calls ran until now, as a callable that keeps running
// it (the class's own method, or what an earlier replacement installed); newImplementation is
// installed on the class itself, replacing the entry the class already had. A missing class logs
// the warning "Could not swizzle -[<class> <selector>], class not found.", a missing method
// "Could not swizzle -[<class> <selector>], method not found."; nothing changes then and the out
// value stays empty.
void JXSwizzleMethod(const QString& className, const QString& selector,
                     vorla::MethodImplementation* previousImplementation,
                     vorla::MethodImplementation newImplementation);

// Writes to the system log (platform/core/SystemLog.h) "<n> methods", n being the number of
// methods the class itself declares (inherited ones not counted), then
// "Method no #<i>: <signature>" for each, i from 0. An unknown class counts no methods: it
// writes "0 methods", beside a warning to the log.
void JXLogMethodsOfClass(const QString& className);
