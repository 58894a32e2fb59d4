#pragma once
// Bridges between QVImageAdapter and platform/imageio pixel buffers. Adapters made from a buffer are
// views over its memory and keep no reference to it: the buffer must outlive them.

#include "QVImageAdapter.h"

#include "platform/imageio/PixelBuffer.h"

// A non-planar buffer: 'BGRA' -> 8 x 4 kQVImageFormat_32BGRA, 'RGBA' -> 32RGBA, 'L008' -> 8LUM,
// 'L00h' -> 16 x 1 16HLUM. A planar buffer raises "Unsupported planar" ("CVPixelBufferIsPlanar(buffer)"),
// another type "Unsupported format" ("f == kQVImageFormat_Unknown").
QVImageAdapterRef imageAdapterWithPixelBuffer(const vorla::PixelBuffer& buffer);
// Plane 0 (8LUM luma) or 1 (16BR chroma) of a '420v' or '420f' buffer. A non-planar buffer raises
// "Unsupported non-planar" ("!CVPixelBufferIsPlanar(buffer)"); another type or plane raises
// "Unsupported format" ("cvformat == kQVImageFormat_Unknown").
QVImageAdapterRef imageAdapterWithPixelBuffer(const vorla::PixelBuffer& buffer, size_t plane);
// A new 'L008' buffer over the adapter's bytes; it holds the adapter (or its owner), so the bytes stay
// alive with the buffer. Null when the buffer type refuses the geometry. Only kQVImageFormat_8LUM
// adapters: others raise "Only 8-bit lum supported" ("format != kQVImageFormat_8LUM").
vorla::PixelBuffer createSharedPixelBuffer(const QVImageAdapter& self);
