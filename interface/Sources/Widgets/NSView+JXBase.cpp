/*
 * Adds two helpers to widgets: a pre-order walk of all descendants driven by a closure with a stop
 * flag, and tracking rectangles kept as a list in a dynamic widget property. jx_addTrackingRect
 * appends entries to that list and jx_trackingRects reads them back.
 */
#include "NSView+JXBase.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kTrackingRects = "jx_trackingRects";

// Walks one child list; answers nothing, a set flag ends only this list.
void walk(const QWidget* parent, const std::function<void(QWidget*, bool*)>& block) {
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        bool stop = false;
        block(child, &stop);
        // A stop skips the rest of this sibling list and the stopping child's descendants, while
        // the caller one level up goes on with its own list.
        if (stop) return;
        walk(child, block);
    }
}
} // namespace

void jx_enumerateDeeplySubviewsUsingBlock(const QWidget* self,
                                          const std::function<void(QWidget*, bool*)>& block) {
    if (self && block) walk(self, block);
}

int jx_addTrackingRect(QWidget* self, const QRect& rect, const QCursor& cursor) {
    if (!self) return -1;
    QVariantList list = self->property(kTrackingRects).toList();
    QVariantMap entry;
    entry.insert(QStringLiteral("rect"), rect);
    entry.insert(QStringLiteral("cursor"), QVariant::fromValue(cursor));
    list.append(entry);
    self->setProperty(kTrackingRects, list);
    // An unset property reads as an empty list, so the first call answers 0 and the second answers
    // 1.
    return int(list.size() - 1);
}

std::vector<JXTrackingRect> jx_trackingRects(const QWidget* self) {
    std::vector<JXTrackingRect> out;
    if (!self) return out;
    for (const QVariant& v : self->property(kTrackingRects).toList()) {
        const QVariantMap entry = v.toMap();
        QVariantMap info;
        info.insert(QStringLiteral("cursor"), entry.value(QStringLiteral("cursor")));
        out.push_back({entry.value(QStringLiteral("rect")).toRect(), info});
    }
    return out;
}
