#pragma once
// The tree of animated elements, their channel groups and channels, shared by the channel
// editor panel and the embedded channel outline.
//
// Elements are QObjects with the properties "name" (text) and "channelArray"
// (JXChannelArrayPtr). The root's children are the elements, except that with exactly one
// element they are its groups followed by its ungrouped channels; an element's children are
// its groups followed by its ungrouped channels; a group's are its channels. Channels have no
// children.
//
// Columns are named by identifier: "channels" (the name, styled by kind), "view" (the colour of
// a channel shown as a secondary curve, under ColorRole) and "values" (a channel's current
// value; editable when values are editable: the typed float, 0 for text that is no number, is
// set at the current time in whole milliseconds). Element rows take the background
// (0.8, 0.8, 0.9). The tree is rebuilt by reload(). Main thread only.

#include "JXChannel.h"
#include "JXChannelArray.h"
#include "JXChannelGroup.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class JXChannelTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { ColorRole = Qt::UserRole + 1, ChannelRole, KindRole };
    enum Kind { ElementKind = -1, GroupKind = 0, ChannelKind = 1 };

    explicit JXChannelTreeModel(QStringList columns, QObject* parent = nullptr);
    ~JXChannelTreeModel() override;

    void setElements(const QList<QObject*>& elements);
    QList<QObject*> elements() const;
    // Rebuilds the tree from the elements.
    void reload();
    // Re-reads one row (its values).
    void reloadRow(const QModelIndex& index);

    void setValuesEditable(bool editable) { m_valuesEditable = editable; }
    void setCurrentTimeProvider(std::function<float()> provider) { m_currentTime = std::move(provider); }
    // Called with true before a typed value is set on a channel and with false after.
    void setValueEditHook(std::function<void(bool)> hook) { m_editHook = std::move(hook); }
    void setSecondaryPredicate(std::function<bool(const JXChannelPtr&)> isSecondary) {
        m_isSecondary = std::move(isSecondary);
    }

    JXChannelPtr channelForIndex(const QModelIndex& index) const;
    int kindForIndex(const QModelIndex& index) const; // -2 for the root
    int columnForIdentifier(const QString& identifier) const { return int(m_columns.indexOf(identifier)); }
    QModelIndex indexForChannel(const JXChannelPtr& channel, int column = 0) const;

    // The text attributes of a style: -1 purple bold 12, 0 black bold 12, 2 black 11
    // right-aligned, others black 12; "LucidaGrande" falling back to the application font.
    static QFont fontForStyle(int style);
    static QColor colorForStyle(int style);
    static Qt::Alignment alignmentForStyle(int style);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Node {
        int kind = ChannelKind;
        QPointer<QObject> element;
        JXChannelGroupPtr group;
        JXChannelPtr channel;
        int parent = -1; // node index; -1 for the root
        int row = 0;
        std::vector<int> children;
    };
    int addNode(Node node, int parent);
    void addArrayChildren(const JXChannelArrayPtr& array, int parent);
    const Node* nodeFor(const QModelIndex& index) const;
    QString nameOf(const Node& node) const;

    QStringList m_columns;
    QList<QPointer<QObject>> m_elements;
    std::vector<Node> m_nodes;
    std::vector<int> m_roots;
    bool m_valuesEditable = false;
    std::function<float()> m_currentTime;
    std::function<void(bool)> m_editHook;
    std::function<bool(const JXChannelPtr&)> m_isSecondary;
};
