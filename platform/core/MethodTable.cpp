/*
 * Keeps one table of installed implementations for the whole process, keyed by meta-object and
 * then by normalised signature, and calls methods by name through it or through the meta-object
 * system. install() changes the table under its mutex and then updates an atomic flag that says
 * whether the table is empty. installed() reads that flag without the lock, so lookups skip
 * locking when nothing is installed. invoke() runs an installed implementation when one exists,
 * otherwise callCompiled(), which converts the arguments and calls QMetaMethod::invoke directly;
 * queued calls are wrapped in a closure guarded by a QPointer.
 */
#include "platform/core/MethodTable.h"

#include <QHash>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <array>
#include <atomic>
#include <mutex>

namespace vorla::MethodTable {
namespace {

struct Table {
    std::mutex mutex;
    // Per class (its meta-object), per normalised signature.
    QHash<const QMetaObject*, QHash<QByteArray, MethodImplementation>> entries;
    // Mirrors entries.isEmpty() after every install(), and is read without the mutex.
    std::atomic<bool> empty{true};
};

Table& table() {
    // Allocated once and never deleted, so calls made during static destruction still find a live
    // table.
    static Table* instance = new Table; // kept for the life of the process
    return *instance;
}

// Equals the ten argument slots that QMetaMethod::invoke accepts.
constexpr int kMaxArguments = 10;

} // namespace

QByteArray normalizedSignature(const QByteArray& signature) {
    return QMetaObject::normalizedSignature(signature.constData());
}

void install(const QMetaObject* metaObject, const QByteArray& signature, MethodImplementation implementation) {
    if (!metaObject || signature.isEmpty()) return;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Normalised so that "twice( int )" and "twice(int)" share one entry.
    const QByteArray key = normalizedSignature(signature);
    if (implementation) {
        t.entries[metaObject].insert(key, std::move(implementation));
    } else if (auto found = t.entries.find(metaObject); found != t.entries.end()) {
        found->remove(key);
        if (found->isEmpty()) t.entries.erase(found);
    }
    t.empty.store(t.entries.isEmpty());
}

MethodImplementation installed(const QMetaObject* metaObject, const QByteArray& signature) {
    Table& t = table();
    if (!metaObject || t.empty.load()) return {};
    const QByteArray key = normalizedSignature(signature);
    std::lock_guard lock(t.mutex);
    // Walks from the class up through superClass(), and the first class with an entry wins, so a
    // subclass's entry hides its base's.
    for (const QMetaObject* mo = metaObject; mo; mo = mo->superClass()) {
        const auto perClass = t.entries.constFind(mo);
        if (perClass == t.entries.constEnd()) continue;
        const auto entry = perClass->constFind(key);
        if (entry != perClass->constEnd()) return *entry;
    }
    return {};
}

bool isEmpty() {
    return table().empty.load();
}

MethodImplementation current(const QMetaObject* metaObject, const QByteArray& signature) {
    if (!metaObject) return {};
    if (MethodImplementation implementation = installed(metaObject, signature)) return implementation;
    const QByteArray key = normalizedSignature(signature);
    if (metaObject->indexOfMethod(key.constData()) < 0) return {};
    // Captures only the signature, so the method is looked up on each receiver at call time; the
    // result stays invalid when callCompiled fails.
    return [key](QObject* receiver, const QVariantList& arguments) {
        QVariant result;
        callCompiled(receiver, key, arguments, &result);
        return result;
    };
}

bool callCompiled(QObject* receiver, const QByteArray& signature, const QVariantList& arguments, QVariant* result) {
    if (!receiver) return false;
    const QMetaObject* mo = receiver->metaObject();
    const int index = mo->indexOfMethod(normalizedSignature(signature).constData());
    if (index < 0) return false;
    const QMetaMethod method = mo->method(index);
    // Checked before the fixed arrays are indexed, so calls with more than ten arguments are
    // refused.
    if (method.parameterCount() != arguments.size() || arguments.size() > kMaxArguments) return false;
    // Each argument as the parameter's own type (a subclass pointer becomes its base's).
    std::array<QVariant, kMaxArguments> converted;
    std::array<QGenericArgument, kMaxArguments> generic;
    for (int i = 0; i < method.parameterCount(); ++i) {
        const QMetaType type = method.parameterMetaType(i);
        converted[size_t(i)] = arguments[i];
        // A value converts when its type differs, e.g. an int QVariant passed to a double
        // parameter becomes 2.0 from 2. A failed conversion returns before anything is called.
        if (converted[size_t(i)].metaType() != type && !converted[size_t(i)].convert(type)) return false;
        generic[size_t(i)] = QGenericArgument(type.name(), converted[size_t(i)].constData());
    }
    QVariant returned;
    QGenericReturnArgument returnArgument;
    // Void methods get no return slot; otherwise returned is a default value of the return type
    // that invoke fills.
    if (method.returnMetaType().isValid() && method.returnMetaType().id() != QMetaType::Void) {
        returned = QVariant(method.returnMetaType());
        returnArgument = QGenericReturnArgument(method.returnMetaType().name(), returned.data());
    }
    const bool called = method.invoke(receiver, Qt::DirectConnection, returnArgument, generic[0], generic[1],
                                      generic[2], generic[3], generic[4], generic[5], generic[6], generic[7],
                                      generic[8], generic[9]);
    if (called && result) *result = returned;
    return called;
}

bool invoke(QObject* receiver, const QByteArray& signature, const QVariantList& arguments, QVariant* result,
            Qt::ConnectionType type) {
    if (!receiver) return false;
    const QByteArray key = normalizedSignature(signature);
    MethodImplementation implementation = installed(receiver->metaObject(), key);
    if (!implementation && receiver->metaObject()->indexOfMethod(key.constData()) < 0) return false;
    // BlockingQueuedConnection is treated as queued and posted with QueuedConnection, so the
    // caller does not wait and result is left untouched.
    const bool queued = type == Qt::QueuedConnection || type == Qt::BlockingQueuedConnection ||
                        (type == Qt::AutoConnection && receiver->thread() != QThread::currentThread());
    if (queued) {
        // The guard drops the posted call if the receiver is destroyed first; implementation is
        // captured now, so a later install() does not change what runs.
        const QPointer<QObject> guard(receiver);
        QMetaObject::invokeMethod(
            receiver,
            [guard, implementation = std::move(implementation), key, arguments] {
                if (!guard) return;
                if (implementation)
                    implementation(guard.data(), arguments);
                else
                    callCompiled(guard.data(), key, arguments);
            },
            Qt::QueuedConnection);
        return true;
    }
    if (!implementation) return callCompiled(receiver, key, arguments, result);
    const QVariant returned = implementation(receiver, arguments);
    if (result) *result = returned;
    return true;
}

} // namespace vorla::MethodTable
