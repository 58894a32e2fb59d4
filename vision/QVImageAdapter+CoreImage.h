#pragma once
// Bridges between QVImageAdapter and engine images.

#include "QVImageAdapter.h"

#include "platform/graphics/BitmapInfo.h"
#include "platform/image/CIImage.h"

#include <QVariantMap>

// A new adapter owning a rendering of the image in generic RGB: 8-bit A, R, G, B premultiplied
// (kQVImageFormat_32ARGB, generic RGB colour space); with "forceGray" YES only the R plane, rows
// aligned to 1 (kQVImageFormat_8LUM, generic grey). A rendering without data raises an
// internal-inconsistency exception "data == nil"; an empty or infinite extent raises as baking does.
QVImageAdapterRef imageAdapterWithCIImage(const vorla::CIImage& image, const QVariantMap& options = {});
// An engine image of the adapter's pixels in the adapter's colour space (which must be set:
// internal-inconsistency "self.colorspace == ((void*)0)"). An adapter whose bytes have an owner is
// read in place and kept alive by the image; one over foreign memory is copied. kQVImageFormat_32BGRA
// is read as B, G, R, A. Layouts the bitmaps cannot describe give the null image.
vorla::CIImage ciImage(const QVImageAdapter& self);
// 0 for kQVImageFormat_8LUM; other formats raise with the reason "1".
vorla::BitmapInfo bitmapInfo(const QVImageAdapter& self);
