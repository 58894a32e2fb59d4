#pragma once
// A multi-line description of a scene item's geometry, for debugging.

#include <QString>

class QGraphicsItem;

// The class name and address, position, bounds origin and size, anchor point (the transform
// origin as a fraction of the bounds), then the translation (x, y, z), rotation in radians and
// scale of the item's transform and of its children's transform (identity: items have none).
QString jx_description(const QGraphicsItem* self);
