/*
 * Draws a strip of thumbnails on a stretched rounded background, centred in its parent, and
 * reports which thumbnail a press or drag lands on. Hit-testing works y up: mouse positions are
 * flipped with height() - y before they are tested against thumbFrame, and frames go through toQt
 * for painting. m_borders holds one border width per thumbnail and is shared by hover, selection
 * and press tracking; setThumbnails sizes it, so the other setters mark nothing before it has run.
 * A press selects under the pointer, dragging keeps selecting, and release ends the run with
 * didDeselectThumb.
 */
#include "VOThumbView.h"

#include "JXDebug.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Border width of a hovered, selected or pressed thumbnail; 0 in m_borders means no border is
// drawn.
constexpr int SelectedBorder = 2;
// Corner size kept unstretched when the 48 x 48 background artwork is drawn in nine slices.
constexpr int Cap = 16;
} // namespace

VOThumbView::VOThumbView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Thumbnails are 64 x 40 times the scale, 4 in from the left, 2 apart, and centred vertically in
// kHeight. Example: scale 1 and index 2 give x = 4 + 66 * 2 = 136.
QRectF VOThumbView::frameForIndex(qint64 index, double thumbScale) {
    const double w = 64 * thumbScale, h = 40 * thumbScale;
    return QRectF(4 + (w + 2) * double(index), kHeight / 2.0 - h / 2, w, h);
}

// An inset of 4 on each side plus 2 between neighbours. Example: 3 thumbnails at scale 1 give 192
// + 8 + 4 = 204. At scale 0 only the insets and gaps remain, which placementFor uses.
double VOThumbView::widthForCount(qint64 count, double thumbScale) {
    return 64.0 * thumbScale * double(count) + 8 + 2.0 * double(count - 1);
}

// thumbScale keeps Placement's default while the parent, less kSideRoom on each side, has room for
// full-size thumbnails; otherwise it shrinks to fit, but never below kMinThumbScale, so the strip
// can then be wider than the room. A count of 0 or less returns the default placement.
VOThumbView::Placement VOThumbView::placementFor(int parentWidth, qint64 count) {
    Placement placement;
    if (count <= 0) return placement;
    // What the thumbnails' gaps and insets take, and what is left for the thumbnails themselves.
    const double fixed = widthForCount(count, 0);
    const double room = double(parentWidth - 2 * kSideRoom) - fixed;
    if (room < 64.0 * double(count))
        placement.thumbScale = std::max(kMinThumbScale, room / (64.0 * double(count)));
    // The 1e-9 stops a width that is whole up to rounding error from being raised by one.
    placement.width = int(std::ceil(widthForCount(count, placement.thumbScale) - 1e-9));
    // A strip wider than the parent gets a negative x, overhanging both sides equally.
    placement.x = int(std::lround((parentWidth - placement.width) / 2.0));
    return placement;
}

void VOThumbView::placeInParent() {
    const qint64 n = m_thumbnails.size();
    // Without thumbnails the view keeps its last geometry and scale.
    if (n == 0) return;
    const Placement placement = placementFor(parentWidget() ? parentWidget()->width() : width(), n);
    if (placement.thumbScale != m_thumbScale) {
        m_thumbScale = placement.thumbScale;
        update();
    }
    setGeometry(placement.x, y(), placement.width, height());
}

void VOThumbView::setThumbnails(const QList<QImage>& thumbnails) {
    m_thumbnails = thumbnails;
    // An out-of-range selection is dropped before m_borders is rebuilt, so the index used below
    // stays valid.
    if (m_selectedThumb < 0 || m_selectedThumb >= m_thumbnails.size()) m_selectedThumb = -1;
    const qint64 n = m_thumbnails.size();
    placeInParent();
    // All borders restart at 0 and the hover is forgotten, since old indices may now name other
    // pictures.
    m_borders.assign(size_t(n), 0);
    if (m_selectedThumb >= 0 && m_selectedThumbVisible) m_borders[size_t(m_selectedThumb)] = SelectedBorder;
    m_hovered = -1;
    update();
}

void VOThumbView::setSelectedThumb(qint64 index) {
    if (index == m_selectedThumb) return;
    // Only -1 or the index of a current thumbnail is accepted; anything else leaves the selection
    // as it was. The fill below also clears a hovered thumbnail's border.
    if (index != -1 && (index < 0 || index >= qint64(m_borders.size()))) return;
    m_selectedThumb = index;
    std::fill(m_borders.begin(), m_borders.end(), 0);
    if (m_selectedThumb >= 0 && m_selectedThumbVisible) m_borders[size_t(m_selectedThumb)] = SelectedBorder;
    update();
}

void VOThumbView::setSelectedThumbVisible(bool visible) {
    if (visible == m_selectedThumbVisible) return;
    m_selectedThumbVisible = visible;
    if (m_selectedThumb >= 0 && m_selectedThumb < qint64(m_borders.size()))
        m_borders[size_t(m_selectedThumb)] = visible ? SelectedBorder : 0;
    update();
}

int VOThumbView::borderWidth(qint64 index) const {
    return index >= 0 && index < qint64(m_borders.size()) ? m_borders[size_t(index)] : 0;
}

qint64 VOThumbView::indexAt(const QPointF& p) const {
    for (qint64 i = 0; i < qint64(m_borders.size()); ++i)
        if (thumbFrame(i).contains(p)) return i;
    return -1;
}

void VOThumbView::hoverAt(const QPointF& p) {
    const qint64 index = indexAt(p);
    if (index == m_hovered) return;
    // The previously hovered border is cleared unless it belongs to the visible selection, which
    // keeps its border.
    if (m_hovered >= 0 && m_hovered < qint64(m_borders.size()) &&
        !(m_hovered == m_selectedThumb && m_selectedThumbVisible))
        m_borders[size_t(m_hovered)] = 0;
    m_hovered = index;
    // An index of -1 (the pointer off every thumbnail) only clears.
    if (index >= 0) m_borders[size_t(index)] = SelectedBorder;
    update();
}

// Gives the border to the thumbnail under p and clears every other border, the visible selection's
// too. The signal fires only when the pointer reaches a thumbnail other than the last one of this
// press, so dragging within one thumbnail reports it once.
void VOThumbView::tryToSelectWithPoint(const QPointF& p) {
    for (qint64 i = 0; i < qint64(m_borders.size()); ++i) {
        if (thumbFrame(i).contains(p)) {
            if (i != m_lastSelectedThumb) {
                JXLogVerbose("{}", i);
                m_borders[size_t(i)] = SelectedBorder;
                m_lastSelectedThumb = i;
                emit didSelectThumbAtIndex(i);
            }
        } else {
            m_borders[size_t(i)] = 0;
        }
    }
    update();
}

void VOThumbView::mousePressEvent(QMouseEvent* event) {
    m_pressed = true;
    // Flips y so the point matches the y-up frames.
    tryToSelectWithPoint(QPointF(event->position().x(), height() - event->position().y()));
}

void VOThumbView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p(event->position().x(), height() - event->position().y());
    if (m_pressed)
        tryToSelectWithPoint(p);
    else
        hoverAt(p);
}

void VOThumbView::mouseReleaseEvent(QMouseEvent*) {
    m_pressed = false;
    // Forgetting the last thumbnail lets the next press report the same thumbnail again.
    m_lastSelectedThumb = -1;
    emit didDeselectThumb();
}

void VOThumbView::leaveEvent(QEvent*) {
    // A point far outside every frame clears the hover; during a press the borders stay as the
    // drag left them.
    if (!m_pressed) hoverAt(QPointF(-1e9, -1e9));
}

QImage VOThumbView::backgroundArtwork() {
    // Built once on first use and then shared by every view.
    static const QImage artwork = [] {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, 47, 47), 8, 8);
        QLinearGradient fill(0, 0, 0, 48);
        fill.setColorAt(0, QColor(40, 40, 40, 230));
        fill.setColorAt(1, QColor(20, 20, 20, 230));
        p.fillPath(path, fill);
        p.setPen(QColor(255, 255, 255, 40));
        p.drawPath(path);
        return image;
    }();
    return artwork;
}

void VOThumbView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The artwork stretched: corners of 16 kept, edges and middle stretched.
    const QImage art = backgroundArtwork();
    const int aw = art.width(), ah = art.height();
    const double w = width(), h = height();
    // Source slices are 16-pixel corners around a 16-wide middle (48 - 2 * 16); targets keep the
    // corners and stretch the middle, which is skipped when the view is 32 or less in that
    // direction.
    const double sx[3] = {0, Cap, double(aw - Cap)}, sw[3] = {Cap, double(aw - 2 * Cap), Cap};
    const double tx[3] = {0, Cap, w - Cap}, tw[3] = {Cap, std::max(0.0, w - 2 * Cap), Cap};
    const double sy[3] = {0, Cap, double(ah - Cap)}, sh[3] = {Cap, double(ah - 2 * Cap), Cap};
    const double ty[3] = {0, Cap, h - Cap}, th[3] = {Cap, std::max(0.0, h - 2 * Cap), Cap};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (tw[c] > 0 && th[r] > 0)
                p.drawImage(QRectF(tx[c], ty[r], tw[c], th[r]), art, QRectF(sx[c], sy[r], sw[c], sh[r]));

    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qint64 i = 0; i < m_thumbnails.size(); ++i) {
        const QRectF frame = toQt(thumbFrame(i));
        const QImage& thumb = m_thumbnails[i];
        if (!thumb.isNull() && thumb.width() > 0 && thumb.height() > 0) {
            // Aspect fill: the thumbnail covers the frame, clipped to it.
            const double scale = std::max(frame.width() / thumb.width(), frame.height() / thumb.height());
            const QSizeF drawn(thumb.width() * scale, thumb.height() * scale);
            const QRectF target(frame.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
            p.save();
            p.setClipRect(frame);
            p.drawImage(target, thumb);
            p.restore();
        }
        if (const int border = m_borders[size_t(i)]; border > 0) {
            p.setPen(QPen(QColor(255, 255, 0), border));
            p.setBrush(Qt::NoBrush);
            // The pen is centred on the rectangle, so an inset of half the width keeps the whole
            // border inside the frame.
            p.drawRect(frame.adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0));
        }
    }
}
