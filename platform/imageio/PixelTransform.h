#pragma once
// Whole-buffer pixel operations of the image layer: sample-type and channel conversion, the eight
// EXIF orientations, and area-averaging downscaling for thumbnails.

#include "platform/imageio/PixelData.h"

#include <QSize>

namespace vorla::imageio {

class PixelTransform {
public:
    // The same pixels with another sample type and/or channel count. Integer samples are scaled
    // (8 -> 16 bits multiplies by 257), float samples are clamped to 0..1 and rounded when they become
    // integers. Grey becomes RGB by copying, RGB becomes grey by Rec. 709 luminance; a missing alpha is 1.
    // The colour encoding is not changed (the caller decides what the values mean).
    static PixelData convert(const PixelData& source, SampleType type, int channels);

    // The buffer turned upright for an EXIF orientation 1..8 (other values: unchanged). Orientations
    // 5 to 8 swap width and height.
    static PixelData applyOrientation(const PixelData& source, int orientation);

    // Resampled to width x height by area averaging (each output pixel the mean of the input area it
    // covers, partial pixels weighted); meant for reductions, any sample type.
    static PixelData resize(const PixelData& source, int width, int height);

    // The size with the long side at most maxPixelSize, aspect kept (rounded, at least 1); unchanged
    // when it already fits or maxPixelSize <= 0.
    static QSize fitted(int width, int height, int maxPixelSize);

    // The size after orientation.
    static QSize orientedSize(int width, int height, int orientation);
};

} // namespace vorla::imageio
