#pragma once
// Finds the four corners of a document page (a sheet, a card, a whiteboard) in a photograph.
//
// Two detectors behind one call:
//   type 0, our own: on a reduced, median-smoothed copy it marks colour edges, finds up to eleven
//     straight lines with a fixed-point Hough transform, tries every set of four lines that forms a
//     nearly rectangular quadrilateral and keeps those that are large, not too elongated and
//     supported by edge pixels along at least three sides; the last one that improved on the best
//     so far wins. Corners top-left, top-right, bottom-right, bottom-left as seen.
//   type 1, the rectangle detector of vorla_platform_detect (a second opinion by another method).
//     Corners bottom-left, bottom-right, top-right, top-left.
// Corners are written in source pixels with the origin at the bottom-left (y up). When nothing is
// found the answer is false and the corner array is left as it was. Type 0 prints its corners to
// the standard output as debugging lines.

#include "QVImageAdapter.h"
#include "platform/graphics/Geometry.h"

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <vector>

namespace QVPageDetectorNS {

// Working parameters of a precision level (1 to 3) for a source size.
struct LevelParameters {
    int width = 0, height = 0; // working size
    int threshold = 0;         // edge threshold
    int R = 0;                 // distance half-window of the peak suppression
    int angleStep = 0;         // voting angle step
};
// Raises an invalid-argument exception "aLevelPrecision should be 1, 2, 3" for another level.
LevelParameters levelParameters(int level, int sourceWidth, int sourceHeight);
// A working point scaled to the source (each product truncated toward zero).
cv::Point toSource(const cv::Point& working, int sourceWidth, int sourceHeight, int workingWidth,
                   int workingHeight);

struct Line {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // where the line meets the image border, smaller x first
    float dx = 0, dy = 0;               // unit direction, dy >= 0
    float angle = 0;                    // degrees, in (0, 180]

    void computeDirection();
    bool isParallelTo(const Line& other) const;
    bool isPerpendicularTo(const Line& other) const;
};

// Where the two lines (each given by two points) cross, truncated toward zero; false (and `out`
// untouched) when either line's points coincide or the lines are parallel.
bool intersectLines(const Line& a, const Line& b, cv::Point& out);
// Squared distance from q to the segment p1 p2 (perpendicular within it, else to the nearer end).
float segmentPointDistanceSquared(const cv::Point& p1, const cv::Point& p2, const cv::Point& q);

class Hough {
public:
    Hough(int R, int angleStep, int T = 35, int lineCount = 11);

    std::vector<Line> lines;
    int linesToFind = 11;
    int D = 0;
    int angles = 360;
    int R = 0;
    int T = 35;
    int angleStep = 1;
    std::vector<std::vector<int>> accumulator; // D rows of 360 counts

    // Builds and fills the accumulator from the edge image (8-bit, one channel) and extracts the lines.
    void findLines(const cv::Mat& edges);
    // The voting step alone (after allocating D rows for the image's size).
    void vote(const cv::Mat& edges);
    // The extraction step alone, on the current accumulator, for an image of w x h.
    void extractLines(int w, int h);
    // Clears the peak cell and the window around it (rows clamped to the accumulator, columns
    // wrapping around the angle range).
    void suppressPeak(int rho, int theta);
};

struct Quad {
    std::vector<cv::Point> corners;
    int topRight = -1, bottomRight = -1, topLeft = -1, bottomLeft = -1;
    float angleScore = 0;
    float aspect = 0;
    int area = 0;
    int support = 0;

    bool buildFromLines(const Line& a, const Line& b, const Line& c, const Line& d);
    bool orderCorners(int workingWidth);
    void measure();
    void countSupportedSides(const cv::Mat& edges);
};

struct CornerDetection {
    cv::Mat working;                  // 8-bit, 4 channels
    cv::Mat edges;                    // 8-bit, 1 channel
    std::vector<cv::Point> result;    // the corners found
    std::vector<Quad> accepted;       // every quadrilateral that improved on the best
};

} // namespace QVPageDetectorNS

// Runs our own detector on the source (8-bit, 4 channels) at the level (1 to 3; another raises
// "aLevelPrecision should be 1, 2, 3"): empty, or top-left, top-right, bottom-right, bottom-left in
// source pixels with y down.
std::vector<cv::Point> QVDetectPageCorners(const IplImage* source, int level,
                                           QVPageDetectorNS::CornerDetection& detection);

class QVPageDetector {
public:
    // True when four corners were written. A null corner pointer raises an invalid-argument
    // exception "corners == NULL" (every type). Type 0 needs an 8-bit four-component adapter
    // (kQVImageFormat_32RGBA or kQVImageFormat_32BGRA; another raises "image.format !=
    // kQVImageFormat_32RGBA && image.format != kQVImageFormat_32BGRA") and a precision of 0, 1 or
    // 2. Type 1 takes any adapter that gives an engine image; precision 0 asks for low accuracy.
    // Other types answer false.
    bool detectPageCorners(vorla::Point* corners, int type, int precision, const QVImageAdapter& image) const;
    bool detectPageCorners(vorla::Point* corners, int precision, const QVImageAdapter& image) const {
        return detectPageCorners(corners, 0, precision, image);
    }
};
