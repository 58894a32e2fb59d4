#pragma once
// The thumbnail strip of the document window: one 64 x 40 point thumbnail per source image,
// centred in its parent. Hovering a thumbnail outlines it; pressing and dragging over the strip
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

    // (4 + 66 i, 4, 64, 40), y up.
    static QRectF frameForIndex(qint64 index);
    // The strip's width for n thumbnails: 66 n + 6.
    static double widthForCount(qint64 count);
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
};
