#pragma once
// The anti-aliased Euclidean distance transform of Gustavson and Strand: for every pixel, the distance to
// the bright object of an 8-bit image, in which a pixel of grey a / 255 counts as a pixel partly covered
// by the object (0 inside the object, where the byte is 255).
//
// The image has w x h bytes in rows of exactly w bytes; the output w x h floats in rows of w floats; dx
// and dy are w x h scratch offsets (the vector from each pixel's nearest edge pixel to it). Distances are
// in pixels multiplied by scale. Pixels with no object in reach keep 100000 (times scale).
//
// Exactly four passes are made, each a forward and a backward sweep; grey levels between 0 and 255 give
// sub-pixel distances through the edge distance of a straight edge at the pixel. The sweeps along a row run
// inside the passes over rows that have a row above or below; an image of a single row is swept along
// itself in each pass as well.

#include <cstdint>

// 16-bit offsets: w and h at most 32767, else nothing is written and the answer is false.
bool QVAntialiasedDistanceTransform(const unsigned char* image, int w, int h, std::int16_t* dx,
                                    std::int16_t* dy, float* output, float scale);
// The same with 32-bit offsets, for images of any size.
bool QVAntialiasedDistanceTransform(const unsigned char* image, int w, int h, std::int32_t* dx,
                                    std::int32_t* dy, float* output, float scale);

// The edge distance of an offset (x, y) from a pixel of coverage a (0..1): 0.5 - a along an axis, else
// the distance from the centre of a pixel of that coverage to a straight edge perpendicular to (x, y).
double QVAntialiasedEdgeDistance(double x, double y, double a);
