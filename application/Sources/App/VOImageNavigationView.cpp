/*
 * Draws a navigator thumbnail with a frame over the visible part, and lets a drag move the
 * editor's centre. Two static functions do the geometry: drawRectForImage places the image
 * rectangle in the view, and drawRectForView maps the view size, scale and centre onto that
 * rectangle. paintEvent and the mouse handlers call the member versions, which feed them the
 * widget's state. Bound values reach the setters only through takeBoundValue, which drops markers
 * and non-finite values first. A drag sends its centre out through propagateValue instead of
 * setting it, so the local centre changes only when the bound value comes back.
 */
#include "VOImageNavigationView.h"

#include "platform/core/BindingRegistry.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
// The two binding names, also the only keys setNilValueForKey accepts.
const QString ImageCenterBinding = QStringLiteral("imageCenter");
const QString ImageScaleBinding = QStringLiteral("imageScale");

bool isOurBinding(const QString& name) { return name == ImageCenterBinding || name == ImageScaleBinding; }

// Grows a rectangle outwards to whole-number edges: (0.3, 1.7, 2.0, 1.0) spans x 0.3 to 2.3 and y
// 1.7 to 2.7, and becomes (0, 1, 3, 2).
QRectF integral(const QRectF& r) {
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    const double x1 = std::ceil(r.right()), y1 = std::ceil(r.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}
} // namespace

VOImageNavigationView::VOImageNavigationView(QWidget* parent) : QWidget(parent) {
    // Only the image and frame rectangles are painted; the rest of the widget stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // A view for the mouse only (it takes no keys): out of the Tab chain, and a click on it leaves
    // the keys with the editor.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::OpenHandCursor);
}

// Drops this view's bindings from the registry as the view goes away.
VOImageNavigationView::~VOImageNavigationView() { vorla::BindingRegistry::unbindAll(this); }

// An equal size returns without a repaint; unlike centre and scale, a size change emits no signal.
void VOImageNavigationView::setImageSize(const QSizeF& size) {
    if (size == m_imageSize) return;
    m_imageSize = size;
    update();
}

void VOImageNavigationView::setViewSize(const QSizeF& size) {
    if (size == m_viewSize) return;
    m_viewSize = size;
    update();
}

// No equality test: every call repaints.
void VOImageNavigationView::setThumbnail(const QImage& thumbnail) {
    m_thumbnail = thumbnail;
    update();
}

// An equal centre returns with no repaint and no signal, so a bound value that comes back
// unchanged ends here.
void VOImageNavigationView::setImageCenter(const QPointF& center) {
    if (center == m_imageCenter) return;
    m_imageCenter = center;
    update();
    emit imageCenterChanged(center);
}

void VOImageNavigationView::setImageScale(double scale) {
    if (scale == m_imageScale) return;
    m_imageScale = scale;
    update();
    emit imageScaleChanged(scale);
}

// Any other name repaints and returns false. An existing binding of the same name is removed
// first, so binding again replaces the observed object and key path.
bool VOImageNavigationView::bind(const QString& name, QObject* object, const QString& keyPath,
                                 const QVariantMap& options) {
    if (!isOurBinding(name)) {
        update();
        return false;
    }
    unbind(name);
    vorla::BindingRegistry::bind(this, name, object, keyPath, options,
                                 [this, name](const QVariant& value) { takeBoundValue(name, value); });
    update();
    return true;
}

void VOImageNavigationView::unbind(const QString& name) {
    if (isOurBinding(name)) vorla::BindingRegistry::unbind(this, name);
}

void VOImageNavigationView::takeBoundValue(const QString& name, const QVariant& value) {
    // Markers (no selection, not applicable, multiple values) leave the value as it is.
    if (vorla::BindingRegistry::isMarker(value) || !value.isValid()) {
        update();
        return;
    }
    // A centre must convert to QPointF with finite coordinates, and a scale must convert to a
    // finite double. Anything else is dropped and the current value stays, though the view still
    // repaints.
    if (name == ImageCenterBinding && value.canConvert<QPointF>()) {
        const QPointF p = value.toPointF();
        if (std::isfinite(p.x()) && std::isfinite(p.y())) setImageCenter(p);
    } else if (name == ImageScaleBinding) {
        bool ok = false;
        const double s = value.toDouble(&ok);
        if (ok && std::isfinite(s)) setImageScale(s);
    }
    update();
}

// Each of these reads the registry's info for one binding: a null object or an empty key path when
// that name is not bound.
QObject* VOImageNavigationView::observedObjectForImageCenter() const {
    const auto info = vorla::BindingRegistry::infoForBinding(this, ImageCenterBinding);
    return info ? info->observedObject.data() : nullptr;
}
QString VOImageNavigationView::observedKeyPathForImageCenter() const {
    const auto info = vorla::BindingRegistry::infoForBinding(this, ImageCenterBinding);
    return info ? info->observedKeyPath : QString();
}
QObject* VOImageNavigationView::observedObjectForImageScale() const {
    const auto info = vorla::BindingRegistry::infoForBinding(this, ImageScaleBinding);
    return info ? info->observedObject.data() : nullptr;
}
QString VOImageNavigationView::observedKeyPathForImageScale() const {
    const auto info = vorla::BindingRegistry::infoForBinding(this, ImageScaleBinding);
    return info ? info->observedKeyPath : QString();
}
bool VOImageNavigationView::allowsMultipleSelectionForImageCenter() const {
    return vorla::BindingRegistry::allowsEditingMultipleValues(this, ImageCenterBinding);
}
bool VOImageNavigationView::allowsMultipleSelectionForImageScale() const {
    return vorla::BindingRegistry::allowsEditingMultipleValues(this, ImageScaleBinding);
}

void VOImageNavigationView::setNilValueForKey(const QString& key) {
    // Goes through the setters, so a real change repaints and emits the property's signal.
    if (key == ImageScaleBinding) setImageScale(1.0);
    else if (key == ImageCenterBinding) setImageCenter(QPointF(0, 0));
}

// Only the fitted width and height are kept. The rectangle is moved to the lower right corner,
// inset half a point and made one point smaller each way. Bounds 100 x 100 and a 200 x 100 image
// (a = 2) give d = 25, r = (0, 25, 100, 50) and the result (0.5, 0.5, 99, 49); a 100 x 200 image
// gives (50.5, 0.5, 49, 99). d is taken from the width for a wide image and from the height for a
// tall one, so the image's proportions hold exactly in square bounds.
QRectF VOImageNavigationView::drawRectForImage(const QSizeF& bounds, const QSizeF& imageSize) {
    // !(x > 0) also rejects NaN sides.
    if (!(imageSize.width() > 0) || !(imageSize.height() > 0) || !std::isfinite(imageSize.width()) ||
        !std::isfinite(imageSize.height()))
        return QRectF();
    const double bw = bounds.width(), bh = bounds.height();
    const double a = imageSize.width() / imageSize.height();
    QRectF r(0, 0, bw, bh);
    if (a >= 1) {
        const double d = (1 - 1 / a) * bw / 2;
        r = QRectF(0, d, bw, bh - 2 * d);
    } else {
        const double d = (1 - a) * bh / 2;
        r = QRectF(d, 0, bw - 2 * d, bh);
    }
    r = integral(r);
    return QRectF(bw + 0.5 - r.width(), 0.5, r.width() - 1, r.height() - 1);
}

QRectF VOImageNavigationView::drawRectForView(const QRectF& imageRect, const QSizeF& imageSize,
                                              const QSizeF& viewSize, double imageScale,
                                              const QPointF& imageCenter) {
    if (imageRect.isNull() || !(imageSize.width() > 0) || !(imageSize.height() > 0) || !(imageScale > 0) ||
        !std::isfinite(imageScale))
        return QRectF();
    // k is thumbnail points per image pixel across; the frame is the view size in image pixels
    // (viewSize / imageScale) times k. The vertical centre uses the vertical ratio instead.
    const double k = imageRect.width() / imageSize.width();
    const double w = k * viewSize.width() / imageScale, h = k * viewSize.height() / imageScale;
    const double cx = imageRect.x() + imageRect.width() / 2 + k * imageCenter.x();
    const double cy = imageRect.y() + imageRect.height() / 2 + imageRect.height() / imageSize.height() * imageCenter.y();
    // Image rectangle (0.5, 0.5, 99, 49), image 200 x 100, view 100 x 50, scale 1, centre (0, 0):
    // k = 0.495, a 49.5 x 24.75 frame centred at (50, 25) rounds out to (25, 12, 50, 26), then
    // shifts to (25.5, 12.5, 50, 26).
    const QRectF r = integral(QRectF(cx - w / 2, cy - h / 2, w, h)).translated(0.5, 0.5);
    return r.intersected(imageRect);
}

QRectF VOImageNavigationView::drawRectForImage() const { return drawRectForImage(QSizeF(size()), m_imageSize); }

QRectF VOImageNavigationView::drawRectForView() const {
    return drawRectForView(drawRectForImage(), m_imageSize, m_viewSize, m_imageScale, m_imageCenter);
}

void VOImageNavigationView::paintEvent(QPaintEvent*) {
    const QRectF imageRect = drawRectForImage();
    if (imageRect.isNull()) return; // an image with a zero side: nothing to show
    QPainter p(this);
    const QRectF image = toQt(imageRect);
    // The thumbnail is drawn at half opacity under a 20% black wash and a darker outline; the
    // visible part gets a white wash and outline over it.
    if (!m_thumbnail.isNull()) {
        p.setOpacity(0.5);
        p.drawImage(image, m_thumbnail);
        p.setOpacity(1.0);
    }
    p.fillRect(image, QColor::fromRgbF(0, 0, 0, 0.2));
    p.setPen(QColor::fromRgbF(0, 0, 0, 0.6));
    p.drawRect(image);
    const QRectF viewRect = drawRectForView();
    // A frame wholly outside the image rectangle intersects to empty and is not drawn.
    if (viewRect.isNull() || viewRect.isEmpty()) return;
    const QRectF view = toQt(viewRect);
    p.fillRect(view, QColor::fromRgbF(1, 1, 1, 0.2));
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.6));
    p.drawRect(view);
}

void VOImageNavigationView::mousePressEvent(QMouseEvent* event) {
    // A press anywhere in the view starts a drag. Pointer and centre are kept in y-up coordinates,
    // and each later move is measured from them.
    m_downPoint = upPoint(event->position());
    m_downImageCenter = m_imageCenter;
    m_dragging = true;
    setCursor(Qt::ClosedHandCursor);
}

void VOImageNavigationView::mouseMoveEvent(QMouseEvent* event) {
    // Without a centre binding a drag changes nothing.
    if (!m_dragging || !vorla::BindingRegistry::infoForBinding(this, ImageCenterBinding)) return;
    const QRectF imageRect = drawRectForImage();
    if (imageRect.isNull() || !(imageRect.width() > 0)) return;
    // Image pixels per thumbnail point, applied to both axes. With a 200-pixel-wide image in a
    // 99-point rectangle it is about 2.02, so a 10-point drag right adds about 20.2 to the
    // centre's x.
    const double factor = m_imageSize.width() / imageRect.width();
    const QPointF delta = upPoint(event->position()) - m_downPoint;
    const QPointF center = m_downImageCenter + delta * factor;
    // The centre goes to the bound object; this view's own centre follows only when the value
    // returns through takeBoundValue.
    vorla::BindingRegistry::propagateValue(this, ImageCenterBinding, center);
}

void VOImageNavigationView::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
}

bool VOImageNavigationView::event(QEvent* event) {
    // Leaving the parent ends both bindings.
    if (event->type() == QEvent::ParentAboutToChange || event->type() == QEvent::ParentChange) {
        // Both the announcement and the change unbind, so the bindings are gone before the view
        // sits under a new parent.
        unbind(ImageCenterBinding);
        unbind(ImageScaleBinding);
    }
    return QWidget::event(event);
}
