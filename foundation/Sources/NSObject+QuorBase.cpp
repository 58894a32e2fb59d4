/*
 * Implements thread dispatch, object attachments and method replacement. Dispatch checks its
 * arguments, hands the block to performOnThread and logs why it refused. Attachments are thin
 * calls into the process-wide AssociatedObjects store; the xib identifier is one string kept under
 * a fixed key. Classes are looked up by name in the meta-type registry and methods by signature or
 * bare name, and the swizzle and listing functions build on those two lookups.
 */
#include "NSObject+QuorBase.h"

#include "JXDebug.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>

namespace {
const QString kXibIdKey = QStringLiteral("jx_xib_id");
}

bool jx_performBlock(const void* self, std::function<void()> block, QThread* thread, bool waitUntilDone) {
    Q_UNUSED(self);
    if (!block) {
        JXLogError("no block to perform");
        return false;
    }
    if (!thread) {
        JXLogError("cannot perform a block on no thread");
        return false;
    }
    // performOnThread answers false for a thread that is not running, and the log names the thread
    // by its object name.
    if (!vorla::performOnThread(thread, std::move(block), waitUntilDone)) {
        JXLogError("cannot perform a block on thread \"{}\": it is not running", thread->objectName());
        return false;
    }
    return true;
}

// A bare nullptr literal cannot deduce the template's shared_ptr type, so these overloads catch it
// and turn it into a removal.
void jx_setStrongAssociatedObject(const void* self, std::nullptr_t, const QString& key) {
    vorla::AssociatedObjects::remove(self, key);
}

void jx_setWeakAssociatedObject(const void* self, std::nullptr_t, const QString& key) {
    vorla::AssociatedObjects::remove(self, key);
}

void jx_unsetAssociatedObjectForKey(const void* self, const QString& key) {
    vorla::AssociatedObjects::remove(self, key);
}

QString jx_xib_id(const void* self) {
    const auto identifier = vorla::AssociatedObjects::get<QString>(self, kXibIdKey);
    return identifier ? *identifier : QString();
}

void setJx_xib_id(const void* self, const QString& identifier) {
    if (identifier.isNull())
        vorla::AssociatedObjects::remove(self, kXibIdKey);
    else
        vorla::AssociatedObjects::set(self, kXibIdKey, std::make_shared<QString>(identifier));
}

QStringList jx_associatedObjectKeys() {
    return vorla::AssociatedObjects::keys();
}

namespace {

// The class registered under className: a QObject class as "Name*", a gadget as "Name".
const QMetaObject* metaObjectForClassName(const QString& className) {
    const QByteArray name = className.toUtf8();
    if (name.isEmpty()) return nullptr;
    // Tries "Name*", the form a QObject class is registered under, first and then "Name" for a
    // gadget; the className test rejects a meta-type whose meta-object carries a different class
    // name.
    for (const QByteArray& typeName : {name + '*', name}) {
        const QMetaType type = QMetaType::fromName(typeName);
        if (type.isValid() && type.metaObject() && type.metaObject()->className() == name)
            return type.metaObject();
    }
    return nullptr;
}

// The normalised signature of the class's method named by selector (inherited methods count); a
// bare name stands for the first method of that name, the class's own first. Empty when none.
QByteArray methodSignature(const QMetaObject* meta, const QString& selector) {
    const QByteArray text = selector.toUtf8();
    if (text.isEmpty()) return {};
    // A selector with parentheses is taken as a full signature: it is normalised and then looked
    // up with indexOfMethod, which also searches base classes.
    if (text.contains('(')) {
        const QByteArray signature = vorla::MethodTable::normalizedSignature(text);
        return meta->indexOfMethod(signature.constData()) >= 0 ? signature : QByteArray();
    }
    // Scans from the class up through its bases, each from its own methodOffset, so the nearest
    // class's first match wins and no method is visited twice.
    for (const QMetaObject* mo = meta; mo; mo = mo->superClass())
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
            if (mo->method(i).name() == text) return mo->method(i).methodSignature();
    return {};
}

} // namespace

void JXSwizzleMethod(const QString& className, const QString& selector,
                     vorla::MethodImplementation* previousImplementation,
                     vorla::MethodImplementation newImplementation) {
    // The out value is cleared before any lookup, so every early return leaves it empty.
    if (previousImplementation) *previousImplementation = nullptr;
    const QMetaObject* meta = metaObjectForClassName(className);
    if (!meta) {
        JXLogWarning("Could not swizzle -[{} {}], class not found.", className, selector);
        return;
    }
    const QByteArray signature = methodSignature(meta, selector);
    if (signature.isEmpty()) {
        JXLogWarning("Could not swizzle -[{} {}], method not found.", className, selector);
        return;
    }
    // The current entry is read before install, so it holds what calls ran until now, which may be
    // an earlier replacement.
    if (previousImplementation) *previousImplementation = vorla::MethodTable::current(meta, signature);
    vorla::MethodTable::install(meta, signature, std::move(newImplementation));
}

void JXLogMethodsOfClass(const QString& className) {
    const QMetaObject* meta = metaObjectForClassName(className);
    if (!meta) {
        // Counted as a class without methods, with a word to the log on why.
        JXLogWarning("Could not list the methods of {}, class not found.", className);
        vorla::systemLog(QStringLiteral("0 methods"));
        return;
    }
    // Starting at methodOffset skips inherited methods; e.g. a class with 3 own methods lists
    // indices 0 to 2, read from first+0 to first+2.
    const int first = meta->methodOffset();
    const int count = meta->methodCount() - first;
    vorla::systemLog(QStringLiteral("%1 methods").arg(count));
    for (int i = 0; i < count; ++i)
        vorla::systemLog(QStringLiteral("Method no #%1: %2")
                             .arg(i)
                             .arg(QString::fromLatin1(meta->method(first + i).methodSignature())));
}
