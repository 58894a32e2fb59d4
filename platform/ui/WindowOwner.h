#pragma once
// The window a panel acts on owns it. A panel, a sheet or a small window asked for from a window
// (a save panel, the preferences) belongs to that window, and a question belongs to the panel or
// window that asks it: the window system keeps it above its owner (its transient parent) and it
// opens over its owner, not wherever the window system or the screen's middle would put it.
//
// A dialog with its owner as widget parent gets both from Qt. A window that outlives the windows it
// is asked from (the preferences) is given its owner here without becoming its child, so that it
// does not go when that window closes.
//
// Threads: the main thread.

class QWidget;

namespace vorla::ui {

// The window that panels and questions asked now act on: the active window, or for a tool window
// of another (the alignment panel of a document window) that window; null when no window of the
// program is active.
QWidget* windowActedOn();

// Makes owner's top-level window the transient parent of window's (both platform windows are made
// when needed); null owner: none. Call it before window shows: the window system reads it then.
void setOwnerWindow(QWidget* window, QWidget* owner);

// The window's owner as the window system knows it (its transient parent's widget); null when none.
QWidget* ownerWindow(const QWidget* window);

// Moves window so that its frame stands centred over owner's frame, whole on the free area of the
// screen; centred on the screen without an owner.
void centerOverWindow(QWidget* window, const QWidget* owner);

} // namespace vorla::ui
