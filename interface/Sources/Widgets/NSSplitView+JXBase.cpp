/*
 * Gives the splitter coordinate of the divider after a pane: the pane's far edge plus the handle
 * width.
 */
#include "NSSplitView+JXBase.h"

#include "platform/core/Exception.h"

#include <QSplitter>

double jx_positionOfDividerAtIndex(const QSplitter* self, long long index) {
    // A negative index or one at or past count() raises instead of returning a value.
    if (!self || index < 0 || index >= self->count())
        throw vorla::Exception(QStringLiteral("NSSplitView (JXBase) index not correct"), QString());
    const QWidget* pane = self->widget(int(index));
    const QRect f = pane->geometry();
    const double edge = self->orientation() == Qt::Horizontal ? f.x() + f.width() : f.y() + f.height();
    // Example: a pane at x 0 with width 200 and a handle of 5 gives 205.
    return edge + self->handleWidth();
}
