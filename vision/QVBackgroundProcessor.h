#pragma once
// The morphological background of an 8-bit grey page: a grey-level closing (Leptonica's
// background map) that removes text and other thin dark detail, leaving the paper.

#include "QVImageAdapter.h"

class QVBackgroundProcessor {
public:
    // Both 0 after construction. The reduction is clamped to 1..32 when used.
    long reduction = 0;
    long kernelSize = 0;

    // The closing's size for a kernel size: 1 when negative, kernelSize / 2 + 1 up to 25, 13 above.
    static int closingSize(long kernelSize);
    static int clampedReduction(long reduction);

    // A new 8-bit grey adapter (kQVImageFormat_8LUM, bytes per row = width, owning its pixels, the
    // source's colour space) holding the background map of the one-component 8-bit source, of the
    // source's size divided by the reduction (Leptonica's extra edge row and column are cropped).
    // When Leptonica cannot make a map (an all-black page) the error "Could not process gray
    // background" is logged and the result is a copy of the source. Other adapters raise "1".
    QVImageAdapterRef processSourceAdapter(const QVImageAdapter& source) const;
};
