#pragma once
// The image engine (platform/image): a lazily evaluated image graph rendered with OpenGL on a
// headless EGL display. This header states once what holds for every class of the engine.
//
// Images. A CIImage is an immutable handle on a graph node: a bitmap in memory, a constant colour,
// a kernel applied to other images, a transform, a crop, an edge clamp, a reduction. Building an
// image computes nothing; a CIContext renders a rectangle of it into memory on request. Copies of
// a CIImage share the node and its identity(); objects attached to an image (AssociatedObjects,
// under CIImage::attachmentOwner()) are released when its node goes with the last copy or graph
// that uses it. Images of bitmap images (CIImage::imageWithCGImage) borrow the bitmap's memory
// where the layout allows and copy it once otherwise; CIContext::createCGImage renders into one.
//
// Coordinates. Image space is in pixels with the origin at the lower left and y up. Pixel (i, j)
// covers [i, i+1) x [j, j+1); its centre, where kernels are evaluated (destCoord()), is
// (i + 0.5, j + 0.5). Extents are double rectangles (Rect) and may be infinite (constant colours,
// generators, clamped images) or empty. A bitmap source has the extent (0, 0, width, height) and
// its memory's first row is the top row (y = height - 1); renders write the top row of the
// rectangle first. Outside its extent an image is transparent (0, 0, 0, 0). Transforms and crops
// are not passes of their own: they are folded into the sampling of whoever reads the image.
// Per-pixel kernels that feed the reader's __sample arguments run in the reader's shader; so do
// linear colour kernels (exposure, white point) seen through transforms, evaluated on the filtered
// read of their input.
// A kernel output made with nearest sampling (every image read nearest, or a per-pixel kernel over
// such an image) is read with nearest filtering by whoever samples it, so transforms that follow it
// keep its hard-edged pixels.
//
// Regions of interest. To compute a destination rectangle a kernel reads, from each sampler, the
// region its callback answers (by default the destination rectangle). The engine computes only
// what the requested rectangle needs, in tiles (2048 pixels by default, bounded by the maximum
// texture size), so memory stays bounded whatever the image size; sources larger than a texture
// are uploaded per tile region.
//
// Colour. Kernels see premultiplied RGBA in the working space, generic linear RGB (sRGB primaries,
// linear). A bitmap source carries its colour space (null: the working space). 8-bit colour pixels
// under a transfer curve are decoded as they are uploaded (to premultiplied linear half floats), so
// scaled and transformed reads blend light; other pixels are uploaded as stored and converted in the
// shader that samples them: alpha un-premultiplied when needed, the space's curve, its matrix to the
// working primaries, premultiplied. A large float bitmap in memory seen through a strongly reducing
// transform is sampled on the CPU, the same way. Renders convert to the requested colour space (generic RGB: the sRGB curve; a
// linear space stays linear) and write premultiplied values: for 8- and 16-bit integer formats,
// clamped to 0..1 and rounded; float formats unclamped. For 8-bit colour formats under a curve the
// last pass writes linear half floats (primaries and luminance converted) and the curve, the
// rounding and the byte layout are applied by a table on every core as the pixels are read back,
// so the shader evaluates no power function per pixel: such renders hold the shader's values to
// half-float precision (an 8-bit value may differ by one where that precision crosses a rounding
// boundary). Colour filters act on un-premultiplied
// colour, compositing on premultiplied colour (see BuiltinFilters.h).
//
// Threads. Images, samplers, vectors, colours and compiled kernels are immutable and may be used
// from any thread. A CIFilter is used by one thread at a time. A CIContext serialises its own
// calls; separate contexts render in parallel. Compiled programs are cached process-wide, keyed by
// their generated shader text, and shared by all contexts.
//
// Failure. Operations answer a null CIImage, false or an empty result and write one line to the
// system log (with the kernel's name, the refused value or the compiler's message); they never
// leave an OpenGL error pending and never allocate beyond the tile budget for bad sizes.
