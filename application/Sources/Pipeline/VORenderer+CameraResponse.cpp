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
    // Photographs whose file could not be read have no histogram to give.
    const VOMatcher::ImageList images = matcher->readableImages();
    if (images.size() < 2) return;
    for (const auto& image : images) {
        if (!image) return;
        cumulated.push_back(image->cumulatedHistogramFunction());
        exposureValues.push_back(float(image->exposureValue()));
    }
    auto response = VOCameraResponse::compute(cumulated, exposureValues);
    if (response) setCameraResponse(response);
}
