#pragma once
// The items the editor draws over its picture: markers of reference points and probes, the crop
// handles, the crop dimmer and the ghost-zone shapes, and the placement rule of the probe panel.
//
// Markers and handles live in the image view's view-space container (y-down view points over the
// picture) and keep their size at every zoom; zone shapes live in the image-coordinate container.
// Hiding is opacity 0 and scale 3, showing opacity 1 and scale 1; both change with a short
// animation, while positions are set at once so that markers follow drags and zooms.
#include <QBrush>
#include <QColor>
#include <QGraphicsObject>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QRectF>

class QPropertyAnimation;

// Animated opacity and scale shared by markers and handles.
class VOOverlayItem : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr int AnimationMilliseconds = 250;
    explicit VOOverlayItem(QGraphicsItem* parent = nullptr);
    // Shown: opacity 1, scale 1; hidden: opacity 0, scale 3 (hiddenScale for handles too small).
    void setShown(bool shown, double hiddenScale = 3.0);
    bool isShown() const { return m_shown; }
    // The values the item is animating to.
    double targetOpacity() const { return m_shown ? 1.0 : 0.0; }
    double targetScale() const { return m_targetScale; }
    // Finishes the running animations (tests, grabs).
    void finishAnimations();

private:
    void animate(QPropertyAnimation*& animation, const QByteArray& property, double to);
    bool m_shown = true;
    double m_targetScale = 1.0;
    QPropertyAnimation* m_opacityAnimation = nullptr;
    QPropertyAnimation* m_scaleAnimation = nullptr;
};

// A reference point or probe marker: 21 x 21 points, white border 3, radius 10, black at 0.5 or
// magenta at 0.5 when selected, a soft shadow.
class VOMarkerItem : public VOOverlayItem {
    Q_OBJECT
public:
    static constexpr double Side = 21;
    explicit VOMarkerItem(QGraphicsItem* parent = nullptr);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;
    void setSelected(bool selected);
    bool isMarkerSelected() const { return m_selected; }
    QColor backgroundColor() const;

private:
    bool m_selected = false;
};

// A crop handle: the "crop_handle" picture anchored at the middle of its bottom edge, turned by
// index x 90 degrees so that its corner sits on corner `index` of the frame.
class VOCropHandleItem : public VOOverlayItem {
    Q_OBJECT
public:
    VOCropHandleItem(int index, QGraphicsItem* parent = nullptr);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;
    int index() const { return m_index; }
    // The handle picture: an L-shaped corner bracket whose corner is the middle of the bottom edge.
    static QImage handleImage();

private:
    int m_index;
    QImage m_image;
};

// A filled and stroked path (zone outlines, the zone being drawn, the crop dimmer).
class VOShapeItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit VOShapeItem(QGraphicsItem* parent = nullptr) : QGraphicsObject(parent) {}
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;
    void setPath(const QPainterPath& path);
    QPainterPath path() const { return m_path; }
    void setPen(const QPen& pen);
    QPen pen() const { return m_pen; }
    void setBrush(const QBrush& brush);
    QBrush brush() const { return m_brush; }

private:
    QPainterPath m_path;
    QPen m_pen{Qt::NoPen};
    QBrush m_brush{Qt::NoBrush};
};

namespace VOProbePanelPlacement {
// The panel's origin (y-down points) for a probe at `probe` (same coordinates) and a panel of
// `size`, inside `frame`: right, left, above, below, above right, below right, below left, above
// left of the probe, its edge 16 points from the probe's centre, each origin rounded; the first
// that lies inside `frame`, else the last. `candidate` receives the 1-based order taken.
QPointF origin(const QPointF& probe, const QSizeF& size, const QRectF& frame, int* candidate = nullptr);
} // namespace VOProbePanelPlacement
