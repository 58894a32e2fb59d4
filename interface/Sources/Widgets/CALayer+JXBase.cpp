/*
 * Formats a graphics item's geometry as text for debugging. For a QGraphicsObject the class name
 * comes from its meta-object; any other item gets a fixed name. Item values are converted into the
 * fields of the output.
 */
#include "CALayer+JXBase.h"

#include <QGraphicsObject>
#include <QMetaObject>

#include <cmath>

QString jx_description(const QGraphicsItem* self) {
    if (!self) return {};
    const char* className = "QGraphicsItem";
    if (const QGraphicsObject* object = self->toGraphicsObject())
        className = object->metaObject()->className();
    const QRectF bounds = self->boundingRect();
    const QPointF origin = self->transformOriginPoint();
    // The anchor is the transform origin as a fraction of the bounds; for example, bounds at x 0
    // with width 200 and origin x 50 give 0.25. A zero dimension gives 0.5.
    const float anchorX = bounds.width() != 0 ? float((origin.x() - bounds.x()) / bounds.width()) : 0.5f;
    const float anchorY = bounds.height() != 0 ? float((origin.y() - bounds.y()) / bounds.height()) : 0.5f;
    const QTransform t = self->transform();
    const float tx = float(t.dx()), ty = float(t.dy()), tz = float(self->zValue());
    // rotation() is in degrees and is printed in radians, so 90 becomes about 1.570796.
    const float rotation = float(self->rotation() * M_PI / 180.0);
    const float scale = float(self->scale());
    auto f = [](double v) { return QString::asprintf("%f", v); };
    // The address is printed in hexadecimal. The last five fields are fixed identity values: zero
    // translation and rotation, scale 1.
    return QStringLiteral("%1 (0x%2)\nposition=(%3, %4)\nbounds origin=(%5 %6)\nbounds size=(%7 %8)\n"
                          "anchor point=(%9 %10)\ntransform: t=[%11 %12 %13], r=%14, s=%15\n"
                          "subl-transform: t=[%16 %17 %18], r=%19, s=%20")
        .arg(QString::fromLatin1(className))
        .arg(quintptr(self), 0, 16)
        .arg(f(self->pos().x()), f(self->pos().y()), f(bounds.x()), f(bounds.y()), f(bounds.width()),
             f(bounds.height()), f(anchorX), f(anchorY), f(tx))
        .arg(f(ty), f(tz), f(rotation), f(scale), f(0), f(0), f(0), f(0), f(1));
}
