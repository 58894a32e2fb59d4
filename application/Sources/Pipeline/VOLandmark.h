#pragma once
// One reference point's position in one source image, as a homography computation takes it:
// normalised coordinates (0..1 across the oriented full-size image, y up), a colour, two flags,
// whether the landmark takes part in the homography, and a tag naming the point it came from.
// A plain value: copied freely, never archived.
#include "platform/graphics/Geometry.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class VOLandmark {
public:
    // Position (0, 0, 0).
    VOLandmark();
    // Colour (1, 1, 1), enabled, tag 0.
    explicit VOLandmark(const float* coords, bool first = false, bool closing = false);
    VOLandmark(float x, float y, float z = 0, bool first = false, bool closing = false);
    static VOLandmark landmarkWithCoords(const float* coords) { return VOLandmark(coords); }

    void getCoords(float* coords) const;
    void setCoords(const float* coords);
    float x() const { return _coords[0]; }
    float y() const { return _coords[1]; }
    float z() const { return _coords[2]; }

    void getRGB(float* rgb) const;
    void setRGB(const float* rgb);

    bool isFirst() const { return _first; }
    void setIsFirst(bool first) { _first = first; }
    bool isClosing() const { return _closing; }
    void setClosing(bool closing) { _closing = closing; }
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    qint32 tag() const { return _tag; }
    void setTag(qint32 tag) { _tag = tag; }

    // Scales x and y about the centre of the unit square: x = (x - 0.5) r0 + 0.5, likewise y with r1.
    void transformRatio(const double* ratio);
    // From normalised coordinates into the rectangle: x = x width + origin x, likewise y.
    void transformToRect(const vorla::Rect& rect);

    // "(x, y, z)" with six decimals.
    QString description() const;

    friend bool operator==(const VOLandmark&, const VOLandmark&) = default;

private:
    float _coords[3] = {0, 0, 0};
    float _rgb[3] = {1, 1, 1};
    bool _first = false;
    bool _closing = false;
    bool _enabled = true;
    qint32 _tag = 0;
};

using VOLandmarkArray = std::vector<VOLandmark>;
