#pragma once
// An image cut by four cut values into a 3 x 3 grid of parts, drawn stretched into any rectangle
// large enough for its fixed bands: the corners keep their size, the edge parts stretch in one
// direction and the centre part in both.

#include <QImage>
#include <QRect>

#include <array>
#include <vector>

class QPainter;

class JXImageBackground {
public:
    // cuts: c0 and c1 are the x positions, from the left edge, of the two vertical cuts; c2 and c3
    // are the row numbers, counted from the top edge, of the two horizontal cuts (c2 the upper).
    // The top band is c2 + 1 high, the middle band c3 - c2 and the bottom band H - 1 - c3; the
    // left band is c0 wide, the middle c1 - c0 and the right W - c1. Cuts that do not fit the image
    // (negative bands) are clamped into it, so every band is at least 0 and the bands add up to
    // the image's size.
    JXImageBackground(const QImage& image, const std::array<int, 4>& cuts, bool drawsCenterRegion = true);

    // Draws into rect (origin and size truncated to integers) with source-over compositing at
    // the opacity fraction. Answers false and draws nothing when the rectangle is narrower than
    // left + right + 1 or lower than bottom + top + 1.
    bool drawInRect(QPainter& painter, const QRectF& rect, double fraction = 1.0) const;

    void setDrawsCenterRegion(bool draws) { _drawsCenterRegion = draws; }
    bool drawsCenterRegion() const { return _drawsCenterRegion; }

    const QImage& image() const { return _image; }
    // Column boundaries x0..x3 from the left and row boundaries y0..y3 from the bottom.
    const std::array<int, 4>& xBoundaries() const { return _x; }
    const std::array<int, 4>& yBoundaries() const { return _y; }
    // Band widths (left, middle, right) and heights (bottom, middle, top).
    const std::array<int, 3>& widths() const { return _widths; }
    const std::array<int, 3>& heights() const { return _heights; }

    // One part of the grid: where it comes from in the image and where it lands, both in Qt's
    // top-down coordinates (the image's top band lands at the top of the destination).
    struct Part {
        int row = 0;    // 0 bottom, 1 middle, 2 top
        int column = 0; // 0 left, 1 middle, 2 right
        QRect source;   // in image points
        QRect destination;
    };
    // The nine parts for a destination rectangle; empty when it is too small.
    std::vector<Part> partsForRect(const QRectF& rect) const;

private:
    QImage _image;
    std::array<int, 4> _x{};
    std::array<int, 4> _y{};
    std::array<int, 3> _widths{};
    std::array<int, 3> _heights{};
    bool _drawsCenterRegion = true;
};
