// The layer stack of one tree asset as the layer panel shows it: one row per
// stage of the main stack, and under a stage that takes material inputs one
// header row per input with that input's stages (or a drop placeholder)
// below it. Keeps the selected stage, follows every change of the tree, its
// nodes and their presets, and carries the stack's edit operations, each
// one undo macro. Main thread only.
#pragma once

#include "stack/models/StackDataModelRoles.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/tree/TreeNode.h"

#include "renderablebase/CrucSurface.h"

#include "assets/LoadLocker.h"

#include "data/objects/FieldEvent.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <QSet>

class QUndoStack;

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::RenderableBase {
class OrderedCrucSurfaceViewList;
class RenderablePreset;
} // namespace Tev::RenderableBase

namespace Tev::MetaCompositing {

class ImageImportDataModel;
class Tree;

namespace Evaluation {
class TreeRenderer;
}

class StackDataModel : public QAbstractItemModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList selectedRenderablePresets READ selectedRenderablePresets NOTIFY selectedRenderablePresetsChanged)
    // Why the filter of the selected layer cannot run here, or why the
    // selected photograph (else, a photograph of the stack) could not be
    // read; empty when nothing keeps them from their work.
    Q_PROPERTY(QString selectedLayerUnavailableReason READ selectedLayerUnavailableReason
                   NOTIFY selectedLayerUnavailableReasonChanged)
    Q_PROPERTY(Tev::MetaCompositing::ImageImportDataModel* selectedImageImportDataModel READ selectedImageImportDataModel
                   NOTIFY selectedImageImportDataModelChanged)
    Q_PROPERTY(QVariant selectedStageOutputs READ selectedStageOutputs NOTIFY selectedStageOutputsChanged)
    Q_PROPERTY(QVariant selectedStageInputs READ selectedStageInputs NOTIFY selectedStageInputsChanged)
    Q_PROPERTY(bool stageIsSelected READ stageIsSelected NOTIFY stageIsSelectedChanged)
    Q_PROPERTY(QString blendMode READ blendMode WRITE setBlendMode NOTIFY blendModeChanged)
    Q_PROPERTY(QStringList debugStrings READ debugStrings NOTIFY debugStringsChanged)
    Q_PROPERTY(bool keepPresetsOpened READ keepPresetsOpened WRITE setKeepPresetsOpened NOTIFY keepPresetsOpenedChanged)
    Q_PROPERTY(int outdatedLayerCount READ outdatedLayerCount NOTIFY outdatedLayerCountChanged)
public:
    using Roles = StackDataModelRoles;
    using RowKey = quint64;

    struct StageRow {
        RowKey key = 0;
        TreeNodeId mainNodeId = NoNode;
        TreeNodeId blendNodeId = NoNode;
        bool blendWithoutBackground = false;
        Roles::StackLayerType layerType = Roles::RegularLayer;
        RowKey parentKey = 0;
        QVector<RowKey> childKeys;
        Roles::ParameterSource parametersSource = Roles::MainAssetParameters;

        TreeNodeId stageNodeId() const { return blendNodeId >= 0 ? blendNodeId : mainNodeId; }
    };

    // A place in the tree: under node `nodeId` in slot `slot`; -1 is the top
    // of the main stack.
    struct InsertionPoint {
        TreeNodeId nodeId = NoNode;
        int slot = 0;
    };

    explicit StackDataModel(QObject* parent = nullptr);
    ~StackDataModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void setTreeAsset(TreeAsset* treeAsset);
    TreeAsset* treeAsset() const { return m_treeAsset; }
    void setUndoStack(const QSharedPointer<QUndoStack>& undoStack);
    QSharedPointer<QUndoStack> undoStack() const { return m_undoStack; }
    bool isEmpty() const;

    QVariantList selectedRenderablePresets();
    QString selectedLayerUnavailableReason() const;
    ImageImportDataModel* selectedImageImportDataModel();
    QVariant selectedStageOutputs() const;
    QVariant selectedStageInputs() const;
    bool stageIsSelected() const { return m_selectedKey != 0; }
    QString blendMode() const;
    QStringList debugStrings() const;
    bool keepPresetsOpened() const { return m_keepPresetsOpened; }
    void setKeepPresetsOpened(bool keep);
    int outdatedLayerCount() const { return m_outdatedLayerCount; }

    // The row of an index (null for an invalid one), and the first row, in
    // display order, that shows a node as its main or blend node.
    const StageRow* row(const QModelIndex& index) const;
    QModelIndex indexOfNode(TreeNodeId nodeId) const;
    InsertionPoint insertionPoint(const QModelIndex& index, Roles::InsertionDirection direction) const;

    // The edit operations, each one undo macro.
    void insertAsset(const Tev::Assets::AssetReference* asset, const QModelIndex& index,
                     Roles::InsertionDirection direction);
    void insertAssetsBefore(const QList<const Tev::Assets::AssetReference*>& assets, const QModelIndex& index,
                            Roles::InsertionDirection direction);
    void insertImageLayerInEmptyTree(const QList<const Tev::Assets::AssetReference*>& images,
                                     Roles::ImageDropType dropType);
    void moveStageBefore(const QModelIndex& moved, const QModelIndex& target, Roles::InsertionDirection direction);
    void deleteSelectedStage();
    void setBlendMode(const QString& flavour);

signals:
    void selectedRenderablePresetsChanged();
    // Also with every change of the selected layer's presets.
    void selectedLayerUnavailableReasonChanged();
    void selectedImageImportDataModelChanged();
    void selectedStageOutputsChanged();
    void selectedStageInputsChanged();
    void blendModeChanged();
    void topologyChanged();
    void evaluationNeeded();
    void debugStringsChanged();
    void stageIsSelectedChanged();
    void keepPresetsOpenedChanged();
    void outdatedLayerCountChanged();

public slots:
    void slot_reloadData(const Tev::Data::FieldEvent& fieldEvent);
    void slot_nodeChanged(const Tev::Data::FieldEvent& fieldEvent);
    void slot_presetInNodeChanged(const Tev::Data::FieldEvent& fieldEvent);
    void invalidateAllRolesRecursively(const QVector<int>& roles, const QModelIndex& parent = QModelIndex());
    void renderingTreeNode(Tev::MetaCompositing::TreeNodeId treeNodeId);
    void renderedTreeNode(Tev::MetaCompositing::TreeNodeId treeNodeId, Tev::RenderableBase::Results results);

private:
    // Why a photograph of the stack could not be read at its last read.
    QString unreadPhotographOfStack() const;
    // Counts one more of what `depth` counts (the model resets, the
    // selection's reads in progress) for as long as it lives.
    class DepthScope {
    public:
        explicit DepthScope(int& depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~DepthScope() { --m_depth; }
        DepthScope(const DepthScope&) = delete;
        DepthScope& operator=(const DepthScope&) = delete;

    private:
        int& m_depth;
    };

    Tree* tree() const;
    Evaluation::TreeRenderer* renderer() const;
    TreeNode* node(TreeNodeId id) const;
    QList<Tev::RenderableBase::RenderablePreset*> presetsOf(TreeNodeId id) const;
    QVariantList presetVariants(TreeNodeId id) const;
    QModelIndex indexOfKey(RowKey key) const;
    StageRow& newRow(TreeNodeId mainNodeId, RowKey parentKey, Roles::StackLayerType type);

    void rebuild();
    void resetAndRebuild();
    void expandRow(RowKey key, QSet<TreeNodeId>& visited);
    void recordNeighbours();
    void restoreSelection(TreeNodeId previousNodeId);
    void afterSelectionChange();
    void refreshStageSurfaces();
    void recountOutdatedLayers();
    TreeNodeId selectedParametersNodeId() const;
    Roles::NodeStatus nodeStatus(TreeNodeId id) const;
    void bumpPresetFetches(int count) const;
    // Announces a change of the selected stage's presets (and of the reason
    // it gives): at once, or, while one of the selection's getters runs,
    // once the event loop comes back.
    enum Announcement { SelectedStage = 1, UnavailableReason = 2 };
    void announce(int what);

    QPointer<TreeAsset> m_treeAsset;
    Tev::Assets::LoadLocker m_loadLock;
    QList<QMetaObject::Connection> m_assetConnections;
    QList<QMetaObject::Connection> m_nodeConnections;
    QSharedPointer<QUndoStack> m_undoStack;
    Tev::RenderableBase::OrderedCrucSurfaceViewList* m_inputs = nullptr;
    Tev::RenderableBase::OrderedCrucSurfaceViewList* m_outputs = nullptr;
    bool m_keepPresetsOpened = false;
    QHash<RowKey, StageRow> m_rows;
    RowKey m_selectedKey = 0;
    TreeNodeId m_aboveNodeId = NoNode;
    TreeNodeId m_belowNodeId = NoNode;
    TreeNodeId m_renderingNodeId = NoNode;
    QList<TreeNodeId> m_pendingSelection;
    RowKey m_nextRowKey = 1;
    int m_outdatedLayerCount = 0;
    qint64 m_fullRebuilds = 0;
    qint64 m_nodeRebuilds = 0;
    mutable qint64 m_presetFetches = 0;
    ImageImportDataModel* m_imageModel = nullptr;
    int m_resetDepth = 0;
    // The selection's getters that run: they may run the event loop (a
    // stage's structure waits for its filter to load), and a change
    // announced meanwhile would reach QML inside the getter of the very
    // property it announces, which QML takes for a binding loop.
    mutable int m_selectionReads = 0;
    int m_pendingAnnouncements = 0;
};

} // namespace Tev::MetaCompositing
