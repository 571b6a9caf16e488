#pragma once

#include "grab/ProxySite.h"

#include <QAbstractItemModel>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrel {

// What a node of the site tree stands for.
struct SiteNodeData {
    tProxySite* Site = nullptr; // the site, or the page's site; not owned
    std::int32_t Index = 0;     // site: position in the catalogue; page: position in Site->Pages
    bool IsPage = false;
};

enum class CheckType { None, CheckBox };

struct SiteTreeNode {
    SiteNodeData Data;
    CheckType Check = CheckType::None;
    Qt::CheckState CheckState = Qt::Unchecked;
    bool HasChildren = false; // shows an expand button before the children exist
    bool ChildrenInitialised = false;
    SiteTreeNode* Parent = nullptr;
    int Row = 0;
    std::vector<std::unique_ptr<SiteTreeNode>> Children;
};

// The window's side of the tree: it fills nodes in when the tree first needs
// them, gives their texts, and hears of check boxes the user changed.
class SiteTreeEvents {
public:
    // A node is needed for the first time; parent is null for a root node.
    virtual void VSTSitesInitNode(SiteTreeNode* parent, SiteTreeNode& node) = 0;
    // A node is expanded for the first time: add its children with addChild.
    virtual void VSTSitesInitChildren(SiteTreeNode& node) = 0;
    virtual void VSTSitesGetText(const SiteTreeNode& node, int column, std::string& text) = 0;
    // The cell's tooltip; empty for none.
    virtual void VSTSitesGetHint(const SiteTreeNode& node, int column, std::string& hint) = 0;
    // The user changed the node's check box; node.CheckState is the new state.
    virtual void VSTSitesChecked(SiteTreeNode& node) = 0;

protected:
    ~SiteTreeEvents() = default;
};

// A tree whose nodes are made on demand: root nodes when first asked for,
// children when their parent is first expanded. Cell texts are asked for at
// every paint and never stored.
class SiteTreeModel final : public QAbstractItemModel {
public:
    SiteTreeModel(SiteTreeEvents& events, QStringList columns, QObject* parent);

    // Drops every node and makes room for `count` root nodes.
    void setRootNodeCount(int count);
    // Adds a child under `parent`; only while its children are being made.
    SiteTreeNode& addChild(SiteTreeNode& parent);
    // Sets a box without telling the window, as a program change does; the
    // view shows it at its next paint.
    void setCheckState(SiteTreeNode& node, Qt::CheckState state);

    // The node behind an index, made if needed; null for an invalid index.
    SiteTreeNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const SiteTreeNode& node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    SiteTreeNode& rootNode(int row) const;

    SiteTreeEvents& m_events;
    QStringList m_columns;
    // Made on demand, so a const lookup may fill a slot in.
    mutable std::vector<std::unique_ptr<SiteTreeNode>> m_roots;
    SiteTreeNode* m_growing = nullptr; // the node whose children are being made
};

} // namespace kestrel
