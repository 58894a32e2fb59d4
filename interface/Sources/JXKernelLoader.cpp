/*
 * Turns kernel source text into compiled image-engine kernels and keeps them for the rest of the
 * process, keyed by bundle, name and kind. Each call gets or creates its shared Entry under a
 * global lock held only for the map lookup, then fetches and compiles inside that entry's once
 * flag, so different kernels compile in parallel. The text comes from
 * JXKernelResource::kernelText, which keeps its own cache.
 */
#include "JXKernelLoader.h"

#include "JXDebug.h"
#include "JXKernelResource.h"
#include "platform/core/Bundle.h"

#include <QHash>

#include <mutex>

namespace {

// The once flag guards the single fetch and compile; only the list matching the entry's kind is
// ever filled.
struct Entry {
    std::once_flag once;
    std::vector<std::shared_ptr<vorla::CIKernel>> kernels;
    std::vector<std::shared_ptr<vorla::CIColorKernel>> colorKernels;
};

std::mutex& entriesLock() {
    static std::mutex lock;
    return lock;
}

// Entries are never removed: the kernels live for the process.
QHash<QString, std::shared_ptr<Entry>>& entries() {
    static QHash<QString, std::shared_ptr<Entry>> map;
    return map;
}

std::shared_ptr<Entry> entryFor(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name,
                                bool color) {
    // NUL separators keep path, name and kind apart, and the trailing kind letter gives plain and
    // colour requests for one name separate entries, each compiled on its own. A null bundle
    // contributes an empty path.
    const QString key = (bundle ? bundle->bundlePath() : QString()) + QChar(0) + name + QChar(0) +
                        (color ? QLatin1Char('c') : QLatin1Char('k'));
    std::lock_guard<std::mutex> lock(entriesLock());
    // operator[] inserts a null pointer for a new key; it is replaced under the same lock, so
    // every caller for that key gets the one Entry.
    std::shared_ptr<Entry>& slot = entries()[key];
    if (!slot) slot = std::make_shared<Entry>();
    return slot;
}

// The deciphered text, or null (already logged by the resource loader).
QString textFor(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name) {
    const QString text = JXKernelResource::kernelText(bundle, name);
    if (text.isNull()) JXLogError("kernel {} is not available", name);
    return text;
}

} // namespace

std::vector<std::shared_ptr<vorla::CIKernel>>
JXKernelLoader::kernels(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name) {
    const std::shared_ptr<Entry> entry = entryFor(bundle, name, false);
    // Concurrent callers for the same key wait here for the first; an early return still marks the
    // flag done, so a failed fetch or compile is not retried and the list stays empty.
    std::call_once(entry->once, [&] {
        const QString text = textFor(bundle, name);
        if (text.isNull()) return;
        entry->kernels = vorla::CIKernel::kernelsWithString(text);
        if (entry->kernels.empty()) JXLogError("kernel {} does not compile", name);
    });
    return entry->kernels;
}

std::shared_ptr<vorla::CIKernel> JXKernelLoader::kernel(const std::shared_ptr<vorla::Bundle>& bundle,
                                                        const QString& name, size_t index) {
    // Copies the whole cached list; any index into an empty list, or past its end, gives null.
    const auto all = kernels(bundle, name);
    return index < all.size() ? all[index] : nullptr;
}

std::vector<std::shared_ptr<vorla::CIColorKernel>>
JXKernelLoader::colorKernels(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name) {
    const std::shared_ptr<Entry> entry = entryFor(bundle, name, true);
    std::call_once(entry->once, [&] {
        const QString text = textFor(bundle, name);
        if (text.isNull()) return;
        entry->colorKernels = vorla::CIColorKernel::kernelsWithString(text);
        if (entry->colorKernels.empty()) JXLogError("kernel {} does not compile", name);
    });
    return entry->colorKernels;
}

std::shared_ptr<vorla::CIColorKernel>
JXKernelLoader::colorKernel(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name, size_t index) {
    const auto all = colorKernels(bundle, name);
    return index < all.size() ? all[index] : nullptr;
}

std::shared_ptr<vorla::Bundle> JXKernelLoader::libraryBundle() {
    // The identifier lookup wins; the path under the main bundle's resources is only the fallback,
    // and with no main bundle the answer is null.
    if (auto byIdentifier =
            vorla::Bundle::bundleWithIdentifier(QStringLiteral("com.fenwarde.JXBaseResources")))
        return byIdentifier;
    const auto main = vorla::Bundle::mainBundle();
    if (!main) return nullptr;
    return vorla::Bundle::bundleWithPath(main->resourcePath() + QStringLiteral("/JXBaseResources.bundle"));
}
