/*
 * Looks up named resource bundles, first inside the main bundle and then by identifier. Hits are
 * cached in a process-wide table guarded by one mutex. The other functions read string entries of
 * a bundle's information dictionary, using the main bundle when none is passed.
 */
#include "NSBundle+QuorBase.h"

#include "platform/core/Bundle.h"

#include <QHash>

#include <mutex>

std::shared_ptr<vorla::Bundle> jx_bundleNamed(const QString& name) {
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<vorla::Bundle>> cache;
    if (name.isEmpty()) return nullptr;
    // The lock is held through the whole lookup, so two threads asking for the same new name find
    // and cache it only once.
    std::lock_guard lock(mutex);
    if (const auto it = cache.constFind(name); it != cache.constEnd()) return it.value();

    std::shared_ptr<vorla::Bundle> bundle;
    if (const std::shared_ptr<vorla::Bundle> main = vorla::Bundle::mainBundle()) {
        const QString path = main->pathForResource(name, QStringLiteral("bundle"));
        if (!path.isEmpty()) bundle = vorla::Bundle::bundleWithPath(path);
    }
    if (!bundle) bundle = vorla::Bundle::bundleWithIdentifier(QStringLiteral("com.fenwarde.%1").arg(name));
    // Misses are not cached, so a bundle that becomes available later is still found on a later
    // call.
    if (bundle) cache.insert(name, bundle);
    return bundle;
}

namespace {

QString infoString(const vorla::Bundle* bundle, const char* key) {
    // A null bundle, which the main-bundle variants pass when there is no main bundle, and a
    // missing key both give a null string.
    if (!bundle) return QString();
    const QVariant value = bundle->objectForInfoDictionaryKey(QString::fromLatin1(key));
    return value.isValid() ? value.toString() : QString();
}

} // namespace

QString jx_marketingVersion(const vorla::Bundle& self) {
    return infoString(&self, "CFBundleShortVersionString");
}

QString jx_marketingVersion() {
    return infoString(vorla::Bundle::mainBundle().get(), "CFBundleShortVersionString");
}

QString jx_buildVersion(const vorla::Bundle& self) {
    return infoString(&self, "CFBundleVersion");
}

QString jx_buildVersion() {
    return infoString(vorla::Bundle::mainBundle().get(), "CFBundleVersion");
}

QString jx_name() {
    return infoString(vorla::Bundle::mainBundle().get(), "CFBundleName");
}
