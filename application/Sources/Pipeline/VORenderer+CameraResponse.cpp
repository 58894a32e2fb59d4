// VORenderer: the camera response estimated from the bracket.
#include "VORenderer.h"

#include "QVSampledFunction.h"
#include "VOCameraResponse.h"
#include "VOImage.h"
#include "VOMatcher.h"

void VORenderer::computeCameraResponseFunction() {
    const auto matcher = this->matcher();
    if (!matcher || matcher->imageCount() < 2) return;
    std::vector<QVSampledFunctionRef> cumulated;
    std::vector<float> exposureValues;
    for (const auto& image : matcher->images()) {
        if (!image) return;
        cumulated.push_back(image->cumulatedHistogramFunction());
        exposureValues.push_back(float(image->exposureValue()));
    }
    auto response = VOCameraResponse::compute(cumulated, exposureValues);
    if (response) setCameraResponse(response);
}
