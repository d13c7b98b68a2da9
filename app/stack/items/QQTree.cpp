/*
 * Puts a temporary layer stack, the models that show it, its undo stack and its saver behind one
 * quick item. A preset reference leads to the tree asset inside it, which both data models take;
 * flattened, filtered views over them are what the item exposes. Edits arrive with rows of the
 * flattened view, are mapped back to stages and go through the stack data model. A save notes the
 * undo index before it starts, and the saver's answer marks the undo stack clean if the index
 * still matches. The temporary stack being edited and the stack it is saved as are held as
 * separate references, and the save states are derived from the second.
 */
#include "stack/items/QQTree.h"

#include "stack/models/StackDataModel.h"
#include "stack/models/TreeDataModel.h"
#include "stack/saving/TreeSaver.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/commands/StackCommands.h"
#include "metacompositing/control/TreeControl.h"

#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "core/files/FileUtils.h"

#include "data/modifications/UndoStackUtils.h"

#include <QDir>
#include <QUndoStack>

#include <exception>

namespace Tev::MetaCompositing {

using Tev::Assets::AssetReference;

namespace {

const char* const kTag = "QQTree";

Tev::Assets::AssetDatabaseService* database()
{
    return Tev::Assets::AssetDatabaseService::instance();
}

// The text after the last dot of the URL's last path component.
QString urlSuffix(const QString& urlText)
{
    const QString path = QUrl(urlText).path();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool isArchive(const QString& urlText)
{
    return urlSuffix(urlText).compare(QLatin1String("vgrar"), Qt::CaseInsensitive) == 0;
}

bool isImage(const QString& urlText)
{
    const QString suffix = urlSuffix(urlText);
    // Only the suffix is judged, through a made-up name such as "x.png"; the file itself is not
    // opened, so a misnamed file still passes here.
    return !suffix.isEmpty() && Tev::CrucBase::FileUtils::isSupportedImageFile(QStringLiteral("x.") + suffix);
}

// Gives null when there is no database or when the database throws, so that one unreadable file is
// left out of a list and the others still go in.
const AssetReference* referenceFor(const QString& urlText, const QString& typeName)
{
    auto* service = database();
    if (!service)
        return nullptr;
    try {
        return service->getOrCreateReference(QUrl(urlText), typeName);
    } catch (const std::exception& exception) {
        metaCompositingLogger().warning(kTag)
            << "referenceFor(): cannot read " << urlText << ": " << exception.what();
        return nullptr;
    }
}

// The layers of a cooked archive: its first graph that is not a filter,
// and the description of the last filter met before it.
QList<const AssetReference*> archiveLayers(const QString& urlText)
{
    QList<const AssetReference*> layers;
    const AssetReference* reference = referenceFor(urlText, Tev::Sorbex::SorbexArchiveAsset::typeName());
    // database() needs no test of its own here: referenceFor gives a reference only when there is
    // one.
    auto* archive = reference ? qobject_cast<Tev::Sorbex::SorbexArchiveAsset*>(database()->getAsset(reference)) : nullptr;
    if (!archive)
        return layers;
    try {
        // An archive's children are discovered once; later calls for the same asset use the list
        // it already holds.
        if (!archive->areChildrenDiscovered())
            archive->discoverChildrenRecursively();
    } catch (const std::exception& exception) {
        metaCompositingLogger().warning(kTag)
            << "archiveLayers(): cannot read the archive " << urlText << ": " << exception.what();
        return layers;
    }
    QString filterName;
    // For children filter A, filter B, graph G, graph H, both filters are registered, G is taken
    // and the loop ends: the result is G, then B's description. For A, G, B the result is G, then
    // A's description, and B is never registered. An archive of filters alone gives just the last
    // one's description.
    for (const AssetReference* childRef : archive->children) {
        Tev::Assets::Asset* child = childRef ? database()->getAsset(childRef) : nullptr;
        if (!child)
            continue;
        if (child->assetTypeName() == QLatin1String("Tev::Sorbex::SorbexFilterAsset")) {
            // Registration has to come before the lookup after the loop, which finds the
            // description by this same name.
            Tev::Sorbex::FilterManager::instance().registerFilter(child->name.value(), child->ownReference());
            filterName = child->name.value();
            continue;
        }
        layers.append(child->ownReference());
        break;
    }
    if (!filterName.isEmpty())
        if (const AssetReference* desc = Tev::Sorbex::FilterManager::instance().getFilterDescReference(filterName))
            layers.append(desc);
    return layers;
}

} // namespace

class QQTreePrivate : public Tev::QtUtils::QQTevQuickItemPrivate {
public:
    explicit QQTreePrivate(QQTree* item)
        : Tev::QtUtils::QQTevQuickItemPrivate(item)
        , treeDataModel(new TreeDataModel(this))
        , stackFlatModel(new Tev::Data::FlattenedTreeModel(0, this))
        , treeFlatModel(new Tev::Data::FlattenedTreeModel(0, this))
        , flattenedTreeModel(new Tev::Data::FlattenedTreeModelFilter(this))
        , flattenedRawTreeModel(new Tev::Data::FlattenedTreeModelFilter(this))
        , stackDataModel(new StackDataModel(this))
        , saver(new TreeSaver(this))
    {
        // The filters are tied to their flattened models for good; the flattened models get their
        // own sources later, in takeTempTreeRef, once there is a tree to show.
        flattenedTreeModel->setSourceModel(stackFlatModel);
        flattenedRawTreeModel->setSourceModel(treeFlatModel);
    }

    // A started save ends first; then the views go before the models they
    // show, in reverse order of making.
    ~QQTreePrivate() override
    {
        delete saver;
        delete stackDataModel;
        delete flattenedRawTreeModel;
        delete flattenedTreeModel;
        delete treeFlatModel;
        delete stackFlatModel;
        delete treeDataModel;
    }

    // The reference of the preset handed in, not of the tree inside it: the saver is given this
    // one, while QQTree::currentTempTreeRef answers with the tree's own.
    AssetReference* currentTempTreeRef = nullptr;
    // The stack the edited one is saved as. Its scope decides the save state: temporary asks for
    // the save popup, persistent allows unsaved edits to be told.
    AssetReference* currentTreeRef = nullptr;
    // Found through the preset and not owned: the destructor leaves it alone.
    TreeAsset* tempTreeAsset = nullptr;
    TreeDataModel* treeDataModel;
    Tev::Data::FlattenedTreeModel* stackFlatModel;
    Tev::Data::FlattenedTreeModel* treeFlatModel;
    Tev::Data::FlattenedTreeModelFilter* flattenedTreeModel;
    Tev::Data::FlattenedTreeModelFilter* flattenedRawTreeModel;
    StackDataModel* stackDataModel;
    TreeSaver* saver;
    // Both connections are to the undo stack in use, kept so that setUndoStack can cut them when
    // another takes its place.
    QMetaObject::Connection cleanConnection;
    QMetaObject::Connection editConnection;
    // The undo index a started save writes: the stack is clean after it
    // only when nothing was edited meanwhile.
    int savedUndoIndex = -1;
};

QQTree::QQTree(QQuickItem* parent)
    : Tev::QtUtils::QQTevQuickItem(new QQTreePrivate(this), parent)
{
    connect(d()->stackDataModel, &StackDataModel::evaluationNeeded, this, &QQTree::evaluationNeeded);
    connect(d()->stackDataModel, &StackDataModel::topologyChanged, this, &QQTree::topologyChanged);
    // Whoever edits the tree (this item, another one over the same document,
    // an undo), a stack that gains or loses its nodes says so.
    connect(d()->stackDataModel, &StackDataModel::modelReset, this, &QQTree::treeCanBeSavedChanged);
    // Whether the stack is empty is part of hasUnsavedEdits, so a model reset can change that
    // answer without any change of the clean state.
    connect(d()->stackDataModel, &StackDataModel::modelReset, this, &QQTree::hasUnsavedEditsChanged);
    connect(d()->saver, &TreeSaver::layersAlreadySaved, this, &QQTree::layersAlreadySaved);
    connect(d()->saver, &TreeSaver::treeSaved, this,
            [this](const QVariant& tree, const QVariant& collection, const QString& failure) {
        const QSharedPointer<QUndoStack> undoStack = d()->stackDataModel->undoStack();
        // A save started at index 5 marks the stack clean if the index is 5 when it ends; an edit
        // made meanwhile moves it to 6 and the stack stays dirty. The -1 noted without an undo
        // stack matches no index, as these start at 0. A null tree marks nothing clean.
        if (tree.value<AssetReference*>() && undoStack && undoStack->index() == d()->savedUndoIndex)
            undoStack->setClean();
        d()->savedUndoIndex = -1;
        emit treeSaved(tree, collection, failure);
        emit shouldShowSavePopupChanged();
    });
}

QQTree::~QQTree()
{
    // A started save completes before the models go.
    d()->saver->waitForPendingSave();
}

QQTreePrivate* QQTree::d() const
{
    return static_cast<QQTreePrivate*>(d_ptr);
}

AssetReference* QQTree::currentTreeRef() const
{
    return d()->currentTreeRef;
}

void QQTree::setCurrentTreeRef(AssetReference* reference)
{
    // References are compared by value, so an equal one at another address changes nothing and the
    // pointer held stays the earlier one.
    if (AssetReference::equals(reference, d()->currentTreeRef))
        return;
    d()->currentTreeRef = reference;
    emit currentTreeRefChanged();
    emit shouldShowSavePopupChanged();
    emit hasUnsavedEditsChanged();
}

AssetReference* QQTree::currentTempTreeRef() const
{
    // Reading back does not give what the setter took: the setter takes a preset's reference, this
    // is the reference of the tree asset found in it.
    return d()->tempTreeAsset ? d()->tempTreeAsset->ownReference() : nullptr;
}

void QQTree::setCurrentTempTreeRef(AssetReference* reference)
{
    // These tests only choose the message; takeTempTreeRef repeats them and treats both cases as a
    // clear.
    if (!reference)
        metaCompositingLogger().warning(kTag) << "setCurrentTempTreeRef(): tried to set a tree with a null asset reference";
    else if (reference->scope() != AssetReference::Scope::Temporary)
        metaCompositingLogger().error(kTag)
            << "setCurrentTempTreeRef(): tried to set a tree with a non temporary asset reference";
    takeTempTreeRef(reference);
}

void QQTree::clearCurrentTempTreeRef()
{
    takeTempTreeRef(nullptr);
}

// Follows two steps: the reference names a preset asset, and the preset's assetRef names the tree
// asset to edit. The change signals at the end are sent on every path, failures included, so that
// bindings read the state again whatever came of it.
void QQTree::takeTempTreeRef(AssetReference* reference)
{
    QQTreePrivate* p = d();
    if (!reference || reference->scope() != AssetReference::Scope::Temporary) {
        p->currentTempTreeRef = nullptr;
        p->tempTreeAsset = nullptr;
        p->saver->clearSavedTreeRef();
    } else {
        p->currentTempTreeRef = reference;
        auto* presetAsset =
            database() ? qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(database()->getAsset(reference))
                       : nullptr;
        if (!presetAsset) {
            metaCompositingLogger().warning(kTag)
                << "Cannot find the renderable preset asset at " << reference->toString();
        } else {
            const AssetReference* renderable =
                presetAsset->preset.value() ? presetAsset->preset.value()->assetRef.value() : nullptr;
            bool modelsSet = false;
            // A preset over nothing, or over an asset that is not temporary, has no stack to edit
            // here: both models are emptied.
            if (!renderable || renderable->scope() != AssetReference::Scope::Temporary) {
                p->tempTreeAsset = nullptr;
                p->treeDataModel->setTreeAsset(nullptr);
                p->stackDataModel->setTreeAsset(nullptr);
                modelsSet = true;
            } else {
                p->tempTreeAsset = qobject_cast<TreeAsset*>(database()->getAsset(renderable));
                if (!p->tempTreeAsset) {
                    metaCompositingLogger().warning(kTag)
                        << "Cannot find the asset at " << reference->toString() << ", or it is not a tree";
                } else if (!p->tempTreeAsset->tree()) {
                    metaCompositingLogger().warning(kTag) << "Invalid asset at " << reference->toString();
                } else {
                    // Both models must take the same asset, since one feeds the stack view and the
                    // other the raw tree view of the same document.
                    p->treeDataModel->setTreeAsset(p->tempTreeAsset);
                    p->stackDataModel->setTreeAsset(p->tempTreeAsset);
                    modelsSet = true;
                }
            }
            // The flattened models are attached after the data models have taken the new tree, so
            // they start from its content and not from the previous one's.
            if (modelsSet) {
                p->stackFlatModel->setSourceModel(p->stackDataModel);
                p->treeFlatModel->setSourceModel(p->treeDataModel);
            }
        }
    }
    emit currentTempTreeRefChanged();
    emit treeDataModelChanged();
    emit flattenedTreeModelChanged();
    emit flattenedRawTreeModelChanged();
    // Without a saved reference the popup state is false before and after, so there is nothing to
    // tell.
    if (p->currentTreeRef)
        emit shouldShowSavePopupChanged();
    emit treeCanBeSavedChanged();
    emit hasUnsavedEditsChanged();
}

TreeDataModel* QQTree::treeDataModel() const
{
    return d()->treeDataModel;
}

StackDataModel* QQTree::stackDataModel() const
{
    return d()->stackDataModel;
}

Tev::Data::FlattenedTreeModelFilter* QQTree::flattenedTreeModel() const
{
    return d()->flattenedTreeModel;
}

Tev::Data::FlattenedTreeModelFilter* QQTree::flattenedRawTreeModel() const
{
    return d()->flattenedRawTreeModel;
}

QVariant QQTree::undoStack() const
{
    // The stack data model holds the undo stack; this item keeps no second pointer that could fall
    // out of step with it.
    return QVariant::fromValue(d()->stackDataModel->undoStack());
}

void QQTree::setUndoStack(const QVariant& undoStack)
{
    const auto stack = undoStack.value<QSharedPointer<QUndoStack>>();
    d()->stackDataModel->setUndoStack(stack);
    // Cut first, or the previous undo stack would go on sending edits and clean changes if someone
    // else keeps it alive. A variant holding no undo stack gives a null pointer, and then nothing
    // is connected again.
    disconnect(d()->cleanConnection);
    disconnect(d()->editConnection);
    if (stack) {
        d()->cleanConnection = connect(stack.data(), &QUndoStack::cleanChanged, this, &QQTree::hasUnsavedEditsChanged);
        // The index moves on a push, an undo and a redo alike, so each of them counts as an edit.
        d()->editConnection = connect(stack.data(), &QUndoStack::indexChanged, this, &QQTree::edited);
    }
    emit undoStackChanged();
    emit hasUnsavedEditsChanged();
}

bool QQTree::treeCanBeSaved() const
{
    return !d()->stackDataModel->isEmpty();
}

bool QQTree::shouldShowSavePopup() const
{
    // Never true together with hasUnsavedEdits, which asks for a persistent reference.
    return d()->currentTreeRef && d()->currentTreeRef->scope() == AssetReference::Scope::Temporary;
}

bool QQTree::hasUnsavedEdits() const
{
    const AssetReference* saved = d()->currentTreeRef;
    const QSharedPointer<QUndoStack> undoStack = d()->stackDataModel->undoStack();
    // Needs all four: a persistent saved stack, at least one layer, an undo stack, and that undo
    // stack away from its clean index. Undoing back to the clean index makes it false again.
    return saved && saved->scope() == AssetReference::Scope::Persistent && !d()->stackDataModel->isEmpty()
           && undoStack && !undoStack->isClean();
}

// Goes down two levels: row of the filtered view, row of the flattened model, index in the stack
// data model. If the filter hides source row 1, view row 1 is flattened row 2, and that row's
// stage is returned. A row out of range, as any row of an empty view, gives an invalid index.
QModelIndex QQTree::stageIndex(int flattenedStageIndex) const
{
    const QQTreePrivate* p = d();
    const QModelIndex flat = p->flattenedTreeModel->mapToSource(p->flattenedTreeModel->index(flattenedStageIndex, 0));
    if (!flat.isValid())
        return {};
    return p->stackFlatModel->sourceIndexOfRow(flat.row());
}

void QQTree::moveStage(int fromIndex, int toIndex, StackDataModelRoles::InsertionDirection direction)
{
    d()->stackDataModel->moveStageBefore(stageIndex(fromIndex), stageIndex(toIndex), direction);
}

void QQTree::insertAsset(AssetReference* assetRef, int flattenedStageIndex,
                         StackDataModelRoles::InsertionDirection direction)
{
    d()->stackDataModel->insertAsset(assetRef, stageIndex(flattenedStageIndex), direction);
    emit treeCanBeSavedChanged();
}

void QQTree::deleteLayer()
{
    d()->stackDataModel->deleteSelectedStage();
    emit treeCanBeSavedChanged();
}

void QQTree::addFilterAssetLayer(AssetReference* assetRef)
{
    // Row 0 is the first row of the view, so the layer goes above all others.
    insertAsset(assetRef, 0, Direction::Above);
}

void QQTree::addFilterOrMaterialLayerFromFile(const QUrl& url)
{
    const QString text = url.toString();
    if (!isArchive(text)) {
        metaCompositingLogger().warning(kTag)
            << "addFilterOrMaterialLayerFromFile(): url does not refers to an VGRAR, file ignored: " << text;
        return;
    }
    const QList<const AssetReference*> layers = archiveLayers(text);
    if (layers.isEmpty())
        return;
    // The graph and the filter description go in with one call, in the order archiveLayers gave
    // them, against a position looked up once.
    d()->stackDataModel->insertAssetsBefore(layers, stageIndex(0), Direction::Above);
    emit treeCanBeSavedChanged();
}

void QQTree::insertImageLayerFromUrlsInEmptyTree(const QStringList& urls, StackDataModelRoles::ImageDropType dropType)
{
    QList<const AssetReference*> images;
    // Entries that are not images are passed over without a word; the warning below comes only
    // when no image is left.
    for (const QString& url : urls)
        if (isImage(url))
            if (const AssetReference* image = referenceFor(url, Tev::SimpleAssets::ImageAsset::typeName()))
                images.append(image);
    if (images.isEmpty())
        metaCompositingLogger().warning(kTag)
            << "insertImageLayerFromUrlsInEmptyTree(): No images found in url list";
    d()->stackDataModel->insertImageLayerInEmptyTree(images, dropType);
    emit treeCanBeSavedChanged();
}

QList<QUrl> QQTree::insertUrls(const QStringList& urls, int toIndex, StackDataModelRoles::InsertionDirection direction)
{
    bool anyImage = false;
    for (const QString& url : urls)
        anyImage = anyImage || (!isArchive(url) && isImage(url));
    // Decided once, before any layer goes in, so every image of the list is treated alike wherever
    // the archives stand in it.
    const bool imagesGoBack = anyImage && d()->stackDataModel->isEmpty();
    QList<QUrl> imageUrls;
    QList<const AssetReference*> layers;
    for (const QString& url : urls) {
        if (isArchive(url)) {
            layers += archiveLayers(url);
        } else if (isImage(url)) {
            if (imagesGoBack)
                imageUrls.append(QUrl(url));
            else if (const AssetReference* image = referenceFor(url, Tev::SimpleAssets::ImageAsset::typeName()))
                layers.append(image);
        } else {
            metaCompositingLogger().warning(kTag)
                << "insertUrls(): url extension not recognized, file ignored: " << url;
        }
    }
    if (!layers.isEmpty()) {
        // Everything collected goes in by one call at one position: inserting file by file would
        // shift the rows that toIndex counts.
        d()->stackDataModel->insertAssetsBefore(layers, stageIndex(toIndex), direction);
        emit treeCanBeSavedChanged();
    }
    return imageUrls;
}

namespace {

QString textOf(const QVariant& value)
{
    return value.userType() == QMetaType::QUrl ? value.toUrl().toString() : value.toString();
}

// Flattens the shapes a list can arrive in from QML: URLs, strings, a mixed list or one lone
// value. An invalid variant gives an empty list.
QStringList textsOf(const QVariant& urls)
{
    QStringList texts;
    if (urls.userType() == qMetaTypeId<QList<QUrl>>()) {
        for (const QUrl& url : urls.value<QList<QUrl>>())
            texts << url.toString();
    } else if (urls.userType() == QMetaType::QStringList) {
        // A lone string or URL is kept out of the general list case below, so that it ends up as
        // exactly one text.
        texts = urls.toStringList();
    } else if (urls.canConvert<QVariantList>() && urls.userType() != QMetaType::QString
               && urls.userType() != QMetaType::QUrl) {
        for (const QVariant& each : urls.value<QVariantList>())
            texts << textOf(each);
    } else if (urls.isValid()) {
        texts << textOf(urls);
    }
    return texts;
}

} // namespace

void QQTree::insertImageLayerFromUrlsInEmptyTree(const QVariant& urls, StackDataModelRoles::ImageDropType dropType)
{
    // textsOf returns a QStringList, so the overload for that type is chosen and this one does not
    // call itself.
    insertImageLayerFromUrlsInEmptyTree(textsOf(urls), dropType);
}

QList<QUrl> QQTree::insertUrls(const QVariant& urls, int toIndex, StackDataModelRoles::InsertionDirection direction)
{
    return insertUrls(textsOf(urls), toIndex, direction);
}

// Gives the saved reference only if it is persistent, is a tree asset and lies in the folder of
// created materials; otherwise null, which makes saveEdits save under the name it was given.
AssetReference* QQTree::ownSavedStack() const
{
    AssetReference* savedRef = d()->currentTreeRef;
    auto* saved = savedRef && savedRef->scope() == AssetReference::Scope::Persistent && database()
                      ? qobject_cast<TreeAsset*>(database()->getAsset(savedRef))
                      : nullptr;
    // Only the user's own stacks are written over or renamed; a starter
    // stack's edits become a stack of the user's.
    const QUrl file = saved ? saved->externalFileUrl() : QUrl();
    // The closing slash makes this a test of the folder and not of a name's beginning: without it
    // "/m/created" would also match "/m/created2/x". cleanPath resolves ".." on both sides, so a
    // path that climbs out of the folder does not match.
    const QString folder = QDir::cleanPath(TreeControl::createdMaterialsFolder()) + QLatin1Char('/');
    return file.isLocalFile() && QDir::cleanPath(file.toLocalFile()).startsWith(folder) ? savedRef : nullptr;
}

void QQTree::saveTree(const QString& treeName, AssetReference* collectionRef, bool overwriteTreeIfExists)
{
    const QSharedPointer<QUndoStack> undoStack = d()->stackDataModel->undoStack();
    // Noted before the saver starts, so that an edit made while it runs shows as a different index
    // when treeSaved comes.
    d()->savedUndoIndex = undoStack ? undoStack->index() : -1;
    d()->saver->save(d()->currentTempTreeRef, treeName, collectionRef, overwriteTreeIfExists, QUrl(), ownSavedStack());
}

// Writes the edits back under the name and file the user's own stack already has, and treeName is
// then ignored. For any other stack it becomes a plain saveTree that does not overwrite.
void QQTree::saveEdits(const QString& treeName, AssetReference* collectionRef)
{
    const AssetReference* savedRef = ownSavedStack();
    // A non-null savedRef means ownSavedStack found a database, so it is used here without a test.
    const Tev::Assets::Asset* saved = savedRef ? database()->getAsset(savedRef) : nullptr;
    if (!saved) {
        saveTree(treeName, collectionRef, false);
        return;
    }
    const QSharedPointer<QUndoStack> undoStack = d()->stackDataModel->undoStack();
    d()->savedUndoIndex = undoStack ? undoStack->index() : -1;
    d()->saver->save(d()->currentTempTreeRef, saved->name.value(), collectionRef, false, saved->externalFileUrl());
}

void QQTree::updateLayers()
{
    TreeAsset* treeAsset = d()->tempTreeAsset;
    if (!treeAsset || !treeAsset->tree())
        return;
    const QSharedPointer<QUndoStack> undoStack = d()->stackDataModel->undoStack();
    // Opened outside the try block, so the edits made before an exception belong to the same undo
    // step as those of a full run.
    Tev::QtUtils::ScopedUndoMacro macro(undoStack, QStringLiteral("updateLayers"));
    try {
        StackControl::Commands::updateNodeAssets(treeAsset, undoStack);
    } catch (const std::exception& exception) {
        metaCompositingLogger().warning(kTag) << "updateLayers(): the stack could not be edited: " << exception.what();
    }
}

} // namespace Tev::MetaCompositing
