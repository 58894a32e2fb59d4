/*
 * Keeps rectangles, each with its user information and an inside flag, and turns pointer moves
 * into enter and exit calls. pointerMoved compares each rectangle's containment of the new point
 * with its flag, and pointerLeft clears every flag. The last point is remembered so that areas
 * added later start with the right flag and fire no handler.
 */
#include "VOTrackingAreas.h"

#include <algorithm>

void VOTrackingAreas::setHandlers(Handler entered, Handler exited) {
    m_entered = std::move(entered);
    m_exited = std::move(exited);
}

void VOTrackingAreas::add(const QRectF& rect, const QVariantMap& userInfo) {
    // With no known pointer position (before the first move or after pointerLeft), a new area
    // always starts outside.
    m_areas.push_back({rect, userInfo, m_hasLast && rect.contains(m_last)});
}

void VOTrackingAreas::removeType(const QString& type) {
    std::erase_if(m_areas, [&](const Area& area) { return area.userInfo.value(QStringLiteral("type")) == type; });
}

int VOTrackingAreas::count(const QString& type) const {
    return int(std::count_if(m_areas.begin(), m_areas.end(), [&](const Area& area) {
        return area.userInfo.value(QStringLiteral("type")) == type;
    }));
}

void VOTrackingAreas::pointerMoved(const QPointF& point) {
    m_last = point;
    m_hasLast = true;
    // Handlers may rebuild the areas: work on copies of the user information.
    std::vector<QVariantMap> exited, entered;
    for (Area& area : m_areas) {
        const bool inside = area.rect.contains(point);
        // Only a change reports, so a point that stays inside an area fires nothing again.
        if (inside == area.inside) continue;
        area.inside = inside;
        (inside ? entered : exited).push_back(area.userInfo);
    }
    // Exits are reported before entries, so moving from one area straight into another reports the
    // old one left first.
    for (const QVariantMap& info : exited)
        if (m_exited) m_exited(info);
    for (const QVariantMap& info : entered)
        if (m_entered) m_entered(info);
}

void VOTrackingAreas::pointerLeft() {
    // Forgetting the last point makes areas added afterwards start outside.
    m_hasLast = false;
    std::vector<QVariantMap> exited;
    for (Area& area : m_areas)
        if (area.inside) {
            area.inside = false;
            exited.push_back(area.userInfo);
        }
    for (const QVariantMap& info : exited)
        if (m_exited) m_exited(info);
}

bool VOTrackingAreas::isPointerInsideOtherThan(const QString& type) const {
    return std::any_of(m_areas.begin(), m_areas.end(), [&](const Area& area) {
        // Reads the flags from the last move, not a fresh hit test.
        return area.inside && area.userInfo.value(QStringLiteral("type")) != type;
    });
}
