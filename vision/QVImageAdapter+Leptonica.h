#pragma once
// Copies between QVImageAdapter and Leptonica images.
//
// A Leptonica row is a run of 32-bit words holding the first pixel in the most significant byte, while
// the adapter's bytes run in pixel order; every copy moves whole words with their four bytes reversed
// on a little-endian machine (adapter byte k <-> Leptonica row byte 4 floor(k/4) + 3 - (k mod 4)).
// 1-bit images move whole bytes the same way (eight pixels per byte, the first in the highest bit).

#include "QVImageAdapter.h"
#include "QVPixImage.h"

#include "platform/graphics/BitmapImage.h"

#include <memory>

struct Pix;

// An 8-bit Leptonica copy (150 x 150 ppi) of a one-component 8-bit adapter. Other adapters log
// "Cannot create Pix (nc=.. bpr=.. bpc=..)" and raise with the reason "1".
std::shared_ptr<QVPixImage> getPixImage(const QVImageAdapter& self);
// Copies a Leptonica image of the adapter's size and depth (1 or 8) into the one-component adapter
// (only each row's pixel bytes; row padding stays as it was). Anything else raises "1". Answers true.
bool readFromPix(QVImageAdapter& self, const Pix* pix);
// A grey bitmap image of a copy of an 8-bit Leptonica image ("pix == NULL || (pix->d != 8)").
vorla::BitmapImage createImageWithPix(const Pix* pix);
// An image mask of a copy of a 1- or 8-bit Leptonica image ("pix == NULL || (pix->d != 1 && pix->d != 8)").
vorla::BitmapImage createImageMaskWithPix(const Pix* pix);
