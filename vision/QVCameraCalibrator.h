#pragma once
// Calibrates a camera and lens from photographs of a flat chessboard. Each photograph gives a grid of
// the board's inner corners (detectCornerGridInImage); the caller keeps the grids it accepts
// (addCornerGrid), and calibratedDistortion fits pinhole intrinsics with two radial coefficients to
// all of them through OpenCV (fixed aspect ratio 1, principal point at the image centre, no
// tangential terms) and answers a JXCameraDistortion scored by its reprojection error.
//
// A grid is a list of exactly countX x countY JXVector2 values, in the order the corner finder
// reports them (row by row of the board: corner k lies in column k mod countX and row k div countX),
// in pixel coordinates of the image (rows top first, y down).
//
// The first detection made while no grid is stored fixes the reference image size (even when it
// fails later); every later image must have that size, or its transpose, whose corners are then
// reported with x and y exchanged.
//
// Used from one thread at a time. Every OpenCV failure is caught and reported as the operation's
// failure; no OpenCV exception leaves this class.

#include "JXCameraDistortion.h"

#include "platform/graphics/BitmapImageRep.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

// The name of the exception raised for an image of neither the reference size nor its transpose.
extern const QString QVBadImageSizeException; // "QVBadImageSizeException"

class QVCameraCalibrator {
public:
    // The most corners one grid holds.
    static constexpr int maximumCornerCount = 128;

    // Square length 30.0, 5 x 5 inner corners.
    QVCameraCalibrator();
    // Counts of inner corners per board row (x) and column (y). The corner finder needs at least 3
    // each way: smaller counts raise an invalid-argument exception with the reason
    // "countX >= 3 && countY >= 3".
    QVCameraCalibrator(double squareLength, int countX, int countY);

    double squareLength() const { return m_squareLength; }
    int countX() const { return m_countX; }
    int countY() const { return m_countY; }
    // Width and height fixed by the first detection of a series; 0 x 0 before.
    int referenceWidth() const { return m_referenceWidth; }
    int referenceHeight() const { return m_referenceHeight; }

    // The corner grid of a photograph of the board: one 8-bit grey sample per pixel, rows without
    // padding (other layouts raise an invalid-argument exception with the reason "1"). Null, with the
    // error set to one of the keys' localised texts, when the board is not found
    // ("grid_error_not_found"), more corners than a grid holds are asked for ("grid_error_beyond_max"),
    // the board spans less than 40 % of both the width and the height ("grid_error_too_small") or the
    // image cannot be searched ("grid_error_bad_format"). An image of another size than the reference
    // (or its transpose) raises an exception named QVBadImageSizeException. The grid is not stored.
    std::optional<QVariantList> detectCornerGridInImage(vorla::BitmapImageRep& image,
                                                        QString* error = nullptr);

    // Stores a copy of the grid. A list of another length than countX x countY raises an exception
    // named "Bad count in corner array", one holding anything but JXVector2 values one named "Bad type
    // for corner array element" (both with an empty reason).
    void addCornerGrid(const QVariantList& grid);
    // Forgets the grids; the reference size stays until the next detection made without grids.
    void removeAllCornerGrids() { m_grids.clear(); }
    const QList<QVariantList>& allCornerGrids() const { return m_grids; }
    // One list per grid, one {"x": number, "y": number} dictionary per corner.
    QVariantList cornerGridsPropertyList() const;

    // The model fitted to the stored grids: its k1, k2, p1, p2, cx, cy, fx, fy, sx and sy = the
    // reference size, and the attribute "uniqueId" (a fresh UUID). Only when an out-pointer is given:
    // the per-grid errors go to standard output, the attributes "pixelError" (RMS reprojection error
    // in pixels) and "score" (0..1000) are set, and the pointers receive them. Null, with the
    // pointers untouched, without a reference size, without grids, or when OpenCV cannot fit them.
    std::shared_ptr<JXCameraDistortion> calibratedDistortionWithNormalizedScore(float* score,
                                                                                float* pixelError);
    std::shared_ptr<JXCameraDistortion> calibratedDistortion() {
        return calibratedDistortionWithNormalizedScore(nullptr, nullptr);
    }

    // The score of an RMS error on images of width x height: normalised = rms x 1000 / (max(w, h) +
    // 0.001), score = (10 - normalised) x 100 clamped to 0..1000.
    static double scoreForPixelError(double rms, double width, double height, double* normalized = nullptr);

    // The English (or localised) text of an error key.
    static QString localizedError(const QString& key);

private:
    double m_squareLength = 30.0;
    int m_countX = 5;
    int m_countY = 5;
    int m_referenceWidth = 0;
    int m_referenceHeight = 0;
    QList<QVariantList> m_grids;
};
