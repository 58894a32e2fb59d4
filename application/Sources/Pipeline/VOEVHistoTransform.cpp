/*
 * Maps each colour channel to its place on an exposure scale, keeping alpha. The inline kernel
 * computes (log2 v - minEV) / (maxEV - minEV) per channel. With the defaults -10 and 10, a value
 * of 1 gives 0.5, 32 gives 0.75, and 0 gives (-40 + 10) / 20 = -1.5, since results are not
 * clamped. The kernel text is compiled once per process; if that fails, the error is logged and
 * the output is null.
 */
#include "VOEVHistoTransform.h"

#include "JXDebug.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"

const QString VOEVHistoTransform::kMinEVKey = QStringLiteral("minEV");
const QString VOEVHistoTransform::kMaxEVKey = QStringLiteral("maxEV");

QString VOEVHistoTransform::kernelText() {
    // A span under 1e-6 in size is widened to 1e-6 with its sign, so equal bounds divide by 1e-6
    // instead of zero.
    return QStringLiteral(R"(kernel vec4 eviTa(sampler image, vec2 evrange)
{
    vec4 c = sample(image, samplerCoord(image));
    // Zero, negative and NaN values read as 2^-40 so that the logarithm stays finite.
    vec3 v = mix(c.rgb, vec3(0.0), isnan(c.rgb));
    v = max(v, vec3(9.094947017729282e-13));
    float range = evrange.y - evrange.x;
    if (abs(range) < 1.0e-6) range = range < 0.0 ? -1.0e-6 : 1.0e-6;
    return vec4((log2(v) - evrange.x) / range, c.a);
}
)");
}

std::shared_ptr<vorla::CIKernel> VOEVHistoTransform::kernel() {
    static const std::shared_ptr<vorla::CIKernel> shared = [] {
        auto k = vorla::CIKernel::kernelWithString(kernelText());
        if (!k) JXLogError("kernel {} does not compile", "eviTa");
        return k;
    }();
    return shared;
}

VOEVHistoTransform::VOEVHistoTransform() : vorla::CIFilter(QStringLiteral("VOEVHistoTransform")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(kMinEVKey, InputType::Number, -10.0);
    declareInput(kMaxEVKey, InputType::Number, 10.0);
    setDefaults();
    kernel();
}

// The base resets the declared inputs first, then the EV bounds are set explicitly to -10 and 10.
void VOEVHistoTransform::setDefaults() {
    vorla::CIFilter::setDefaults();
    setMinEV(-10.0);
    setMaxEV(10.0);
}

vorla::CIImage VOEVHistoTransform::outputImage() const {
    const vorla::CIImage input = inputImage();
    const auto k = kernel();
    if (input.isNull() || !k) return {};
    // The output covers the input's extent, and the bounds travel as one 2-vector (x the minimum,
    // y the maximum).
    return k->applyWithExtent(
        input.extent(), QVariantList{QVariant::fromValue(vorla::CISampler(input)),
                                     QVariant::fromValue(vorla::CIVector::vectorWithXY(minEV(), maxEV()))});
}
