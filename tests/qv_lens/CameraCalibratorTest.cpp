// Chessboard calibration on boards the test renders through a known camera: detection order and
// accuracy, the recovered model and its score, the reference-size rules, the size test, the
// grid checks, and bad input.

#include "QVCameraCalibrator.h"

#include "JXVector2.h"

#include "../support/LogCapture.h"

#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"

#include <QRegularExpression>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Size of every rendered view. calibratorWithViews fixes its reference size with a blank image of
// the same size, so the views match it.
constexpr int kW = 1600, kH = 1200;
// The true camera has one focal length for both axes and its principal point at the exact image
// centre under the whole-number pixel convention: (1600 − 1) / 2 = 799.5 and (1200 − 1) / 2 =
// 599.5. It has barrel k1, a small k2 and no tangential terms. The calibration test compares its
// result against these.
constexpr double kFocal = 1280, kCx = 799.5, kCy = 599.5, kK1 = -0.1, kK2 = 0.02;
// Inner corners per row and per column, so a detected grid holds 9 × 6 = 54 points.
constexpr int kCornersX = 9, kCornersY = 6;
// Square side in board units, the unit of the pose translations. At the frontal distance of 400 a
// square spans about 30 / 400 × 1280 = 96 pixels.
constexpr double kSquare = 30.0;

// The camera the boards are seen through, in the calibrator's convention (rows top first, pixel
// centres on whole numbers).
const JXCameraDistortion& trueCamera() {
    // Built once on first use. The arguments follow the model's order k1, k2, p1, p2, cx, cy, fx,
    // fy, sx, sy.
    static const JXCameraDistortion camera(kK1, kK2, 0, 0, kCx, kCy, kFocal, kFocal, kW, kH);
    return camera;
}

// A board placement: rotation angles applied about x, then y, then z (see rotation), and the
// camera-space position of the middle of the inner-corner grid.
struct Pose {
    double rx, ry, rz; // degrees
    double tx, ty, tz; // board units, of the board's centre
};

// One frontal view at distance 400. The rest are tilted by up to 25 degrees, turned in plane and
// shifted, so the board is seen from varied angles and lands in different parts of the frame.
const Pose kPoses[8] = {{0, 0, 0, 0, 0, 400},          {20, 0, 5, -60, -40, 420},
                        {-20, 10, -5, 60, 40, 420},    {0, 25, 10, -70, 50, 440},
                        {0, -25, -10, 70, -50, 440},   {15, 15, 0, 50, 50, 420},
                        {-15, -15, 20, -50, -50, 420}, {10, -20, -15, 0, 60, 410}};

// Rotation matrix for a pose. With Rz * Ry * Rx, a board vector is turned about x first and about
// z last.
cv::Matx33d rotation(const Pose& p) {
    const double a = p.rx * CV_PI / 180, b = p.ry * CV_PI / 180, c = p.rz * CV_PI / 180;
    const cv::Matx33d Rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    const cv::Matx33d Ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
    const cv::Matx33d Rz(std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1);
    return Rz * Ry * Rx;
}

// Middle of the inner-corner grid in board units. Corners run from 0 to 8 squares across and 0 to
// 5 down, so the middle is (4, 2.5) squares. Subtracting it makes the pose translation the
// position of that middle.
const cv::Vec3d kBoardCentre(4 * kSquare, 2.5 * kSquare, 0);

// Normalised undistorted coordinates of distorted pixel positions, on a grid every 8 pixels (the
// mapping is smooth, so interpolating it is far below the detector's accuracy).
struct UndistortionMap {
    static constexpr int step = 8;
    // The table reaches two nodes past the image edge: 1600 / 8 + 2 = 202 across and 152 down.
    // Samples a quarter pixel beyond the last column and row therefore still fall between two
    // nodes.
    int cols = kW / step + 2, rows = kH / step + 2;
    std::vector<cv::Vec2d> values;
    UndistortionMap() {
        values.resize(size_t(cols) * rows);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                // The true camera's inverse maps each node, taken as a distorted pixel, to its
                // undistorted pixel. Shifting by the centre and dividing by the focal length gives
                // the ray direction (x / z, y / z) that the pixel sees.
                const vorla::Point u = trueCamera().undistort(vorla::Point(i * step, j * step));
                values[size_t(j) * cols + i] = cv::Vec2d((u.x - kCx) / kFocal, (u.y - kCy) / kFocal);
            }
    }
    // Bilinear interpolation between the four surrounding nodes. Clamping to cols − 1.001 keeps i
    // + 1 and j + 1 inside the table. Negative positions, such as x − 0.25 on column 0, clamp to
    // the first node.
    cv::Vec2d at(double x, double y) const {
        const double fx = std::clamp(x / step, 0.0, cols - 1.001),
                     fy = std::clamp(y / step, 0.0, rows - 1.001);
        const int i = int(fx), j = int(fy);
        const double ax = fx - i, ay = fy - j;
        const auto& v00 = values[size_t(j) * cols + i];
        const auto& v10 = values[size_t(j) * cols + i + 1];
        const auto& v01 = values[size_t(j + 1) * cols + i];
        const auto& v11 = values[size_t(j + 1) * cols + i + 1];
        return (v00 * (1 - ax) + v10 * ax) * (1 - ay) + (v01 * (1 - ax) + v11 * ax) * ay;
    }
};

// Board grey level at board coordinates: squares from (-L, -L) to (9L, 6L), a white quiet zone of
// one square around them, mid grey beyond.
double boardValue(double bx, double by) {
    const double L = kSquare;
    if (bx >= -L && bx < 9 * L && by >= -L && by < 6 * L) {
        // Sum of the square indices; even sums are dark. The square at (−1, −1) has floors −1 and
        // −1 and sum −2, so it is dark. A negative odd sum still yields 1 from & 1 in two's
        // complement.
        const int parity = int(std::floor(bx / L)) + int(std::floor(by / L));
        return (parity & 1) ? 235 : 20;
    }
    // Outside the squares but within one more square on each side: the white quiet zone.
    if (bx >= -2 * L && bx < 10 * L && by >= -2 * L && by < 7 * L) return 235;
    return 128;
}

// One view of the board: 2 x 2 samples per pixel, mild blur and noise.
cv::Mat renderView(const Pose& pose, unsigned seed) {
    // Shared across calls and built on the first one, since it depends only on the fixed true
    // camera.
    static const UndistortionMap map;
    const cv::Matx33d R = rotation(pose);
    const cv::Vec3d T(pose.tx, pose.ty, pose.tz);
    // The board's z axis in camera space. This is the normal of the board plane, which passes
    // through T.
    const cv::Vec3d n(R(0, 2), R(1, 2), R(2, 2));
    const double nT = n.dot(T);
    const cv::Matx33d Rt = R.t();
    cv::Mat image(kH, kW, CV_32F);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            double sum = 0;
            for (const double oy : {-0.25, 0.25})
                for (const double ox : {-0.25, 0.25}) {
                    // Each quarter-pixel sample is traced backwards from its distorted pixel.
                    // Rendering through the undistortion this way puts every edge where the true
                    // camera's distortion would show it.
                    const cv::Vec2d u = map.at(x + ox, y + oy);
                    const cv::Vec3d d(u[0], u[1], 1.0);
                    // Ray–plane intersection: d is scaled so that n · P equals n · T.
                    const cv::Vec3d P = d * (nT / n.dot(d));
                    // Inverse of the transform in trueCorner: undo the translation, rotate back
                    // with the transpose and restore the board-centre offset.
                    const cv::Vec3d b = Rt * (P - T) + kBoardCentre;
                    sum += boardValue(b[0], b[1]);
                }
            // The mean of the four samples anti-aliases the edges.
            image.at<float>(y, x) = float(sum / 4);
        }
    // Blur and noise keep the edges from being perfect. The seed makes each view's noise the same
    // from run to run.
    cv::GaussianBlur(image, image, cv::Size(0, 0), 0.7);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            image.at<float>(y, x) += noise(rng);
    cv::Mat out;
    // convertTo rounds and saturates to 0–255, so noise on the 20 and 235 levels cannot wrap.
    image.convertTo(out, CV_8U);
    return out;
}

// Where the true camera shows the inner corner (c, r) of a pose.
vorla::Point trueCorner(const Pose& pose, int c, int r) {
    // The board corner, taken relative to the inner-corner middle, is rotated and placed by the
    // pose, giving its camera-space position.
    const cv::Vec3d X = rotation(pose) * (cv::Vec3d(c * kSquare, r * kSquare, 0) - kBoardCentre) +
                        cv::Vec3d(pose.tx, pose.ty, pose.tz);
    // Pinhole projection with the true focal length and centre, then the forward distortion.
    // renderView takes the inverse path, so the two agree up to the inverse's accuracy and the
    // map's interpolation.
    return trueCamera().distort(vorla::Point(X[0] / X[2] * kFocal + kCx, X[1] / X[2] * kFocal + kCy));
}

// An axis-aligned board of countX x countY inner corners whose first inner corner is at (x0, y0),
// squares sqx x sqy pixels, on a grey w x h image.
cv::Mat drawBoard(int w, int h, int countX, int countY, int x0, int y0, int sqx, int sqy) {
    // Mid-grey background. The white rectangle reaches one square beyond the squares on every
    // side. The squares span countX + 1 columns starting at x0 − sqx, so the white area is countX
    // + 3 squares wide.
    cv::Mat image(h, w, CV_8U, cv::Scalar(128));
    cv::rectangle(image, cv::Rect(x0 - 2 * sqx, y0 - 2 * sqy, (countX + 3) * sqx, (countY + 3) * sqy),
                  cv::Scalar(235), cv::FILLED);
    // Squares start one row and one column before the first inner corner. countX + 1 by countY + 1
    // squares therefore leave exactly countX by countY inner corners, the first at (x0, y0). Even
    // (r + c) is dark, matching boardValue.
    for (int r = -1; r < countY; ++r)
        for (int c = -1; c < countX; ++c)
            if (((r + c) & 1) == 0)
                cv::rectangle(image, cv::Rect(x0 + c * sqx, y0 + r * sqy, sqx, sqy), cv::Scalar(20),
                              cv::FILLED);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 0.8);
    return image;
}

// A bitmap representation holding a copy of an 8-bit grey matrix.
std::shared_ptr<vorla::BitmapImageRep> bitmapOf(const cv::Mat& grey) {
    auto rep = vorla::BitmapImageRep::create(grey.cols, grey.rows, 8, 1, false, false,
                                             vorla::BitmapImageRep::ColorSpaceName::DeviceWhite);
    // Copied row by row, since the bitmap's row length may exceed the image width. The matrix rows
    // are read through ptr.
    for (int y = 0; y < grey.rows; ++y)
        std::memcpy(rep->bitmapData() + y * rep->bytesPerRow(), grey.ptr(y), size_t(grey.cols));
    return rep;
}

// Wraps the points, in order, as JXVector2 variants, the element type addCornerGrid accepts.
QVariantList gridOf(const std::vector<vorla::Point>& points) {
    QVariantList grid;
    for (const vorla::Point& p : points)
        grid.append(QVariant::fromValue(JXVector2(p.x, p.y)));
    return grid;
}

// The eight rendered views and their detected grids, made once for the suite.
struct Views {
    // One entry per pose, in kPoses order; empty where detection failed.
    std::vector<std::optional<QVariantList>> grids;
    // Error text per view; null when detection succeeds.
    std::vector<QString> errors;
    Views() {
        // A single calibrator detects all eight views. All are 1600 × 1200, so they share one
        // reference size.
        QVCameraCalibrator detector(kSquare, kCornersX, kCornersY);
        for (int i = 0; i < 8; ++i) {
            // Seed i + 1 gives every view different but reproducible noise.
            auto rep = bitmapOf(renderView(kPoses[i], unsigned(i + 1)));
            QString error;
            grids.push_back(detector.detectCornerGridInImage(*rep, &error));
            errors.push_back(error);
        }
    }
};

// Rendering eight views at four samples per pixel is slow, so the static builds them once for
// every test that needs them.
const Views& views() {
    static const Views v;
    return v;
}

QVCameraCalibrator calibratorWithViews() {
    QVCameraCalibrator c(kSquare, kCornersX, kCornersY);
    auto blank = bitmapOf(cv::Mat(kH, kW, CV_8U, cv::Scalar(128)));
    c.detectCornerGridInImage(*blank); // fixes the reference size
    // Grids go in directly rather than through detection. A view that failed detection is skipped,
    // and the calibration test's count of 8 then catches it.
    for (const auto& grid : views().grids)
        if (grid) c.addCornerGrid(*grid);
    return c;
}

// Passes only when f throws a vorla::Exception with both the given name and reason. No exception
// at all is a failure, and any other exception type propagates out to gtest.
void expectException(const std::function<void()>& f, const QString& name, const QString& reason) {
    try {
        f();
        ADD_FAILURE() << "no exception " << name.toStdString();
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_EQ(e.reason(), reason);
    }
}

} // namespace

TEST(CameraCalibrator, DefaultsAndRefusedCounts) {
    const QVCameraCalibrator c;
    EXPECT_EQ(c.squareLength(), 30.0);
    // A default calibrator asks for 5 × 5 corners and has no reference size and no grids.
    EXPECT_EQ(c.countX(), 5);
    EXPECT_EQ(c.countY(), 5);
    EXPECT_EQ(c.referenceWidth(), 0);
    EXPECT_TRUE(c.allCornerGrids().isEmpty());
    // Each axis is checked on its own: 2 × 6 and 6 × 2 fail, as do zero and negative counts.
    for (const auto& counts : {std::pair{0, 5}, std::pair{2, 6}, std::pair{6, 2}, std::pair{-5, -5}}) {
        SCOPED_TRACE(testing::Message() << counts.first << " x " << counts.second);
        expectException([&] { QVCameraCalibrator(30, counts.first, counts.second); },
                        vorla::InvalidArgumentException, QStringLiteral("countX >= 3 && countY >= 3"));
    }
}

// Walks the eight views in pose order, so view i was rendered from kPoses[i].
TEST(CameraCalibrator, EveryViewGivesItsCornersRowByRow) {
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(testing::Message() << "view " << i);
        ASSERT_TRUE(views().grids[size_t(i)].has_value()) << views().errors[size_t(i)].toStdString();
        const QVariantList& grid = *views().grids[size_t(i)];
        ASSERT_EQ(grid.size(), kCornersX * kCornersY);
        EXPECT_TRUE(views().errors[size_t(i)].isNull());
        // The finder may start at either end of the board; either way corner k is (k mod 9, k div 9)
        // counted from that end.
        double forward = 0, backward = 0;
        for (int k = 0; k < kCornersX * kCornersY; ++k) {
            const JXVector2 v = grid[k].value<JXVector2>();
            const vorla::Point f = trueCorner(kPoses[i], k % kCornersX, k / kCornersX);
            // Backward reading: index 53 − k, the grid turned by 180 degrees.
            const int kb = kCornersX * kCornersY - 1 - k;
            const vorla::Point b = trueCorner(kPoses[i], kb % kCornersX, kb / kCornersX);
            forward = std::max(forward, std::hypot(v.x() - f.x, v.y() - f.y));
            backward = std::max(backward, std::hypot(v.x() - b.x, v.y() - b.y));
        }
        // The better reading must be within 0.75 pixels at its worst corner, allowing for blur,
        // noise and the interpolated rendering.
        EXPECT_LT(std::min(forward, backward), 0.75);
    }
}

TEST(CameraCalibrator, CalibrationRecoversTheCamera) {
    QVCameraCalibrator c = calibratorWithViews();
    // All eight views must have been detected.
    ASSERT_EQ(c.allCornerGrids().size(), 8);
    float score = -1, error = -1;
    testing::internal::CaptureStdout();
    // With both out-pointers, the calibration prints a pixel-error line per view and records error
    // and score as attributes.
    const auto m = c.calibratedDistortionWithNormalizedScore(&score, &error);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->k1(), kK1, 0.01);
    EXPECT_NEAR(m->fx(), kFocal, kFocal * 0.01);
    // The exact equalities show that the calibration holds fx equal to fy, the principal point at
    // the image centre and the tangential terms at zero, rather than estimating them.
    EXPECT_EQ(m->fx(), m->fy());
    EXPECT_EQ(m->cx(), 799.5);
    EXPECT_EQ(m->cy(), 599.5);
    EXPECT_EQ(m->p1(), 0.0);
    EXPECT_EQ(m->p2(), 0.0);
    // The size equals the reference size fixed in calibratorWithViews.
    EXPECT_EQ(m->sx(), kW);
    EXPECT_EQ(m->sy(), kH);
    // Uppercase hexadecimal in the 8-4-4-4-12 grouping of a UUID.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(m->attributeForKey(kJXCameraDistortionUniqueIdKey).toString())
            .hasMatch());
    EXPECT_GT(error, 0.0f);
    EXPECT_LT(error, 1.0f);
    // A sub-pixel error on a 1600-wide image must score above 900 of 1000.
    EXPECT_GT(score, 900.0f);
    EXPECT_FLOAT_EQ(float(m->attributeForKey(kJXCameraDistortionPixelErrorKey).toDouble()), error);
    EXPECT_FLOAT_EQ(float(m->attributeForKey(kJXCameraDistortionScoreKey).toDouble()), score);
    // The printed lines are numbered by view, from 0 to 7.
    EXPECT_NE(out.find("/0/ actual pixel error: "), std::string::npos);
    EXPECT_NE(out.find("/7/ actual pixel error: "), std::string::npos);

    // Without out-pointers: only the identifier, a fresh one, and nothing printed.
    testing::internal::CaptureStdout();
    const auto plain = c.calibratedDistortion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->attributes().keys(), QStringList{kJXCameraDistortionUniqueIdKey});
    EXPECT_NE(plain->attributeForKey(kJXCameraDistortionUniqueIdKey),
              m->attributeForKey(kJXCameraDistortionUniqueIdKey));
    // The same grids give the same coefficients, so repeated calibration is deterministic.
    EXPECT_EQ(plain->k1(), m->k1());
}

TEST(CameraCalibrator, ScoreFormula) {
    // The expected values fit score = 1000 − 100 × normalized, floored at 0. Rms 0.5 on 3000 ×
    // 2000 gives normalized about 0.5 × 1000 / 3000 = 0.1667 and score 983.33. Rms 40 gives 13.33
    // and a score of 0. Rms 0 scores the full 1000.
    struct Case {
        double rms, width, height, normalized, score;
    } cases[] = {{0.5, 3000, 2000, 0.16666661, 983.333339},
                 {40, 3000, 2000, 13.3333289, 0},
                 {0, 1600, 1200, 0, 1000},
                 {10, 1000, 1000, 9.99999, 0.001}};
    for (const Case& c : cases) {
        double normalized = -1;
        EXPECT_NEAR(QVCameraCalibrator::scoreForPixelError(c.rms, c.width, c.height, &normalized), c.score,
                    1e-4);
        EXPECT_NEAR(normalized, c.normalized, 1e-4);
    }
}

TEST(CameraCalibrator, CornerLimitIsCheckedBeforeSearching) {
    // A 9 × 6 board of 50-pixel squares on 800 × 600.
    const auto rep = bitmapOf(drawBoard(800, 600, 9, 6, 200, 150, 50, 50));
    struct Case {
        int x, y;
        const char* key;
        bool searched;
    } cases[] = {{12, 11, "grid_error_beyond_max", false}, {16, 8, "grid_error_not_found", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        vorla::test::LogCapture log(true);
        QVCameraCalibrator calibrator(30, c.x, c.y);
        QString error;
        EXPECT_FALSE(calibrator.detectCornerGridInImage(*rep, &error).has_value());
        // The error is the localized text for the key, not the key itself.
        EXPECT_EQ(error, QVCameraCalibrator::localizedError(QString::fromLatin1(c.key)));
        EXPECT_EQ(log.messages().contains(QStringLiteral("Could not find corners in image")), c.searched);
        EXPECT_EQ(log.messages().contains(QStringLiteral("CameraCalibrator: too many requested corner")),
                  !c.searched);
        EXPECT_EQ(calibrator.referenceWidth(), 800); // recorded by the failed detection too
    }
}

TEST(CameraCalibrator, TransposedImagesArePermutedOthersRaise) {
    const cv::Mat landscape(600, 800, CV_8U, cv::Scalar(128));
    const cv::Mat portraitBoard = drawBoard(600, 800, 9, 6, 100, 250, 45, 45);
    QVCameraCalibrator calibrator(30, 9, 6);
    vorla::test::LogCapture log(true);
    // A blank landscape image fails detection but fixes the reference size at 800 × 600.
    EXPECT_FALSE(calibrator.detectCornerGridInImage(*bitmapOf(landscape)).has_value());
    std::vector<vorla::Point> any(54, vorla::Point(1, 2));
    // A stored grid keeps that reference size from being replaced by the next detection. The 54
    // identical points satisfy the count, and their values play no part here.
    calibrator.addCornerGrid(gridOf(any));

    // The portrait image is the transpose of the reference size, so it is turned and searched, and
    // its corners come back in the reference orientation.
    const auto permuted = calibrator.detectCornerGridInImage(*bitmapOf(portraitBoard));
    ASSERT_TRUE(permuted.has_value());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("permuting image")));
    // A fresh calibrator has no reference size, so it takes the portrait image as it is.
    QVCameraCalibrator fresh(30, 9, 6);
    const auto direct = fresh.detectCornerGridInImage(*bitmapOf(portraitBoard));
    ASSERT_TRUE(direct.has_value());
    // Each permuted corner is the direct one with x and y exchanged, in the same order.
    for (int k = 0; k < 54; ++k) {
        const JXVector2 a = (*permuted)[k].value<JXVector2>(), b = (*direct)[k].value<JXVector2>();
        EXPECT_EQ(a.x(), b.y());
        EXPECT_EQ(a.y(), b.x());
    }
    // 800 × 400 is neither the reference size nor its transpose, so detection throws with an empty
    // reason.
    expectException(
        [&] { calibrator.detectCornerGridInImage(*bitmapOf(cv::Mat(400, 800, CV_8U, cv::Scalar(0)))); },
        QVBadImageSizeException, QString());
    // Emptying the list lets the next detection fix a new reference size.
    calibrator.removeAllCornerGrids();
    // Removing the grids leaves the recorded width in place.
    EXPECT_EQ(calibrator.referenceWidth(), 800);
    calibrator.detectCornerGridInImage(*bitmapOf(cv::Mat(400, 800, CV_8U, cv::Scalar(0))));
    EXPECT_EQ(calibrator.referenceHeight(), 400);
}

TEST(CameraCalibrator, BoardSpanTest) {
    // Inner corners span 8 squares across and 5 down on a 1600 x 1200 image.
    struct Case {
        const char* name;
        int sqx, sqy;
        bool passes;
    } cases[] = {
        {"30 % x 45 %", 60, 108, true}, {"30 % x 35 %", 60, 84, false}, {"45 % x 20 %", 90, 48, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rep = bitmapOf(drawBoard(1600, 1200, 9, 6, 400, 300, c.sqx, c.sqy));
        QVCameraCalibrator calibrator(30, 9, 6);
        QString error;
        const auto grid = calibrator.detectCornerGridInImage(*rep, &error);
        EXPECT_EQ(grid.has_value(), c.passes);
        // A refused board reports the too-small error; a found board leaves the error empty.
        EXPECT_EQ(error, c.passes
                             ? QString()
                             : QVCameraCalibrator::localizedError(QStringLiteral("grid_error_too_small")));
    }
}

TEST(CameraCalibrator, GridChecksAndPropertyList) {
    QVCameraCalibrator calibrator(30, 3, 3);
    // A 3 × 3 board needs nine corners. Eight corners throw an exception whose name is the
    // message, with an empty reason.
    expectException([&] { calibrator.addCornerGrid(gridOf(std::vector<vorla::Point>(8))); },
                    QStringLiteral("Bad count in corner array"), QString());
    for (const int bad : {0, 4, 8}) {
        SCOPED_TRACE(bad);
        QVariantList grid = gridOf(std::vector<vorla::Point>(9));
        // An element in property-list form, a map with x and y, is refused wherever it appears:
        // first, middle or last.
        grid[bad] = QVariantMap{{QStringLiteral("x"), 1.0}, {QStringLiteral("y"), 2.0}};
        expectException([&] { calibrator.addCornerGrid(grid); },
                        QStringLiteral("Bad type for corner array element"), QString());
    }
    // Failed additions store nothing.
    EXPECT_TRUE(calibrator.allCornerGrids().isEmpty());

    std::vector<vorla::Point> points;
    for (int k = 0; k < 9; ++k)
        points.emplace_back(k * 10.5, k * 2.0);
    QVariantList grid = gridOf(points);
    calibrator.addCornerGrid(grid);
    grid[0] = QVariant::fromValue(JXVector2(-1, -1)); // the stored grid is the caller's copy
    // The property-list form turns each JXVector2 into a map with x and y entries.
    const QVariantList plist = calibrator.cornerGridsPropertyList();
    ASSERT_EQ(plist.size(), 1);
    const QVariantList corners = plist[0].toList();
    ASSERT_EQ(corners.size(), 9);
    // Corner 0 is still (0, 0) despite the caller's later change.
    EXPECT_EQ(corners[0].toMap(), (QVariantMap{{QStringLiteral("x"), 0.0}, {QStringLiteral("y"), 0.0}}));
    EXPECT_EQ(corners[4].toMap(), (QVariantMap{{QStringLiteral("x"), 42.0}, {QStringLiteral("y"), 8.0}}));
}

TEST(CameraCalibrator, CalibrationWithoutReferenceSizeOrGridsOrOnDegenerateViews) {
    QStringList systemLog;
    // Routes system log messages into a list for the check below. Setting an empty function
    // afterwards detaches it.
    vorla::setSystemLogSink([&](const QString& m) { systemLog << m; });
    // Grids from a property list, without any detection: no reference size.
    QVCameraCalibrator fromList(30, kCornersX, kCornersY);
    ASSERT_TRUE(views().grids[0].has_value());
    fromList.addCornerGrid(*views().grids[0]);
    float score = -1, error = -1;
    // Without any detection the reference width is still 0, so calibration gives no model and logs
    // a bad image size.
    EXPECT_EQ(fromList.calibratedDistortionWithNormalizedScore(&score, &error), nullptr);
    EXPECT_TRUE(systemLog.contains(QStringLiteral("CameraCalibrator: bad image size")));
    vorla::setSystemLogSink({});

    // A reference size but no grid.
    QVCameraCalibrator empty(30, 3, 3);
    // A failed detection on a 40 × 30 image sets the reference size, but with no grids there is
    // nothing to calibrate.
    empty.detectCornerGridInImage(*bitmapOf(cv::Mat(30, 40, CV_8U, cv::Scalar(7))));
    EXPECT_EQ(empty.calibratedDistortionWithNormalizedScore(&score, &error), nullptr);

    // Views whose corners all coincide.
    QVCameraCalibrator degenerate(30, 3, 3);
    degenerate.detectCornerGridInImage(*bitmapOf(cv::Mat(300, 400, CV_8U, cv::Scalar(7))));
    for (int i = 0; i < 3; ++i)
        degenerate.addCornerGrid(gridOf(std::vector<vorla::Point>(9, vorla::Point(100, 100))));
    vorla::test::LogCapture log;
    EXPECT_EQ(degenerate.calibratedDistortionWithNormalizedScore(&score, &error), nullptr);
    // None of the three failing calls wrote to the out-values, which still hold the −1 set before
    // the first call.
    EXPECT_EQ(score, -1.0f);
    EXPECT_EQ(error, -1.0f);
}

TEST(CameraCalibrator, BadImagesGiveErrorsOrTheAdapterException) {
    QVCameraCalibrator calibrator(30, 3, 3);
    // Float samples: the corner finder refuses them.
    auto floats = vorla::BitmapImageRep::create(64, 48, 32, 1, false, false,
                                                vorla::BitmapImageRep::ColorSpaceName::DeviceWhite,
                                                vorla::BitmapImageRep::FloatingPoint);
    ASSERT_NE(floats, nullptr);
    QString error;
    EXPECT_FALSE(calibrator.detectCornerGridInImage(*floats, &error).has_value());
    // Reported through the error text, not by an exception.
    EXPECT_EQ(error, QVCameraCalibrator::localizedError(QStringLiteral("grid_error_bad_format")));
    // One pixel: searched, nothing found.
    QVCameraCalibrator tiny(30, 3, 3);
    EXPECT_FALSE(
        tiny.detectCornerGridInImage(*bitmapOf(cv::Mat(1, 1, CV_8U, cv::Scalar(0))), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    // Layouts no shared OpenCV header can describe.
    auto rgba = vorla::BitmapImageRep::create(64, 48, 8, 4, true, false,
                                              vorla::BitmapImageRep::ColorSpaceName::DeviceRGB);
    auto padded = vorla::BitmapImageRep::create(61, 48, 8, 1, false, false,
                                                vorla::BitmapImageRep::ColorSpaceName::DeviceWhite, 0, 64);
    // Four interleaved samples with alpha, and a 61-wide grey image created with the extra
    // arguments 0 and 64. Both throw InvalidArgumentException with the reason string shown rather
    // than returning an error text.
    for (auto* rep : {rgba.get(), padded.get()}) {
        ASSERT_NE(rep, nullptr);
        QVCameraCalibrator c(30, 3, 3);
        expectException([&] { c.detectCornerGridInImage(*rep); }, vorla::InvalidArgumentException,
                        QStringLiteral("1"));
    }
}

// Each key's text is non-empty and differs from the key, so none falls back to returning the key.
TEST(CameraCalibrator, ErrorKeysHaveEnglishTexts) {
    for (const char* key :
         {"grid_error_bad_format", "grid_error_beyond_max", "grid_error_not_found", "grid_error_too_small"}) {
        const QString text = QVCameraCalibrator::localizedError(QString::fromLatin1(key));
        EXPECT_FALSE(text.isEmpty()) << key;
        EXPECT_NE(text, QString::fromLatin1(key));
    }
}
