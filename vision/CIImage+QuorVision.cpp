/*
 * Runs the receiver through a freshly made sRGB push or pull filter and returns that filter's
 * output image; nothing is kept between calls.
 */
#include "CIImage+QuorVision.h"

#include "QVsRGBPullFilter.h"
#include "QVsRGBPushFilter.h"

vorla::CIImage qv_imageByPushingsRGBDynamicRange(const vorla::CIImage& self) {
    QVsRGBPushFilter filter;
    filter.setInputImage(self);
    return filter.outputImage();
}

vorla::CIImage qv_imageByPullingsRGBDynamicRange(const vorla::CIImage& self) {
    QVsRGBPullFilter filter;
    filter.setInputImage(self);
    return filter.outputImage();
}
