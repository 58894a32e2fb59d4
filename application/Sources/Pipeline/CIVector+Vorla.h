#pragma once
// The application's additions to the engine's vector class.

#include "platform/image/CIVector.h"
#include "platform/image/ImageGeometry.h"

// The four-component vector (x, y, width, height) of a rectangle.
vorla::CIVector jx_vectorFromRect(const vorla::Rect& rect);
