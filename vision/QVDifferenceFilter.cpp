/*
 * Declares two image inputs and produces their difference through a colour kernel compiled from
 * kernelText, with the first input's extent as the output extent. Setting a null image stores an
 * empty value, so the matching getter gives a null image and the output is null.
 */
#include "QVDifferenceFilter.h"

#include "platform/core/Exception.h"

#include <mutex>

QVDifferenceFilter::QVDifferenceFilter() : vorla::CIFilter(QStringLiteral("QVDifferenceFilter")) {
    declareInput(inputImageAKey(), InputType::Image);
    declareInput(inputImageBKey(), InputType::Image);
}

QString QVDifferenceFilter::inputImageAKey() {
    return QStringLiteral("inputImageA");
}

QString QVDifferenceFilter::inputImageBKey() {
    return QStringLiteral("inputImageB");
}

void QVDifferenceFilter::setInputImageA(const vorla::CIImage& image) {
    setValue(image.isNull() ? QVariant() : QVariant::fromValue(image), inputImageAKey());
}

void QVDifferenceFilter::setInputImageB(const vorla::CIImage& image) {
    setValue(image.isNull() ? QVariant() : QVariant::fromValue(image), inputImageBKey());
}

// The subtraction is not clamped, so a channel may come out negative wherever B is brighter than
// A.
QString QVDifferenceFilter::kernelText() {
    return QStringLiteral(
        "kernel vec4 differenceOp(__sample imageA, __sample imageB) { vec4 colorA = imageA; vec4 colorB = "
        "imageB; "
        "vec4 result; result.rgb = colorA.rgb - colorB.rgb; result.a = colorA.a; return result; }");
}

// If the lambda raises, call_once leaves the flag unset, so a later call compiles again. After a
// success every caller gets the same kernel.
std::shared_ptr<vorla::CIColorKernel> QVDifferenceFilter::_differenceKernel() {
    static std::once_flag once;
    static std::shared_ptr<vorla::CIColorKernel> kernel;
    std::call_once(once, [] {
        auto k = vorla::CIColorKernel::kernelWithString(kernelText());
        if (!k)
            vorla::Exception::raise(vorla::InternalInconsistencyException,
                                    QStringLiteral("kernel == ((void *)0)"));
        kernel = std::move(k);
    });
    return kernel;
}

vorla::CIImage QVDifferenceFilter::outputImage() const {
    const vorla::CIImage a = inputImageA(), b = inputImageB();
    if (a.isNull() || b.isNull()) return {};
    return _differenceKernel()->applyWithExtent(a.extent(),
                                                QVariantList{QVariant::fromValue(a), QVariant::fromValue(b)});
}
