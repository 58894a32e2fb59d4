/*
 * Holds one point's position in one source image, a saved copy of it for drags, and whether the
 * point is placed there, and archives them. A drag calls saveCoords once at its start, then
 * setCoordsFromSaved with the total displacement at each move, so steps never add up rounding or
 * clamping. setValid reaches observers through the owning VOSmartPoint's notification centre.
 * Decoding checks the read position before changing any member and leaves the saved position at
 * zero, since it is never written.
 */
#include "VOPointStack.h"

#include "NSCoder+JXBase.h"
#include "VONotifications.h"
#include "VOSmartPoint.h"

#include <algorithm>
#include <cmath>
#include <mutex>

VOPointStack::VOPointStack() = default;

// Reads exactly two doubles, so the caller must pass at least two.
VOPointStack::VOPointStack(const double* coords) : _coords{coords[0], coords[1]} {}

VOPointStack::VOPointStack(double x, double y) : _coords{x, y} {}

std::shared_ptr<VOPointStack> VOPointStack::stackWithCoords(double x, double y) {
    return std::make_shared<VOPointStack>(x, y);
}

void VOPointStack::getCoords(double* coords) const {
    coords[0] = _coords[0];
    coords[1] = _coords[1];
}

void VOPointStack::setCoords(const double* coords) {
    _coords[0] = coords[0];
    _coords[1] = coords[1];
}

void VOPointStack::getSaved(double* saved) const {
    saved[0] = _saved[0];
    saved[1] = _saved[1];
}

void VOPointStack::saveCoords() {
    _saved[0] = _coords[0];
    _saved[1] = _coords[1];
}

void VOPointStack::setCoordsFromSaved(const double* displacement) {
    // Example: saved (0.8, 0.3) plus displacement (0.3, -0.5) gives (1.1, -0.2), clamped to (1.0,
    // 0.0).
    for (int i = 0; i < 2; ++i)
        _coords[i] = std::clamp(_saved[i] + displacement[i], 0.0, 1.0);
}

void VOPointStack::setValid(bool valid) {
    // An unchanged value returns here, so observers only hear of real changes.
    if (valid == _valid) return;
    // Without a smart point or centre nothing is posted, but the new value is still stored below.
    if (vorla::NotificationCenter* center = notificationCenter())
        center->post(VOPointValidChangedNotification, this);
    _valid = valid;
}

vorla::NotificationCenter* VOPointStack::notificationCenter() const {
    return _smartPoint ? _smartPoint->notificationCenter() : nullptr;
}

// The copy has no smart point, so setValid on it posts nothing until one is set.
std::shared_ptr<VOPointStack> VOPointStack::copy() const {
    auto stack = std::make_shared<VOPointStack>(_coords);
    stack->_saved[0] = _saved[0];
    stack->_saved[1] = _saved[1];
    stack->_valid = _valid;
    return stack;
}

QString VOPointStack::description() const {
    return QString::asprintf("(%f, %f)", _coords[0], _coords[1]);
}

void VOPointStack::registerArchiveClass() {
    VOSmartPoint::registerArchiveClass();
}

void VOPointStack::encode(vorla::KeyedArchiver& archiver) const {
    vorla::ArchivablePtr point;
    // A point with no shared owner locks to null and is written as absent.
    if (_smartPoint) point = _smartPoint->weak_from_this().lock();
    archiver.encodeConditionalObject(point, QStringLiteral("VO_smartPoint"));
    jx_encodeVector2(archiver, _coords, QStringLiteral("VO_coords"));
    archiver.encodeBool(_valid, QStringLiteral("VO_valid"));
}

void VOPointStack::decode(vorla::KeyedUnarchiver& unarchiver) {
    auto point = unarchiver.decodeConditionalObjectOfClass<VOSmartPoint>(QStringLiteral("VO_smartPoint"),
                                                                         {VOSmartPoint::className()});
    double coords[2] = {0, 0};
    jx_decodeVector2(unarchiver, coords, QStringLiteral("VO_coords"));
    // Non-finite coordinates are rejected before any member is assigned.
    if (!std::isfinite(coords[0]) || !std::isfinite(coords[1]))
        vorla::KeyedUnarchiver::fail(QStringLiteral("point position is not a finite number"));
    const bool valid = unarchiver.decodeBool(QStringLiteral("VO_valid"));
    // Only the raw pointer is kept; the decoded point is owned elsewhere.
    _smartPoint = point.get();
    _coords[0] = coords[0];
    _coords[1] = coords[1];
    _saved[0] = _saved[1] = 0;
    _valid = valid;
}
