#pragma once
// Segments of equal width.

class QWidget;

// A segmented control is a widget whose direct child buttons are its segments. Every segment
// gets the width of the widest label (each measured as a button of the same style would size
// itself to fit), then the control sizes itself to fit.
void jx_sizeToFitWithSameWidthSegments(QWidget* self);
