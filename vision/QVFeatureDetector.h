#pragma once
// Corner features of a grey image, well spread over several pyramid levels.
//
// Detection searches level 0 (the image), then levels 1, 2, ... each made from the one before by a
// 5 x 5 Gaussian reduction to (floor(w / 2) + 1) x (floor(h / 2) + 1) pixels, with OpenCV's corner
// finder (quality level 0.1, Harris parameter 0.04). Features are at least d = 100 / density pixels
// apart at full resolution: a level of scale s = 2^L is searched with a minimum distance of d / s,
// and a corner of a coarser level is dropped when it lies closer than d to a point of a finer level.
// Coarser levels are searched only with the capacity the finer ones left over; once the capacity is
// full no further level is built. A level that would not be smaller than the one before (an image
// already reduced to 2 pixels or fewer) ends the search too.
//
// Points are in level-0 pixel coordinates, rows counted from the top (y down); with flip, y becomes
// (height - 1) - y for callers whose origin is at the bottom.
//
// Images: 8-bit with one component, or 32-bit float with one component (whose pyramid levels are
// float too). Other inputs raise an invalid-argument exception whose reason is the failed condition;
// no OpenCV exception leaves the class. Used by one thread at a time.

#include "QVImageAdapter.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <vector>

class QVFeatureDetector {
public:
    QVFeatureDetector();

    // Features per unit of spacing: the minimum spacing is 100 / density pixels (default 1.0).
    float density() const { return m_density; }
    void setDensity(float density) { m_density = density; }
    // Capacity of the point buffer and the most points a detection returns (default 1024). 0 is
    // ignored; another new value resizes the buffer and forgets the last detection (count 0).
    std::uint64_t maximumPointCount() const { return m_points.size(); }
    void setMaximumPointCount(std::uint64_t count);
    // Harris measure instead of the minimum eigenvalue (default false).
    bool usesHarris() const { return m_usesHarris; }
    void setUsesHarris(bool harris) { m_usesHarris = harris; }
    // Block size of the corner measure (default 3).
    std::uint32_t featurePixelSize() const { return m_featurePixelSize; }
    void setFeaturePixelSize(std::uint32_t size) { m_featurePixelSize = size; }
    // Levels searched (default 1; 0 counts as 1).
    std::uint64_t pyramidLevelCount() const { return m_pyramidLevelCount; }
    void setPyramidLevelCount(std::uint64_t count) { m_pyramidLevelCount = count; }

    // Raises "bwad == nil" for a null adapter, "w == 0 || h == 0" for an empty one, "1" for layouts
    // no OpenCV image can view, "!ok" when OpenCV refuses the header, and
    // "bwad.componentsPerPixel != 1" for images of several components, "density <= 0" for a density
    // that is not a positive number; a block size the corner finder refuses raises with its message.
    void detectFeaturesInAdapter(const QVImageAdapter* bwad, bool flip);
    // The same on a bitmap's own pixels (one sample per pixel).
    void detectFeaturesInImage(vorla::BitmapImageRep& image, bool flip);

    // The buffer itself (maximumPointCount points); valid until the next detection or capacity change.
    const vorla::Point* detectedPoints() const { return m_points.data(); }
    std::uint64_t detectedPointCount() const { return m_count; }
    // The sizes of the level images the last detection searched, finest first.
    const std::vector<vorla::Size>& searchedLevelSizes() const { return m_levelSizes; }

private:
    float m_density = 1.0f;
    bool m_usesHarris = false;
    std::uint32_t m_featurePixelSize = 3;
    std::uint64_t m_pyramidLevelCount = 1;
    std::vector<vorla::Point> m_points;
    std::uint64_t m_count = 0;
    std::vector<vorla::Size> m_levelSizes;
};
