/*
 * Draws a slider from a three-part track image and a knob image, and turns wheel turns and
 * left-button drags into a double value. Every value write goes through setDoubleValue, which
 * clamps to the limits in either order, ignores unchanged values and emits valueChanged. After
 * user input, sendAction also calls the target's named method; the programmatic setters never call
 * it. The images are loaded once and shared by every slider, and layout falls back to fixed sizes
 * when an image is missing. A left press sets _highlighted, which lets mouse moves drag the value
 * until release clears it.
 */
#include "FETexturedSlider.h"

#include "platform/core/MethodTable.h"

#include "NSBundle+QuorBase.h"
#include "platform/core/Bundle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// Returns a null image when there is no bundle or it has no PNG of that name, so callers test
// isNull rather than handle an error.
QImage loadImage(const std::shared_ptr<vorla::Bundle>& bundle, const QString& name) {
    if (!bundle) return {};
    const QString path = bundle->pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? QImage() : QImage(path);
}
} // namespace

const FETexturedSlider::Images& FETexturedSlider::images() {
    // A function-local static, built on the first call and kept for the process, so every slider
    // draws from the same five images.
    static const Images images = [] {
        const auto bundle = jx_bundleNamed(QStringLiteral("JXBaseResources"));
        Images result;
        result.left = loadImage(bundle, QStringLiteral("texturedSliderTrackSlideLeft"));
        result.middle = loadImage(bundle, QStringLiteral("texturedSliderTrackSlideMiddle"));
        result.right = loadImage(bundle, QStringLiteral("texturedSliderTrackSlideRight"));
        result.knobOn = loadImage(bundle, QStringLiteral("texturedSliderKnobOn"));
        result.knobOff = loadImage(bundle, QStringLiteral("texturedSliderKnobOff"));
        return result;
    }();
    return images;
}

FETexturedSlider::FETexturedSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("slider"));
}

void FETexturedSlider::setMinValue(double value) {
    _min = value;
    // Re-clamps the current value to the new limit, and emits valueChanged only if clamping moved
    // it.
    setDoubleValue(_value);
    update();
}
void FETexturedSlider::setMaxValue(double value) {
    _max = value;
    setDoubleValue(_value);
    update();
}
void FETexturedSlider::setDoubleValue(double value) {
    // NaN would pass through std::clamp unchanged, so it is dropped here.
    if (std::isnan(value)) return;
    // The limits may be given in either order: min 5 and max 1 clamp to [1, 5].
    const double lo = std::min(_min, _max), hi = std::max(_min, _max);
    value = std::clamp(value, lo, hi);
    if (value == _value) return;
    _value = value;
    update();
    emit valueChanged(_value);
}
void FETexturedSlider::setVertical(bool vertical) {
    _vertical = vertical;
    update();
}

void FETexturedSlider::sendAction() {
    // The action is sent only when both target and action are set; _target is a QPointer, so a
    // destroyed target reads as null. "(QObject*)" is appended to the action name, and the slider
    // passes itself.
    if (_target && !_action.isEmpty())
        vorla::MethodTable::invoke(_target, _action + "(QObject*)", {QVariant::fromValue<QObject*>(this)},
                                   nullptr, Qt::AutoConnection);
}

double FETexturedSlider::scrolledValue(double value, double minimum, double maximum, double length,
                                       double deltaX, double deltaY) {
    const double range = maximum - minimum;
    // This early return avoids a division by zero in either line below.
    if (range == 0 || length <= 0) return value;
    // Example: value 0.5 in 0..1 with length 100 gives p = 50; a wheel delta of (0, 1) makes p 51,
    // so the result is 0.51. The result is not clamped here.
    const double p = (value - minimum) / range * length + deltaY - deltaX;
    return minimum + p / length * range;
}

QRectF FETexturedSlider::trackRect() const {
    // The track is as tall as the middle image (4 when that is missing), centred vertically on a
    // whole pixel and inset by 1 on each side.
    const double mh = images().middle.isNull() ? 4 : images().middle.deviceIndependentSize().height();
    const QRectF bar = rect();
    return QRectF(bar.x() + 1, bar.y() + std::round((bar.height() - mh) / 2), bar.width() - 2, mh);
}

QRectF FETexturedSlider::knobRect() const {
    const QSizeF knob = images().knobOff.isNull() ? QSizeF(12, 12) : images().knobOff.deviceIndependentSize();
    const double range = _max - _min;
    // f is the value's fraction of the range, or 0 for an empty range. With width 120, a 12-wide
    // knob and 0.5 in 0..1, x = round(0.5 * 108) = 54.
    const double f = range == 0 ? 0 : (_value - _min) / range;
    const QRectF bounds = rect();
    return QRectF(std::round(f * (width() - knob.width())),
                  std::round(bounds.y() + bounds.height() / 2 - knob.height() / 2), knob.width(),
                  knob.height());
}

void FETexturedSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const Images& im = images();
    // Track: left and right caps at their own widths, the middle stretched between them.
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF track = trackRect();
    const double lw = im.left.isNull() ? 0 : im.left.deviceIndependentSize().width();
    const double rw = im.right.isNull() ? 0 : im.right.deviceIndependentSize().width();
    if (!im.left.isNull()) painter.drawImage(QRectF(track.x(), track.y(), lw, track.height()), im.left);
    // The middle part is drawn only if room is left between the caps.
    if (!im.middle.isNull() && track.width() > lw + rw)
        painter.drawImage(QRectF(track.x() + lw, track.y(), track.width() - lw - rw, track.height()),
                          im.middle);
    if (!im.right.isNull())
        painter.drawImage(QRectF(track.right() - rw, track.y(), rw, track.height()), im.right);
    // Knob.
    painter.setOpacity(isEnabled() ? 1.0 : 0.9);
    // The pressed form of the knob shows while a drag is in progress.
    const QImage& knob = _highlighted ? im.knobOn : im.knobOff;
    if (!knob.isNull()) painter.drawImage(knobRect().topLeft(), knob);
}

void FETexturedSlider::wheelEvent(QWheelEvent* event) {
    // One notch of the wheel (120 eighths of a degree) is a delta of 1 point. Qt's y delta is
    // positive when the wheel turns away from the user, as the scroll deltas of the position rule.
    const QPointF delta = QPointF(event->angleDelta()) / 120.0;
    // The length along the slider's axis, which scrolledValue uses to turn one point of delta into
    // a share of the range.
    const double length = _vertical ? height() : width();
    setDoubleValue(scrolledValue(_value, _min, _max, length, delta.x(), delta.y()));
    sendAction();
    event->accept();
}

void FETexturedSlider::setValueFromPosition(QPointF position) {
    const QSizeF knob = knobRect().size();
    // The knob's travel: the axis length minus the knob size. A slider no longer than its knob
    // ignores clicks.
    const double length = (_vertical ? height() : width()) - (_vertical ? knob.height() : knob.width());
    if (length <= 0) return;
    // Vertical positions are measured from the bottom, so the top is the maximum. Subtracting half
    // the knob keeps the knob centred under the pointer.
    const double along =
        _vertical ? height() - position.y() - knob.height() / 2 : position.x() - knob.width() / 2;
    // Example: width 120, knob 12, x 60 gives along 54 and length 108, so the value is 0.5 in
    // 0..1.
    setDoubleValue(_min + std::clamp(along / length, 0.0, 1.0) * (_max - _min));
}

void FETexturedSlider::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class and leave the slider unhighlighted.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _highlighted = true;
    setValueFromPosition(event->position());
    sendAction();
    update();
}

void FETexturedSlider::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a left press go to the base class.
    if (!_highlighted) return QWidget::mouseMoveEvent(event);
    setValueFromPosition(event->position());
    sendAction();
}

void FETexturedSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!_highlighted) return QWidget::mouseReleaseEvent(event);
    _highlighted = false;
    update();
}

QSize FETexturedSlider::sizeHint() const {
    const QSizeF knob = images().knobOff.isNull() ? QSizeF(12, 12) : images().knobOff.deviceIndependentSize();
    // The width is fixed at 120; the height is the knob height plus 4, which is 16 for the
    // 12-point fallback.
    return QSize(120, static_cast<int>(std::ceil(knob.height())) + 4);
}
