/*
 * Turns a photograph into four page corners. QVDetectPageCorners shrinks and median-smooths the
 * picture to the working size that levelParameters gives, marks colour edges, and hands the edge
 * mask to Hough. Hough::findLines votes, then repeatedly takes the strongest accumulator cell and
 * clears the cells around it with suppressPeak. Each Line then needs computeDirection, because the
 * parallel and perpendicular tests read dx, dy and angle. Each set of four lines goes through Quad
 * in a fixed order (buildFromLines, orderCorners, measure, countSupportedSides), and the winners
 * are scaled to source pixels with toSource and gathered in CornerDetection; detectPageCorners
 * chooses the detector by type and turns y upward.
 */
#include "QVPageDetector.h"

#include "QVImageAdapter+CoreImage.h"
#include "QVImageAdapter+OpenCV.h"
#include "platform/core/Exception.h"
#include "platform/detect/RectangleDetector.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace QVPageDetectorNS {

namespace {

// cos and sin of every whole degree: integers scaled by 2^20 (rounded) and floats.
struct Trig {
    // Integer tables let each Hough vote be fixed-point integer arithmetic; for example, cos 60° =
    // 0.5 is stored as 524288.
    std::array<int, 360> C{}, S{};
    // Float tables turn a chosen accumulator cell back into a line in extractLines.
    std::array<float, 360> cosf{}, sinf{};
    Trig() {
        for (int t = 0; t < 360; ++t) {
            const double a = t * M_PI / 180.0;
            C[size_t(t)] = int(std::lround(std::cos(a) * 1048576.0));
            S[size_t(t)] = int(std::lround(std::sin(a) * 1048576.0));
            cosf[size_t(t)] = float(std::cos(a));
            sinf[size_t(t)] = float(std::sin(a));
        }
    }
};

// The tables are built once, on first use, as a function-local static, whose first initialisation
// C++ makes thread-safe.
const Trig& trig() {
    static const Trig t;
    return t;
}

// Only the end points are set; dx, dy and angle stay 0 until computeDirection runs, and
// intersectLines and the distance helpers read the end points alone.
Line lineThrough(const cv::Point& a, const cv::Point& b) {
    Line l;
    l.x1 = a.x;
    l.y1 = a.y;
    l.x2 = b.x;
    l.y2 = b.y;
    return l;
}

float distance(const cv::Point& a, const cv::Point& b) {
    const float dx = float(a.x - b.x), dy = float(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// Example: a 1000 x 800 source at level 3 is landscape and gets an 800 x 600 working size,
// threshold 9, R 65 and step 1. At level 1 a 600 x 800 source gets 450 x 600 and step 2. A square
// source counts as portrait, since only a strictly wider source is landscape.
LevelParameters levelParameters(int level, int sourceWidth, int sourceHeight) {
    if (level < 1 || level > 3)
        vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("aLevelPrecision should be 1, 2, 3"));
    const bool landscape = sourceWidth > sourceHeight;
    LevelParameters p;
    // Levels 1 and 2 share the 600 x 450 size, threshold and R, and differ only in angleStep.
    const int longSide = level == 3 ? 800 : 600, shortSide = level == 3 ? 600 : 450;
    p.width = landscape ? longSide : shortSide;
    p.height = landscape ? shortSide : longSide;
    p.threshold = level == 3 ? 9 : 10;
    p.R = level == 3 ? 65 : 55;
    p.angleStep = level == 1 ? 2 : 1;
    return p;
}

cv::Point toSource(const cv::Point& working, int sourceWidth, int sourceHeight, int workingWidth, int workingHeight) {
    // Kept within int range: a corner far outside the picture must not overflow the conversion.
    const auto scaled = [](int v, int source, int work) {
        // Example: x 400 at working width 800 and source width 1600 becomes 400 * 1600 / 800 =
        // 800, computed in double before the cast.
        return int(std::clamp(double(v) * source / work, -1e9, 1e9));
    };
    return cv::Point(scaled(working.x, sourceWidth, workingWidth), scaled(working.y, sourceHeight, workingHeight));
}

void Line::computeDirection() {
    // A vertical line has no slope, so its direction is set straight down the y axis; its angle
    // then comes out near 90.05, not 90, because of the divisor below.
    if (x1 == x2) {
        dx = 0;
        dy = 1;
    } else {
        // The slope m gives the direction (1, m), normalised to unit length; for slope 1 that is
        // (0.7071, 0.7071) and an angle of about 45.02.
        const float m = float(y2 - y1) / float(x2 - x1);
        const float length = std::sqrt(1.0f + m * m);
        dx = 1.0f / length;
        dy = m / length;
        // The direction is flipped so that dy is never negative, making the result independent of
        // which end point comes first.
        if (dy < 0) {
            dx = -dx;
            dy = -dy;
        }
    }
    // 3.14, not pi: kept, the parallel and perpendicular limits were tuned with it.
    angle = float(std::atan2(double(dy), double(dx)) * 180.0 / 3.14);
    // Dividing by 3.14 stretches π radians to about 180.09, so a nearly horizontal line with dx <
    // 0 is folded back near 0.
    if (angle > 180) angle -= 180;
    // An exactly horizontal line (m = 0) gives dx = 1, dy = 0 and atan2 0, so it is stored as 180.
    if (angle == 0) angle = 180;
}

bool Line::isParallelTo(const Line& other) const {
    // The second test handles the wrap at 180: angles 179 and 2 differ by 177, which is within
    // 31.5 of 180, so they count as parallel.
    const float delta = std::fabs(angle - other.angle);
    return delta < 31.5f || std::fabs(delta - 180.0f) < 31.5f;
}

bool Line::isPerpendicularTo(const Line& other) const {
    // The dot product of the unit directions is the cosine of the angle between them; a value
    // below 0.35 means roughly 69.5° to 110.5° apart.
    return std::fabs(dx * other.dx + dy * other.dy) < 0.35f;
}

bool intersectLines(const Line& a, const Line& b, cv::Point& out) {
    // A line whose two points coincide has no direction, and its length would be 0 in the division
    // below.
    if ((a.x1 == a.x2 && a.y1 == a.y2) || (b.x1 == b.x2 && b.y1 == b.y2)) return false;
    const float px = float(a.x1), py = float(a.y1);
    // Each end of b is expressed in a frame along a: t is the position along a and v is the signed
    // offset across it.
    const float ex = float(a.x2 - a.x1), ey = float(a.y2 - a.y1);
    const float length = std::sqrt(ex * ex + ey * ey);
    const float ux = ex / length, uy = ey / length;
    const float q1x = float(b.x1) - px, q1y = float(b.y1) - py;
    const float q2x = float(b.x2) - px, q2y = float(b.y2) - py;
    const float v1 = ux * q1y - uy * q1x, v2 = ux * q2y - uy * q2x;
    // Equal offsets of both ends of b mean that b runs parallel to a, so they never cross.
    if (v2 - v1 == 0.0f) return false;
    const float t1 = ux * q1x + uy * q1y, t2 = ux * q2x + uy * q2y;
    // The crossing is where the offset reaches zero, interpolated linearly: for a from (0,0) to
    // (10,0) and b from (5,-5) to (5,5), v1 = -5, v2 = 5 and t1 = t2 = 5, so t = 5 and the point
    // is (5, 0).
    const float t = (t1 - t2) * v2 / (v2 - v1) + t2;
    const float x = px + t * ux, y = py + t * uy;
    // Infinite or huge crossings are rejected so that the int cast stays in range; out is then
    // left untouched.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f) return false;
    out = cv::Point(int(x), int(y));
    return true;
}

float segmentPointDistanceSquared(const cv::Point& p1, const cv::Point& p2, const cv::Point& q) {
    const float dx = float(p2.x - p1.x), dy = float(p2.y - p1.y);
    const float qx = float(q.x - p1.x), qy = float(q.y - p1.y);
    const float dot = dx * qx + dy * qy;
    const float length2 = dx * dx + dy * dy;
    // When the projection of q lies on the segment, the squared perpendicular distance is
    // cross²/length²: for p1 (0,0), p2 (10,0) and q (3,4) that is 40²/100 = 16. A zero-length
    // segment skips this branch.
    if (dot >= 0 && dot <= length2 && length2 > 0) {
        const float cross = dx * qy - dy * qx;
        return cross * cross / length2;
    }
    const float rx = float(q.x - p2.x), ry = float(q.y - p2.y);
    // Beyond either end, the nearer end point counts: q (13,4) gives min(185, 25) = 25.
    return std::min(qx * qx + qy * qy, rx * rx + ry * ry);
}

// The angle step is kept at least 1, so the voting loops always advance.
Hough::Hough(int r, int step, int t, int lineCount) : linesToFind(lineCount), R(r), T(t), angleStep(std::max(1, step)) {}

void Hough::vote(const cv::Mat& edges) {
    const int w = edges.cols, h = edges.rows;
    // D is the image diagonal, truncated; 800 x 600 gives 1000, which bounds any x·cosθ + y·sinθ
    // inside the image.
    D = int(std::sqrt(double(w) * w + double(h) * h));
    // Reassigning clears any earlier votes, so each vote call starts from zero counts of D rows by
    // `angles` columns.
    accumulator.assign(size_t(std::max(D, 0)), std::vector<int>(size_t(angles), 0));
    const Trig& tables = trig();
    const auto add = [&](int x, int y, int theta) {
        // The fixed-point products are shifted back by 20 bits; for x 100, y 0 and θ 60, 100 *
        // 524288 >> 20 = 50.
        const long long rho =
            ((long long)x * tables.C[size_t(theta)] + (long long)y * tables.S[size_t(theta)]) >> 20;
        // Votes outside the accumulator are dropped.
        if (rho >= 0 && rho < D) ++accumulator[size_t(rho)][size_t(theta)];
    };
    // A five-pixel frame around the image casts no votes.
    for (int y = 5; y <= h - 6; ++y) {
        const uchar* row = edges.ptr<uchar>(y);
        int x = 5;
        while (x < w - 5) {
            // An empty pixel moves the scan two columns on, and an edge pixel moves it one.
            if (row[x] == 0) {
                x += 2;
                continue;
            }
            // Multiplying by 57.29578 converts radians to degrees. l is the angle at which x·cosθ
            // + y·sinθ falls to zero: for (100, 100) l = 135.
            float degrees = float(std::atan2(double(-x), double(y)) * 57.29578);
            if (degrees < 0) degrees += 180.0f;
            const int l = int(std::lround(degrees));
            // Together with the next loop this votes for θ below l and from l + 181 upward (0 to
            // 134 and 316 to 359 for (100, 100)), skipping the half turn where the distance is
            // negative.
            for (int theta = 0; theta < l && theta < 360; theta += angleStep) add(x, y, theta);
            for (int theta = l + 181; theta < 360; theta += angleStep) add(x, y, theta);
            x += 1;
        }
    }
}

void Hough::extractLines(int w, int h) {
    const Trig& tables = trig();
    int threshold = 0;
    // Each round takes one peak; with D = 0 there is no accumulator and no line is found.
    for (int n = 0; n < linesToFind && D > 0; ++n) {
        int peak = -1, rho = 0, theta = 0;
        // The scan runs from the highest row and column down, and only a strictly greater count
        // replaces the peak, so ties go to the larger ρ and θ. With an empty accumulator, cell
        // (D-1, 359) wins with 0.
        for (int r = D - 1; r >= 0; --r)
            for (int t = angles - 1; t >= 0; --t)
                if (accumulator[size_t(r)][size_t(t)] > peak) {
                    peak = accumulator[size_t(r)][size_t(t)];
                    rho = r;
                    theta = t;
                }
        // The small offsets keep the divisions below finite where cos or sin is exactly 0, as at
        // 90°.
        const double c = double(tables.cosf[size_t(theta)]) + 0.0001;
        const double s = double(tables.sinf[size_t(theta)]) + 0.0001;
        const auto rightEdgeY = [&] {
            const float numerator = float(rho) - float(w - 1) * tables.cosf[size_t(theta)];
            return int(double(numerator) / s);
        };
        cv::Point first, second;
        // x0 is where the line meets the top row. If it lies left of the image, the left-edge
        // point (0, ρ/s) is used; if it lies right of the image, the right-edge point from
        // rightEdgeY is used.
        const int x0 = int(rho / c);
        if (x0 < 0) first = cv::Point(0, int(rho / s));
        else if (x0 < w) first = cv::Point(x0, 0);
        else first = cv::Point(w - 1, rightEdgeY());
        // The second end is found the same way on the bottom row, y = h - 1.
        const float numerator = float(rho) - float(h - 1) * tables.sinf[size_t(theta)];
        const int x1 = int(double(numerator) / c);
        if (x1 < 0) second = cv::Point(0, int(rho / s));
        else if (x1 < w) second = cv::Point(x1, h - 1);
        else second = cv::Point(w - 1, rightEdgeY());

        // The threshold is recomputed from the peak while at most two lines are stored, so it ends
        // up taken from the third line's peak: a peak of 600 gives 200.
        if (lines.size() <= 2) threshold = peak / 2 - 100;
        // The first four lines are always kept; later ones only when their peak beats the
        // threshold.
        if (peak > threshold || lines.size() <= 3) {
            const bool firstLeft = first.x < second.x;
            lines.push_back(firstLeft ? lineThrough(first, second) : lineThrough(second, first));
        }
        // The peak is cleared whether or not its line was kept, so the next round finds a
        // different cell.
        suppressPeak(rho, theta);
    }
}

void Hough::findLines(const cv::Mat& edges) {
    vote(edges);
    extractLines(edges.cols, edges.rows);
}

void Hough::suppressPeak(int rho, int theta) {
    // A cell outside the accumulator is ignored.
    if (rho < 0 || rho >= D || theta < 0 || theta >= angles) return;
    accumulator[size_t(rho)][size_t(theta)] = 0;
    // Rows near the first or last distance rows are clamped to the accumulator.
    const int first = std::max(0, rho - R), last = std::min(D - 1, rho + R - 1);
    for (int r = first; r <= last; ++r)
        for (int t = theta - T; t <= theta + T; ++t)
            accumulator[size_t(r)][size_t(((t % angles) + angles) % angles)] = 0;
}

bool Quad::buildFromLines(const Line& a, const Line& b, const Line& c, const Line& d) {
    const Line *L1, *L2, *M1, *M2;
    // Three pairings of the four lines are tried: the first pairing whose two pairs are each
    // parallel and whose cross pairs are all perpendicular supplies L1, L2 and M1, M2.
    if (a.isParallelTo(b) && c.isParallelTo(d) && a.isPerpendicularTo(c) && b.isPerpendicularTo(d) &&
        a.isPerpendicularTo(d) && b.isPerpendicularTo(c)) {
        L1 = &a, L2 = &b, M1 = &c, M2 = &d;
    } else if (a.isParallelTo(c) && b.isParallelTo(d) && a.isPerpendicularTo(d) && a.isPerpendicularTo(b) &&
               c.isPerpendicularTo(d) && c.isPerpendicularTo(b)) {
        L1 = &a, L2 = &c, M1 = &b, M2 = &d;
    } else if (a.isParallelTo(d) && b.isParallelTo(c) && a.isPerpendicularTo(c) && d.isPerpendicularTo(b) &&
               a.isPerpendicularTo(b) && d.isPerpendicularTo(c)) {
        L1 = &a, L2 = &d, M1 = &b, M2 = &c;
    } else {
        return false;
    }
    // Zeroed first, so a failed intersection leaves its corner at (0, 0).
    corners.assign(4, cv::Point(0, 0));
    // Corner indexes follow the pairing (L1·M1, L1·M2, L2·M1, L2·M2), not the position in the
    // image; orderCorners sorts them out.
    intersectLines(*L1, *M1, corners[0]);
    intersectLines(*L1, *M2, corners[1]);
    intersectLines(*L2, *M1, corners[2]);
    intersectLines(*L2, *M2, corners[3]);
    // Each of the four differences is 90 for an exact rectangle, so the score is 0. A horizontal
    // pair (180) with a vertical pair (about 90.05) gives 4 * 89.95 and a score of about 0.18.
    angleScore = std::fabs(360.0f - (std::fabs(L1->angle - M1->angle) + std::fabs(L1->angle - M2->angle) +
                                     std::fabs(L2->angle - M1->angle) + std::fabs(L2->angle - M2->angle)));
    return true;
}

bool Quad::orderCorners(int workingWidth) {
    if (corners.size() != 4) return false;
    const auto smallestX = [&](int skip) {
        // Starting from workingWidth means a corner with x at or beyond the working width is never
        // picked as a left corner.
        int best = workingWidth, index = -1;
        for (int i = 0; i < 4; ++i)
            if (i != skip && corners[size_t(i)].x < best) {
                best = corners[size_t(i)].x;
                index = i;
            }
        return index;
    };
    const auto largestX = [&](int skip) {
        // Starting from 0 means a corner with x at or below 0 is never picked as a right corner.
        int best = 0, index = -1;
        for (int i = 0; i < 4; ++i)
            if (i != skip && corners[size_t(i)].x > best) {
                best = corners[size_t(i)].x;
                index = i;
            }
        return index;
    };
    const int left1 = smallestX(-1), left2 = left1 < 0 ? -1 : smallestX(left1);
    const int right1 = largestX(-1), right2 = right1 < 0 ? -1 : largestX(right1);
    // The quad is rejected when two left or two right corners cannot be found.
    if (left1 < 0 || left2 < 0 || right1 < 0 || right2 < 0) return false;
    // y grows downward in the working image, so the smaller y is the top corner.
    if (corners[size_t(left1)].y < corners[size_t(left2)].y) {
        topLeft = left1;
        bottomLeft = left2;
    } else {
        topLeft = left2;
        bottomLeft = left1;
    }
    if (corners[size_t(right1)].y < corners[size_t(right2)].y) {
        topRight = right1;
        bottomRight = right2;
    } else {
        topRight = right2;
        bottomRight = right1;
    }
    return true;
}

void Quad::measure() {
    const cv::Point tl = corners[size_t(topLeft)], tr = corners[size_t(topRight)];
    const cv::Point br = corners[size_t(bottomRight)], bl = corners[size_t(bottomLeft)];
    // Height averages the distances of both top corners to the bottom side, and width averages the
    // distances of both left corners to the right side. Corners tl (0,0), tr (200,0), br (200,100)
    // and bl (0,100) give height 100, width 200, aspect 0.5 and area 20000, which passes the
    // caller's limits.
    const float height =
        (std::sqrt(segmentPointDistanceSquared(bl, br, tl)) + std::sqrt(segmentPointDistanceSquared(bl, br, tr))) / 2.0f;
    const float width =
        (std::sqrt(segmentPointDistanceSquared(tr, br, tl)) + std::sqrt(segmentPointDistanceSquared(tr, br, bl))) / 2.0f;
    aspect = std::min(width, height) / std::max(width, height);
    area = int(width * height);
}

void Quad::countSupportedSides(const cv::Mat& edges) {
    const int w = edges.cols, h = edges.rows;
    const cv::Point tl = corners[size_t(topLeft)], tr = corners[size_t(topRight)];
    const cv::Point br = corners[size_t(bottomRight)], bl = corners[size_t(bottomLeft)];
    enum { Top, Right, Bottom, Left };
    const std::array<std::pair<cv::Point, cv::Point>, 4> sides = {{{tl, tr}, {tr, br}, {br, bl}, {bl, tl}}};

    std::array<int, 4> counts{};
    // A five-pixel frame is skipped, as in voting.
    for (int y = 5; y < h - 5; ++y) {
        const uchar* row = edges.ptr<uchar>(y);
        for (int x = 5; x < w - 5; ++x) {
            if (!row[x]) continue;
            const cv::Point q(x, y);
            for (size_t s = 0; s < 4; ++s)
                if (segmentPointDistanceSquared(sides[s].first, sides[s].second, q) < 4.41f) ++counts[s];
        }
    }

    std::array<int, 4> expected;
    // Each side at first expects as many edge pixels as it is long.
    for (size_t s = 0; s < 4; ++s) expected[s] = int(distance(sides[s].first, sides[s].second));
    // The four image borders, as lines along x = 0, x = w, y = 0 and y = h.
    const Line borderLeft = lineThrough({0, 0}, {0, h}), borderRight = lineThrough({w, 0}, {w, h});
    const Line borderTop = lineThrough({0, 0}, {w, 0}), borderBottom = lineThrough({0, h}, {w, h});
    const auto side = [&](int s) { return lineThrough(sides[size_t(s)].first, sides[size_t(s)].second); };
    // The part of a side outside the picture cannot carry edge pixels: measure the outlying corner's
    // distance to where a side crosses the border (the crossing stays (0, 0) when none is found).
    const auto outside = [&](const cv::Point& corner, int crossingSide, const Line& border) {
        cv::Point crossing(0, 0);
        intersectLines(side(crossingSide), border, crossing);
        return int(distance(corner, crossing));
    };
    // Example: tl at (-20, 50) whose left side crosses x = 0 at (0, 50) gives d = 20, and both the
    // Left and Top expectations drop by 20.
    if (tl.x < 0) {
        const int d = outside(tl, Left, borderLeft);
        expected[Left] -= d;
        expected[Top] -= d;
    }
    if (tl.y < 0) {
        const int d = outside(tl, Top, borderTop);
        expected[Left] -= d;
        expected[Top] -= d;
    }
    if (tr.x > w) {
        const int d = outside(tr, Right, borderRight);
        expected[Right] -= d;
        expected[Top] -= d;
    }
    if (tr.y < 0) {
        expected[Top] -= outside(tr, Top, borderTop);
        expected[Right] -= outside(tr, Right, borderTop);
    }
    if (br.x > w) {
        const int d = outside(br, Right, borderRight);
        expected[Right] -= d;
        expected[Bottom] -= d;
    }
    if (br.y > h) {
        const int d = outside(br, Bottom, borderBottom);
        expected[Right] -= d;
        expected[Bottom] -= d;
    }
    if (bl.x < 0) {
        expected[Bottom] -= outside(bl, Bottom, borderLeft);
        expected[Left] -= outside(bl, Left, borderLeft);
    }
    if (bl.y > h) {
        const int d = outside(bl, Bottom, borderBottom);
        expected[Left] -= d;
        expected[Bottom] -= d;
    }
    // A side counts as supported when its band holds more than 1.1 edge pixels per unit of its
    // expected length; the band is 4.2 pixels wide.
    support = 0;
    for (size_t s = 0; s < 4; ++s)
        if (float(counts[s]) > 1.1f * float(expected[s])) ++support;
}

} // namespace QVPageDetectorNS

using namespace QVPageDetectorNS;

std::vector<cv::Point> QVDetectPageCorners(const IplImage* source, int level, CornerDetection& detection) {
    // cvarrToMat wraps the IplImage header without copying its pixels.
    const cv::Mat src = cv::cvarrToMat(source);
    const LevelParameters p = levelParameters(level, src.cols, src.rows);
    const bool landscape = src.cols > src.rows;

    cv::Mat small, smooth;
    // Smoothing happens on a fixed 400 x 300 (or 300 x 400) copy, and nearest-neighbour scaling
    // then brings it to the working size.
    cv::resize(src, small, landscape ? cv::Size(400, 300) : cv::Size(300, 400), 0, 0, cv::INTER_NEAREST);
    cv::medianBlur(small, smooth, 9);
    cv::resize(smooth, detection.working, cv::Size(p.width, p.height), 0, 0, cv::INTER_NEAREST);
    detection.edges = cv::Mat::zeros(p.height, p.width, CV_8UC1);

    const cv::Mat& work = detection.working;
    cv::Mat& edges = detection.edges;
    // Staying five pixels from each edge keeps the two-pixel look-ahead and the ±1 marks below
    // inside the image.
    for (int y = 5; y < p.height - 5; ++y)
        for (int x = 5; x < p.width - 5; ++x) {
            // Pixels are read as four bytes each; only the first three channels are compared, so
            // the fourth never makes an edge.
            const uchar* here = work.ptr<uchar>(y) + x * 4;
            const uchar* below = work.ptr<uchar>(y + 2) + x * 4;
            const uchar* right = work.ptr<uchar>(y) + (x + 2) * 4;
            bool edge = false;
            // A pixel is an edge when any compared channel differs by more than the level's
            // threshold from the pixel two rows below or two columns right.
            for (int c = 0; c < 3 && !edge; ++c)
                edge = std::abs(int(here[c]) - int(below[c])) > p.threshold ||
                       std::abs(int(here[c]) - int(right[c])) > p.threshold;
            if (!edge) continue;
            edges.at<uchar>(y, x) = 255;
            edges.at<uchar>(y, x - 1) = 255;
            edges.at<uchar>(y, x + 1) = 255;
            edges.at<uchar>(y - 1, x) = 255;
            edges.at<uchar>(y + 1, x) = 255;
        }
    // One erosion with a 3 x 3 cross keeps a pixel only if it and its four neighbours are all set,
    // so an isolated plus mark shrinks to its centre.
    cv::erode(edges, edges, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3), cv::Point(1, 1)),
              cv::Point(1, 1), 1);

    // Defaults apply: T = 35 and up to 11 lines.
    Hough hough(p.R, p.angleStep);
    hough.findLines(edges);
    // Directions must be known before buildFromLines, which tests angles and unit directions.
    for (Line& l : hough.lines) l.computeDirection();

    // Starting at 1000 lets the first quad pass the angle-score test.
    float bestScore = 1000.0f;
    int bestArea = 0, bestSupport = 0;
    const auto& lines = hough.lines;
    const size_t n = lines.size();
    // Every combination of four distinct lines is tried once; 11 lines give 330 sets.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k)
                for (size_t l = k + 1; l < n; ++l) {
                    Quad q;
                    if (!q.buildFromLines(lines[i], lines[j], lines[k], lines[l])) continue;
                    if (!q.orderCorners(p.width)) continue;
                    q.measure();
                    if (!(q.area >= 15000 && q.aspect >= 0.35f && q.aspect <= 1.0f)) continue;
                    q.countSupportedSides(edges);
                    // A new quad must have at least the best support so far (and at least 3), a
                    // strictly larger area, and an angle score under the best plus 10.1: after a
                    // best score of 2, the next needs less than 12.1.
                    if (!(q.support >= bestSupport && q.area > bestArea && q.support >= 3 &&
                          q.angleScore < bestScore + 10.1f))
                        continue;
                    bestScore = q.angleScore;
                    bestArea = q.area;
                    bestSupport = q.support;
                    // Corners are reordered to top-left, top-right, bottom-right, bottom-left and
                    // scaled to source pixels before the quad is stored.
                    const std::vector<cv::Point> ordered = {q.corners[size_t(q.topLeft)], q.corners[size_t(q.topRight)],
                                                            q.corners[size_t(q.bottomRight)],
                                                            q.corners[size_t(q.bottomLeft)]};
                    q.corners.clear();
                    for (const cv::Point& c : ordered)
                        q.corners.push_back(toSource(c, src.cols, src.rows, p.width, p.height));
                    detection.accepted.push_back(q);
                }
    // With no accepted quad, detection.result is left as it was.
    if (detection.accepted.empty()) return {};
    // Areas only grow among accepted quads, so the last one is the largest.
    detection.result = detection.accepted.back().corners;
    for (size_t i = 0; i < detection.result.size(); ++i)
        std::printf("QVDetectPageCorners: corner %zu = (%d, %d)\n", i, detection.result[i].x, detection.result[i].y);
    std::fflush(stdout);
    return detection.result;
}

bool QVPageDetector::detectPageCorners(vorla::Point* corners, int type, int precision,
                                       const QVImageAdapter& image) const {
    // The format check for type 0 comes before the null-pointer check.
    if (type == 0 && image.format() != kQVImageFormat_32RGBA && image.format() != kQVImageFormat_32BGRA)
        vorla::Exception::raise(vorla::InvalidArgumentException,
                                QStringLiteral("image.format != kQVImageFormat_32RGBA && image.format != "
                                               "kQVImageFormat_32BGRA"));
    if (!corners) vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("corners == NULL"));

    if (type == 1) {
        // Any nonzero precision asks for high accuracy.
        vorla::detect::RectangleDetector detector(precision != 0 ? vorla::detect::RectangleDetector::Accuracy::High
                                                                 : vorla::detect::RectangleDetector::Accuracy::Low);
        const auto found = detector.detect(ciImage(image));
        if (!found) return false;
        // This detector's corners are written bottom-left first, running counter-clockwise as
        // seen.
        corners[0] = found->bottomLeft;
        corners[1] = found->bottomRight;
        corners[2] = found->topRight;
        corners[3] = found->topLeft;
        return true;
    }
    if (type != 0) return false;

    // Type 0 reads 8-bit, four-component pixels and needs a nonempty image.
    if (image.bitsPerComponent() != 8 || image.componentsPerPixel() != 4 || image.width() == 0 || image.height() == 0)
        return false;
    IplImage header;
    // The IplImage header is filled from the adapter; failing that, nothing is written.
    if (!getSharedIplImage(image, &header)) return false;
    CornerDetection detection;
    // Precision 0 to 2 becomes level 1 to 3; other values raise from levelParameters.
    const std::vector<cv::Point> found = QVDetectPageCorners(&header, precision + 1, detection);
    if (found.size() < 4) return false;
    const double height = double(image.height());
    // y is turned upward against the source height: with height 1000, y 100 becomes 900. Corners
    // stay top-left, top-right, bottom-right, bottom-left.
    for (size_t i = 0; i < 4; ++i) corners[i] = vorla::Point(found[i].x, height - found[i].y);
    return true;
}
