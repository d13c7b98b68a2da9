// The QML item through which the layer panel edits the layer stack of the
// current document: it resolves the document's temporary tree, feeds it to
// the stage and raw tree models, and turns the panel's stage indexes and
// dropped URLs into the stage model's edit operations. Main thread only.
#pragma once

#include "stack/models/StackDataModelRoles.h"

#include "models/tree/FlattenedTreeModel.h"

#include "data/qml/QQTevQuickItem.h"

#include <QList>
#include <QSharedPointer>
#include <QUndoStack>
#include <QStringList>
#include <QUrl>
#include <QVariant>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MetaCompositing {

class QQTreePrivate;
class StackDataModel;
class TreeDataModel;

class QQTree : public Tev::QtUtils::QQTevQuickItem {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* currentTreeRef READ currentTreeRef WRITE setCurrentTreeRef NOTIFY
                   currentTreeRefChanged)
    Q_PROPERTY(Tev::Assets::AssetReference* currentTempTreeRef READ currentTempTreeRef WRITE setCurrentTempTreeRef
                   NOTIFY currentTempTreeRefChanged)
    Q_PROPERTY(Tev::MetaCompositing::TreeDataModel* treeDataModel READ treeDataModel NOTIFY treeDataModelChanged)
    Q_PROPERTY(Tev::MetaCompositing::StackDataModel* stackDataModel READ stackDataModel NOTIFY stackDataModelChanged)
    Q_PROPERTY(Tev::Data::FlattenedTreeModelFilter* flattenedTreeModel READ flattenedTreeModel NOTIFY
                   flattenedTreeModelChanged)
    Q_PROPERTY(Tev::Data::FlattenedTreeModelFilter* flattenedRawTreeModel READ flattenedRawTreeModel NOTIFY
                   flattenedRawTreeModelChanged)
    Q_PROPERTY(QVariant undoStack READ undoStack WRITE setUndoStack NOTIFY undoStackChanged)
    Q_PROPERTY(bool treeCanBeSaved READ treeCanBeSaved NOTIFY treeCanBeSavedChanged)
    Q_PROPERTY(bool shouldShowSavePopup READ shouldShowSavePopup NOTIFY shouldShowSavePopupChanged)
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY hasUnsavedEditsChanged)
public:
    using Direction = StackDataModelRoles::InsertionDirection;
    using DropType = StackDataModelRoles::ImageDropType;

    explicit QQTree(QQuickItem* parent = nullptr);
    ~QQTree() override;

    Tev::Assets::AssetReference* currentTreeRef() const;
    void setCurrentTreeRef(Tev::Assets::AssetReference* reference);
    Tev::Assets::AssetReference* currentTempTreeRef() const;
    void setCurrentTempTreeRef(Tev::Assets::AssetReference* reference);
    // Lets the stack go without taking another (the document was closed).
    Q_INVOKABLE void clearCurrentTempTreeRef();
    TreeDataModel* treeDataModel() const;
    StackDataModel* stackDataModel() const;
    // The layer list of the panel: the stages unfolded depth first, without
    // the rows under a folded stage; and the same view of the raw node tree.
    Tev::Data::FlattenedTreeModelFilter* flattenedTreeModel() const;
    Tev::Data::FlattenedTreeModelFilter* flattenedRawTreeModel() const;
    QVariant undoStack() const;
    void setUndoStack(const QVariant& undoStack);
    bool treeCanBeSaved() const;
    bool shouldShowSavePopup() const;
    // A saved stack whose edits since it was opened or last saved are not
    // written: its undo stack is away from the clean state.
    bool hasUnsavedEdits() const;

    Q_INVOKABLE int topIndex() const { return -1; }
    Q_INVOKABLE int invalidIndex() const { return -1; }
    Q_INVOKABLE void moveStage(int fromIndex, int toIndex,
                               Tev::MetaCompositing::StackDataModelRoles::InsertionDirection direction);
    Q_INVOKABLE void insertAsset(Tev::Assets::AssetReference* assetRef, int flattenedStageIndex,
                                 Tev::MetaCompositing::StackDataModelRoles::InsertionDirection direction);
    Q_INVOKABLE void deleteLayer();
    Q_INVOKABLE void addFilterAssetLayer(Tev::Assets::AssetReference* assetRef);
    Q_INVOKABLE void addFilterOrMaterialLayerFromFile(const QUrl& url);
    void insertImageLayerFromUrlsInEmptyTree(const QStringList& urls, StackDataModelRoles::ImageDropType dropType);
    QList<QUrl> insertUrls(const QStringList& urls, int toIndex, StackDataModelRoles::InsertionDirection direction);
    // The same for QML, which holds URL lists of several kinds (a drop's
    // URLs, what insertUrls gives back, arrays of texts): any list of texts
    // or URLs.
    Q_INVOKABLE void insertImageLayerFromUrlsInEmptyTree(const QVariant& urls,
                                                         Tev::MetaCompositing::StackDataModelRoles::ImageDropType dropType);
    Q_INVOKABLE QList<QUrl> insertUrls(const QVariant& urls, int toIndex,
                                       Tev::MetaCompositing::StackDataModelRoles::InsertionDirection direction);
    Q_INVOKABLE void updateLayers();
    // Saves the temporary stack as a stack asset of the collection; returns
    // once the save has started and ends with treeSaved.
    Q_INVOKABLE void saveTree(const QString& treeName, Tev::Assets::AssetReference* collectionRef,
                              bool overwriteTreeIfExists);
    // Saves the temporary stack over the file of the saved stack it was
    // opened from (`currentTreeRef`), into the collection. A document never
    // saved, or a stack that is not one of the user's own files, is saved
    // as a new stack named `treeName`. Ends with treeSaved.
    Q_INVOKABLE void saveEdits(const QString& treeName, Tev::Assets::AssetReference* collectionRef);

    // The stage model's index of a row of the layer list; invalid for -1 and
    // past the last row.
    QModelIndex stageIndex(int flattenedStageIndex) const;

signals:
    void currentTreeRefChanged();
    void currentTempTreeRefChanged();
    void treeDataModelChanged();
    void stackDataModelChanged();
    void flattenedTreeModelChanged();
    void flattenedRawTreeModelChanged();
    void undoStackChanged();
    void evaluationNeeded();
    void topologyChanged();
    void outdatedLayerCountChanged();
    void treeCanBeSavedChanged();
    void shouldShowSavePopupChanged();
    void hasUnsavedEditsChanged();
    // The stack was edited, or an edit undone or redone.
    void edited();
    // `failure` says why a save that gives no stack was refused, when it is known.
    void treeSaved(const QVariant& treeAssetRef, const QVariant& collectionAssetRef, const QString& failure);
    // A save gave the stack that already holds the same layers, named so.
    void layersAlreadySaved(const QString& savedName);

private:
    QQTreePrivate* d() const;
    // The document's temporary stack preset, or none.
    void takeTempTreeRef(Tev::Assets::AssetReference* reference);
    // The open stack when it is one of the user's saved stacks, else null.
    Tev::Assets::AssetReference* ownSavedStack() const;
};

} // namespace Tev::MetaCompositing

Q_DECLARE_METATYPE(QSharedPointer<QUndoStack>)
