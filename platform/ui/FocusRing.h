#pragma once
// A focus ring for a widget that shows nothing of the keyboard focus by itself: one that paints
// itself (a custom control), or one the style paints alike with and without the focus (the
// default push button of a dialog, drawn highlighted either way). While the widget has the focus
// and the focus came by the keyboard (as the style's own focus frames show it), a ring in the
// palette's highlight colour lies along the inside of its edges; nothing changes how the widget
// itself paints, takes the mouse or the keys.
//
// Threads: the main thread.

class QWidget;

namespace vorla::ui {

// Gives the widget its ring (once; later calls do nothing). The ring goes with the widget.
void showFocusRing(QWidget* widget);

// Whether the widget's ring shows now (false for a widget without one).
bool focusRingShown(const QWidget* widget);

} // namespace vorla::ui
