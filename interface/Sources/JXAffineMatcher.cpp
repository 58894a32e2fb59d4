/*
 * Fits the similarity in three stages. The scale comes from comparing point-chain lengths. The
 * rotation comes from the centred cross-sums of the scaled sources against the destinations. The
 * translation then carries the rotated, scaled source centroid onto the destination centroid.
 * residual and translationFor serve the rotation step, which must choose between two angles half a
 * turn apart.
 */
#include "JXAffineMatcher.h"

#include <cmath>
#include <numbers>

namespace {

// Sum of squared distances between the transformed scaled sources and the destinations.
double residual(const std::vector<JxxVector2>& P, const std::vector<JxxVector2>& D, double theta, double tx,
                double ty) {
    const double c = std::cos(theta), s = std::sin(theta);
    double sum = 0.0;
    for (size_t i = 0; i < P.size(); ++i) {
        const double dx = c * P[i].x - s * P[i].y + tx - D[i].x;
        const double dy = s * P[i].x + c * P[i].y + ty - D[i].y;
        sum += dx * dx + dy * dy;
    }
    return sum;
}

// Solves t = mD - R(theta) * mP, so the rotated mean of the scaled sources lands on the mean of
// the destinations.
void translationFor(double theta, double mPx, double mPy, double mDx, double mDy, double* tx, double* ty) {
    const double c = std::cos(theta), s = std::sin(theta);
    *tx = mDx - c * mPx + s * mPy;
    *ty = mDy - c * mPy - s * mPx;
}

} // namespace

// Reads two doubles from each pointer. Both lists grow together, which keeps them the same length.
void JXAffineMatcher::addPointWithSourceCoords(const double* sourceCoords, const double* dstCoords) {
    m_source.push_back({sourceCoords[0], sourceCoords[1]});
    m_destination.push_back({dstCoords[0], dstCoords[1]});
}

void JXAffineMatcher::removeAllPoints() {
    m_source.clear();
    m_destination.clear();
}

bool JXAffineMatcher::evalAffineTranform(_JXAffineTransform2* result) const {
    if (result == nullptr) return false;

    // The destination box, written also when there are no pairs.
    const double largest = 3.4028234663852886e38; // the largest single-precision float
    double minX = largest, minY = largest, maxX = -largest, maxY = -largest;
    for (const JxxVector2& d : m_destination) {
        if (d.x < minX) minX = d.x;
        if (d.x > maxX) maxX = d.x;
        if (d.y < minY) minY = d.y;
        if (d.y > maxY) maxY = d.y;
    }
    result->dstBox[0] = minX;
    result->dstBox[1] = minY;
    result->dstBox[2] = maxX - minX;
    result->dstBox[3] = maxY - minY;

    const size_t n = m_source.size();
    // The box above has already been written, so a false answer still leaves it in the result.
    if (n == 0) return false;

    // Scale: ratio of the polyline lengths through the points in insertion order.
    double scale = 1.0;
    // Depends on insertion order. Sources (0,0),(1,0),(1,1) give a length of 2, and destinations
    // (0,0),(2,0),(2,2) give 4, so the scale is 2. A single pair, or sources that all coincide,
    // keep the scale at 1.
    if (n >= 2) {
        double lengthS = 0.0, lengthD = 0.0;
        for (size_t i = 1; i < n; ++i) {
            lengthS += std::hypot(m_source[i].x - m_source[i - 1].x, m_source[i].y - m_source[i - 1].y);
            lengthD += std::hypot(m_destination[i].x - m_destination[i - 1].x,
                                  m_destination[i].y - m_destination[i - 1].y);
        }
        if (lengthS > 1e-8) scale = lengthD / lengthS;
    }

    std::vector<JxxVector2> P(n);
    double mPx = 0, mPy = 0, mDx = 0, mDy = 0;
    double sxx = 0, syy = 0, sxy = 0, syx = 0;
    for (size_t i = 0; i < n; ++i) {
        P[i] = {scale * m_source[i].x, scale * m_source[i].y};
        const JxxVector2& D = m_destination[i];
        mPx += P[i].x;
        mPy += P[i].y;
        mDx += D.x;
        mDy += D.y;
        sxx += P[i].x * D.x;
        syy += P[i].y * D.y;
        sxy += P[i].x * D.y;
        syx += P[i].y * D.x;
    }
    const double count = static_cast<double>(n);
    mPx /= count;
    mPy /= count;
    mDx /= count;
    mDy /= count;
    // C sums the centred covariances x·x and y·y of P against D, and K is the centred cross term.
    // The rotation part of the fit is sum(D·R P) = C cos(theta) + K sin(theta).
    const double C = sxx / count - mPx * mDx + syy / count - mPy * mDy;
    const double K = (sxy / count - mPx * mDy) - (syx / count - mPy * mDx);

    // The best rotation maximises C cos(theta) + K sin(theta).
    double theta = 0.0;
    // atan returns a value in (-pi/2, pi/2), which may be the minimum instead of the maximum. Both
    // theta0 and theta0+pi are therefore tried, and the smaller residual wins; a tie picks
    // theta0+pi. Example: P = (1,0),(-1,0) and D = (0,1),(0,-1) give C = 0 and K = 1, so theta =
    // atan2(1, 0) = pi/2. When both C and K are near zero, theta stays 0.
    if (std::fabs(C) > 1e-10) {
        const double theta0 = std::atan(K / C);
        double tx0, ty0, tx1, ty1;
        translationFor(theta0, mPx, mPy, mDx, mDy, &tx0, &ty0);
        translationFor(theta0 + std::numbers::pi, mPx, mPy, mDx, mDy, &tx1, &ty1);
        const double r0 = residual(P, m_destination, theta0, tx0, ty0);
        const double r1 = residual(P, m_destination, theta0 + std::numbers::pi, tx1, ty1);
        theta = (r1 > r0) ? theta0 : theta0 + std::numbers::pi;
    } else if (std::fabs(K) > 1e-10) {
        // C vanishes for a quarter turn: the rotation is +-pi/2 by the sign of K, not 0.
        theta = std::atan2(K, C);
    }

    double tx, ty;
    // The translation is recomputed for the chosen angle rather than reused from the candidates.
    translationFor(theta, mPx, mPy, mDx, mDy, &tx, &ty);
    result->translation[0] = tx;
    result->translation[1] = ty;
    result->angle = theta;
    result->scale = scale;
    return true;
}
