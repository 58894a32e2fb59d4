/*
 * Builds pick results as a tree: pickEntryWithName wraps the constructor in a shared pointer, and
 * addChild appends such pointers so that parents share ownership of their children.
 */
#include "JXPickEntry.h"

JXPickEntry::JXPickEntry(quint32 name, qint32 index, QObject* object, const QPointF& point)
    : m_name(name), m_index(index), m_object(object), m_point(point) {}

std::shared_ptr<JXPickEntry> JXPickEntry::pickEntryWithName(quint32 name, qint32 index, QObject* object,
                                                            const QPointF& point) {
    return std::make_shared<JXPickEntry>(name, index, object, point);
}

void JXPickEntry::addChild(std::shared_ptr<JXPickEntry> child) {
    if (child) m_children.push_back(std::move(child));
}
