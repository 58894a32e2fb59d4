#pragma once
// One reference point's position in one source image: the position (normalised, 0..1 across the
// oriented full-size image, y up), a copy saved at the start of a drag, and whether the point is
// placed in that image. Owned by its VOSmartPoint, which it points back to without owning it.
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/NotificationCenter.h"

#include <QString>

#include <memory>

class VOSmartPoint;

class VOPointStack : public vorla::Archivable, public std::enable_shared_from_this<VOPointStack> {
public:
    // A stack at (0, 0), not valid.
    VOPointStack();
    // A stack at the position, not valid.
    explicit VOPointStack(const double* coords);
    VOPointStack(double x, double y);
    static std::shared_ptr<VOPointStack> stackWithCoords(double x, double y);

    void getCoords(double* coords) const;
    void setCoords(const double* coords); // no notification
    double x() const { return _coords[0]; }
    double y() const { return _coords[1]; }
    void getSaved(double* saved) const;

    // Saved position = position.
    void saveCoords();
    // Position = saved position + displacement, each coordinate clamped to 0..1.
    void setCoordsFromSaved(const double* displacement);

    bool valid() const { return _valid; }
    // When the value differs: posts VOPointValidChangedNotification (object: this stack) on the
    // point's centre while valid() still reads the old value, then stores the new one.
    void setValid(bool valid);

    VOSmartPoint* smartPoint() const { return _smartPoint; }
    void setSmartPoint(VOSmartPoint* point) { _smartPoint = point; }
    // The owning point's centre; null without a point or without a point delegate.
    vorla::NotificationCenter* notificationCenter() const;

    // Same position, saved position and validity; no smart point.
    std::shared_ptr<VOPointStack> copy() const;

    // "(x, y)" with six decimals.
    QString description() const;

    // Keyed archiving: "VO_smartPoint" (conditional), "VO_coords" (16 bytes, big-endian doubles),
    // "VO_valid". A read stack's saved position is (0, 0).
    static QString className() { return QStringLiteral("VOPointStack"); }
    static void registerArchiveClass();
    QString archiveClassName() const override { return className(); }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;

private:
    double _coords[2] = {0, 0};
    double _saved[2] = {0, 0};
    bool _valid = false;
    VOSmartPoint* _smartPoint = nullptr;
};
