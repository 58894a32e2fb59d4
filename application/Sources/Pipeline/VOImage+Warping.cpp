// VOImage: landmarks, the homography they give, warped and per-point translated images, point
// mapping between the image and the reference frame, deviations and orientation transforms.
#include "VOImage.h"
#include "VOImagePrivate.h"

#include "JXAffineMatcher.h"
#include "JXDebug.h"
#include "JXHomographyFilter.h"
#include "JXLinearAlgebra.h"

#include "platform/core/Exception.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIVector.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <optional>

using namespace vorla;

namespace {

constexpr double kUndividedW = 0.000001;

// The homography rule of the pipeline: divided by W unless W is within 1e-6 of zero.
Point mapPoint(const double* h, double x, double y) {
    // Projective map of one point: X and Y are divided by W. With h[6] = 0.001 and x = 1000, W = 2
    // and the point is halved. When W is within ±1e-6 of zero, X and Y are returned undivided
    // rather than blowing up.
    const double X = h[0] * x + h[1] * y + h[2];
    const double Y = h[3] * x + h[4] * y + h[5];
    const double W = h[6] * x + h[7] * y + h[8];
    if (W > -kUndividedW && W < kUndividedW) return Point(X, Y);
    return Point(X / W, Y / W);
}

void setIdentity(double* h) {
    // Row-major 3×3: entries 2 and 5 are the translation, entries 6 and 7 the projective row.
    static constexpr double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 9, h);
}

bool allFinite(const double* h, int n) {
    // Rejects NaN as well as ±infinity, so a fit that produced either is refused before it is
    // stored.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(h[i])) return false;
    return true;
}

// The smaller and larger spread of a point set (eigenvalues of its covariance); a set with no
// spread in one direction lies on a line.
std::pair<double, double> spreadOf(const std::vector<cv::Point2f>& points) {
    // The eigenvalues come from trace and determinant as tr/2 ± sqrt(tr²/4 − det); the max() keeps
    // rounding from taking the root of a tiny negative. For the points (0,0) and (2,0): mean
    // (1,0), sxx = 1, syy = sxy = 0, so tr = 1, det = 0 and the result is (0, 1), a line.
    const double n = double(points.size());
    double mx = 0, my = 0;
    for (const auto& p : points) {
        mx += p.x;
        my += p.y;
    }
    mx /= n;
    my /= n;
    double sxx = 0, syy = 0, sxy = 0;
    for (const auto& p : points) {
        sxx += (p.x - mx) * (p.x - mx);
        syy += (p.y - my) * (p.y - my);
        sxy += (p.x - mx) * (p.y - my);
    }
    sxx /= n;
    syy /= n;
    sxy /= n;
    const double tr = sxx + syy, det = sxx * syy - sxy * sxy;
    const double disc = std::sqrt(std::max(0.0, tr * tr / 4 - det));
    return {tr / 2 - disc, tr / 2 + disc};
}

// Whether a set spans two dimensions well enough for an affine or projective fit.
bool spansPlane(const std::vector<cv::Point2f>& points) {
    // The smaller spread must be more than 1e-8 of the larger. For the pair (0,0),(2,0), low = 0,
    // so the set is refused even with a third point added on the same line.
    if (points.size() < 3) return false;
    const auto [low, high] = spreadOf(points);
    return high > 0 && low > high * 1e-8;
}

bool hasSpread(const std::vector<cv::Point2f>& points) {
    // Only the larger spread must be nonzero, so distinct points on a line pass and only
    // coincident points fail.
    return spreadOf(points).second > 1e-12;
}

// A translation by the mean displacement.
void translationOf(double* h, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    // src and dst are taken to be the same, nonzero length. For (0,0)→(2,1) and (4,4)→(6,3), dx =
    // (2 + 2)/2 = 2 and dy = (1 − 1)/2 = 0.
    double dx = 0, dy = 0;
    for (size_t i = 0; i < src.size(); ++i) {
        dx += double(dst[i].x) - double(src[i].x);
        dy += double(dst[i].y) - double(src[i].y);
    }
    setIdentity(h);
    h[2] = dx / double(src.size());
    h[5] = dy / double(src.size());
}

// The least-squares similarity of the pairs; false when it cannot be fitted.
bool similarityOf(double* h, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    // Rotation, uniform scale and translation from the matcher's angle and scale, with no shear or
    // reflection. A non-positive scale or a non-finite entry is refused.
    if (!hasSpread(src) || !hasSpread(dst)) return false;
    JXAffineMatcher matcher;
    for (size_t i = 0; i < src.size(); ++i) {
        const double s[2] = {src[i].x, src[i].y};
        const double t[2] = {dst[i].x, dst[i].y};
        matcher.addPointWithSourceCoords(s, t);
    }
    _JXAffineTransform2 fit{};
    if (!matcher.evalAffineTranform(&fit)) return false;
    const double c = fit.scale * std::cos(fit.angle), s = fit.scale * std::sin(fit.angle);
    const double m[9] = {c, -s, fit.translation[0], s, c, fit.translation[1], 0, 0, 1};
    if (!allFinite(m, 9) || fit.scale <= 0) return false;
    std::copy(m, m + 9, h);
    return true;
}

// The least-squares affine map of three or more pairs; false when the sets are degenerate.
bool affineOf(double* h, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    // Three pairs are solved exactly. More pairs are solved by SVD least squares, once for each
    // output coordinate, over the rows [x y 1].
    if (!spansPlane(src) || !spansPlane(dst)) return false;
    try {
        cv::Mat m;
        if (src.size() == 3) {
            m = cv::getAffineTransform(src.data(), dst.data());
        } else {
            cv::Mat A(int(src.size()), 3, CV_64F), bx(int(src.size()), 1, CV_64F),
                by(int(src.size()), 1, CV_64F);
            for (int i = 0; i < int(src.size()); ++i) {
                A.at<double>(i, 0) = src[size_t(i)].x;
                A.at<double>(i, 1) = src[size_t(i)].y;
                A.at<double>(i, 2) = 1;
                bx.at<double>(i) = dst[size_t(i)].x;
                by.at<double>(i) = dst[size_t(i)].y;
            }
            cv::Mat rx, ry;
            if (!cv::solve(A, bx, rx, cv::DECOMP_SVD) || !cv::solve(A, by, ry, cv::DECOMP_SVD)) return false;
            m = cv::Mat(2, 3, CV_64F);
            for (int j = 0; j < 3; ++j) {
                m.at<double>(0, j) = rx.at<double>(j);
                m.at<double>(1, j) = ry.at<double>(j);
            }
        }
        if (m.empty()) return false;
        double r[9] = {m.at<double>(0, 0),
                       m.at<double>(0, 1),
                       m.at<double>(0, 2),
                       m.at<double>(1, 0),
                       m.at<double>(1, 1),
                       m.at<double>(1, 2),
                       0,
                       0,
                       1};
        // A linear part with a near-zero determinant would fold the plane onto a line and could
        // not be inverted for the reverse mapping, so it is refused.
        if (!allFinite(r, 9) || std::abs(r[0] * r[4] - r[1] * r[3]) < 1e-12) return false;
        std::copy(r, r + 9, h);
        return true;
    } catch (const cv::Exception& e) {
        JXLogWarning("affine fit failed: {}", e.what());
        return false;
    }
}

// The least-squares homography of four or more pairs; false when the sets are degenerate.
bool homographyOf(double* h, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    // Method 0 is OpenCV's plain least-squares fit over all points, with no outlier rejection, so
    // every enabled pair weighs in.
    if (!spansPlane(src) || !spansPlane(dst)) return false;
    try {
        const cv::Mat m = cv::findHomography(src, dst, 0);
        if (m.empty() || m.rows != 3 || m.cols != 3) return false;
        double r[9];
        for (int i = 0; i < 9; ++i)
            r[i] = m.at<double>(i / 3, i % 3);
        if (!allFinite(r, 9)) return false;
        double inverse[9];
        // The inverse is only a test for singularity and is discarded. Later mapping back through
        // mat3_invert relies on it existing.
        if (!mat3_invert(inverse, r)) return false;
        std::copy(r, r + 9, h);
        return true;
    } catch (const cv::Exception& e) {
        JXLogWarning("homography fit failed: {}", e.what());
        return false;
    }
}

} // namespace

// ---- Landmarks and homography -----------------------------------------------------------------

VOLandmarkArray VOImage::srcLandmarks() const {
    // Returned by copy under the lock, so callers never see a half-replaced array.
    std::lock_guard lock(d->landmarkMutex);
    return d->srcLandmarks;
}

VOLandmarkArray VOImage::dstLandmarks() const {
    std::lock_guard lock(d->landmarkMutex);
    return d->dstLandmarks;
}

// The lock is released before updateHomography, which takes landmarkMutex itself, once while
// collecting pairs and again to store the result.
void VOImage::setSourceLandmarks(const VOLandmarkArray& source, const VOLandmarkArray& destination) {
    {
        std::lock_guard lock(d->landmarkMutex);
        d->srcLandmarks = source;
        d->dstLandmarks = destination;
    }
    updateHomography();
}

void VOImage::updateHomography() {
    // Fitted outside the lock, then stored under it, so readers of homography() never see a partly
    // copied matrix.
    double h[9];
    computeHomography(h, nullptr);
    std::lock_guard lock(d->landmarkMutex);
    std::copy(h, h + 9, d->homography.begin());
}

std::array<double, 9> VOImage::homography() const {
    std::lock_guard lock(d->landmarkMutex);
    return d->homography;
}

void VOImage::computeHomography(double* homography, const std::set<qint64>* excludedPoints) const {
    VORLA_REQUIRE_ARGUMENT(homography != nullptr);
    // The identity is written first, so an empty or fully excluded set still leaves a valid
    // matrix. The landmarks are normalised and are scaled here to hiresExtent pixels.
    setIdentity(homography);
    const Rect extent = hiresExtent();
    const double wf = extent.size.width, hf = extent.size.height;
    std::vector<cv::Point2f> src, dst;
    {
        std::lock_guard lock(d->landmarkMutex);
        // Only indices present in both arrays and below maxHomographyPoints are read. A pair
        // counts only if it is enabled on both sides and its index is not excluded.
        const size_t count =
            std::min({d->srcLandmarks.size(), d->dstLandmarks.size(), size_t(maxHomographyPoints)});
        for (size_t i = 0; i < count; ++i) {
            const VOLandmark& s = d->srcLandmarks[i];
            const VOLandmark& t = d->dstLandmarks[i];
            if (!s.enabled() || !t.enabled()) continue;
            if (excludedPoints && excludedPoints->count(qint64(i))) continue;
            src.emplace_back(float(s.x() * wf), float(s.y() * hf));
            dst.emplace_back(float(t.x() * wf), float(t.y() * hf));
        }
    }
    const size_t n = src.size();
    if (n == 0) return;
    double h[9];
    // The model grows with the pair count: one pair gives a translation, two a similarity, three
    // an affine map, four or more a homography. Each degenerate case falls back to the next
    // simpler model.
    if (n == 1) {
        translationOf(homography, src, dst);
        return;
    }
    if (n == 2) {
        // A third pair: the vector from the first point to the second turned by a right angle.
        const auto turned = [](const cv::Point2f& a, const cv::Point2f& b) {
            return cv::Point2f(a.x + (b.y - a.y), a.y - (b.x - a.x));
        };
        std::vector<cv::Point2f> s3 = {src[0], src[1], turned(src[0], src[1])};
        std::vector<cv::Point2f> d3 = {dst[0], dst[1], turned(dst[0], dst[1])};
        if (affineOf(h, s3, d3)) {
            std::copy(h, h + 9, homography);
            return;
        }
        // affineOf fails here when the two source or the two destination points coincide, since
        // the turned point then coincides too.
        JXLogWarning("two reference points coincide; the homography falls back to a translation");
        translationOf(homography, src, dst);
        return;
    }
    // Three pairs skip the homography and go straight to the affine map, because findHomography
    // needs at least four.
    if (n >= 4 && homographyOf(h, src, dst)) {
        std::copy(h, h + 9, homography);
        return;
    }
    // Reached with three pairs, or with four or more whose homography was refused.
    if (affineOf(h, src, dst)) {
        if (n >= 4) JXLogWarning("{} reference points give no homography; falling back to an affine map", n);
        std::copy(h, h + 9, homography);
        return;
    }
    // Points on one line cannot fix an affine map but still fix a similarity, as long as they are
    // not all the same point.
    if (similarityOf(h, src, dst)) {
        JXLogWarning("{} reference points lie on a line; falling back to a similarity", n);
        std::copy(h, h + 9, homography);
        return;
    }
    JXLogWarning("{} reference points coincide; falling back to a translation", n);
    translationOf(homography, src, dst);
}

// ---- Warped and translated images ----------------------------------------------------------------

namespace {

// The image seen through the perspective transform that takes the extent's corners to their images
// under the homography: the engine's own geometry, which later steps read through without a pass of
// its own. Null when a corner maps on or behind the horizon.
CIImage perspectiveWarp(const CIImage& image, const std::array<double, 9>& h) {
    // Core Image coordinates have y upward, so the top corners are those at maxY. The order
    // matches the four filter keys below.
    const Rect e = image.extent();
    if (e.isEmpty() || e.isInfinite()) return {};
    std::optional<CIVector> corners[4];
    const double xs[4] = {e.minX(), e.maxX(), e.maxX(), e.minX()};
    const double ys[4] = {e.maxY(), e.maxY(), e.minY(), e.minY()};
    for (int i = 0; i < 4; ++i) {
        const double X = h[0] * xs[i] + h[1] * ys[i] + h[2];
        const double Y = h[3] * xs[i] + h[4] * ys[i] + h[5];
        const double W = h[6] * xs[i] + h[7] * ys[i] + h[8];
        // W must be above +1e-6, stricter than mapPoint, which also divides by negative W. The
        // negated comparison also refuses a NaN W.
        if (!(W > kUndividedW) || !std::isfinite(X / W) || !std::isfinite(Y / W)) return {};
        corners[i] = CIVector{X / W, Y / W};
    }
    auto filter = CIFilter::filterWithName(QStringLiteral("CIPerspectiveTransform"));
    if (!filter) return {};
    filter->setValue(QVariant::fromValue(image), kCIInputImageKey);
    filter->setValue(QVariant::fromValue(*corners[0]), QStringLiteral("inputTopLeft"));
    filter->setValue(QVariant::fromValue(*corners[1]), QStringLiteral("inputTopRight"));
    filter->setValue(QVariant::fromValue(*corners[2]), QStringLiteral("inputBottomRight"));
    filter->setValue(QVariant::fromValue(*corners[3]), QStringLiteral("inputBottomLeft"));
    return filter->outputImage();
}

} // namespace

CIImage VOImage::warpedImageFromImage(const CIImage& image) const {
    return warpedImageWithHomography(image, homography());
}

// The image warped by a homography of its own pixel coordinates, black where nothing maps.
CIImage VOImage::warpedImageWithHomography(const CIImage& image, const std::array<double, 9>& h) {
    // The output is cropped to the input's extent, so the warped image keeps the source rectangle.
    // A null input gives black cropped to an empty rect.
    const Rect extent = image.isNull() ? Rect() : image.extent();
    CIImage warped;
    if (!image.isNull()) warped = perspectiveWarp(image, h);
    if (!image.isNull() && warped.isNull()) {
        // Corners on or behind the horizon have no perspective form: the projective kernel warps.
        JXHomographyFilter filter;
        filter.setHomographyMatrix(JXMatrix3(h.data()));
        filter.setInputImage(image);
        warped = filter.outputImage();
    }
    const CIImage black = CIImage::imageWithColor(CIColor(0, 0, 0, 1));
    // Black composited underneath makes every pixel the warp leaves empty opaque black instead of
    // transparent.
    const CIImage composed = warped.isNull() ? black : warped.imageByCompositingOverImage(black);
    return composed.imageByCroppingToRect(extent);
}

CIImage VOImage::hiresWarpedImage() {
    return warpedImageFromImage(hiresImage());
}
// The preview is warped at its own size, by the homography taken to preview pixels, and only the
// result is seen in full-size coordinates. Warped in full-size coordinates, the warp and its black
// backing would be evaluated at every full-size pixel by whoever reads the preview at its size.
CIImage VOImage::loresWarpedImage() {
    // Falls back to the full-size path when the preview or the full extent is missing, empty or
    // infinite, since no scale between them can be formed.
    const CIImage preview = loresNativeImage();
    const Rect full = hiresExtent();
    const Rect e = preview.isNull() ? Rect() : preview.extent();
    if (e.isEmpty() || e.isInfinite() || full.isEmpty()) return warpedImageFromImage(loresImage());
    // H' = S H S^-1 with S the scale from full-size to preview pixels.
    const double sx = e.size.width / full.size.width, sy = e.size.height / full.size.height;
    std::array<double, 9> h = homography();
    // Entry (i,j) becomes s_i·h_ij/s_j with s = (sx, sy, 1). For a 4000-pixel-wide image with a
    // 400-pixel preview, sx = 0.1, so a 50-pixel shift in h[2] becomes 5 preview pixels, while
    // h[0], h[4] and h[8] stay unchanged.
    h[1] *= sx / sy;
    h[2] *= sx;
    h[3] *= sy / sx;
    h[5] *= sy;
    h[6] /= sx;
    h[7] /= sy;
    return imageByScalingToHiresDimensions(warpedImageWithHomography(preview, h));
}

Point VOImage::offsetToReferenceForPointAtIndex(qint64 index) const {
    // Out-of-range indices and empty arrays give a zero offset, so the aligned images are then the
    // plain images.
    std::lock_guard lock(d->landmarkMutex);
    if (d->srcLandmarks.empty() || d->dstLandmarks.empty() || index < 0 ||
        size_t(index) >= d->srcLandmarks.size() || size_t(index) >= d->dstLandmarks.size())
        return Point(0, 0);
    // Uses the oriented size, not hiresExtent. For s.x = 0.25, t.x = 0.3 and a width of 4000, dx =
    // 200 pixels. The arithmetic is in float.
    const float wf = float(d->orientedSize.width), hf = float(d->orientedSize.height);
    const VOLandmark& s = d->srcLandmarks[size_t(index)];
    const VOLandmark& t = d->dstLandmarks[size_t(index)];
    return Point(double(t.x() * wf - s.x() * wf), double(t.y() * hf - s.y() * hf));
}

CIImage VOImage::hiresAlignedImageForPointAtIndex(qint64 index) {
    // A pure translation for this one landmark, ignoring the homography and the enabled flags.
    const Point offset = offsetToReferenceForPointAtIndex(index);
    return hiresImage().imageByApplyingTransform(AffineTransform::translation(offset.x, offset.y));
}

CIImage VOImage::loresAlignedImageForPointAtIndex(qint64 index) {
    const Point offset = offsetToReferenceForPointAtIndex(index);
    return loresImage().imageByApplyingTransform(AffineTransform::translation(offset.x, offset.y));
}

// ---- Point mapping and deviations --------------------------------------------------------------------

Point VOImage::normalizedImageCoordinateForNormalizedReferenceCoordinate(const Point& point,
                                                                         const double* homography) const {
    // Normalised reference coordinates are scaled to pixels, mapped through the inverse
    // homography, and divided back. A null matrix or a zero size returns the point unchanged.
    const double wf = d->orientedSize.width, hf = d->orientedSize.height;
    if (!homography || wf <= 0 || hf <= 0) return point;
    double inverse[9];
    // A homography without an inverse maps nothing back: the point is answered unchanged.
    if (!mat3_invert(inverse, homography)) return point;
    const Point mapped = mapPoint(inverse, point.x * wf, point.y * hf);
    return Point(mapped.x / wf, mapped.y / hf);
}

Point VOImage::normalizedImageCoordinateForNormalizedReferenceCoordinate(const Point& point) const {
    const std::array<double, 9> h = homography();
    return normalizedImageCoordinateForNormalizedReferenceCoordinate(point, h.data());
}

Point VOImage::normalizedImageCoordinateForNormalizedReferenceCoordinate(
    const Point& point, const std::set<qint64>& excludingPointAtIndexes) const {
    double h[9];
    // A homography fitted without the given pairs, used only for this mapping and not stored, so
    // those points do not pull the answer toward themselves.
    computeHomography(h, &excludingPointAtIndexes);
    return normalizedImageCoordinateForNormalizedReferenceCoordinate(point, h);
}

Point VOImage::alignedPointForImagePoint(const Point& point) const {
    // Works in pixel coordinates, unlike the normalised mappings above.
    const std::array<double, 9> h = homography();
    return mapPoint(h.data(), point.x, point.y);
}

double VOImage::getHomographyDeviationForPointAtIndex(qint64 index) const {
    // The lock covers the landmarks and the stored homography together, so both come from the same
    // update.
    std::lock_guard lock(d->landmarkMutex);
    if (index < 0 || size_t(index) >= d->srcLandmarks.size() || size_t(index) >= d->dstLandmarks.size())
        return 0.0;
    // Distance in pixels between where the homography sends the source landmark and its
    // destination. Disabled pairs are measured too, and an index out of range gives 0.
    const double wf = d->orientedSize.width, hf = d->orientedSize.height;
    const VOLandmark& s = d->srcLandmarks[size_t(index)];
    const VOLandmark& t = d->dstLandmarks[size_t(index)];
    const Point mapped = mapPoint(d->homography.data(), double(s.x()) * wf, double(s.y()) * hf);
    return std::hypot(mapped.x - double(t.x()) * wf, mapped.y - double(t.y()) * hf);
}

QVariantList VOImage::getHomographyDeviations() const {
    // One entry per source landmark, with indices past the destination count reading 0. Each entry
    // takes the lock on its own, so a concurrent edit can fall between entries.
    QVariantList deviations;
    const qint64 count = qint64(srcLandmarks().size());
    for (qint64 i = 0; i < count; ++i)
        deviations.append(getHomographyDeviationForPointAtIndex(i));
    return deviations;
}

// ---- Orientation transforms ---------------------------------------------------------------------------

AffineTransform vo_transformForImageOrientation(int orientation, double w, double h) {
    // Orientation values 2 to 8 mirror or rotate within a w × h image. For case 2, x' = w − x, so
    // the column at x = 0 moves to x = w. Any other value, 1 included, gives the identity.
    switch (orientation) {
    case 2:
        return AffineTransform(-1, 0, 0, 1, w, 0);
    case 3:
        return AffineTransform(-1, 0, 0, -1, w, h);
    case 4:
        return AffineTransform(1, 0, 0, -1, 0, h);
    case 5:
        return AffineTransform(0, -1, -1, 0, h, w);
    case 6:
        return AffineTransform(0, -1, 1, 0, 0, w);
    case 7:
        return AffineTransform(0, 1, 1, 0, 0, 0);
    case 8:
        return AffineTransform(0, 1, -1, 0, h, 0);
    default:
        return AffineTransform(1, 0, 0, 1, 0, 0);
    }
}

AffineTransform VOImage::transformForImageOrientation(int orientation, double width, double height) {
    // Unlike the free function, which falls back to the identity, out-of-range values throw here.
    if (orientation < 1 || orientation > 8) throw Exception(QStringLiteral("Invalid orientation"), QString());
    return vo_transformForImageOrientation(orientation, width, height);
}
