#pragma once
// Bridges between QVImageAdapter and OpenCV: matrices (the C++ interface, with an explicit row step)
// and the legacy IplImage headers, kept as library surface. Adapters made here share the OpenCV
// object's memory and keep no reference to it: the matrix or header's data must outlive them.

#include "QVImageAdapter.h"

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

namespace vorla {
class BitmapImageRep;
}

// ---- Matrices ----
// An adapter over a two-dimensional matrix: its columns, rows, row step as bytes per row, channels as
// components per pixel, the element depth's bits as bits per component, and the given format. A null
// pointer raises "mat == __null"; a matrix with other than two dimensions or no data raises "1".
QVImageAdapterRef imageAdapterWithCVMat(const cv::Mat* mat, QVImageFormat format);
// A matrix header over the adapter's bytes with the adapter's bytes per row as step (no copy; the
// adapter must outlive it). Layouts: 8-bit with 1 to 4 components, 16-bit, 32-bit float with 1 or 4
// components; anything else raises with the reason "1".
cv::Mat qv_cvMat(const QVImageAdapter& self);

// ---- IplImage headers ----
// An adapter over the header's image data: width, height, row step, channels, depth without its sign
// bit. Raises "im == ((void*)0)", "im->imageData == ((void*)0)", "bpc != 8 && bpc != 16 && bpc != 32".
QVImageAdapterRef imageAdapterWithIplImage(const IplImage* im, QVImageFormat format);
// Copies an 8-bit one-channel image of the adapter's size into the one-component 8-bit adapter, row by
// row; other layouts or sizes raise with the reason "1". Answers true.
bool readFromIplImage(QVImageAdapter& self, const IplImage* im);
// Fills a caller-owned header over the adapter's bytes: (channels, depth) (1, 8U), (2, 8U), (4, 8U) or
// (1, 32F); top-left origin, alignment 4, step = bytes per row. False when OpenCV refuses the header;
// other layouts log "nc=.. bpr=.. bpc=.." (verbose) and raise "1"; a null header raises "res == nil".
bool getSharedIplImage(const QVImageAdapter& self, IplImage* res);
// The same for a one-sample bitmap representation whose rows carry no padding (8-bit, or 32-bit
// float); other representations raise "1".
bool jx_getSharedIplImage(vorla::BitmapImageRep& self, IplImage* res);
