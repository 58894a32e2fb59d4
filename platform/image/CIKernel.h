#pragma once
// A kernel compiled from kernel-language text (see KernelTranslator.h for the language). A kernel
// is applied to arguments, in the order of its parameters, and answers a new image:
//  - sampler parameters take a CISampler or a CIImage (read with linear filtering);
//  - __sample parameters take a CISampler or a CIImage, read at the pixel being computed;
//  - __color takes a CIColor; float a number; vec2/vec3/vec4 a CIVector of that many values
//    (a number is accepted for float only).
// Wrong argument counts or types answer the null image and log the kernel's name and the
// parameter. The extent given to apply is the output's domain of definition: pixels outside it are
// transparent. Region of interest: for each sampler (numbered from 0 in parameter order, counting
// sampler and __sample parameters), the rectangle of the sampler's space that the kernel reads to
// compute a destination rectangle; by default the destination rectangle itself.
//
// Compiling is thread-safe; kernels are immutable once made (set the region-of-interest callback
// before sharing a kernel) and may be applied from any thread.

#include "platform/image/CIImage.h"
#include "platform/image/ImageGeometry.h"
#include "platform/image/KernelTranslator.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

namespace vorla {

class CIKernel : public std::enable_shared_from_this<CIKernel> {
public:
    using ROICallback = std::function<Rect(int samplerIndex, const Rect& destRect, const QVariant& userInfo)>;

    // Every kernel of the text, in text order; empty (and a log line with the kernel's name and
    // the compiler's message) when the text does not translate or compile.
    static std::vector<std::shared_ptr<CIKernel>> kernelsWithString(const QString& text);
    // The first kernel of the text, or null.
    static std::shared_ptr<CIKernel> kernelWithString(const QString& text);

    virtual ~CIKernel() = default;

    QString name() const;
    const std::vector<KernelParameter>& parameters() const;
    // True when the kernel reads its inputs at the computed pixel only (no sampler parameter).
    bool isPerPixel() const;

    // Declares that the kernel's value is a linear function of the one image it reads at the
    // computed pixel (so transparent black stays transparent black): such a kernel commutes with
    // filtering and geometry, and the engine may evaluate it on a transformed, filtered read of its
    // input instead of rendering it before the transform. Ignored for kernels that are not per-pixel
    // or read more than one image. Set before sharing the kernel, like the callback below.
    void setLinear(bool linear) { m_linear = linear; }
    bool isLinear() const { return m_linear; }

    // The kernel's own region-of-interest callback, used when apply is given none.
    void setROISelector(ROICallback callback) { m_roi = std::move(callback); }
    const ROICallback& roiSelector() const { return m_roi; }

    CIImage applyWithExtent(const Rect& extent, const ROICallback& roi, const QVariantList& arguments,
                            const QVariant& userInfo = {}) const;
    CIImage applyWithExtent(const Rect& extent, const QVariantList& arguments) const {
        return applyWithExtent(extent, ROICallback(), arguments);
    }

    // Engine internals.
    const std::shared_ptr<const KernelTranslator::Text>& text() const { return m_text; }
    int index() const { return m_index; }

protected:
    CIKernel(std::shared_ptr<const KernelTranslator::Text> text, int index)
        : m_text(std::move(text)), m_index(index) {}
    static std::vector<std::shared_ptr<CIKernel>> compile(const QString& source, bool colorKernels);

private:
    std::shared_ptr<const KernelTranslator::Text> m_text;
    int m_index = 0;
    ROICallback m_roi;
    bool m_linear = false;
};

} // namespace vorla
