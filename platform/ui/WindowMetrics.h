#pragma once
// Per-window frame metrics that the window system would otherwise report: the height of the
// title bar and the insets of the content layout area inside the window's content. Both are
// stored on the top-level widget and are 0 until set; the offscreen platform has no frame, so
// code that lays itself out by them can be exercised with injected values.

#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

namespace vorla::ui {

// Title-bar height of the window of `widget` (its top-level widget), 0 when never set.
double titlebarHeight(const QWidget* widget);
void setTitlebarHeight(QWidget* window, double height);

// The title-bar height a standard titled window gets: the value set process-wide, else 0.
double standardTitlebarHeight();
void setStandardTitlebarHeight(double height);

// Insets of the content layout rectangle inside the window's content, in the window's own
// (y-down) coordinates: top, left, bottom, right. All 0 until set.
QMargins contentInsets(const QWidget* window);
void setContentInsets(QWidget* window, const QMargins& insets);

// The content layout rectangle of the window in its own coordinates: its rect less the insets
// (never negative in size).
QRect contentLayoutRect(const QWidget* window);

// Moves the window so that its frame stands in the middle of the free area of `screen` (the primary
// screen when null); nothing happens when there is no screen.
void centerOnScreen(QWidget* window, const QScreen* screen = nullptr);

} // namespace vorla::ui
