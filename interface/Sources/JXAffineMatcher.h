#pragma once
// Fits a 2-D similarity (rotation, uniform scale, translation) to pairs of points: the
// transform maps a source point p to s * R(angle) * p + translation, where R(a) has the rows
// (cos a, -sin a) and (sin a, cos a).

#include <vector>

// One point, held by value in the matcher's lists.
struct JxxVector2 {
    double x = 0.0;
    double y = 0.0;
};

// The result of a fit.
struct _JXAffineTransform2 {
    double translation[2]; // x, y
    double angle;          // radians
    double scale;
    double dstBox[4]; // minimum x, minimum y, width, height of the destination points
};

class JXAffineMatcher {
public:
    JXAffineMatcher() = default;

    // Appends a pair: entry i of the source list pairs with entry i of the destination list.
    void addPointWithSourceCoords(const double* sourceCoords, const double* dstCoords);
    // Empties both lists (their storage is kept for reuse).
    void removeAllPoints();
    int pointCount() const { return static_cast<int>(m_source.size()); }

    // Fills the result and answers true when a transform was computed. A null result answers
    // false and writes nothing; without pairs the destination box is still written (the empty
    // box: minimum at the largest float, width and height at minus twice that) and the answer is
    // false.
    bool evalAffineTranform(_JXAffineTransform2* result) const;

private:
    std::vector<JxxVector2> m_source;
    std::vector<JxxVector2> m_destination;
};
