#pragma once
// Window conveniences: full-screen state, the standard title-bar height and the insets of the
// window's content layout rectangle inside a view.

#include <QMargins>

class QWidget;

// True when the window of `self` is in full-screen state.
bool jx_isInFullscreen(const QWidget* self);
// The title-bar height of a standard titled window (0 on a platform without frames, unless
// injected through vorla::ui::setStandardTitlebarHeight).
double jx_standardWindowTitlebarHeight();

struct JXEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const JXEdgeInsets&) const = default;
};
// Insets (top, left, bottom, right) of the content layout rectangle of the window `self`
// inside `view`, measured in the view's coordinates: the view's distance to each edge of the
// layout rectangle. All zero when the view is null or lies in another window.
JXEdgeInsets jx_contentInsetsForView(const QWidget* self, const QWidget* view);
