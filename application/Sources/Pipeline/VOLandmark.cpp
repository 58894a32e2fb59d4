/*
 * Holds a landmark's position and colour as three floats each, copied element by element through
 * caller arrays of at least three floats. Positions can be moved either by scaling about the unit
 * square's centre or by mapping into a rectangle, and z is left unchanged by both.
 */
#include "VOLandmark.h"

VOLandmark::VOLandmark() = default;

VOLandmark::VOLandmark(const float* coords, bool first, bool closing) : _first(first), _closing(closing) {
    setCoords(coords);
}

VOLandmark::VOLandmark(float x, float y, float z, bool first, bool closing)
    : _coords{x, y, z}, _first(first), _closing(closing) {}

void VOLandmark::getCoords(float* coords) const {
    for (int i = 0; i < 3; ++i)
        coords[i] = _coords[i];
}

void VOLandmark::setCoords(const float* coords) {
    for (int i = 0; i < 3; ++i)
        _coords[i] = coords[i];
}

void VOLandmark::getRGB(float* rgb) const {
    for (int i = 0; i < 3; ++i)
        rgb[i] = _rgb[i];
}

void VOLandmark::setRGB(const float* rgb) {
    for (int i = 0; i < 3; ++i)
        _rgb[i] = rgb[i];
}

// With ratio (2, 1), x 0.75 becomes (0.25 * 2) + 0.5 = 1.0, while y keeps its value.
void VOLandmark::transformRatio(const double* ratio) {
    _coords[0] = float((double(_coords[0]) - 0.5) * ratio[0] + 0.5);
    _coords[1] = float((double(_coords[1]) - 0.5) * ratio[1] + 0.5);
}

// With origin (10, 20) and size 100 x 50, the point (0.5, 0.5) maps to (60, 45).
void VOLandmark::transformToRect(const vorla::Rect& rect) {
    _coords[0] = float(double(_coords[0]) * rect.size.width + rect.origin.x);
    _coords[1] = float(double(_coords[1]) * rect.size.height + rect.origin.y);
}

QString VOLandmark::description() const {
    return QString::asprintf("(%f, %f, %f)", double(_coords[0]), double(_coords[1]), double(_coords[2]));
}
