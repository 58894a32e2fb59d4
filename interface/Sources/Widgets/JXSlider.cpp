/*
 * Reports mouse presses, double clicks and releases to a delegate by method name, found through
 * the delegate's meta-object. A tracking flag makes a release send the stop notice only when a
 * press began tracking; a double click that the delegate handles sends its own stop and clears the
 * flag.
 */
#include "JXSlider.h"

#include "platform/core/MethodTable.h"

#include <QMetaMethod>
#include <QMouseEvent>

JXSlider::JXSlider(QWidget* parent) : JXSlider(Qt::Horizontal, parent) {}

JXSlider::JXSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

bool JXSlider::delegateImplements(const char* method) const {
    if (!_delegate) return false;
    // Example: "sliderDidStopMoving" is looked up as "sliderDidStopMoving(JXSlider*)", so a
    // delegate that declares it with another argument type does not match.
    const QByteArray signature = QByteArray(method) + "(JXSlider*)";
    return _delegate->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature.constData())) >=
           0;
}

void JXSlider::sendToDelegate(const char* method) {
    if (delegateImplements(method))
        vorla::MethodTable::invoke(_delegate, QByteArray(method) + "(JXSlider*)", {QVariant::fromValue(this)});
}

void JXSlider::mousePressEvent(QMouseEvent* event) {
    sendToDelegate("sliderDidStartMoving");
    // The flag is set before the base handler runs, so the matching release sends
    // sliderDidStopMoving.
    _tracking = true;
    QSlider::mousePressEvent(event);
}

void JXSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: the delegate gets it instead of the tracking when it
    // handles double clicks; otherwise it tracks like a single click.
    sendToDelegate("sliderDidStartMoving");
    if (delegateImplements("sliderDidReceiveDoubleClick")) {
        sendToDelegate("sliderDidReceiveDoubleClick");
        _tracking = false;
        sendToDelegate("sliderDidStopMoving");
        event->accept();
        return;
    }
    _tracking = true;
    // The double click goes to the base as a press, so the knob moves as it does for a single
    // click.
    QSlider::mousePressEvent(event);
}

void JXSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (_tracking) {
        _tracking = false;
        sendToDelegate("sliderDidStopMoving");
    }
}
