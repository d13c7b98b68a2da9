// The raw node tree of a layer stack as an item model: one row per node, a
// node's rows being the nodes of its child slots, with one selected node.
// A diagnostic view beside the stage model. Main thread only.
#pragma once

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/tree/TreeNode.h"

#include "data/objects/FieldEvent.h"

#include <QAbstractItemModel>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <vector>

namespace Tev::MetaCompositing {


class TreeDataModelRoles : public QObject {
    Q_OBJECT
public:
    enum Role {
        Name = 257,
        AssetRef,
        IsBlendLayer,
        HasOutdatedAsset,
        IsVisible,
        LayerType,
        ParametersSource,
        Selected,
        MainNodeStatus,
        BlendNodeStatus,
        AssetCount
    };
    Q_ENUM(Role)

    explicit TreeDataModelRoles(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

class TreeDataModel : public QAbstractItemModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList selectedRenderablePresets READ selectedRenderablePresets NOTIFY selectedRenderablePresetsChanged)
public:
    using Roles = TreeDataModelRoles;

    explicit TreeDataModel(QObject* parent = nullptr);
    ~TreeDataModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void setTreeAsset(TreeAsset* treeAsset);
    QVariantList selectedRenderablePresets() const;
    TreeNodeId selectedNodeId() const { return m_selectedNodeId; }

signals:
    void selectedRenderablePresetsChanged();

public slots:
    void slot_reloadData(const Tev::Data::FieldEvent& fieldEvent);

private:
    // Where a row sits: the node it shows (null for an empty or dangling
    // slot) and the node whose slot it is (null for the root row).
    struct Place {
        TreeNode* node = nullptr;
        TreeNode* parent = nullptr;
    };
    const Place* place(const QModelIndex& index) const;
    const Place* placeFor(TreeNode* node, TreeNode* parent) const;
    TreeNode* nodeOf(const QModelIndex& index) const;
    QVariantList presetsOf(const TreeNode& node) const;
    void invalidateSelected(const QModelIndex& parent);

    QPointer<TreeAsset> m_treeAsset;
    QMetaObject::Connection m_treeConnection;
    TreeNodeId m_selectedNodeId = NoNode;
    // Stable internal pointers for the rows handed out since the last reset.
    mutable std::vector<std::unique_ptr<Place>> m_places;
};

} // namespace Tev::MetaCompositing
