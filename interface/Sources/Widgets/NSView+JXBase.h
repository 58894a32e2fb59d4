#pragma once
// View conveniences: a depth-first walk over subviews and tracking rectangles with a cursor.

#include <QCursor>
#include <QRect>
#include <QVariantMap>

#include <functional>
#include <vector>

class QWidget;

// Depth first in child order: each child widget is given to the closure with the stop flag
// cleared; when the closure sets it, the walk of that child list ends at once; otherwise the
// child's own children are walked next.
void jx_enumerateDeeplySubviewsUsingBlock(const QWidget* self,
                                          const std::function<void(QWidget*, bool*)>& block);

// A tracking rectangle: its rectangle and the user information (key "cursor" holds the
// cursor) the owning view reads when it updates the cursor.
struct JXTrackingRect {
    QRect rect;
    QVariantMap userInfo;
};
// Adds a tracking rectangle with the cursor to the view; answers its index.
int jx_addTrackingRect(QWidget* self, const QRect& rect, const QCursor& cursor);
std::vector<JXTrackingRect> jx_trackingRects(const QWidget* self);
