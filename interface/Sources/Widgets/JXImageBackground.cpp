/*
 * Splits an image into a nine-part grid from four cut values and stretches the grid into a
 * destination rectangle. The constructor turns the cuts into column and row boundaries once, with
 * rows counted from the bottom. partsForRect maps each cell to a source rectangle in the image and
 * a destination rectangle in the target, and drawInRect paints those parts, optionally leaving out
 * the centre.
 */
#include "JXImageBackground.h"

#include <QPainter>

#include <algorithm>

JXImageBackground::JXImageBackground(const QImage& image, const std::array<int, 4>& cuts,
                                     bool drawsCenterRegion)
    : _image(image), _drawsCenterRegion(drawsCenterRegion) {
    // Sizes are in device-independent points: a 40 x 40 pixel image at ratio 2 gives W = H = 20.
    const QSizeF points = image.isNull() ? QSizeF() : image.deviceIndependentSize();
    const int W = std::max(0, static_cast<int>(points.width()));
    const int H = std::max(0, static_cast<int>(points.height()));
    // Clamp the cuts into the image so that no band is negative.
    const int c0 = std::clamp(cuts[0], 0, W);
    const int c1 = std::clamp(cuts[1], c0, W);
    // c2 may be -1, which makes the top band zero high (c2 + 1 = 0).
    const int c2 = std::clamp(cuts[2], -1, std::max(-1, H - 1));
    const int c3 = std::clamp(cuts[3], c2, std::max(c2, H - 1));
    _x = {0, c0, c1, W};
    // Row boundaries count up from the bottom: H = 20, c2 = 4, c3 = 14 give {0, 5, 15, 20}, so
    // bottom 5, middle 10, top 5.
    _y = {0, H - 1 - c3, H - 1 - c2, H};
    // A zero-height image has all row bands zero high.
    if (H == 0) _y = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        _widths[i] = _x[i + 1] - _x[i];
        _heights[i] = _y[i + 1] - _y[i];
    }
}

std::vector<JXImageBackground::Part> JXImageBackground::partsForRect(const QRectF& rect) const {
    const int X = static_cast<int>(rect.x());
    const int Y = static_cast<int>(rect.y());
    const int Wd = static_cast<int>(rect.width());
    const int Hd = static_cast<int>(rect.height());
    const int left = _widths[0], right = _widths[2];
    const int bottom = _heights[0], top = _heights[2];
    // A rectangle must hold both fixed bands plus one point to stretch: with 5-point side bands,
    // 10 wide is refused and 11 accepted.
    if (Wd < left + right + 1 || Hd < bottom + top + 1) return {};

    const std::array<int, 3> dw{left, Wd - left - right, right};
    const std::array<int, 3> dh{bottom, Hd - bottom - top, top}; // bottom-up
    const int H = _y[3];
    std::vector<Part> parts;
    parts.reserve(9);
    int rowBottom = 0; // distance of the row's bottom edge from the rectangle's bottom edge
    for (int i = 0; i < 3; ++i) {
        int x = X;
        for (int j = 0; j < 3; ++j) {
            Part part;
            part.row = i;
            part.column = j;
            // Image rows are counted bottom-up in the boundaries; Qt's images run top-down.
            part.source = QRect(_x[j], H - _y[i + 1], _widths[j], _heights[i]);
            // Destination rows stack up from the rectangle's bottom edge, so row 0 lands at the
            // bottom.
            part.destination = QRect(x, Y + Hd - rowBottom - dh[i], dw[j], dh[i]);
            parts.push_back(part);
            x += dw[j];
        }
        rowBottom += dh[i];
    }
    return parts;
}

bool JXImageBackground::drawInRect(QPainter& painter, const QRectF& rect, double fraction) const {
    const std::vector<Part> parts = partsForRect(rect);
    if (parts.empty()) return false;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The fraction is clamped to [0, 1] and multiplied into any opacity already set on the
    // painter.
    painter.setOpacity(painter.opacity() * std::clamp(fraction, 0.0, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Source rectangles are in points and are scaled to the image's pixels by its device pixel
    // ratio.
    const qreal ratio = _image.devicePixelRatio();
    for (const Part& part : parts) {
        if (part.row == 1 && part.column == 1 && !_drawsCenterRegion) continue;
        // Zero-sized bands are skipped.
        if (part.source.isEmpty() || part.destination.isEmpty()) continue;
        const QRectF source(part.source.x() * ratio, part.source.y() * ratio, part.source.width() * ratio,
                            part.source.height() * ratio);
        painter.drawImage(QRectF(part.destination), _image, source);
    }
    painter.restore();
    return true;
}
