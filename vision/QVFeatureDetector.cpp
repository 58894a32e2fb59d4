/*
 * Finds corners of a one-component image over a pyramid of reduced levels and keeps them in a
 * point buffer of fixed capacity. detectFeaturesInAdapter views the adapter as an OpenCV matrix,
 * searches each level with goodFeaturesToTrack, scales the corners back to level-0 pixels and
 * drops those too close to a point of a finer level. Only after every level is done are the
 * survivors copied into m_points and m_count set. setMaximumPointCount replaces that buffer, so it
 * also forgets the count.
 */
#include "QVFeatureDetector.h"

#include "QVImageAdapter+AppKit.h"
#include "QVImageAdapter+OpenCV.h"
#include "platform/core/Exception.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>

QVFeatureDetector::QVFeatureDetector() : m_points(1024) {}

void QVFeatureDetector::setMaximumPointCount(std::uint64_t count) {
    // A count of 0 or the current size returns early, leaving the last detection readable.
    if (count == 0 || count == m_points.size()) return;
    try {
        // A huge count can throw bad_alloc or length_error; both become a MallocException naming
        // the property.
        m_points.assign(size_t(count), vorla::Point());
    } catch (const std::bad_alloc&) {
        vorla::Exception::raise(vorla::MallocException, QStringLiteral("maximumPointCount"));
    } catch (const std::length_error&) {
        vorla::Exception::raise(vorla::MallocException, QStringLiteral("maximumPointCount"));
    }
    // The old points are gone with the old buffer.
    m_count = 0;
}

void QVFeatureDetector::detectFeaturesInImage(vorla::BitmapImageRep& image, bool flip) {
    const QVImageAdapterRef adapter = imageAdapterWithBitmapImageRep(image);
    detectFeaturesInAdapter(adapter.get(), flip);
}

void QVFeatureDetector::detectFeaturesInAdapter(const QVImageAdapter* bwad, bool flip) {
    // Results are cleared before any check, so a raised exception leaves count 0 and no level
    // sizes.
    m_count = 0;
    m_levelSizes.clear();
    if (bwad == nullptr) vorla::Exception::raiseInvalidArgument("bwad == nil");
    const std::uint64_t w = bwad->width(), h = bwad->height();
    if (w == 0 || h == 0) vorla::Exception::raiseInvalidArgument("w == 0 || h == 0");
    IplImage header;
    const bool ok = getSharedIplImage(*bwad, &header);
    if (!ok) vorla::Exception::raiseInvalidArgument("!ok");
    // The corner finder reads one component per pixel only.
    if (bwad->componentsPerPixel() != 1) vorla::Exception::raiseInvalidArgument("bwad.componentsPerPixel != 1");

    // The negated comparison also rejects NaN, which compares false with everything.
    if (!(m_density > 0) || !std::isfinite(m_density)) vorla::Exception::raiseInvalidArgument("density <= 0");
    const double spacing = 100.0 / double(m_density);
    // Squared, so squared distances can be compared without a square root: density 2 gives spacing
    // 50 and rejection 2500.
    const double rejection = spacing * spacing;
    const std::uint64_t levels = std::max<std::uint64_t>(m_pyramidLevelCount, 1);
    const std::uint64_t capacity = m_points.size();
    std::vector<cv::Point2f> collected;
    try {
        cv::Mat level = cv::cvarrToMat(&header);
        for (std::uint64_t L = 0; L < levels; ++L) {
            // Level L has scale 2^L; the clamp keeps the int argument of ldexp representable.
            const double scale = std::ldexp(1.0, int(std::min<std::uint64_t>(L, 1000)));
            const std::uint64_t remaining = capacity - collected.size();
            if (remaining < 1) break;
            if (L > 0) {
                // Each reduction halves and adds one: 100 x 80 becomes 51 x 41, while 2 x 2 stays
                // 2 x 2 and ends the search below.
                const cv::Size size(level.cols / 2 + 1, level.rows / 2 + 1);
                if (size.width >= level.cols && size.height >= level.rows) break;
                cv::Mat next;
                cv::pyrDown(level, next, size);
                level = next;
            }
            m_levelSizes.emplace_back(level.cols, level.rows);
            std::vector<cv::Point2f> corners;
            const bool harris = m_usesHarris;
            // A spacing beyond the level's diagonal allows one corner whatever its value; the corner
            // finder turns the distance into a grid cell count, which must stay representable.
            const double diagonal = std::hypot(double(level.cols), double(level.rows));
            // The spacing in this level's pixels: spacing 50 at level 1 gives 25.
            const double minimumDistance = std::min(spacing / scale, diagonal + 1);
            // The clamp keeps the block size within int before the corner finder checks it.
            const int blockSize = int(std::min<std::uint32_t>(m_featurePixelSize, 1u << 16));
            // Asks for no more corners than the capacity left, clamped to the int the finder
            // takes.
            cv::goodFeaturesToTrack(level, corners, int(std::min<std::uint64_t>(remaining, INT_MAX)), 0.1,
                                    minimumDistance, cv::noArray(), blockSize, harris, 0.04);
            // Only points of finer levels are compared below; corners of this level were already
            // spaced by minimumDistance.
            const size_t earlier = collected.size();
            for (const cv::Point2f& c : corners) {
                if (collected.size() >= capacity) break;
                // Back to level-0 pixels: (10.5, 4) at level 2 becomes (42, 16).
                const cv::Point2f p(float(c.x * scale), float(c.y * scale));
                bool rejected = false;
                for (size_t i = 0; i < earlier && !rejected; ++i) {
                    const double dx = double(p.x) - collected[i].x, dy = double(p.y) - collected[i].y;
                    rejected = dx * dx + dy * dy < rejection;
                }
                if (!rejected) collected.push_back(p);
            }
        }
    } catch (const cv::Exception& e) {
        // A failed level forgets the sizes of the levels before it too, and the OpenCV message
        // becomes the reason.
        m_levelSizes.clear();
        vorla::Exception::raise(vorla::InvalidArgumentException, QString::fromUtf8(e.what()));
    }
    for (size_t i = 0; i < collected.size(); ++i) {
        const double x = collected[i].x, y = collected[i].y;
        // With flip, y counts from the bottom: for h 480, y 10 becomes 469.
        m_points[i] = vorla::Point(x, flip ? double(h - 1) - y : y);
    }
    // Set last, so the count only ever covers points written by this detection.
    m_count = collected.size();
}
