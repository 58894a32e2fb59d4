#pragma once
// Bridges between QVImageAdapter and the bitmap types of platform/graphics (bitmap contexts and
// immutable bitmap images).

#include "QVImageAdapter.h"

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/BitmapInfo.h"

#include <QVariantMap>

namespace vorla {
class BitmapContext;
}

// An adapter over the context's memory (no copy; the context must outlive it): its width, height,
// bytes per row and bits per component, components = bits per pixel / bits per component. One 32-bit
// component gives kQVImageFormat_32FLUM, one component of another size kQVImageFormat_8LUM, four
// components kQVImageFormat_32RGBA; any other layout raises with the reason "1", a context without
// memory "data == NULL".
QVImageAdapterRef imageAdapterWithBitmapContext(vorla::BitmapContext& context);

// The bitmap information a bitmap image of the adapter gets: 8LUM and 24RGB no alpha (0), 32RGBA
// premultiplied last in 32-bit big-endian order (16385), 32BGRA premultiplied first in 32-bit
// little-endian order (B, G, R, A in memory), 32ARGB premultiplied first (2); 16BR images are made
// from an RGBA conversion (1). Other formats raise an exception named "Not implemented" (reason "1").
vorla::BitmapInfo qv_cgBitmapInfo(const QVImageAdapter& self);

// A bitmap image of the adapter's pixels. Option "sharedData" YES reads the adapter's bytes in place;
// the image then holds the adapter (or its owner) so the bytes stay alive as long as the image.
// Otherwise the bytes are copied. Only the bytes the adapter's storage holds are used (storageBytes).
// Colour space: the adapter's, else generic grey for 8LUM and generic RGB otherwise. A size the bitmap
// images cannot hold gives the null image.
vorla::BitmapImage createCGImageWithOptions(const QVImageAdapter& self, const QVariantMap& options);
vorla::BitmapImage createCGImage(const QVImageAdapter& self);
