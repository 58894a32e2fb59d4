/*
 * Copies a two-double array into the vector; coords must hold at least two doubles.
 */
#include "JXVector2.h"

void JXVector2::setCoords(const double* coords) {
    _vec[0] = coords[0];
    _vec[1] = coords[1];
}
