#pragma once
// Follows points from one grey image into another with OpenCV's pyramidal Lucas-Kanade flow
// (window 16 x 16, up to 8 pyramid levels, at most 32 iterations or a step below 0.001, every point
// starting from its source position).
//
// Points are (x, y) pixel positions, rows counted from the top; with flip, y becomes
// (height - 1) - y on the way in and out, the source image's height serving both images. A point
// that cannot be followed has status 0 and keeps whatever position the flow routine gives it.
//
// Both images must be 8-bit with one component and of the same size; anything else raises an
// invalid-argument exception with the reason "bad input image format". A count below 1 raises one
// with the reason "needs at least on point to track", null point arrays one with the reason
// "srcPoints == nil || dstPoints == nil". No OpenCV exception leaves the class. Used by one thread
// at a time.

#include "QVImageAdapter.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <cstdint>

class QVImageTracker {
public:
    QVImageTracker() = default;

    // srcPoints: count points read; dstPoints: count points written; pointStatus (optional): count
    // bytes written, 1 tracked and 0 lost.
    void trackSrcPoints(const vorla::Point* srcPoints, vorla::Point* dstPoints, std::uint8_t* pointStatus,
                        std::uint64_t count, const QVImageAdapter* srcAdapter,
                        const QVImageAdapter* dstAdapter, bool flip);
    // The same on two bitmaps' own pixels.
    void trackSrcPoints(const vorla::Point* srcPoints, vorla::Point* dstPoints, std::uint8_t* pointStatus,
                        std::uint64_t count, vorla::BitmapImageRep& srcImage, vorla::BitmapImageRep& dstImage,
                        bool flip);

private:
    std::uint32_t m_windowSize = 16;
};
