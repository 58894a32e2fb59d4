/*
 * Builds the filter's output by passing the kernel three arguments: a sampler over the input, a
 * nearest-neighbour sampler over the function's n x 1 sample image, and n. The function also goes
 * into the user information under "map", because regionForSampler is a static callback with no
 * access to the filter and needs n to size the map's region. outputImage reads the held function
 * reference once, so every check and the apply use that same function.
 */
#include "QVSampledFunctionMapFilter.h"

#include "JXDebug.h"
#include "QVKernelResources.h"
#include "platform/core/Exception.h"
#include "platform/image/CISampler.h"

#include <QVariantMap>

QVSampledFunctionMapFilter::QVSampledFunctionMapFilter()
    : vorla::CIFilter(QStringLiteral("QVSampledFunctionMapFilter")),
      m_kernel(QVKernelResources::kernel(kernelName())) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
}

QString QVSampledFunctionMapFilter::kernelName() {
    return QStringLiteral("QVSampledFunctionMap");
}

vorla::CIImage QVSampledFunctionMapFilter::outputImage() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull()) return {};
    const QVSampledFunctionRef function = m_mappingFunction;
    if (!function || function->sampleCount() == 0 ||
        (function->componentCount() != 4 && function->componentCount() != 1)) {
        JXLogError("{}: no usable mapping function", name());
        return {};
    }
    if (!m_kernel) {
        JXLogError("{}: kernel {} is not available", name(), kernelName());
        return {};
    }
    vorla::CIImage map;
    try {
        // Catching here turns a failed sample image into a null output with a log line instead of
        // an exception escaping the filter.
        map = function->sampleValueImage();
    } catch (const vorla::Exception& e) {
        JXLogError("{}: the mapping function has no sample image ({})", name(), QString::fromUtf8(e.what()));
        return {};
    }
    if (map.isNull()) return {};
    const vorla::CISampler sampler(input);
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("map"), QVariant::fromValue(function));
    return m_kernel->applyWithExtent(
        sampler.definition(), &QVSampledFunctionMapFilter::regionForSampler,
        QVariantList{QVariant::fromValue(sampler),
                     QVariant::fromValue(vorla::CISampler(map, vorla::CISampler::FilterMode::Nearest)),
                     QVariant(double(function->sampleCount()))},
        userInfo);
}

vorla::Rect QVSampledFunctionMapFilter::regionOf(int sampler, const vorla::Rect& destRect,
                                                 const QVariant& userInfo) const {
    return regionForSampler(sampler, destRect, userInfo);
}

vorla::Rect QVSampledFunctionMapFilter::regionForSampler(int sampler, const vorla::Rect& destRect,
                                                         const QVariant& userInfo) {
    // The map is read whole whatever the destination: 256 samples give (0, 0, 256, 1), and a
    // missing "map" entry gives an empty rect.
    if (sampler != 1) return destRect;
    const auto map = userInfo.toMap().value(QStringLiteral("map")).value<QVSampledFunctionRef>();
    return vorla::Rect(0, 0, map ? double(map->sampleCount()) : 0.0, 1);
}
