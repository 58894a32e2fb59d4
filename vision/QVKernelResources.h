#pragma once
// The vision library's enciphered kernel resources: kernels kept as "<name>.quorkernel" in the
// resource bundle "QuorVisionResources.mac", found, deciphered and compiled through JXKernelLoader
// (once per process and bundle, also when first asked on several threads at once). A resource
// that is missing, undecipherable or does not compile is logged once and answers null.

#include "platform/image/CIKernel.h"

#include <QString>

#include <memory>

namespace vorla {
class Bundle;
}

class QVKernelResources {
public:
    // "QuorVisionResources.mac".
    static QString bundleName();
    // The bundle the resource kernels are read from: the one set for testing, else the library's
    // resource bundle (null when it cannot be found).
    static std::shared_ptr<vorla::Bundle> bundle();
    // The first kernel of the resource "<name>.quorkernel"; null (logged) when unavailable.
    static std::shared_ptr<vorla::CIKernel> kernel(const QString& name);

    // Reads the kernels from another bundle (null restores the library's); for tests.
    static void setBundleForTesting(std::shared_ptr<vorla::Bundle> bundle);
};
