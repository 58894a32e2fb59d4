#pragma once
// Rectangles that report the pointer entering and leaving them: each entry holds a rectangle (the
// owner's coordinates) and its user information ("type" and anything else); moving the pointer
// calls the handlers for every entry it entered or left since the last move.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

class VOTrackingAreas {
public:
    struct Area {
        QRectF rect;
        QVariantMap userInfo;
        bool inside = false;
    };
    using Handler = std::function<void(const QVariantMap& userInfo)>;

    void setHandlers(Handler entered, Handler exited);
    // Adds an area; the pointer's last known position decides whether it starts inside (no event).
    void add(const QRectF& rect, const QVariantMap& userInfo);
    // Removes every area whose "type" is `type`.
    void removeType(const QString& type);
    int count(const QString& type) const;
    const std::vector<Area>& areas() const { return m_areas; }
    // Reports the entries and exits of a move to `point`.
    void pointerMoved(const QPointF& point);
    // The pointer left the owner: every area it was in is exited.
    void pointerLeft();
    // Whether the pointer is in an area whose "type" is not `type`.
    bool isPointerInsideOtherThan(const QString& type) const;

private:
    std::vector<Area> m_areas;
    Handler m_entered, m_exited;
    QPointF m_last;
    bool m_hasLast = false;
};
