#include "NSWindow+JXBase.h"

#include "platform/ui/WindowMetrics.h"

#include <QWidget>

bool jx_isInFullscreen(const QWidget* self) {
    return self && (self->window()->windowState() & Qt::WindowFullScreen);
}

double jx_standardWindowTitlebarHeight() {
    return vorla::ui::standardTitlebarHeight();
}

JXEdgeInsets jx_contentInsetsForView(const QWidget* self, const QWidget* view) {
    if (!self || !view || view->window() != self->window()) return {};
    const QWidget* window = self->window();
    const QRect layout = vorla::ui::contentLayoutRect(window);
    // The layout rectangle in the view's coordinates (every widget is y-down, so top and
    // bottom follow the view's own orientation).
    const QPoint topLeft = view->mapFrom(window, layout.topLeft());
    const QRectF r(topLeft, layout.size());
    const QRectF b = view->rect();
    JXEdgeInsets insets;
    insets.left = r.x();
    insets.top = r.y();
    insets.right = b.width() - (r.x() + r.width());
    insets.bottom = b.height() - (r.y() + r.height());
    return insets;
}
