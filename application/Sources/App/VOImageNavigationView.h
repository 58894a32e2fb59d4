#pragma once
// The navigator: a thumbnail of the whole image with a frame over the part the editor shows.
// Dragging the frame scrolls the editor. Its "imageCenter" and "imageScale" are bound (through
// vorla::BindingRegistry) to the editor's image view; a drag writes the centre back through the
// binding, and the navigator's own values follow through the observation. The bindings end when
// the navigator leaves its parent.
//
// Geometry is y up (origin at the lower left of the view), as pure functions; the widget converts
// once when it paints and reads the pointer.
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

class VOImageNavigationView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPointF imageCenter READ imageCenter WRITE setImageCenter NOTIFY imageCenterChanged)
    Q_PROPERTY(double imageScale READ imageScale WRITE setImageScale NOTIFY imageScaleChanged)

public:
    explicit VOImageNavigationView(QWidget* parent = nullptr);
    ~VOImageNavigationView() override;

    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size);
    QSizeF viewSize() const { return m_viewSize; }
    void setViewSize(const QSizeF& size);
    QImage thumbnail() const { return m_thumbnail; }
    void setThumbnail(const QImage& thumbnail);
    QPointF imageCenter() const { return m_imageCenter; }
    void setImageCenter(const QPointF& center);
    double imageScale() const { return m_imageScale; }
    void setImageScale(double scale);

    // "imageCenter" and "imageScale" observe keyPath of object; other names are ignored (false).
    bool bind(const QString& name, QObject* object, const QString& keyPath, const QVariantMap& options = {});
    void unbind(const QString& name);
    QObject* observedObjectForImageCenter() const;
    QString observedKeyPathForImageCenter() const;
    QObject* observedObjectForImageScale() const;
    QString observedKeyPathForImageScale() const;
    bool allowsMultipleSelectionForImageCenter() const;
    bool allowsMultipleSelectionForImageScale() const;
    // "imageScale" becomes 1, "imageCenter" (0, 0); other keys are ignored.
    void setNilValueForKey(const QString& key);

    // ---- Pure geometry (y up) ----
    // The image's rectangle in bounds of this size; null when the image size has a zero side.
    static QRectF drawRectForImage(const QSizeF& bounds, const QSizeF& imageSize);
    // The visible part's rectangle, clipped to the image rectangle.
    static QRectF drawRectForView(const QRectF& imageRect, const QSizeF& imageSize, const QSizeF& viewSize,
                                  double imageScale, const QPointF& imageCenter);
    QRectF drawRectForImage() const;
    QRectF drawRectForView() const;

signals:
    void imageCenterChanged(const QPointF& center);
    void imageScaleChanged(double scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void takeBoundValue(const QString& name, const QVariant& value);
    QPointF upPoint(const QPointF& qtPoint) const { return QPointF(qtPoint.x(), height() - qtPoint.y()); }
    QRectF toQt(const QRectF& up) const { return QRectF(up.x(), height() - up.y() - up.height(), up.width(), up.height()); }

    QSizeF m_imageSize{1, 1};
    QSizeF m_viewSize{1, 1};
    double m_imageScale = 1.0;
    QPointF m_imageCenter;
    QImage m_thumbnail;
    QPointF m_downPoint;
    QPointF m_downImageCenter;
    bool m_dragging = false;
};
