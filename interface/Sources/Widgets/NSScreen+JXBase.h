#pragma once
// The screen under a point.

#include <QPointF>

class QScreen;

// The first screen, in the platform's order, whose geometry contains the point; nullptr when
// none does.
QScreen* jx_screenForPoint(const QPointF& point);
