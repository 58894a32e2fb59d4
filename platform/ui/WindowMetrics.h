#pragma once
// Per-window frame metrics that the window system would otherwise report: the height of the
// title bar and the insets of the content layout area inside the window's content. Both are
// stored on the top-level widget and are 0 until set; the offscreen platform has no frame, so
// code that lays itself out by them can be exercised with injected values.

#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace vorla::ui {

// Title-bar height of the window of `widget` (its top-level widget), 0 when never set. Setting
// another height is a change of the window's frame (see watchFrameMargins).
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
// screen when null), inside that area; nothing happens when there is no screen.
void centerOnScreen(QWidget* window, const QScreen* screen = nullptr);

// ---- Frames: a window's rectangle with the window system's decoration (title bar and borders),
// in global y-down coordinates. Windows are placed by their frames, so that the title bar stays
// on the screen.

// What the frame adds around the window's content: the window system's margins once it reports
// them, and above them the title bar set for the window (else the standard one), which is 0
// unless set: it stands for a title bar the window system draws but does not report (offscreen
// frames are borders only). A window not shown yet has only that title bar.
QMargins frameMargins(const QWidget* window);
// The window's frame: its geometry grown by frameMargins.
QRect frameRect(const QWidget* window);
// The free area (without panels and docks) of the screen the window is on, else of the primary
// screen; null when there is no screen.
QRect availableArea(const QWidget* window);
// `frame` made no larger than `area` and moved the least that puts it inside `area`.
QRect fitInside(const QRect& frame, const QRect& area);
// The window's geometry (its content) that puts its frame, drawn with `margins` around the
// content, at `frame` fitted inside `area` (when valid): the content is the fitted frame less the
// margins, no smaller than `minimum` where the area has room for it (a larger minimum is lowered
// to what the area holds).
QRect fittedGeometry(const QRect& frame, const QMargins& margins, const QRect& area, const QSize& minimum);
// Places the window so that its frame is `frame` fitted inside its screen's free area (the
// content gets the frame less its margins; a minimum size larger than the area is lowered).
void setFrameRect(QWidget* window, const QRect& frame);
// Moves the window, and shrinks it when it is larger, so that its whole frame is on its screen's
// free area; nothing when it is already.
void keepOnScreen(QWidget* window);

// The window system draws a window's frame once it shows, and may change it later without moving
// or resizing the window: an X11 window manager sets the frame's extents on the window after it
// maps it, and changes them when the window's size rules change (a resizable window gets a grip
// along its bottom edge). A watched window receives an event of frameMarginsChangeEvent() (posted,
// once the window system's event has been handled) whenever its frame may have changed that way,
// and when the title bar set for it changes; frameMargins then gives the frame it has.
void watchFrameMargins(QWidget* window);
QEvent::Type frameMarginsChangeEvent();

// The window that questions about `window` go on: for a tool window belonging to another window
// (its transient parent, as a panel of a document window), that window; else `window` itself.
QWidget* owningWindow(QWidget* window);

} // namespace vorla::ui
