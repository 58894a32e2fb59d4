#pragma once
// Managed key-value observers of QObjects: observation tokens whose lifetime is the lifetime of
// the observation (FEManagedKVOObserver), a registry of the live tokens of each observed object,
// and an optional destructor hook that removes the tokens still attached when an observed object
// is destroyed.
//
// Each observed object keeps its tokens weakly under the attachment "__FE_KVO_Observers". Every
// registry operation runs under a recursive lock shared by all objects of the observed object's
// class. The destructor hook takes the place of replacing a class's deallocation: once
// _jx_prepareDeallocSwizzleIfNeeded has been called for an object, every object of its class
// (and of its subclasses) that is destroyed with live tokens logs two warnings and removes them;
// the class is marked with the attachment "__FE_KVO_Swizzled" on its meta-object. Without the
// hook, tokens outlive their object and warn when they are released.

#include "FEManagedKVOObserver.h"

#include "platform/core/KeyValueObserving.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace vorla {
class OperationQueue;
}

// Observes keyPath of self with the platform options and calls block (on queue when given) for
// each change. Raises an invalid-argument exception for an empty key path; answers null for a
// null receiver. The caller keeps the token; the registry does not.
std::shared_ptr<FEManagedKVOObserver>
jx_addManagedKeyValueObserverForKeyPath(QObject* self, const QString& keyPath,
                                        vorla::KeyValueObservingOptions options, vorla::OperationQueue* queue,
                                        FEManagedKVOObserver::Block block);

// Ends the token's observation and clears its key path, observed object and block. Nothing
// happens for a null token or one already removed; a live token of another object raises an
// invalid-argument exception.
void jx_removeManagedKeyValueObserver(QObject* self, FEManagedKVOObserver* observer);
void jx_removeManagedKeyValueObserver(QObject* self, const std::shared_ptr<FEManagedKVOObserver>& observer);

// Removes every token of a snapshot of the registry.
void jx_removeAllManagedKeyValueObservers(QObject* self);

// The live tokens of the registry (empty without a registry).
std::vector<std::shared_ptr<FEManagedKVOObserver>> _jx_allManagedObservers(QObject* self);
// Creates the registry when missing (and connects the destructor hook).
void _jx_prepareObserversHashIfNeeded(QObject* self);
// Switches the destructor hook on for self's class, once per class.
void _jx_prepareDeallocSwizzleIfNeeded(QObject* self);
// Whether the destructor hook is on for the class (or one of its base classes).
bool _jx_isDeallocSwizzled(const QMetaObject* metaObject);
// The body of the destructor hook: warns about and removes the tokens still attached.
void _jx_kvo_debug_dealloc(QObject* self);
