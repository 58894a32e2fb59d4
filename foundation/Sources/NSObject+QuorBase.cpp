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
    if (!vorla::performOnThread(thread, std::move(block), waitUntilDone)) {
        JXLogError("cannot perform a block on thread \"{}\": it is not running", thread->objectName());
        return false;
    }
    return true;
}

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

void JXLogMethodsOfClass(const QString& className) {
    const QByteArray name = className.toUtf8();
    const QMetaObject* meta = nullptr;
    for (const QByteArray& typeName : {name + '*', name}) {
        const QMetaType type = QMetaType::fromName(typeName);
        if (type.isValid() && type.metaObject() && type.metaObject()->className() == name) {
            meta = type.metaObject();
            break;
        }
    }
    if (!meta) {
        JXLogWarning("Could not list the methods of {}, class not found.", className);
        return;
    }
    const int first = meta->methodOffset();
    const int count = meta->methodCount() - first;
    vorla::systemLog(QStringLiteral("%1 methods").arg(count));
    for (int i = 0; i < count; ++i)
        vorla::systemLog(QStringLiteral("Method no #%1: %2")
                             .arg(i)
                             .arg(QString::fromLatin1(meta->method(first + i).methodSignature())));
}
