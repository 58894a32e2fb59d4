/*
 * Renders an engine image into a scaled 8-bit grey buffer and hands it to detectInGrey, which runs
 * the edge and contour search on OpenCV matrices and answers corners in pixel coordinates with y
 * up. detect then maps those corners back through the inverse of its offset and scale into the
 * image's extent. The anonymous helpers serve the candidate search: median sets the edge
 * thresholds, angleAt and edgeShare filter and score candidates, and refine with intersect
 * sharpens the winner's corners. The detector keeps only its accuracy and a context made on first
 * use and reused by later calls.
 */
#include "platform/detect/RectangleDetector.h"

#include "platform/image/CIContext.h"
#include "platform/image/CIFormat.h"

#include <opencv2/imgproc.hpp>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vorla::detect {

namespace {

constexpr double kMinAreaShare = 0.04;
constexpr double kMinAngle = 30.0, kMaxAngle = 150.0;
// The simplification tolerance is a share of the contour's perimeter: a contour 1000 pixels round
// may be straightened by up to 20 pixels.
constexpr double kApproxShare = 0.02;

// Copies row by row through ptr, so each row is read from its own start whatever the matrix's row
// step. nth_element places at size/2 the value a full sort would put there, which for an even
// count is the upper middle value (index 2 of 4). An empty matrix answers 0.
double median(const cv::Mat& values) {
    std::vector<float> v;
    v.reserve(values.total());
    for (int y = 0; y < values.rows; ++y) {
        const float* row = values.ptr<float>(y);
        v.insert(v.end(), row, row + values.cols);
    }
    if (v.empty()) return 0;
    auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Interior angle at b of the corner a-b-c, in degrees.
double angleAt(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c) {
    const cv::Point2f u = a - b, v = c - b;
    const double nu = std::hypot(u.x, u.y), nv = std::hypot(v.x, v.y);
    // Coincident points read as 0 degrees, which fails the 30-degree minimum, so such a corner
    // rejects its candidate.
    if (nu == 0 || nv == 0) return 0;
    // Rounding can push the cosine just past ±1, where acos would give NaN.
    const double cosine = std::clamp((u.x * v.x + u.y * v.y) / (nu * nv), -1.0, 1.0);
    return std::acos(cosine) * 180.0 / CV_PI;
}

// The share of points sampled along the quadrilateral's outline that lie on an edge pixel of the
// (widened) edge map.
double edgeShare(const std::array<cv::Point2f, 4>& q, const cv::Mat& nearEdges) {
    int on = 0, all = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f a = q[size_t(i)], b = q[size_t((i + 1) % 4)];
        // About one sample per pixel of side length, so each side weighs by its length. t stays
        // below 1, so a side's end is sampled only as the next side's start, and each corner
        // counts once.
        const int steps = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y)));
        for (int s = 0; s < steps; ++s) {
            const float t = float(s) / float(steps);
            const int x = int(std::lround(a.x + (b.x - a.x) * t)), y = int(std::lround(a.y + (b.y - a.y) * t));
            ++all;
            // Samples falling outside the picture count as off-edge.
            if (x >= 0 && y >= 0 && x < nearEdges.cols && y < nearEdges.rows && nearEdges.at<uchar>(y, x)) ++on;
        }
    }
    return all ? double(on) / all : 0.0;
}

// Solves p1 + t·v1 = p2 + s·v2 for t by Cramer's rule. Near-parallel directions (determinant under
// 1e-9) give no point, and neither does a non-finite result.
bool intersect(const cv::Vec4f& l1, const cv::Vec4f& l2, cv::Point2f& out) {
    // Lines as (vx, vy, x0, y0).
    const double det = double(l1[0]) * l2[1] - double(l1[1]) * l2[0];
    if (std::fabs(det) < 1e-9) return false;
    const double dx = double(l2[2]) - l1[2], dy = double(l2[3]) - l1[3];
    const double t = (dx * l2[1] - dy * l2[0]) / det;
    out = cv::Point2f(float(l1[2] + t * l1[0]), float(l1[3] + t * l1[1]));
    return std::isfinite(out.x) && std::isfinite(out.y);
}

// Refits each side as a line through the contour points close to it (away from the corners) and
// intersects neighbouring sides; keeps the simplified corners when a fit is not possible.
std::array<cv::Point2f, 4> refine(const std::array<cv::Point2f, 4>& q, const std::vector<cv::Point>& contour) {
    std::array<cv::Vec4f, 4> lines;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f a = q[size_t(i)], b = q[size_t((i + 1) % 4)];
        const cv::Point2f d = b - a;
        const double length = std::hypot(d.x, d.y);
        // A side shorter than 4 pixels leaves all four corners as simplified.
        if (length < 4) return q;
        const cv::Point2f u(float(d.x / length), float(d.y / length));
        std::vector<cv::Point2f> near;
        for (const cv::Point& p : contour) {
            const cv::Point2f r(float(p.x) - a.x, float(p.y) - a.y);
            const double along = r.x * u.x + r.y * u.y;
            const double across = std::fabs(r.x * u.y - r.y * u.x);
            // Only points in the middle 80 % of the side and within 3 pixels of its line are kept,
            // so the bend round a corner does not pull the fit. For a side of 100 pixels, along
            // must lie strictly between 10 and 90.
            if (along > 0.1 * length && along < 0.9 * length && across < 3.0) near.emplace_back(float(p.x), float(p.y));
        }
        if (near.size() < 5) return q;
        // A Huber-weighted fit lessens the pull of stray points. Passing 0 as the parameter lets
        // OpenCV choose it.
        cv::fitLine(near, lines[size_t(i)], cv::DIST_HUBER, 0, 0.01, 0.01);
    }
    std::array<cv::Point2f, 4> corners;
    for (int i = 0; i < 4; ++i) {
        // Corner i joins side i - 1 (ending there) and side i (starting there).
        if (!intersect(lines[size_t((i + 3) % 4)], lines[size_t(i)], corners[size_t(i)])) return q;
        const cv::Point2f moved = corners[size_t(i)] - q[size_t(i)];
        if (std::hypot(moved.x, moved.y) > 10.0) return q; // a wild fit: keep the simplified corner
    }
    return corners;
}

} // namespace

RectangleDetector::RectangleDetector(Accuracy accuracy) : m_accuracy(accuracy) {}

RectangleDetector::~RectangleDetector() = default;

std::optional<Rectangle> RectangleDetector::detect(const CIImage& image) {
    if (image.isNull()) return std::nullopt;
    const Rect extent = image.extent();
    if (extent.isInfinite() || extent.isEmpty() || !std::isfinite(extent.width()) || !std::isfinite(extent.height()))
        return std::nullopt;
    const double longSide = std::max(extent.width(), extent.height());
    const double limit = m_accuracy == Accuracy::High ? 1024.0 : 512.0;
    // A 4000 by 3000 image at high accuracy gets scale 1024/4000 = 0.256 and renders at 1024 by
    // 768. An image already within the limit keeps scale 1 and is never enlarged.
    const double scale = std::min(1.0, limit / longSide);
    const int width = std::max(1, int(std::lround(extent.width() * scale)));
    const int height = std::max(1, int(std::lround(extent.height() * scale)));
    // Taken from the rounded pixel sizes rather than from scale, so mapping back matches the
    // buffer actually rendered.
    const double sx = width / extent.width(), sy = height / extent.height();

    if (!m_context) m_context = CIContext::context();
    if (!m_context) return std::nullopt;
    // Moves the extent's origin to zero, then scales, so the render rectangle (0, 0, width,
    // height) covers the whole image.
    const CIImage placed = image.imageByApplyingTransform(
        AffineTransform::translation(-extent.minX(), -extent.minY()).concat(AffineTransform::scale(sx, sy)));
    // Rows are padded to a multiple of 4 bytes: a width of 1021 gives 1024 bytes per row.
    // detectInGrey accepts any stride no shorter than the width.
    const long bytesPerRow = (width + 3) / 4 * 4;
    QByteArray grey(qsizetype(bytesPerRow) * height, '\0');
    if (!m_context->render(placed, grey.data(), bytesPerRow, Rect(0, 0, width, height), kCIFormatL8, nullptr))
        return std::nullopt;

    std::optional<Rectangle> found =
        detectInGrey(reinterpret_cast<const unsigned char*>(grey.constData()), width, height, bytesPerRow);
    if (!found) return std::nullopt;
    // Inverse of the placement: divides by each axis's scale, then adds the extent's origin back.
    const auto back = [&](const Point& p) { return Point(extent.minX() + p.x / sx, extent.minY() + p.y / sy); };
    Rectangle r;
    r.topLeft = back(found->topLeft);
    r.topRight = back(found->topRight);
    r.bottomLeft = back(found->bottomLeft);
    r.bottomRight = back(found->bottomRight);
    // The bounds are taken again after mapping, so they are in the image's own coordinates.
    const double x0 = std::min({r.topLeft.x, r.topRight.x, r.bottomLeft.x, r.bottomRight.x});
    const double x1 = std::max({r.topLeft.x, r.topRight.x, r.bottomLeft.x, r.bottomRight.x});
    const double y0 = std::min({r.topLeft.y, r.topRight.y, r.bottomLeft.y, r.bottomRight.y});
    const double y1 = std::max({r.topLeft.y, r.topRight.y, r.bottomLeft.y, r.bottomRight.y});
    r.bounds = Rect(x0, y0, x1 - x0, y1 - y0);
    return r;
}

std::optional<Rectangle> RectangleDetector::detectInGrey(const unsigned char* pixels, int width, int height,
                                                         long bytesPerRow) {
    // A picture under 8 pixels on a side, or a stride shorter than a row, answers nothing.
    if (!pixels || width < 8 || height < 8 || bytesPerRow < width) return std::nullopt;
    try {
        // Wraps the caller's buffer without copying. The const_cast only satisfies cv::Mat's
        // constructor: the pixels are only read here.
        const cv::Mat source(height, width, CV_8UC1, const_cast<unsigned char*>(pixels), size_t(bytesPerRow));
        cv::Mat blurred;
        cv::GaussianBlur(source, blurred, cv::Size(5, 5), 0);

        // Thresholds from the median gradient: flat noise raises them, a clean picture keeps them low.
        cv::Mat gx, gy, magnitude;
        cv::Sobel(blurred, gx, CV_32F, 1, 0);
        cv::Sobel(blurred, gy, CV_32F, 0, 1);
        magnitude = cv::abs(gx) + cv::abs(gy);
        const double m = median(magnitude);
        // For example, a median of 4 gives thresholds 12 and 30 (the floors), and a median of 10
        // gives 25 and 50.
        const double low = std::max(12.0, 2.5 * m), high = std::max(30.0, 5.0 * m);
        cv::Mat edges;
        cv::Canny(blurred, edges, low, high);
        const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
        // The closing bridges small gaps so outlines join into contours. The dilated copy lets
        // edgeShare accept samples one pixel off an edge.
        cv::morphologyEx(edges, edges, cv::MORPH_CLOSE, square);
        cv::Mat nearEdges;
        cv::dilate(edges, nearEdges, square, cv::Point(-1, -1), 1);

        std::vector<std::vector<cv::Point>> contours;
        // RETR_LIST takes every contour without a hierarchy. CHAIN_APPROX_NONE keeps every
        // boundary point, which refine needs for its line fits.
        cv::findContours(edges.clone(), contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);

        const double imageArea = double(width) * height;
        double bestScore = 0;
        std::array<cv::Point2f, 4> best{};
        const std::vector<cv::Point>* bestContour = nullptr;
        for (const auto& contour : contours) {
            if (contour.size() < 16) continue;
            const double perimeter = cv::arcLength(contour, true);
            std::vector<cv::Point> polygon;
            cv::approxPolyDP(contour, polygon, kApproxShare * perimeter, true);
            if (polygon.size() != 4 || !cv::isContourConvex(polygon)) continue;
            const double area = std::fabs(cv::contourArea(polygon));
            if (area < kMinAreaShare * imageArea) continue;
            std::array<cv::Point2f, 4> q;
            for (int i = 0; i < 4; ++i) q[size_t(i)] = cv::Point2f(float(polygon[size_t(i)].x), float(polygon[size_t(i)].y));
            bool square_enough = true;
            for (int i = 0; i < 4 && square_enough; ++i) {
                const double a = angleAt(q[size_t((i + 3) % 4)], q[size_t(i)], q[size_t((i + 1) % 4)]);
                square_enough = a >= kMinAngle && a <= kMaxAngle;
            }
            if (!square_enough) continue;
            // A quadrilateral of 10000 square pixels with 90 % of its outline on edges scores 9000
            // and beats one of 12000 with 70 % (8400).
            const double score = area * edgeShare(q, nearEdges);
            if (score > bestScore) {
                bestScore = score;
                best = q;
                bestContour = &contour;
            }
        }
        if (!bestContour) return std::nullopt;
        // Only the winner is refined. bestContour points into contours, which stays alive until
        // here.
        best = refine(best, *bestContour);

        // Pixel centres, then y up.
        std::array<Point, 4> corners;
        for (int i = 0; i < 4; ++i)
            corners[size_t(i)] = Point(best[size_t(i)].x + 0.5, height - (best[size_t(i)].y + 0.5));
        // Sorting by falling y puts the two highest corners first as the top pair. Within each
        // pair the smaller x is left.
        std::sort(corners.begin(), corners.end(), [](const Point& a, const Point& b) { return a.y > b.y; });
        Rectangle r;
        const bool firstLeft = corners[0].x <= corners[1].x;
        r.topLeft = firstLeft ? corners[0] : corners[1];
        r.topRight = firstLeft ? corners[1] : corners[0];
        const bool thirdLeft = corners[2].x <= corners[3].x;
        r.bottomLeft = thirdLeft ? corners[2] : corners[3];
        r.bottomRight = thirdLeft ? corners[3] : corners[2];
        double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
        for (const Point& p : corners) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        r.bounds = Rect(x0, y0, x1 - x0, y1 - y0);
        return r;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

} // namespace vorla::detect
