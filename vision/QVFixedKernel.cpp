/*
 * Compiles the kernel text on first use under a once flag and applies the kernel through a sampler
 * of the input.
 */
#include "QVFixedKernel.h"

#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"

void QVFixedKernel::prepare() {
    std::call_once(m_once, [this] {
        auto kernel = vorla::CIKernel::kernelWithString(m_text());
        // An exception leaving call_once leaves the flag unset, so the next prepare() compiles
        // again.
        if (!kernel)
            vorla::Exception::raise(vorla::InternalInconsistencyException, QString::fromLatin1(m_failureReason));
        m_kernel = std::move(kernel);
    });
}

std::shared_ptr<vorla::CIKernel> QVFixedKernel::kernel() {
    prepare();
    return m_kernel;
}

vorla::CIImage QVFixedKernel::apply(const vorla::CIImage& input) {
    if (input.isNull()) return {};
    const vorla::CISampler sampler(input);
    // The sampler's definition serves as the output extent and the sampler is the kernel's only
    // argument.
    return kernel()->applyWithExtent(sampler.definition(), QVariantList{QVariant::fromValue(sampler)});
}
