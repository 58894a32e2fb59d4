/*
 * Loads a kernel resource from a bundle, checks its size, deciphers it with the kernel password
 * and decodes it as UTF-8, keeping the result per bundle and name. kernelText holds the global
 * lock only for the map lookup. The read itself runs once per key under that entry's once flag,
 * and its outcome, text or null, is kept for the rest of the process.
 */
#include "JXKernelResource.h"

#include "JXDebug.h"
#include "NSData+JXBase.h"
#include "platform/core/Bundle.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <mutex>

#ifndef VORLA_DEFAULT_KERNEL_PASSWORD
#error "VORLA_DEFAULT_KERNEL_PASSWORD must be defined by the build"
#endif

namespace {

// text stays null when the load failed; null is the only failure signal callers get.
struct CacheEntry {
    std::once_flag once;
    QString text;
};

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}

// Entries are never removed, so a pointer to one stays valid for the process.
QHash<QString, std::shared_ptr<CacheEntry>>& cache() {
    static QHash<QString, std::shared_ptr<CacheEntry>> entries;
    return entries;
}

} // namespace

QString JXKernelResource::resourceType() {
    return QStringLiteral("quorkernel");
}

QString JXKernelResource::kernelPassword() {
    // An empty variable counts as unset, so the build value is used.
    const QByteArray fromEnvironment = qgetenv("VORLA_KERNEL_PASSWORD");
    if (!fromEnvironment.isEmpty()) return QString::fromUtf8(fromEnvironment);
    return QStringLiteral(VORLA_DEFAULT_KERNEL_PASSWORD);
}

QString JXKernelResource::loadKernelText(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name) {
    if (!bundle) {
        JXLogError("no bundle to load kernel {} from", name);
        return QString();
    }
    const QString path = bundle->pathForResource(name, resourceType());
    if (path.isEmpty()) {
        JXLogError("kernel resource {}.{} not found in {}", name, resourceType(), bundle->bundlePath());
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        JXLogError("cannot read kernel resource {}: {}", path, file.errorString());
        return QString();
    }
    // Checked after opening and before readAll, so an oversized file is refused without being read
    // into memory; the limit is 16 << 20 = 16,777,216 bytes.
    if (file.size() > maximumResourceSize) {
        JXLogError("kernel resource {} is too large ({} bytes)", path, file.size());
        return QString();
    }
    const QByteArray cipherText = file.readAll();
    const QByteArray plain = jx_decryptedDataWithPassword(cipherText, kernelPassword());
    if (plain.isNull()) {
        JXLogError("cannot decipher kernel resource {}", path);
        return QString();
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(plain);
    // hasError reports invalid UTF-8 anywhere in the deciphered bytes, not only at the end.
    if (decoder.hasError()) {
        JXLogError("kernel resource {} is not UTF-8 text", path);
        return QString();
    }
    // Null is reserved for failure, so any null result of decoding becomes an empty but non-null
    // text that callers treat as loaded.
    if (text.isNull()) text = QStringLiteral(""); // an empty kernel text is still a text
    return text;
}

QString JXKernelResource::kernelText(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name) {
    // Same key shape as the loader's, without the kind; a null bundle uses an empty path, so its
    // failure is cached too.
    const QString key = (bundle ? bundle->bundlePath() : QString()) + QChar(0) + name;
    std::shared_ptr<CacheEntry> entry;
    {
        std::lock_guard<std::mutex> guard(cacheLock());
        std::shared_ptr<CacheEntry>& slot = cache()[key];
        if (!slot) slot = std::make_shared<CacheEntry>();
        entry = slot;
    }
    // Other threads with the same key block until the first load ends; the map lock is already
    // released, so loads of different keys run in parallel.
    std::call_once(entry->once, [&] { entry->text = loadKernelText(bundle, name); });
    return entry->text;
}
