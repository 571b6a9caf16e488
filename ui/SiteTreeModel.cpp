/*
 * Presents a tree of nodes that are made only when a view first reaches them, through Qt's
 * item-model interface. Each index carries its parent node as its internal pointer, null for a
 * root, so nodeAt finds a node as a slot of m_roots or as a child of that parent. fetchMore has
 * the SiteTreeEvents handler add a node's children through addChild, initialises each child, and
 * only then tells the view of the new rows. Texts and tooltips come from the handler at every data
 * call; a user's check-box change is stored and then reported, while setCheckState stores without
 * reporting.
 */
#include "SiteTreeModel.h"

#include "platform/AnsiText.h"

#include <cassert>

namespace kestrel {

SiteTreeModel::SiteTreeModel(SiteTreeEvents& events, QStringList columns, QObject* parent)
    : QAbstractItemModel(parent), m_events(events), m_columns(std::move(columns)) {}

// Every slot is left null, so each root is made again on demand; doing this inside a reset keeps
// views from holding indexes to dropped nodes.
void SiteTreeModel::setRootNodeCount(int count) {
    beginResetModel();
    m_roots.clear();
    m_roots.resize(static_cast<std::size_t>(count));
    endResetModel();
}

SiteTreeNode& SiteTreeModel::rootNode(int row) const {
    // at throws std::out_of_range for a row outside the slots; a const call may still fill a slot
    // because m_roots is mutable.
    std::unique_ptr<SiteTreeNode>& slot = m_roots.at(static_cast<std::size_t>(row));
    if (!slot) {
        slot = std::make_unique<SiteTreeNode>();
        // Row is set before the handler runs, so the handler already sees the node's position.
        slot->Row = row;
        m_events.VSTSitesInitNode(nullptr, *slot);
    }
    return *slot;
}

SiteTreeNode& SiteTreeModel::addChild(SiteTreeNode& parent) {
    // The check exists only in builds without NDEBUG; fetchMore sets m_growing just around
    // VSTSitesInitChildren.
    assert(&parent == m_growing && "children are added only while their parent grows them");
    auto& child = parent.Children.emplace_back(std::make_unique<SiteTreeNode>());
    child->Parent = &parent;
    // The child's position among its siblings: the third child added gets Row 2.
    child->Row = static_cast<int>(parent.Children.size()) - 1;
    return *child;
}

void SiteTreeModel::setCheckState(SiteTreeNode& node, Qt::CheckState state) {
    // No dataChanged is emitted and the handler is not called, so the view shows the state at its
    // next paint.
    node.CheckState = state;
}

SiteTreeNode* SiteTreeModel::nodeAt(const QModelIndex& index) const {
    if (!index.isValid())
        return nullptr;
    if (auto* parentNode = static_cast<SiteTreeNode*>(index.internalPointer()))
        return parentNode->Children.at(static_cast<std::size_t>(index.row())).get();
    return &rootNode(index.row());
}

QModelIndex SiteTreeModel::indexOf(const SiteTreeNode& node, int column) const {
    // The index carries the node's parent, as index() builds it, so both routes give equal indexes
    // for one node.
    return createIndex(node.Row, column, node.Parent);
}

// An index carries its parent node, or null for a root node.
QModelIndex SiteTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    // hasIndex has already checked the row and column against rowCount and columnCount of the
    // parent.
    return createIndex(row, column, parent.isValid() ? nodeAt(parent) : nullptr);
}

QModelIndex SiteTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    auto* parentNode = static_cast<SiteTreeNode*>(child.internalPointer());
    // A root has no parent pointer, so its parent is the invalid index.
    return parentNode != nullptr ? indexOf(*parentNode) : QModelIndex();
}

int SiteTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(m_roots.size());
    // Only column 0 has children.
    if (parent.column() != 0)
        return 0;
    const SiteTreeNode* node = nodeAt(parent);
    // Zero until the children are fetched, so the view asks canFetchMore and fetchMore before
    // showing any.
    return node->ChildrenInitialised ? static_cast<int>(node->Children.size()) : 0;
}

int SiteTreeModel::columnCount(const QModelIndex&) const {
    return static_cast<int>(m_columns.size());
}

bool SiteTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return !m_roots.empty();
    if (parent.column() != 0)
        return false;
    const SiteTreeNode* node = nodeAt(parent);
    // Before the children exist, the handler's HasChildren flag decides whether an expand button
    // shows.
    return node->ChildrenInitialised ? !node->Children.empty() : node->HasChildren;
}

bool SiteTreeModel::canFetchMore(const QModelIndex& parent) const {
    if (!parent.isValid() || parent.column() != 0)
        return false;
    const SiteTreeNode* node = nodeAt(parent);
    return node->HasChildren && !node->ChildrenInitialised;
}

void SiteTreeModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    SiteTreeNode& node = *nodeAt(parent);
    // Lets addChild's assertion accept children for this node alone.
    m_growing = &node;
    m_events.VSTSitesInitChildren(node);
    m_growing = nullptr;
    for (auto& child : node.Children)
        m_events.VSTSitesInitNode(&node, *child);
    // The children stay hidden from the view until it has been told of them.
    if (!node.Children.empty())
        beginInsertRows(parent, 0, static_cast<int>(node.Children.size()) - 1);
    // Set between beginInsertRows and endInsertRows, so rowCount gives the old count of 0 before
    // and the new count after: three children make rows 0 to 2. With no children the flag is still
    // set, so canFetchMore and hasChildren then give false.
    node.ChildrenInitialised = true;
    if (!node.Children.empty())
        endInsertRows();
}

QVariant SiteTreeModel::data(const QModelIndex& index, int role) const {
    const SiteTreeNode* node = nodeAt(index);
    if (node == nullptr)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        std::string text;
        if (role == Qt::DisplayRole)
            m_events.VSTSitesGetText(*node, index.column(), text);
        else
            m_events.VSTSitesGetHint(*node, index.column(), text);
        // An empty display text still gives an empty string, while an empty hint gives no value,
        // so no tooltip appears.
        return text.empty() && role == Qt::ToolTipRole ? QVariant() : platform::fromAnsi(text);
    }
    // Only column 0 of a check-box node has a check state, matching flags.
    if (role == Qt::CheckStateRole && index.column() == 0 && node->Check == CheckType::CheckBox)
        return node->CheckState;
    return {};
}

bool SiteTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    SiteTreeNode* node = nodeAt(index);
    if (node == nullptr || role != Qt::CheckStateRole || node->Check != CheckType::CheckBox)
        return false;
    // The new state is stored before dataChanged and VSTSitesChecked, so the handler reads it from
    // the node.
    node->CheckState = static_cast<Qt::CheckState>(value.toInt());
    emit dataChanged(index, index, {Qt::CheckStateRole});
    m_events.VSTSitesChecked(*node);
    return true;
}

Qt::ItemFlags SiteTreeModel::flags(const QModelIndex& index) const {
    const SiteTreeNode* node = nodeAt(index);
    if (node == nullptr)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Agrees with data and setData, which handle check states only in this case.
    if (index.column() == 0 && node->Check == CheckType::CheckBox)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant SiteTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Sections past the column list and other roles give no value.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns.at(section);
    return {};
}

} // namespace kestrel
