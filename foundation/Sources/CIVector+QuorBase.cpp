/*
 * Packs a rectangle into a vector: origin x, origin y, width, height.
 */
#include "CIVector+QuorBase.h"

vorla::CIVector jx_vectorWithRect(const vorla::Rect& rect) {
    return vorla::CIVector{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}
