/*
 * Follows points between two grey 8-bit images with pyramidal Lucas-Kanade flow. The bitmap
 * overload wraps each bitmap in an adapter and passes both to the adapter overload. That overload
 * builds OpenCV matrices over the adapters' pixels through viewOf, then checks sizes, count and
 * point arrays in that order. It flips each point's y when asked, runs the flow and flips the
 * results back. The adapter references stay alive until the inner call returns, so the matrices
 * never outlive the adapters they view.
 */
#include "QVImageTracker.h"

#include "QVImageAdapter+AppKit.h"
#include "QVImageAdapter+OpenCV.h"
#include "platform/core/Exception.h"

#include <opencv2/core/core_c.h>
#include <opencv2/video/tracking.hpp>

#include <vector>

namespace {

// An OpenCV view of a grey 8-bit adapter; refuses every other image.
cv::Mat viewOf(const QVImageAdapter* adapter) {
    // Rejects a null or empty image, and any image that is not 8-bit with one component, before a
    // header is built.
    if (!adapter || adapter->width() == 0 || adapter->height() == 0 || adapter->bitsPerComponent() != 8 ||
        adapter->componentsPerPixel() != 1)
        vorla::Exception::raiseInvalidArgument("bad input image format");
    IplImage header;
    // A false answer from getSharedIplImage is reported as the same format error; cvarrToMat then
    // wraps the header without copying pixels.
    if (!getSharedIplImage(*adapter, &header)) vorla::Exception::raiseInvalidArgument("bad input image format");
    return cv::cvarrToMat(&header);
}

} // namespace

void QVImageTracker::trackSrcPoints(const vorla::Point* srcPoints, vorla::Point* dstPoints,
                                    std::uint8_t* pointStatus, std::uint64_t count,
                                    vorla::BitmapImageRep& srcImage, vorla::BitmapImageRep& dstImage,
                                    bool flip) {
    const QVImageAdapterRef src = imageAdapterWithBitmapImageRep(srcImage);
    const QVImageAdapterRef dst = imageAdapterWithBitmapImageRep(dstImage);
    trackSrcPoints(srcPoints, dstPoints, pointStatus, count, src.get(), dst.get(), flip);
}

void QVImageTracker::trackSrcPoints(const vorla::Point* srcPoints, vorla::Point* dstPoints,
                                    std::uint8_t* pointStatus, std::uint64_t count,
                                    const QVImageAdapter* srcAdapter, const QVImageAdapter* dstAdapter,
                                    bool flip) {
    const cv::Mat src = viewOf(srcAdapter);
    const cv::Mat dst = viewOf(dstAdapter);
    if (src.size() != dst.size()) vorla::Exception::raiseInvalidArgument("bad input image format");
    if (count < 1) vorla::Exception::raiseInvalidArgument("needs at least on point to track");
    if (srcPoints == nullptr || dstPoints == nullptr) vorla::Exception::raiseInvalidArgument("srcPoints == nil || dstPoints == nil");

    // The source height serves both flips: with h = 480 and flip set, y = 10 goes in as 469.
    const double h = double(srcAdapter->height());
    // to stays empty because flags 0 asks for no initial guess, so the flow routine sizes and
    // fills it.
    std::vector<cv::Point2f> from(static_cast<size_t>(count)), to;
    for (size_t i = 0; i < size_t(count); ++i) {
        const double y = flip ? (h - 1) - srcPoints[i].y : srcPoints[i].y;
        from[i] = cv::Point2f(float(srcPoints[i].x), float(y));
    }
    std::vector<uchar> status;
    std::vector<float> errors;
    try {
        cv::calcOpticalFlowPyrLK(
            src, dst, from, to, status, errors, cv::Size(int(m_windowSize), int(m_windowSize)), 8,
            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 32, 0.001), 0);
    } catch (const cv::Exception& e) {
        // OpenCV errors leave as invalid-argument exceptions that carry OpenCV's message.
        vorla::Exception::raise(vorla::InvalidArgumentException, QString::fromUtf8(e.what()));
    }
    // Flipping again with the same h restores the caller's convention, so 469 comes back as 10.
    for (size_t i = 0; i < size_t(count); ++i) {
        const double y = to[i].y;
        dstPoints[i] = vorla::Point(to[i].x, flip ? (h - 1) - y : y);
        if (pointStatus) pointStatus[i] = status[i];
    }
}
