#pragma once
// One process-wide kernel compiled from a fixed text, for filters that apply it to their input
// image pixel by pixel. Compiling happens once, on the first prepare() that succeeds; a text that
// does not compile raises an internal-inconsistency exception with the reason
// "kernel == ((void *)0)" (or the reason given) and leaves the guard open, so a later call
// compiles again.

#include "platform/image/CIImage.h"
#include "platform/image/CIKernel.h"

#include <QString>

#include <memory>
#include <mutex>

class QVFixedKernel {
public:
    explicit QVFixedKernel(QString (*text)(), const char* failureReason = "kernel == ((void *)0)")
        : m_text(text), m_failureReason(failureReason) {}

    void prepare();
    // The compiled kernel (compiling it first when needed).
    std::shared_ptr<vorla::CIKernel> kernel();
    // The kernel applied to a sampler of the input over the input's extent; null without an input.
    vorla::CIImage apply(const vorla::CIImage& input);

private:
    QString (*m_text)();
    const char* m_failureReason;
    std::once_flag m_once;
    std::shared_ptr<vorla::CIKernel> m_kernel;
};
