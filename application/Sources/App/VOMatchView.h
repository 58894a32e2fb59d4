#pragma once
// A point loupe of the alignment HUD: a magnified neighbourhood of the selected reference point
// in one source image, with a cross-hair at the point's position in that image's stack. Dragging
// inside the loupe moves the point under the fixed cross-hair with sub-pixel precision; the
// preview loupe (image index -1) shows the renderer's comparison of the reference image and the
// aligned image around the point and takes no pointer input.
//
// The loupe keeps its point up to date through a "point" binding (an observation of a key path,
// normally the document's "matcher.selectedPoint") and redraws on the document's point
// notifications (moving, moved, validity changed). The neighbourhood is baked by an injected
// function, by default the document renderer's bakedRect, and kept: a paint that changes nothing
// the neighbourhood depends on (see BakeKey) draws the kept pixels without baking again.
//
// Geometry follows the picture's convention: view coordinates with y up, the neighbourhood's
// origin at ((W - 1) x px - w / 2, (H - 1) x py - h / 2) of the oriented full-size image W x H.
// Main thread only.
#include "platform/core/KeyValueObserving.h"
#include "platform/core/NotificationCenter.h"
#include "platform/graphics/Geometry.h"
#include "platform/image/CIImage.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VODocumentAbstraction;
class VOImage;
class VOSmartPoint;

class VOMatchView : public QWidget {
    Q_OBJECT
public:
    using Baker = std::function<vorla::CIImage(const vorla::Rect& rect, const vorla::CIImage& image)>;

    explicit VOMatchView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    ~VOMatchView() override;

    VODocumentAbstraction* document() const { return m_document; }
    // Observes the new document's point notifications; the same document changes nothing.
    void setDocument(VODocumentAbstraction* document);
    const std::shared_ptr<VOImage>& image() const { return m_image; }
    void setImage(std::shared_ptr<VOImage> image);
    const std::shared_ptr<VOSmartPoint>& point() const { return m_point; }
    void setPoint(std::shared_ptr<VOSmartPoint> point);
    qint64 imageIndex() const { return m_imageIndex; }
    void setImageIndex(qint64 index);
    bool isPreview() const { return m_imageIndex == -1; }
    // Magnification 2^zoomPower.
    qint64 zoomPower() const { return m_zoomPower; }
    void setZoomPower(qint64 power);
    void changeZoom(qint64 power) { setZoomPower(power); }

    // "point" (a VOSmartPoint) or "image" (a VOImage) taken from the key path of the object, now and
    // on every change of it. Other names are refused (false, logged).
    bool bind(const QString& name, QObject* object, const QString& keyPath);
    void unbind(const QString& name);
    bool isBound(const QString& name) const;

    // The neighbourhood baker; null restores the document renderer's bakedRect.
    void setBaker(Baker baker);

    void selectNext();
    void selectPrevious();
    // "selectNext:" needs a reference point; everything else is enabled.
    bool validateUserInterfaceItem(const QString& action) const;

    // The rectangle of the full-size image baked for a point at normalised (px, py) of an oriented
    // image W x H, for a loupe of the given bounds at the zoom power: the bounds grown by 10 on every
    // side, divided by 2^power, centred on the point.
    static vorla::Rect sourceRect(const QSizeF& bounds, double width, double height, double px, double py,
                                  qint64 power);
    // The normalised displacement of a drag from down to location (view coordinates, y up) in an
    // oriented image W x H at the zoom power: -(L - D) / (N - 1) / 2^power / S, S = 1 for a fine
    // drag and 5 otherwise. An axis of one pixel (or none) does not move.
    static QPointF dragDelta(const QPointF& location, const QPointF& down, double width, double height, qint64 power,
                             bool fine);
    // The cross-hair's coordinate along a side of the given length: round(length x 0.5) + 0.5 (in
    // single precision, halves away from zero).
    static double crossHairOffset(double length);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What a kept neighbourhood was baked from. `generation` stands for the pictures' content: it
    // moves on whenever they may have changed (another document, image, point, image index or
    // baker; an image's exposure or decoding settings; the points or images of the matcher). The
    // rest is read at each paint: the rectangle baked and, for the preview, which point and
    // images it compares and the point's position and validity in every stack.
    struct BakeKey {
        quint64 generation = 0;
        double rect[4] = {0, 0, 0, 0};
        qint64 pointIndex = -1;
        qint64 focusIndex = -1;
        qint64 referenceIndex = -1;
        const void* renderer = nullptr;
        std::vector<double> stackCoords;
        std::vector<bool> stackValid;
        bool operator==(const BakeKey&) const = default;
    };
    struct BakedNeighbourhood {
        BakeKey key;
        QImage pixels; // display-encoded, rows top first
        QRectF from;   // the neighbourhood's part of the pixels
    };
    BakeKey bakeKey(const vorla::Rect& rect) const;
    // Bakes and renders the neighbourhood; nothing when there is no picture or it cannot be drawn.
    std::optional<BakedNeighbourhood> bakeNeighbourhood(const vorla::Rect& rect) const;
    // The pictures may have changed: the next paint bakes again.
    void invalidateBakedNeighbourhood();

    void press(const QPointF& location, int clickCount);
    void dragTo(const QPointF& location, Qt::KeyboardModifiers modifiers);
    void release();
    void notifyDisplay() { update(); }
    // The image that gives the size: the loupe's image, else the matcher's reference image.
    std::shared_ptr<VOImage> sizingImage() const;
    // The stack shown: imageIndex, or the reference image's in the preview loupe.
    qint64 stackIndex() const;
    bool pointValidInStack(qint64 stack) const;
    vorla::CIImage picture() const;
    // A location in the loupe's y-up coordinates.
    QPointF viewLocation(const QPointF& qtPosition) const;
    void updateCursorShape();
    void removeObservers();
    void postPointNotification(const QString& name, qint64 imageIndex) const;

    VODocumentAbstraction* m_document = nullptr;
    // The document as an object: its centre is reached only while it lives.
    QPointer<QObject> m_documentObject;
    std::shared_ptr<VOImage> m_image;
    std::shared_ptr<VOSmartPoint> m_point;
    qint64 m_imageIndex = 0;
    qint64 m_zoomPower = 0;
    QPointF m_mouseDown;
    bool m_tracking = false;
    Baker m_baker;
    quint64 m_bakeGeneration = 0;
    std::optional<BakedNeighbourhood> m_baked;
    vorla::KeyValueObservationToken m_pointBinding;
    vorla::KeyValueObservationToken m_imageBinding;
    std::vector<vorla::ObserverToken> m_notificationTokens;
    vorla::NotificationCenter* m_center = nullptr;
};
