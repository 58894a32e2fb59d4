/*
 * Forwards to the engine's vectorWithRect for the rectangle's vector.
 */
#include "CIVector+Vorla.h"

vorla::CIVector jx_vectorFromRect(const vorla::Rect& rect) {
    return vorla::CIVector::vectorWithRect(rect);
}
