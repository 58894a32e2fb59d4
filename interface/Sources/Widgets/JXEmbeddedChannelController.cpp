/*
 * Connects a channel tree model to an outline view and feeds it the client's elements and current
 * time. The model asks for the time through a callback whenever it needs it, and sets
 * m_ignoreChannelChanged on and off around its own value edits. Elements reach the model only when
 * update() rebuilds and reloads it, and the outline must be set before awakeFromNib or
 * expandOutlineView have any effect.
 */
#include "JXEmbeddedChannelController.h"

#include "platform/core/KeyValueObserving.h"

#include <QHeaderView>
#include <QTreeView>

JXEmbeddedChannelController::JXEmbeddedChannelController(QObject* parent)
    : QObject(parent), m_model(new JXChannelTreeModel({QStringLiteral("channels"), QStringLiteral("values")}, this)) {
    m_model->setValuesEditable(true);
    // The lambda reads m_currentTime each time, so setCurrentTime takes effect without a reload.
    m_model->setCurrentTimeProvider([this] { return m_currentTime; });
    // The controller's own edits are marked while they run.
    m_model->setValueEditHook([this](bool editing) { m_ignoreChannelChanged = editing; });
}

JXEmbeddedChannelController::~JXEmbeddedChannelController() = default;

void JXEmbeddedChannelController::setChannelOV(QTreeView* outline) {
    m_channelOV = outline;
    if (outline) {
        outline->setModel(m_model);
        // Editing starts on a double-click, the platform edit key or a click on an already
        // selected item.
        outline->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    }
}

void JXEmbeddedChannelController::awakeFromNib() {
    if (!m_channelOV) return;
    m_channelOV->setIndentation(9);
    m_channelOV->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_channelOV->header()->setStretchLastSection(false);
    m_channelOV->setStyleSheet(QStringLiteral("QTreeView::item { margin-bottom: 1px; }"));
}

void JXEmbeddedChannelController::update() {
    QList<QObject*> list;
    // Values that do not resolve to an object are skipped.
    for (const QVariant& value : m_elements)
        if (QObject* object = vorla::KeyValueObserving::objectFromValue(value)) list.append(object);
    m_model->setElements(list);
    m_model->reload();
}

void JXEmbeddedChannelController::expandOutlineView() {
    if (!m_channelOV) return;
    // With one element its groups are the top rows; otherwise the elements are.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        // Channel rows are leaves and are skipped; every other top row opens with all its
        // descendants.
        if (m_model->kindForIndex(index) == JXChannelTreeModel::ChannelKind) continue;
        m_channelOV->expandRecursively(index);
    }
}
