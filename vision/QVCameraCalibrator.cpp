/*
 * Finds chessboard corners in grey photographs and fits a pinhole camera model with two radial
 * coefficients to the stored corner grids. Detection wraps the bitmap for OpenCV, runs the
 * chessboard corner finder and returns the corners as JXVector2 values, with x and y swapped when
 * the image is the transpose of the reference size. Calibration pairs each stored corner with a
 * point of a flat board spaced by the square length and hands both lists to OpenCV's camera
 * calibration. The fitted values fill a JXCameraDistortion and, when asked for, are scored by
 * their reprojection error. The reference size and the grid list are the state that detection,
 * storage and calibration share.
 */
#include "QVCameraCalibrator.h"

#include "JXDebug.h"
#include "JXVector2.h"
#include "NSBundle+QuorBase.h"
#include "NSString+QuorBase.h"
#include "QVImageAdapter+OpenCV.h"
#include "QVKernelResources.h"
#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

const QString QVBadImageSizeException = QStringLiteral("QVBadImageSizeException");

namespace {

// Resource keys, not texts: each is turned into its localised text by localizedError before it
// reaches the caller.
const QString kBadFormat = QStringLiteral("grid_error_bad_format");
const QString kBeyondMax = QStringLiteral("grid_error_beyond_max");
const QString kNotFound = QStringLiteral("grid_error_not_found");
const QString kTooSmall = QStringLiteral("grid_error_too_small");

// A board must span at least this part of the reference width or height.
constexpr double kMinimumSpan = 0.4;

// A null error pointer is allowed and left alone, so callers may pass nullptr.
void setError(QString* error, const QString& key) {
    if (error) *error = QVCameraCalibrator::localizedError(key);
}

// Quiet range check over every element: it answers false instead of raising, and NaN or an
// infinity lies outside the bounds of the largest finite doubles.
bool matrixIsFinite(const cv::Mat& m) {
    return cv::checkRange(m, true, nullptr, -DBL_MAX, DBL_MAX);
}

} // namespace

// Delegates, so the defaults go through the same precondition check as explicit counts.
QVCameraCalibrator::QVCameraCalibrator() : QVCameraCalibrator(30.0, 5, 5) {}

QVCameraCalibrator::QVCameraCalibrator(double squareLength, int countX, int countY)
    : m_squareLength(squareLength), m_countX(countX), m_countY(countY) {
    VORLA_REQUIRE_ARGUMENT(countX >= 3 && countY >= 3);
}

QString QVCameraCalibrator::localizedError(const QString& key) {
    return jx_localizedStringFrom(key, jx_bundleNamed(QVKernelResources::bundleName()),
                                  QStringLiteral("translate"), QStringLiteral("en"));
}

std::optional<QVariantList> QVCameraCalibrator::detectCornerGridInImage(vorla::BitmapImageRep& image,
                                                                        QString* error) {
    // Cleared first, so a caller that reuses one string never keeps an old message after a
    // success.
    if (error) *error = QString();
    IplImage header;
    // A bitmap that cannot be described as an IplImage fails here, before the reference size is
    // read or set.
    if (!jx_getSharedIplImage(image, &header)) {
        JXLogVerbose("CameraCalibrator: Could not convert image to calibrate");
        setError(error, kBadFormat);
        return std::nullopt;
    }
    const int width = image.pixelsWide(), height = image.pixelsHigh();
    bool permute = false;
    // With no stored grid, this image sets the reference size even if the search below fails. With
    // grids, an image of the same size is used as it is. Its transpose (480 x 640 against a 640 x
    // 480 reference) has its corner coordinates swapped. Any other size raises.
    if (m_grids.isEmpty()) {
        m_referenceWidth = width;
        m_referenceHeight = height;
    } else if (width == m_referenceWidth && height == m_referenceHeight) {
        JXLogVerbose("not permuting image");
    } else if (width == m_referenceHeight && height == m_referenceWidth) {
        JXLogVerbose("permuting image");
        permute = true;
    } else {
        vorla::Exception::raise(QVBadImageSizeException);
    }
    // Multiplied in 64 bits so that large counts cannot overflow. For example 12 x 11 = 132
    // exceeds 128 and is refused before any search.
    if (qint64(m_countX) * qint64(m_countY) > maximumCornerCount) {
        JXLogVerbose("CameraCalibrator: too many requested corner");
        setError(error, kBeyondMax);
        return std::nullopt;
    }
    std::vector<cv::Point2f> corners;
    bool found = false;
    // An OpenCV error during the search, for example an unsupported matrix type, becomes the
    // bad-format result instead of leaving the method.
    try {
        const cv::Mat mat = cv::cvarrToMat(&header);
        found = cv::findChessboardCorners(mat, cv::Size(m_countX, m_countY), corners,
                                          cv::CALIB_CB_ADAPTIVE_THRESH);
    } catch (const cv::Exception& e) {
        JXLogVerbose("CameraCalibrator: Could not convert image to calibrate ({})", e.what());
        setError(error, kBadFormat);
        return std::nullopt;
    }
    // A success with a partial set of corners is refused too: only exactly countX x countY corners
    // are accepted.
    if (!found || corners.size() != size_t(m_countX) * size_t(m_countY)) {
        JXLogVerbose("Could not find corners in image");
        setError(error, kNotFound);
        return std::nullopt;
    }
    QVariantList grid;
    grid.reserve(qsizetype(corners.size()));
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const cv::Point2f& c : corners) {
        // After the swap, coordinates are in the reference orientation, so the span test below
        // compares like with like.
        const double x = permute ? c.y : c.x, y = permute ? c.x : c.y;
        grid.append(QVariant::fromValue(JXVector2(x, y)));
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Too small only when both spans fall under 40 %. On a 640 x 480 reference, a board spanning
    // 200 by 150 pixels (0.31 and 0.31) is refused. One spanning 260 pixels wide (0.41) passes
    // whatever its height.
    if ((maxX - minX) / m_referenceWidth < kMinimumSpan && (maxY - minY) / m_referenceHeight < kMinimumSpan) {
        setError(error, kTooSmall);
        return std::nullopt;
    }
    return grid;
}

// Both checks run before the append, so a refused grid leaves the stored list unchanged.
void QVCameraCalibrator::addCornerGrid(const QVariantList& grid) {
    if (qint64(grid.size()) != qint64(m_countX) * qint64(m_countY))
        vorla::Exception::raise(QStringLiteral("Bad count in corner array"));
    for (const QVariant& corner : grid)
        if (corner.metaType() != QMetaType::fromType<JXVector2>())
            vorla::Exception::raise(QStringLiteral("Bad type for corner array element"));
    JXLogVerbose("adding corners");
    m_grids.append(grid);
}

QVariantList QVCameraCalibrator::cornerGridsPropertyList() const {
    QVariantList out;
    for (const QVariantList& grid : m_grids) {
        QVariantList corners;
        for (const QVariant& corner : grid) {
            const JXVector2 v = corner.value<JXVector2>();
            corners.append(QVariantMap{{QStringLiteral("x"), v.x()}, {QStringLiteral("y"), v.y()}});
        }
        out.append(QVariant(corners));
    }
    return out;
}

// The 0.001 keeps a zero size from dividing by zero. rms 0.5 on 1920 x 1080 gives normalised 0.5 x
// 1000 / 1920.001 ≈ 0.26 and score ≈ 974. rms 20 gives ≈ 10.4, which clamps to score 0.
double QVCameraCalibrator::scoreForPixelError(double rms, double width, double height, double* normalized) {
    const double n = rms * 1000.0 / (std::max(width, height) + 0.001);
    if (normalized) *normalized = n;
    return std::clamp((10.0 - n) * 100.0, 0.0, 1000.0);
}

std::shared_ptr<JXCameraDistortion>
QVCameraCalibrator::calibratedDistortionWithNormalizedScore(float* score, float* pixelError) {
    const int n = int(m_grids.size());
    // Every stored grid holds countX x countY corners.
    const int N = n > 0 ? int(m_grids.front().size()) : 0;
    JXLogVerbose("calibratedDistortion ({} sets used)", n);
    std::vector<std::vector<cv::Point3f>> objectPoints(static_cast<size_t>(n));
    std::vector<std::vector<cv::Point2f>> imagePoints(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const QVariantList& grid = m_grids[i];
        for (int k = 0; k < N; ++k) {
            // Row-major with countX columns. With square length 30 and countX 5, corner 7 is
            // paired with the board point (60, 30, 0).
            const int column = k % m_countX, row = k / m_countX;
            objectPoints[size_t(i)].emplace_back(float(column * m_squareLength), float(row * m_squareLength),
                                                 0.0f);
            const JXVector2 v = grid[k].value<JXVector2>();
            imagePoints[size_t(i)].emplace_back(float(v.x()), float(v.y()));
        }
    }
    const int W = m_referenceWidth, H = m_referenceHeight;
    // Grids added without any detection leave the size at 0 x 0, so no model is produced.
    if (W == 0 || H == 0) {
        vorla::systemLog(QStringLiteral("CameraCalibrator: bad image size"));
        return nullptr;
    }
    if (n == 0) {
        JXLogWarning("CameraCalibrator: no corner grid to calibrate with");
        return nullptr;
    }
    // Starting matrix with equal focal lengths, so the fixed aspect ratio is 1, and a centred
    // principal point. For 640 x 480 this gives fx = fy = 480, cx = 320.5 and cy = 240.5.
    cv::Mat camera = cv::Mat::zeros(3, 3, CV_64F);
    camera.at<double>(0, 0) = 0.75 * W;
    camera.at<double>(1, 1) = 0.75 * W;
    camera.at<double>(0, 2) = (W + 1) * 0.5;
    camera.at<double>(1, 2) = (H + 1) * 0.5;
    camera.at<double>(2, 2) = 1.0;
    cv::Mat coefficients = cv::Mat::zeros(1, 4, CV_64F);
    std::vector<cv::Mat> rotations, translations;
    // The model has two radial coefficients: the third, which the current interface would estimate
    // too, stays fixed at 0.
    const int flags = cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_FIX_PRINCIPAL_POINT |
                      cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K3;
    // Per grid, the sum of squared pixel distances between the detected corners and the corners
    // reprojected by the fitted model.
    std::vector<double> errors(size_t(n), 0.0);
    try {
        cv::calibrateCamera(
            objectPoints, imagePoints, cv::Size(W, H), camera, coefficients, rotations, translations, flags,
            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON));
        if (coefficients.total() < 4 || !matrixIsFinite(camera) || !matrixIsFinite(coefficients)) {
            JXLogError("CameraCalibrator: the calibration gave no finite model");
            return nullptr;
        }
        // Reprojection runs only when a caller asks for the score or the error; otherwise the
        // errors stay 0 and are not read.
        if (score || pixelError) {
            // OpenCV may answer a longer coefficient row (k3 included, fixed at 0), so only k1,
            // k2, p1 and p2 go to the projection, as in the model.
            const cv::Mat four = coefficients.reshape(1, 1).colRange(0, 4);
            for (int i = 0; i < n; ++i) {
                std::vector<cv::Point2f> projected;
                cv::projectPoints(objectPoints[size_t(i)], rotations[size_t(i)], translations[size_t(i)],
                                  camera, four, projected);
                double e = 0;
                for (int k = 0; k < N; ++k) {
                    const double dx = double(imagePoints[size_t(i)][size_t(k)].x) - projected[size_t(k)].x;
                    const double dy = double(imagePoints[size_t(i)][size_t(k)].y) - projected[size_t(k)].y;
                    e += dx * dx + dy * dy;
                }
                errors[size_t(i)] = e;
            }
        }
    } catch (const cv::Exception& e) {
        JXLogError("CameraCalibrator: the calibration failed: {}", e.what());
        return nullptr;
    }
    // Safe to read four values only because the check above refused rows with fewer than four
    // elements.
    const double* d = coefficients.ptr<double>(0);
    const double k1 = d[0], k2 = d[1], p1 = d[2], p2 = d[3];
    const double cx = camera.at<double>(0, 2), cy = camera.at<double>(1, 2);
    const double fx = camera.at<double>(0, 0), fy = camera.at<double>(1, 1);
    JXLogVerbose(
        "{}", QString::asprintf("calibrateIntrinsicParams: k1=%f k2=%f p1=%f p2=%f cx=%f cy=%f fx=%f fy=%f\n",
                                k1, k2, p1, p2, cx, cy, fx, fy));
    auto model = std::make_shared<JXCameraDistortion>();
    model->setK1(k1);
    model->setK2(k2);
    model->setP1(p1);
    model->setP2(p2);
    model->setCx(cx);
    model->setCy(cy);
    model->setFx(fx);
    model->setFy(fy);
    model->setSx(W);
    model->setSy(H);
    // Each call draws a new UUID, so two fits of the same grids carry different ids.
    model->setAttribute(jx_stringWithNewUUID(), kJXCameraDistortionUniqueIdKey);
    if (score || pixelError) {
        double total = 0;
        for (int i = 0; i < n; ++i) {
            std::printf("/%d/ actual pixel error: %f\n", i, std::sqrt(errors[size_t(i)] / N));
            total += errors[size_t(i)];
        }
        std::fflush(stdout);
        // RMS over all n x N corners. Two grids of 25 corners with squared sums 10 and 40 give
        // sqrt(50 / 50) = 1 pixel, while the per-grid lines print 0.63 and 1.26.
        const double rms = std::sqrt(total / (double(n) * N));
        if (pixelError) *pixelError = float(rms);
        model->setAttribute(rms, kJXCameraDistortionPixelErrorKey);
        double normalized = 0;
        const double s = scoreForPixelError(rms, W, H, &normalized);
        JXLogVerbose("{}", QString::asprintf("Normalized calib pixel error (w=1000): %f", normalized));
        if (score) *score = float(s);
        JXLogVerbose("{}", QString::asprintf("Calibration score: %f", s));
        model->setAttribute(s, kJXCameraDistortionScoreKey);
    }
    return model;
}
