/*
 * Gives every direct child button of a widget the width of the widest one. A scratch tool button
 * with the same font and style measures each segment's text and icon. Then all segments get that
 * fixed width and the control resizes to fit them.
 */
#include "NSSegmentedControl+JXBase.h"

#include <QAbstractButton>
#include <QToolButton>
#include <QWidget>

void jx_sizeToFitWithSameWidthSegments(QWidget* self) {
    if (!self) return;
    // Only direct children count; buttons nested deeper are left alone.
    const auto segments = self->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (segments.isEmpty()) return;
    // A scratch segment of the same style measures each label.
    QToolButton scratch;
    scratch.setFont(self->font());
    scratch.setStyle(self->style());
    int widest = 0;
    for (QAbstractButton* segment : segments) {
        scratch.setText(segment->text());
        scratch.setIcon(segment->icon());
        // The style matches the segment, so an icon adds its width to the measured size.
        scratch.setToolButtonStyle(segment->icon().isNull() ? Qt::ToolButtonTextOnly
                                                            : Qt::ToolButtonTextBesideIcon);
        scratch.adjustSize();
        widest = std::max(widest, scratch.sizeHint().width());
    }
    for (QAbstractButton* segment : segments)
        segment->setFixedWidth(widest);
    // Resizing runs after the fixed widths are set, so the control fits the new segment widths.
    self->adjustSize();
}
