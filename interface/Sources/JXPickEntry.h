#pragma once
// One result of a pick: the pick name and index of the object found, the object (tracked, read
// null once it has gone away), the point where it was picked, and the entries found inside it.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QtGlobal>

#include <memory>
#include <vector>

class JXPickEntry {
public:
    // Name 0, index 0, no object, the zero point, no children.
    JXPickEntry() = default;
    JXPickEntry(quint32 name, qint32 index, QObject* object, const QPointF& point);

    static std::shared_ptr<JXPickEntry> pickEntryWithName(quint32 name, qint32 index, QObject* object,
                                                          const QPointF& point);

    quint32 name() const { return m_name; }
    qint32 index() const { return m_index; }
    QObject* object() const { return m_object.data(); }
    QPointF point() const { return m_point; }

    // Appends a child (a null child is ignored).
    void addChild(std::shared_ptr<JXPickEntry> child);
    const std::vector<std::shared_ptr<JXPickEntry>>& children() const { return m_children; }

private:
    quint32 m_name = 0;
    qint32 m_index = 0;
    QPointer<QObject> m_object;
    QPointF m_point;
    std::vector<std::shared_ptr<JXPickEntry>> m_children;
};
