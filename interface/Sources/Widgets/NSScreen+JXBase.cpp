/*
 * Returns the first screen in QGuiApplication's order whose global geometry contains the point.
 */
#include "NSScreen+JXBase.h"

#include <QGuiApplication>
#include <QScreen>

QScreen* jx_screenForPoint(const QPointF& point) {
    for (QScreen* screen : QGuiApplication::screens())
        if (QRectF(screen->geometry()).contains(point)) return screen;
    return nullptr;
}
