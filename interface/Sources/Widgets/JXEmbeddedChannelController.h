#pragma once
// Fills an outline embedded in a client window with animated elements, their channel groups and
// channels (the tree of the channel editor panel) and lets the user type a channel's value: only
// the "values" cell of a channel row is editable, and the typed float (0 for text that is no
// number) is set at currentTime in whole milliseconds. Clients and bindings set "elements"
// (a list of QObjects with "name" and "channelArray") and "currentTime" by property name; the
// outline shows new elements at its next update(). Main thread only.

#include "JXChannelTreeModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

class QTreeView;

class JXEmbeddedChannelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList elements READ elements WRITE setElements)
    Q_PROPERTY(float currentTime READ currentTime WRITE setCurrentTime)
public:
    explicit JXEmbeddedChannelController(QObject* parent = nullptr);
    ~JXEmbeddedChannelController() override;

    // Outlets: the outline served and the view that holds it.
    void setChannelOV(QTreeView* outline);
    QTreeView* channelOV() const { return m_channelOV; }
    void setChannelOVContainer(QWidget* container) { m_container = container; }
    QWidget* channelOutlineView() const { return m_container; }

    QVariantList elements() const { return m_elements; }
    void setElements(const QVariantList& elements) { m_elements = elements; }
    float currentTime() const { return m_currentTime; }
    void setCurrentTime(float seconds) { m_currentTime = seconds; }
    bool ignoresChannelChanged() const { return m_ignoreChannelChanged; }

    // Indentation 9, no automatic column resizing, rows one point apart.
    void awakeFromNib();
    // Reloads the outline from the elements.
    void update();
    // With one element opens its groups, else every element with its children.
    void expandOutlineView();
    JXChannelTreeModel* model() const { return m_model; }

    // Hooks for clients; they do nothing.
    void selectionChangedCallback() {}
    void timeChangedCallback() {}
    void channelChangedCallback() {}

private:
    JXChannelTreeModel* m_model = nullptr;
    QPointer<QTreeView> m_channelOV;
    QPointer<QWidget> m_container;
    QVariantList m_elements;
    float m_currentTime = 0.0f;
    bool m_ignoreChannelChanged = false;
};
