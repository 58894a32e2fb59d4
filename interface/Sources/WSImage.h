#pragma once
// A stretchable image: drawn as nine parts, its corners kept at their size and its one-point edge
// strips and centre stretched to fill the rectangle (frames and shadows of the editing views).
//
// Slicing, with the size (W, H) in points, L = leftCapWidth, T = topCapHeight, bottom height
// B = max(H - T - 1, 1) and right width R = max(W - L - 1, 1); rectangles (x, y, w, h) with the
// origin at the lower left, in this order:
//   top left (0, B+1, L, T), top edge (L, B+1, 1, T), top right (L+1, B+1, R, T),
//   left edge (0, B, L, 1), centre (L, B, 1, 1), right edge (L+1, B, R, 1),
//   bottom left (0, 0, L, B), bottom edge (L, 0, 1, B), bottom right (L+1, 0, R, B).
// A slice is a new image of its rectangle's size holding that part of the image; the part of a
// rectangle outside the image (caps as large as the image) stays transparent, and an empty
// rectangle (a cap of 0) gives an empty image that draws nothing.
//
// The slices are made at the first drawing (or imageSlices()) from the caps at that moment and
// kept; changing a cap afterwards does not remake them. Slicing runs on the calling thread under
// the image's lock, so concurrent first drawings make the slices once.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/MultiRepImage.h"

#include <array>
#include <mutex>
#include <vector>

class WSImage : public vorla::MultiRepImage {
public:
    WSImage() = default;
    // An image of the same size holding a copy of the image's pixels (its biggest representation).
    explicit WSImage(const vorla::MultiRepImage& image);

    double leftCapWidth() const;
    void setLeftCapWidth(double leftCapWidth);
    double topCapHeight() const;
    void setTopCapHeight(double topCapHeight);

    // The nine slices in the order above; empty until the first drawing.
    std::vector<vorla::MultiRepImage> cachedSliceImages() const;

    // The nine slices, made on first use.
    std::vector<vorla::MultiRepImage> imageSlices();
    // A new image of the rectangle's size (points) holding that part of this image.
    vorla::MultiRepImage sliceFromRect(const vorla::Rect& rect) const;
    // Makes and keeps the nine slices (again, from the current caps).
    void createImageSlices();

    // Draws the image stretched into the rectangle of the context's user space: corners at their
    // size, edges and centre stretched, each part replacing what is under it.
    void drawInRect(vorla::BitmapContext& context, const vorla::Rect& rect);

    // The nine slice rectangles for an image size and caps.
    static std::array<vorla::Rect, 9> sliceRects(vorla::Size size, double leftCapWidth, double topCapHeight);

private:
    std::vector<vorla::MultiRepImage> slicesLocked();

    mutable std::mutex m_mutex;
    double m_leftCapWidth = 0;
    double m_topCapHeight = 0;
    std::vector<vorla::MultiRepImage> m_cachedSliceImages;
};
