/*
 * Compiles kernel text and casts each resulting kernel to a colour kernel; kernelWithString keeps
 * only the first, or null when the text yields none.
 */
#include "platform/image/CIColorKernel.h"

namespace vorla {

std::vector<std::shared_ptr<CIColorKernel>> CIColorKernel::kernelsWithString(const QString& text) {
    std::vector<std::shared_ptr<CIColorKernel>> out;
    for (auto& k : compile(text, true))
        out.push_back(std::static_pointer_cast<CIColorKernel>(k));
    return out;
}

std::shared_ptr<CIColorKernel> CIColorKernel::kernelWithString(const QString& text) {
    auto all = kernelsWithString(text);
    return all.empty() ? nullptr : all.front();
}

} // namespace vorla
