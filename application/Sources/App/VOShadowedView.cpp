#include "VOShadowedView.h"

#include "WSImage.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A separable box blur run three times (close to a Gaussian) over the alpha channel.
void blurAlpha(std::vector<float>& a, int w, int h, int radius) {
    std::vector<float> tmp(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) sum += a[y * w + std::clamp(x + k, 0, w - 1)];
                tmp[y * w + x] = sum / float(2 * radius + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) sum += tmp[std::clamp(y + k, 0, h - 1) * w + x];
                a[y * w + x] = sum / float(2 * radius + 1);
            }
    }
}

} // namespace

VOShadowedView::VOShadowedView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void VOShadowedView::setSide(bool& side, bool on) {
    if (side == on) return;
    side = on;
    m_shadowImage = QImage();
    update();
}

void VOShadowedView::setDropBorderWidth(double width) {
    if (width == m_dropBorderWidth) return;
    m_dropBorderWidth = width;
    update();
}

QImage VOShadowedView::shadowPicture(bool left, bool right, bool top, bool bottom) {
    // Work on the picture grown by the blur's reach so that the shadow of the area outside falls in.
    const int margin = 24, n = PictureSize, w = n + 2 * margin;
    std::vector<float> alpha(size_t(w) * w, 0.0f);
    // The filled area: everything outside the hole. The hole is the square, extended by 100 beyond
    // every side that carries no shadow (y down here: "top" is the first rows).
    const int x0 = left ? 0 : -CapSize, x1 = right ? n : n + CapSize;
    const int y0 = top ? 0 : -CapSize, y1 = bottom ? n : n + CapSize;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            const int px = x - margin, py = y - margin;
            const bool inHole = px >= x0 && px < x1 && py >= y0 && py < y1;
            alpha[size_t(y) * w + x] = inHole ? 0.0f : 1.0f;
        }
    blurAlpha(alpha, w, w, 8 / 2);
    QImage picture(n, n, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < n; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < n; ++x) {
            const int px = x + margin, py = y + margin;
            // Only the shadow falls inside: the fill itself lies outside the square.
            const float a = 0.5f * alpha[size_t(py) * w + px];
            row[x] = qPremultiply(qRgba(0, 0, 0, int(std::lround(a * 255))));
        }
    }
    return picture;
}

void VOShadowedView::paintEvent(QPaintEvent*) {
    if (m_shadowImage.isNull()) m_shadowImage = shadowPicture(m_left, m_right, m_top, m_bottom);
    QPainter p(this);
    // Nine parts: corners at their size, edges and centre stretched (rectangles y up, as sliced).
    const double W = PictureSize, H = PictureSize, L = CapSize, T = CapSize;
    const auto slices = WSImage::sliceRects(vorla::Size(W, H), L, T);
    const double bw = width(), bh = height();
    const double B = std::max(H - T - 1, 1.0), R = std::max(W - L - 1, 1.0);
    const double midW = std::max(0.0, bw - L - R), midH = std::max(0.0, bh - T - B);
    const double xs[3] = {0, L, L + midW}, ws[3] = {L, midW, R};
    const double ysUp[3] = {bh - T, B, 0}, hs[3] = {T, midH, B};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const vorla::Rect& s = slices[size_t(row * 3 + col)];
            const QRectF source(s.origin.x, H - s.origin.y - s.size.height, s.size.width, s.size.height);
            const QRectF target(xs[col], bh - ysUp[row] - hs[row], ws[col], hs[row]);
            if (source.isEmpty() || target.isEmpty()) continue;
            p.drawImage(target, m_shadowImage, source);
        }
    if (m_dropBorderWidth > 0) {
        const double half = m_dropBorderWidth / 2;
        QPen pen(Qt::white, m_dropBorderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(half, half, bw - m_dropBorderWidth, bh - m_dropBorderWidth));
    }
}
