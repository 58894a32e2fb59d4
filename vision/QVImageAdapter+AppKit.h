#pragma once
// Bridge from bitmap image representations to QVImageAdapter.

#include "QVImageAdapter.h"

namespace vorla {
class BitmapImageRep;
}

// An adapter over the representation's bitmap data (no copy; the representation must outlive it):
// pixel width and height, bytes per row, bits per sample, samples per pixel; one sample gives
// kQVImageFormat_8LUM, three 24RGB, four 32RGBA, other counts (and planar representations) raise "1".
// The adapter takes the representation's colour space.
QVImageAdapterRef imageAdapterWithBitmapImageRep(vorla::BitmapImageRep& rep);
