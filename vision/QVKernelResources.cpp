/*
 * Resolves the bundle that holds the resource kernels, preferring a test override kept behind a
 * mutex over the named library bundle, and has JXKernelLoader read kernels from it.
 */
#include "QVKernelResources.h"

#include "JXDebug.h"
#include "JXKernelLoader.h"
#include "NSBundle+QuorBase.h"
#include "platform/core/Bundle.h"

#include <mutex>

namespace {

// Function-local statics are built on first use, so the lock and the override exist before any
// caller touches them.
std::mutex& overrideLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<vorla::Bundle>& overrideBundle() {
    static std::shared_ptr<vorla::Bundle> bundle;
    return bundle;
}

} // namespace

QString QVKernelResources::bundleName() {
    return QStringLiteral("QuorVisionResources.mac");
}

std::shared_ptr<vorla::Bundle> QVKernelResources::bundle() {
    {
        std::lock_guard<std::mutex> lock(overrideLock());
        // Returns a copy of the override and releases the lock before the slower named-bundle
        // lookup.
        if (overrideBundle()) return overrideBundle();
    }
    return jx_bundleNamed(bundleName());
}

std::shared_ptr<vorla::CIKernel> QVKernelResources::kernel(const QString& name) {
    const auto resources = bundle();
    if (!resources) {
        JXLogError("resource bundle {} not found; kernel {} is not available", bundleName(), name);
        return nullptr;
    }
    return JXKernelLoader::kernel(resources, name);
}

void QVKernelResources::setBundleForTesting(std::shared_ptr<vorla::Bundle> bundle) {
    std::lock_guard<std::mutex> lock(overrideLock());
    // Storing null makes bundle() fall through to the library's bundle again.
    overrideBundle() = std::move(bundle);
}
