#pragma once
// The position of a splitter's divider after a pane.

class QSplitter;

// For a horizontal splitter (panes side by side) the pane's x + width, otherwise its y +
// height, plus the handle width. An index without a pane raises an exception named
// "NSSplitView (JXBase) index not correct".
double jx_positionOfDividerAtIndex(const QSplitter* self, long long index);
