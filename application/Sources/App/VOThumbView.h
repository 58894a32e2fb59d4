#pragma once
// The thumbnail strip of the document window: one 64 x 40 point thumbnail per source image,
// centred under the picture (its parent is the area of the editor over the strip, as wide as the
// picture) and kept whole there: thumbnails too wide for a narrow picture area are drawn smaller
// (placementFor). Hovering a thumbnail outlines it; pressing and dragging over the strip
// reports each thumbnail the pointer enters (didSelectThumbAtIndex) and the release
// (didDeselectThumb) to the delegate, the document. The selected thumbnail carries a yellow
// 2-point border while the selection is visible.
//
// Frames are y up in the strip's coordinates (frameForIndex); the widget converts when it paints
// and reads the pointer.
#include "VOThumbnailStripServices.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <vector>

class VOThumbView : public QWidget, public VOThumbnailStripServices {
    Q_OBJECT
public:
    explicit VOThumbView(QWidget* parent = nullptr);

    // ---- VOThumbnailStripServices ----
    void setThumbnails(const QList<QImage>& thumbnails) override;
    void setSelectedThumb(qint64 index) override;
    void setSelectedThumbVisible(bool visible) override;

    const QList<QImage>& thumbnails() const { return m_thumbnails; }
    qint64 selectedThumb() const { return m_selectedThumb; }
    bool selectedThumbVisible() const { return m_selectedThumbVisible; }
    // The border width of thumbnail i's layer (0 or 2); 0 outside the range.
    int borderWidth(qint64 index) const;

    // Thumbnail i's frame in a strip whose thumbnails are drawn at thumbScale, y up: the 64 x 40
    // frame scaled about the middle of the strip's height, 2 points apart, 4 in from the left edge.
    // At full size (4 + 66 i, 4, 64, 40).
    static QRectF frameForIndex(qint64 index, double thumbScale = 1.0);
    // The strip's width for n thumbnails drawn at thumbScale: 64 s n + 2 (n - 1) + 8 (66 n + 6 at
    // full size).
    static double widthForCount(qint64 count, double thumbScale = 1.0);

    // Where the strip goes in a parent as wide as parentWidth with count thumbnails (count > 0):
    // centred, with kSideRoom free on each side; when full-size thumbnails are too wide for that
    // room they are drawn smaller (not below kMinThumbScale).
    struct Placement {
        int x = 0;
        int width = 0;
        double thumbScale = 1.0;
        bool operator==(const Placement&) const = default;
    };
    static constexpr int kHeight = 48;
    static constexpr int kSideRoom = 8;
    static constexpr double kMinThumbScale = 0.25;
    static Placement placementFor(int parentWidth, qint64 count);
    // Places the strip across its parent's width (placementFor), keeping its y and height; the
    // parent calls it whenever its width changes, setThumbnails when the count does. Without
    // thumbnails the strip keeps its frame.
    void placeInParent();
    // The scale the thumbnails are drawn at (1: full size).
    double thumbScale() const { return m_thumbScale; }
    // Thumbnail i's frame in this strip, y up.
    QRectF thumbFrame(qint64 index) const { return frameForIndex(index, m_thumbScale); }
    // The "thumbview" artwork: a dark rounded strip, stretched with caps of 16 (made once).
    static QImage backgroundArtwork();

signals:
    void didSelectThumbAtIndex(qint64 index);
    void didDeselectThumb();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void tryToSelectWithPoint(const QPointF& upPoint);
    void hoverAt(const QPointF& upPoint);
    qint64 indexAt(const QPointF& upPoint) const;
    QRectF toQt(const QRectF& up) const { return QRectF(up.x(), height() - up.y() - up.height(), up.width(), up.height()); }

    QList<QImage> m_thumbnails;
    std::vector<int> m_borders;
    qint64 m_selectedThumb = -1;
    bool m_selectedThumbVisible = true;
    qint64 m_lastSelectedThumb = -1;
    qint64 m_hovered = -1;
    bool m_pressed = false;
    double m_thumbScale = 1.0;
};
