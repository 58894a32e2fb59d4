/*
 * Builds the outline as a flat vector of nodes (elements, groups and channels) taken from each
 * element's "channelArray", and gives every QModelIndex its node's position in that vector as the
 * internal id. Each node stores its parent id, its row among its siblings and its children's ids,
 * so index() and parent() answer without searching. reload() rebuilds all nodes inside a model
 * reset and must be called after setElements(). Columns are chosen by name: "channels" shows
 * names, "view" gives a colour only for channels the secondary test accepts, and "values" shows
 * the channel value, editable when values are enabled.
 */
#include "JXChannelTreeModel.h"

#include <QApplication>
#include <QFontDatabase>

JXChannelTreeModel::JXChannelTreeModel(QStringList columns, QObject* parent)
    : QAbstractItemModel(parent), m_columns(std::move(columns)) {}

JXChannelTreeModel::~JXChannelTreeModel() = default;

// Does not rebuild the nodes; entries are tested for null when read back, so an element destroyed
// later drops out of elements().
void JXChannelTreeModel::setElements(const QList<QObject*>& elements) {
    m_elements.clear();
    for (QObject* element : elements) m_elements.append(element);
}

QList<QObject*> JXChannelTreeModel::elements() const {
    QList<QObject*> list;
    for (const auto& element : m_elements)
        if (element) list.append(element.data());
    return list;
}

// A node's row is the number of siblings it already has; for example, the third child of a group
// gets row 2.
int JXChannelTreeModel::addNode(Node node, int parent) {
    node.parent = parent;
    const int id = int(m_nodes.size());
    std::vector<int>& siblings = parent < 0 ? m_roots : m_nodes[size_t(parent)].children;
    node.row = int(siblings.size());
    m_nodes.push_back(std::move(node));
    (parent < 0 ? m_roots : m_nodes[size_t(parent)].children).push_back(id);
    return id;
}

// Null groups are skipped, but null channels still get leaf nodes. Groups come first, each
// followed by its channels as children, then the ungrouped channels as siblings of the groups.
void JXChannelTreeModel::addArrayChildren(const JXChannelArrayPtr& array, int parent) {
    if (!array) return;
    for (const JXChannelGroupPtr& group : array->channelGroups()) {
        if (!group) continue;
        Node node;
        node.kind = GroupKind;
        node.group = group;
        const int id = addNode(node, parent);
        for (const JXChannelPtr& channel : group->channels()) {
            Node leaf;
            leaf.channel = channel;
            addNode(leaf, id);
        }
    }
    for (const JXChannelPtr& channel : array->ungroupedChannels()) {
        Node leaf;
        leaf.channel = channel;
        addNode(leaf, parent);
    }
}

void JXChannelTreeModel::reload() {
    beginResetModel();
    m_nodes.clear();
    m_roots.clear();
    const QList<QObject*> list = elements();
    // With exactly one element there is no element row, so its groups and channels become the
    // top-level rows; with zero or several, each element gets its own top-level row.
    if (list.size() == 1) {
        addArrayChildren(list.front()->property("channelArray").value<JXChannelArrayPtr>(), -1);
    } else {
        for (QObject* element : list) {
            Node node;
            node.kind = ElementKind;
            node.element = element;
            const int id = addNode(node, -1);
            addArrayChildren(element->property("channelArray").value<JXChannelArrayPtr>(), id);
        }
    }
    endResetModel();
}

// Signals every column of the row, because the name, swatch and value cells all come from the same
// node.
void JXChannelTreeModel::reloadRow(const QModelIndex& index) {
    if (!index.isValid()) return;
    emit dataChanged(this->index(index.row(), 0, index.parent()),
                     this->index(index.row(), columnCount() - 1, index.parent()));
}

// Returns null for an index of another model or an id past the end, so callers need no separate
// validity check.
const JXChannelTreeModel::Node* JXChannelTreeModel::nodeFor(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    const quintptr id = index.internalId();
    return id < m_nodes.size() ? &m_nodes[id] : nullptr;
}

JXChannelPtr JXChannelTreeModel::channelForIndex(const QModelIndex& index) const {
    const Node* node = nodeFor(index);
    return node ? node->channel : nullptr;
}

int JXChannelTreeModel::kindForIndex(const QModelIndex& index) const {
    const Node* node = nodeFor(index);
    return node ? node->kind : -2;
}

// Linear search that returns the first node holding this channel; a null channel never matches, so
// it gives an invalid index.
QModelIndex JXChannelTreeModel::indexForChannel(const JXChannelPtr& channel, int column) const {
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].channel && m_nodes[i].channel == channel) return createIndex(m_nodes[i].row, column, quintptr(i));
    return {};
}

QString JXChannelTreeModel::nameOf(const Node& node) const {
    switch (node.kind) {
    case ElementKind: return node.element ? node.element->property("name").toString() : QString();
    case GroupKind: return node.group->name();
    default: return node.channel ? node.channel->name() : QString();
    }
}

QFont JXChannelTreeModel::fontForStyle(int style) {
    // Style 2 is the values column's style: 11 pt, regular, right-aligned. Styles -1 and 0 are
    // bold 12 pt; any other style is regular 12 pt.
    const bool bold = style == -1 || style == 0;
    const qreal size = style == 2 ? 11.0 : 12.0;
    QFont font = QApplication::font();
    // Asked once: every visible cell asks for its font at every repaint.
    static const bool hasLucida = QFontDatabase::hasFamily(QStringLiteral("LucidaGrande"));
    if (hasLucida) font.setFamily(QStringLiteral("LucidaGrande"));
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

QColor JXChannelTreeModel::colorForStyle(int style) {
    return style == -1 ? QColor(128, 0, 128) : QColor(Qt::black);
}

Qt::Alignment JXChannelTreeModel::alignmentForStyle(int style) {
    return style == 2 ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
}

QModelIndex JXChannelTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount()) return {};
    const std::vector<int>* children = &m_roots;
    if (parent.isValid()) {
        const Node* node = nodeFor(parent);
        if (!node) return {};
        children = &node->children;
    }
    // An out-of-range row gives an invalid index rather than reading past the child list.
    if (size_t(row) >= children->size()) return {};
    return createIndex(row, column, quintptr((*children)[size_t(row)]));
}

QModelIndex JXChannelTreeModel::parent(const QModelIndex& child) const {
    const Node* node = nodeFor(child);
    if (!node || node->parent < 0) return {};
    // The parent index is always in column 0, which matches rowCount giving children only to
    // column 0.
    return createIndex(m_nodes[size_t(node->parent)].row, 0, quintptr(node->parent));
}

int JXChannelTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(m_roots.size());
    if (parent.column() > 0) return 0;
    const Node* node = nodeFor(parent);
    return node ? int(node->children.size()) : 0;
}

int JXChannelTreeModel::columnCount(const QModelIndex&) const {
    return int(m_columns.size());
}

// The channel, kind and background roles answer in every column before the column-specific roles
// are checked.
QVariant JXChannelTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeFor(index);
    if (!node) return {};
    const QString column = m_columns.value(index.column());
    if (role == ChannelRole) return node->channel ? QVariant::fromValue(node->channel) : QVariant();
    if (role == KindRole) return node->kind;
    if (role == Qt::BackgroundRole)
        return node->kind == ElementKind ? QVariant(QColor::fromRgbF(0.8f, 0.8f, 0.9f, 1.0f)) : QVariant();
    if (column == QLatin1String("channels")) {
        switch (role) {
        case Qt::DisplayRole: return nameOf(*node);
        case Qt::FontRole: return fontForStyle(node->kind);
        case Qt::ForegroundRole: return colorForStyle(node->kind);
        case Qt::TextAlignmentRole: return int(alignmentForStyle(node->kind));
        default: return {};
        }
    }
    if (column == QLatin1String("view")) {
        // The swatch colour is returned only when a secondary test is set and it accepts the row's
        // channel, so the colour cell paints nothing for other rows.
        if (role == ColorRole && node->channel && m_isSecondary && m_isSecondary(node->channel))
            return node->channel->channelColor();
        return {};
    }
    if (column == QLatin1String("values")) {
        if (!node->channel) return {};
        switch (role) {
        case Qt::DisplayRole: return QString::number(double(node->channel->value()));
        case Qt::EditRole: return QString::number(double(node->channel->value())); // typed as text
        case Qt::FontRole: return fontForStyle(2);
        case Qt::ForegroundRole: return colorForStyle(2);
        case Qt::TextAlignmentRole: return int(alignmentForStyle(2));
        default: return {};
        }
    }
    // Unknown columns show an empty string.
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

// The flags test also guarantees that the node exists and holds a channel before node->channel is
// used.
bool JXChannelTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const Node* node = nodeFor(index);
    // Text that is not a number counts as 0.
    bool ok = false;
    // Text that is not a number becomes 0; for example, "abc" sets the value to 0 at the current
    // time, or at 0 seconds when no time source is set.
    float typed = value.toFloat(&ok);
    if (!ok) typed = 0.0f;
    const float seconds = m_currentTime ? m_currentTime() : 0.0f;
    // The edit hook brackets the change with true before and false after, so whatever it records
    // covers exactly this one setValue.
    if (m_editHook) m_editHook(true);
    node->channel->setValue(typed, *JXTime::timeWithReal(seconds));
    if (m_editHook) m_editHook(false);
    reloadRow(index);
    return true;
}

Qt::ItemFlags JXChannelTreeModel::flags(const QModelIndex& index) const {
    const Node* node = nodeFor(index);
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The "view" and "values" cells are never editable on element or group rows, because those
    // nodes hold no channel.
    if (node->kind == ChannelKind) flags |= Qt::ItemNeverHasChildren;
    if (m_valuesEditable && node->channel && m_columns.value(index.column()) == QLatin1String("values"))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant JXChannelTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Column names serve both as the keys that data() tests and as the header titles.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_columns.value(section);
    return {};
}
