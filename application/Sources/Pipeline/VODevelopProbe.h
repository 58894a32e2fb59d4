#pragma once
// A colour probe: a point the user places on the picture in develop mode. The parts of the picture
// close to it in position, luminance and colour form the scope of one probe scope ("probe0" ..
// "probe2"); how far each reaches is set by the three tolerances (1.0 each by default, larger is
// wider). The colour under the probe is a cache: null until captured from an image, and cleared
// by every move.
//
// Keyed archive (class "VODevelopProbe"): "distanceTol", "luminanceTol", "colorTol" (reals),
// "position" (the text "{x, y}") and "color" (an archived colour object, absent without a colour).
// Archives are outside input: a missing tolerance reads as 0; a value of the wrong type raises the
// unarchiver's exception; a tolerance or position that is not finite, or beyond +-1e9, raises too.
//
// Threads: position and tolerances are changed on the main thread, the colour is captured on the
// renderer's rendering thread while the asking thread waits; reads and writes are guarded by a
// lock of the probe's own.

#include "platform/core/KeyedArchiver.h"
#include "platform/graphics/Geometry.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIImage.h"

#include <QObject>
#include <QPointF>

#include <memory>
#include <mutex>
#include <optional>

namespace vorla {
class CIContext;
class KeyedUnarchiver;
} // namespace vorla

class VODevelopProbe : public QObject, public vorla::Archivable {
    Q_OBJECT
    Q_PROPERTY(QPointF position READ qposition WRITE setQPosition NOTIFY positionChanged)
    Q_PROPERTY(float distanceTolerance READ distanceTolerance WRITE setDistanceTolerance NOTIFY
                   distanceToleranceChanged)
    Q_PROPERTY(float luminanceTolerance READ luminanceTolerance WRITE setLuminanceTolerance NOTIFY
                   luminanceToleranceChanged)
    Q_PROPERTY(float colorTolerance READ colorTolerance WRITE setColorTolerance NOTIFY colorToleranceChanged)

public:
    static const QString kDistanceToleranceKey;  // "distanceTol"
    static const QString kLuminanceToleranceKey; // "luminanceTol"
    static const QString kColorToleranceKey;     // "colorTol"
    static const QString kPositionKey;           // "position"
    static const QString kColorKey;              // "color"
    // The archive class name of the probe's colour ("CIColor").
    static QString colorArchiveClassName();

    // Tolerances 1.0, position (0, 0), no colour.
    explicit VODevelopProbe(QObject* parent = nullptr);
    ~VODevelopProbe() override;

    // Full-size image coordinates. Setting another position clears the colour first; setting the
    // same one changes nothing.
    vorla::Point position() const;
    void setPosition(const vorla::Point& position);
    QPointF qposition() const;
    void setQPosition(const QPointF& position) { setPosition({position.x(), position.y()}); }

    // The captured colour (red, green, blue in the working space, un-premultiplied); none until
    // captured.
    std::optional<vorla::CIColor> color() const;
    void setColor(const std::optional<vorla::CIColor>& color);

    float distanceTolerance() const;
    void setDistanceTolerance(float tolerance);
    float luminanceTolerance() const;
    void setLuminanceTolerance(float tolerance);
    float colorTolerance() const;
    void setColorTolerance(float tolerance);

    // Sets the colour to the image's colour at the position (no blur), rendered with the context
    // when one is given (else with a context of the baking helper's own).
    void captureColorFromImage(const vorla::CIImage& image, const std::shared_ptr<vorla::CIContext>& context);

    // Keyed archiving.
    QString archiveClassName() const override { return QStringLiteral("VODevelopProbe"); }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    // Registers "VODevelopProbe" and the colour's class with the unarchiver's registry (idempotent).
    static void registerArchiveClasses();
    // The classes a probe archive may contain.
    static QStringList archiveClassNames();

signals:
    void positionChanged();
    void colorChanged();
    void distanceToleranceChanged();
    void luminanceToleranceChanged();
    void colorToleranceChanged();

private:
    mutable std::mutex m_lock;
    vorla::Point m_position;
    std::optional<vorla::CIColor> m_color;
    float m_distanceTolerance = 1.0f;
    float m_luminanceTolerance = 1.0f;
    float m_colorTolerance = 1.0f;
};
