#pragma once
// The compile step of the kernel resources: a filter finds its enciphered kernel in its library's
// bundle, has it deciphered (JXKernelResource) and compiled by the image engine, and keeps the
// kernels for the life of the process. Each bundle and name is loaded and compiled once, also when
// the first filters are made on several threads at once; every later call answers the same
// kernel objects. A missing, undecipherable or uncompilable resource is logged and answers null
// (or an empty list), then and on later calls.

#include "platform/image/CIColorKernel.h"
#include "platform/image/CIKernel.h"

#include <QString>

#include <memory>
#include <vector>

namespace vorla {
class Bundle;
}

class JXKernelLoader {
public:
    // Every kernel of the resource "<name>.quorkernel", in text order.
    static std::vector<std::shared_ptr<vorla::CIKernel>> kernels(const std::shared_ptr<vorla::Bundle>& bundle,
                                                                 const QString& name);
    // The kernel at `index` of the resource (0: the first); null when there is none.
    static std::shared_ptr<vorla::CIKernel> kernel(const std::shared_ptr<vorla::Bundle>& bundle,
                                                   const QString& name, size_t index = 0);

    // The same for colour kernels (per-pixel kernels applied without a region of interest).
    static std::vector<std::shared_ptr<vorla::CIColorKernel>>
    colorKernels(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name);
    static std::shared_ptr<vorla::CIColorKernel> colorKernel(const std::shared_ptr<vorla::Bundle>& bundle,
                                                             const QString& name, size_t index = 0);

    // The library's own resource bundle ("JXBaseResources.bundle" in the main bundle's resources).
    static std::shared_ptr<vorla::Bundle> libraryBundle();
};
