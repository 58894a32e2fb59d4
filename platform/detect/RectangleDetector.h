#pragma once
// Finds the most prominent four-sided shape in an image (a sheet of paper, a card, a screen), for
// document scanning. Works on its own engine context; answers at most one rectangle.
//
// Method: the image is rendered to 8-bit grey with its long side at most 1024 pixels (512 at low
// accuracy), blurred, its edges marked (Canny, with thresholds from the median gradient so noise
// and contrast set them), joined by a small closing and traced as contours. Each contour simplified
// to four corners (within 2 % of its perimeter) that is convex, covers at least 4 % of the image
// and has all interior angles between 30 and 150 degrees is a candidate, scored by its area times
// the share of its outline that lies on edges. The best candidate's sides are refitted as lines
// through the contour points near them; their intersections are the corners, scaled back.
//
// Coordinates are the image's own (its extent, y up). Corners are named as seen: top is up.

#include "platform/graphics/Geometry.h"
#include "platform/image/CIImage.h"

#include <memory>
#include <optional>

namespace vorla {
class CIContext;
}

namespace vorla::detect {

struct Rectangle {
    Rect bounds; // the smallest rectangle holding the four corners
    Point topLeft;
    Point topRight;
    Point bottomLeft;
    Point bottomRight;
};

class RectangleDetector {
public:
    enum class Accuracy { Low, High };

    explicit RectangleDetector(Accuracy accuracy = Accuracy::High);
    ~RectangleDetector();

    Accuracy accuracy() const { return m_accuracy; }

    // The most prominent rectangle, or nothing: for a null, empty or infinite image, when the
    // render fails, or when no outline qualifies.
    std::optional<Rectangle> detect(const CIImage& image);

    // The same on an 8-bit grey picture (rows top first, `bytesPerRow` apart) in its pixel
    // coordinates, y up, without scaling; for callers that already hold pixels.
    static std::optional<Rectangle> detectInGrey(const unsigned char* pixels, int width, int height,
                                                 long bytesPerRow);

private:
    Accuracy m_accuracy;
    std::shared_ptr<CIContext> m_context;
};

} // namespace vorla::detect
