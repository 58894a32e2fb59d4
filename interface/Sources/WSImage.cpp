/*
 * Cuts a stretchable image into nine slice images and draws them stretched into a rectangle.
 * sliceRects gives the nine rectangles for a size and caps, sliceFromRect copies the pixels under
 * one rectangle into a new image, and slicesLocked makes and caches all nine the first time they
 * are needed. drawInRect then keeps the corners at their slice sizes and stretches the edges and
 * centre over the rest. The cap accessors, createImageSlices and imageSlices take m_mutex, and
 * slicesLocked expects its caller to hold it.
 */
#include "WSImage.h"

#include "platform/graphics/BitmapImageRep.h"

#include <algorithm>
#include <cmath>

using vorla::BitmapContext;
using vorla::BitmapImage;
using vorla::BitmapImageRep;
using vorla::MultiRepImage;
using vorla::Rect;
using vorla::Size;

// The new image keeps the source's point size. When the source has no bitmap or no representation
// can be made from it, the new image has that size but no representation.
WSImage::WSImage(const MultiRepImage& image) : MultiRepImage(image.size()) {
    const BitmapImage pixels = image.bitmapImage();
    if (pixels.isNull()) return;
    std::shared_ptr<BitmapImageRep> rep = BitmapImageRep::fromImage(pixels);
    if (!rep) return;
    // Setting the point size keeps a source whose pixels are denser than its points (for example
    // 40 pixels for 20 points) at the same drawn size.
    rep->setSize(image.size());
    addRepresentation(rep);
}

double WSImage::leftCapWidth() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_leftCapWidth;
}

void WSImage::setLeftCapWidth(double leftCapWidth) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_leftCapWidth = leftCapWidth;
}

double WSImage::topCapHeight() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_topCapHeight;
}

void WSImage::setTopCapHeight(double topCapHeight) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_topCapHeight = topCapHeight;
}

std::vector<MultiRepImage> WSImage::cachedSliceImages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cachedSliceImages;
}

std::array<Rect, 9> WSImage::sliceRects(Size size, double leftCapWidth, double topCapHeight) {
    const double W = size.width, H = size.height;
    const double L = leftCapWidth, T = topCapHeight;
    // Example: W=20, H=10, L=4, T=3 gives B=6 and R=15, so the rows are y 0–6, 6–7 and 7–10. Caps
    // as large as the image (H=4, T=4) give B=max(-1,1)=1, so the top row reaches beyond the
    // image.
    const double B = std::max(H - T - 1, 1.0);
    const double R = std::max(W - L - 1, 1.0);
    return {Rect(0, B + 1, L, T), Rect(L, B + 1, 1, T), Rect(L + 1, B + 1, R, T),
            Rect(0, B, L, 1),     Rect(L, B, 1, 1),     Rect(L + 1, B, R, 1),
            Rect(0, 0, L, B),     Rect(L, 0, 1, B),     Rect(L + 1, 0, R, B)};
}

MultiRepImage WSImage::sliceFromRect(const Rect& requested) const {
    // A null rectangle becomes an empty one, and standardized() turns negative widths or heights
    // into positive ones. Any width or height that is still negative is clamped to 0 just below.
    const Rect rect = requested.isNull() ? Rect() : requested.standardized();
    const Size pointSize(std::max(0.0, rect.size.width), std::max(0.0, rect.size.height));
    MultiRepImage slice(pointSize);
    const BitmapImage source = bitmapImage();
    // A zero size or a non-finite origin returns an image of the requested size with no
    // representation, which drawInRect skips.
    if (source.isNull() || !(pointSize.width > 0) || !(pointSize.height > 0) ||
        !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y))
        return slice;

    // Points to pixels of the biggest representation (1 for an image at its pixel size).
    const Size imageSize = size();
    // Example: a bitmap 40 pixels wide for an image 20 points wide gives sx=2, so a point x of 4
    // becomes pixel 8.
    const double sx = imageSize.width > 0 ? source.width() / imageSize.width : 1.0;
    const double sy = imageSize.height > 0 ? source.height() / imageSize.height : 1.0;
    const double limit = 1 << 20; // far beyond any frame picture; keeps the integer maths safe
    // The clamp to ±2^20 happens before lround so that huge or infinite products cannot overflow
    // int. Both edges are rounded and then subtracted, which keeps neighbouring slices butting: at
    // sx=1, x 4.5 to 5.5 gives lround 5 and 6, so the width is 1.
    auto px = [&](double v, double s) { return int(std::lround(std::clamp(v * s, -limit, limit))); };
    const int x0 = px(rect.origin.x, sx), y0 = px(rect.origin.y, sy);
    const int pw = px(rect.origin.x + pointSize.width, sx) - x0;
    const int ph = px(rect.origin.y + pointSize.height, sy) - y0;
    // A rectangle thinner than about one pixel can round to zero width or height and gives an
    // empty slice.
    if (pw <= 0 || ph <= 0) return slice;

    const int W = source.width(), H = source.height();
    // The pixel rectangle is clipped to the bitmap; a difference from the unclipped edges means
    // the slice overlaps the outside.
    const int ix0 = std::max(x0, 0), iy0 = std::max(y0, 0);
    const int ix1 = std::min(x0 + pw, W), iy1 = std::min(y0 + ph, H);

    std::shared_ptr<BitmapImageRep> rep;
    // The geometry counts y from the bottom, but crops count rows from the top, hence H-(y0+ph).
    // Example: H=10, y0=7, ph=3 crops from row 0.
    if (ix0 == x0 && iy0 == y0 && ix1 == x0 + pw && iy1 == y0 + ph) {
        // Wholly inside: the pixels as they are (memory rows run top first).
        rep = BitmapImageRep::fromImage(source.cropped(QRect(x0, H - (y0 + ph), pw, ph)));
    } else {
        // Partly outside the image: the rest of the slice stays transparent.
        const bool deep = source.bitsPerComponent() > 8;
        rep = BitmapImageRep::create(pw, ph, deep ? 32 : 8, 4, true, false,
                                     BitmapImageRep::ColorSpaceName::CalibratedRGB,
                                     deep ? quint32(BitmapImageRep::FloatingPoint) : 0u);
        // With no overlap between the slice and the bitmap, nothing is drawn into the new
        // representation.
        if (rep && ix1 > ix0 && iy1 > iy0) {
            const BitmapImage part = source.cropped(QRect(ix0, H - iy1, ix1 - ix0, iy1 - iy0));
            if (std::unique_ptr<BitmapContext> context = rep->createContext(); context && !part.isNull()) {
                context->setBlendMode(BitmapContext::BlendMode::Copy);
                context->setInterpolationQuality(BitmapContext::InterpolationQuality::None);
                // Copy blending without interpolation moves the pixels unchanged. The offset
                // places them inside the slice: x0=-3 draws the clipped part starting at x=3.
                context->drawImage(Rect(ix0 - x0, iy0 - y0, ix1 - ix0, iy1 - iy0), part);
            }
        }
    }
    if (!rep) return slice;
    // The slice is given its point size so that its pixels keep the source's pixels-per-point
    // ratio.
    rep->setSize(pointSize);
    slice.addRepresentation(rep);
    return slice;
}

// Unlike slicesLocked, this rebuilds the slices even when a cache exists, which is how new caps
// take effect.
void WSImage::createImageSlices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<MultiRepImage> slices;
    for (const Rect& r : sliceRects(size(), m_leftCapWidth, m_topCapHeight))
        slices.push_back(sliceFromRect(r));
    m_cachedSliceImages = std::move(slices);
}

// Requires m_mutex to be held. An empty cache means the slices were never made, so they are made
// once, and the caller gets a copy.
std::vector<MultiRepImage> WSImage::slicesLocked() {
    if (m_cachedSliceImages.empty()) {
        for (const Rect& r : sliceRects(size(), m_leftCapWidth, m_topCapHeight))
            m_cachedSliceImages.push_back(sliceFromRect(r));
    }
    return m_cachedSliceImages;
}

std::vector<MultiRepImage> WSImage::imageSlices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return slicesLocked();
}

void WSImage::drawInRect(BitmapContext& context, const Rect& requested) {
    if (requested.isNull() || requested.isInfinite()) return;
    const std::vector<MultiRepImage> slices = imageSlices();
    // Guards the indexing below, which reads nine slices.
    if (slices.size() != 9) return;
    const Rect r = requested.standardized();
    // Corner sizes from the corner slices; the strips between them take the rest.
    const double L = slices[0].size().width, T = slices[0].size().height;
    const double R = slices[2].size().width, B = slices[6].size().height;
    // When the rectangle is smaller than its corners, the middle column or row gets 0 and is
    // skipped, and the corners overlap.
    const double midW = std::max(0.0, r.size.width - L - R);
    const double midH = std::max(0.0, r.size.height - T - B);
    const double xs[3] = {r.origin.x, r.origin.x + L, r.origin.x + r.size.width - R};
    const double ws[3] = {L, midW, R};
    // The origin is at the lower left, so the top row starts T below the rectangle's top edge.
    const double ys[3] = {r.origin.y + r.size.height - T, r.origin.y + B, r.origin.y}; // top, middle, bottom
    const double hs[3] = {T, midH, B};

    // Saving and restoring the state keeps the Copy blend and disabled interpolation from leaking
    // into the caller's later drawing.
    context.saveGState();
    context.setBlendMode(BitmapContext::BlendMode::Copy);
    context.setInterpolationQuality(BitmapContext::InterpolationQuality::None);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const MultiRepImage& slice = slices[size_t(row * 3 + column)];
            // Cells of zero width or height (middle strips of a too-small rectangle) are skipped.
            if (ws[column] <= 0 || hs[row] <= 0) continue;
            const BitmapImage pixels = slice.bitmapImage();
            if (pixels.isNull()) continue; // an empty slice draws nothing
            context.drawImage(Rect(xs[column], ys[row], ws[column], hs[row]), pixels);
        }
    }
    context.restoreGState();
}
