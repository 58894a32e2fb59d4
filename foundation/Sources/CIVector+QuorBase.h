#pragma once
// Vector extensions of the image engine.

#include "platform/graphics/Geometry.h"
#include "platform/image/CIVector.h"

// The vector (x, y, width, height) of a rectangle.
vorla::CIVector jx_vectorWithRect(const vorla::Rect& rect);
