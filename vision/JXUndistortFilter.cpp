/*
 * Builds a lens-undistortion filter on one kernel shared by the whole process. classKernel loads
 * and compiles that kernel under a lock and caches it only on success. Each constructor declares
 * the image and eight lens inputs, then takes the shared kernel. outputImage passes the lens
 * inputs to the kernel as four two-component vectors and attaches the rebuilt lens model, which
 * regionOf later reads to find the input area an output rectangle needs.
 */
#include "JXUndistortFilter.h"

#include "JXDebug.h"
#include "JXKernelResource.h"
#include "QVKernelResources.h"
#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"

#include <mutex>

namespace {

// The class kernel. Unlike the cached resource loaders, which remember a failure for the process,
// this reads the resource afresh on every attempt until one succeeds.
std::shared_ptr<vorla::CIKernel> classKernel() {
    // The lock makes concurrent first constructions load and store the kernel one at a time; later
    // callers get the cached pointer.
    static std::mutex lock;
    static std::shared_ptr<vorla::CIKernel> kernel;
    std::lock_guard<std::mutex> guard(lock);
    if (kernel) return kernel;
    const QString text =
        JXKernelResource::loadKernelText(QVKernelResources::bundle(), JXUndistortFilter::kernelName());
    // Nothing is cached on failure, so kernel stays null and the next constructor tries again.
    if (text.isNull()) return nullptr; // logged by the loader
    const auto kernels = vorla::CIKernel::kernelsWithString(text);
    if (kernels.empty()) {
        JXLogError("JXUndistortFilter: kernel {} does not compile", JXUndistortFilter::kernelName());
        return nullptr;
    }
    // The region selector is set before the kernel is stored, so every filter that receives the
    // kernel also gets regionOf.
    kernels.front()->setROISelector(&JXUndistortFilter::regionOf);
    kernel = kernels.front();
    return kernel;
}

} // namespace

JXUndistortFilter::JXUndistortFilter() : vorla::CIFilter(QStringLiteral("JXUndistortFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    // Every value of a lens model but the image size (sx, sy), with the model's defaults.
    const std::array<double, 10> defaults = JXCameraDistortion().parameters();
    // Indices 8 and 9 are never declared, so those two defaults go unused here.
    for (size_t i = 0; i < 8; ++i)
        declareInput(QString::fromLatin1(JXCameraDistortion::kParameterNames[i]), InputType::Number,
                     defaults[i]);
    setDefaults();
    // May be null; the filter is still built, and outputImage then answers a null image.
    m_kernel = classKernel();
}

QString JXUndistortFilter::kernelName() {
    return QStringLiteral("JXUndistort");
}

void JXUndistortFilter::setParametersFromCameraDistortion(const JXCameraDistortion& model) {
    setK1(model.k1());
    setK2(model.k2());
    setP1(model.p1());
    setP2(model.p2());
    setCx(model.cx());
    setCy(model.cy());
    setFx(model.fx());
    setFy(model.fy());
}

JXCameraDistortion JXUndistortFilter::cameraDistortion() const {
    const JXCameraDistortion defaults;
    // Because sx and sy come from a default model, a model with another image size loses it on a
    // round trip through setParametersFromCameraDistortion and back.
    return JXCameraDistortion(k1(), k2(), p1(), p2(), cx(), cy(), fx(), fy(), defaults.sx(), defaults.sy());
}

vorla::CIImage JXUndistortFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("image"));
    if (!m_kernel) {
        JXLogError("JXUndistortFilter: kernel {} is not available; no output", kernelName());
        return {};
    }
    const vorla::CISampler sampler(input);
    // The argument order (sampler, then the k, p, c and f pairs) must match the kernel's
    // parameters; the model travels as user info for regionOf.
    return m_kernel->applyWithExtent(
        sampler.definition(), vorla::CIKernel::ROICallback(),
        QVariantList{QVariant::fromValue(sampler),
                     QVariant::fromValue(vorla::CIVector::vectorWithXY(k1(), k2())),
                     QVariant::fromValue(vorla::CIVector::vectorWithXY(p1(), p2())),
                     QVariant::fromValue(vorla::CIVector::vectorWithXY(cx(), cy())),
                     QVariant::fromValue(vorla::CIVector::vectorWithXY(fx(), fy()))},
        QVariant::fromValue(cameraDistortion()));
}

vorla::Rect JXUndistortFilter::regionOf(int sampler, const vorla::Rect& destRect, const QVariant& userInfo) {
    if (sampler != 0) {
        JXLogVerbose("JXUndistortFilter: Should not be here");
        return destRect;
    }
    if (userInfo.metaType() != QMetaType::fromType<JXCameraDistortion>())
        vorla::Exception::raise(QStringLiteral("bad user info for JXUndistortFilter"));
    // Null and infinite rectangles go back unchanged rather than through distortRect.
    if (destRect.isNull() || destRect.isInfinite()) return destRect;
    return userInfo.value<JXCameraDistortion>().distortRect(destRect);
}
