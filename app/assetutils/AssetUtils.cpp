/*
 * Gives the program one place to look up and edit asset collections through AssetReference
 * pointers. Fixed collection URLs become database ids, ids become references, and a reference is
 * resolved to its CollectionAsset before CollectionControl or MaterialCollectionControl does the
 * work. The editing methods check their arguments first, log what is wrong with the method's name,
 * and return null, zero, false, -1 or nothing instead of throwing. Linked folders are made here,
 * added to the active linked collections, and carried to and from the settings by the two
 * pre-configuration methods. The state lives in the asset database service and the other
 * singletons, which the methods fetch anew for each call.
 */
#include "assetutils/AssetUtils.h"

#include "assetutils/AssetUtilsLogger.h"
#include "materialutils/collections/MaterialCollectionControl.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/MetaData.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"
#include "application/App.h"
#include "materialutils/collections/LinkedCollectionsWatcher.h"
#include "sorbex/filters/FilterRegistration.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "core/files/FileUtils.h"
#include "image/codecs/ImageFileProbe.h"
#include "sorbex/filters/FilterManager.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSequentialIterable>

namespace Tev::CrucGUI {

// These texts are addresses and database ids at once: idOf turns the URL into the bytes that the
// lookup uses. Changing one makes the program look up a different collection, not rename the old
// one.
const QString DefaultLibraryCollectionText = QStringLiteral("collection://crucivelWorkspace");
const QString DefaultResourceCollectionText = QStringLiteral("collection://crucivelLibrary");
const QString LinkedFoldersCollectionText = QStringLiteral("collection://linkedFolders");
const QString ProjectsCollectionText = QStringLiteral("collection://crucivelProjects");
const QString VendamatCollectionText = QStringLiteral("collection://vendamat");
// Relative to the vendamat collection; getVendamatLauncherCollectionUrl joins the two.
const QString VendamatLauncherCollectionPath = QStringLiteral("launcher_link");
// Kept as bytes because these ids go straight to the database service and are never handed out as
// URLs here.
const QByteArray CustomExportPresetsCollectionId = QByteArrayLiteral("collection://customExportPresets");
const QByteArray InternalLinkedCollectionId = QByteArrayLiteral("collection://InternalLinkedCollections");
const QByteArray WorkflowsCollectionId = QByteArrayLiteral("collection://crucivel_workflows");

namespace CollectionControl = Tev::Assets::CollectionControl;
namespace MaterialCollectionControl = Tev::MaterialUtils::MaterialCollectionControl;
using Tev::Assets::Asset;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;

namespace {

const std::string Tag = "AssetUtils";
// Must match the class name that the database service expects for the type, since it is passed as
// text and the compiler cannot check it.
const QString CollectionTypeName = QStringLiteral("Tev::Assets::CollectionAsset");
const QString ImageTypeName = QStringLiteral("Tev::SimpleAssets::ImageAsset");

// Starts an error line and returns the stream, so the caller adds the rest, beginning with "():".
// Callers pass __func__, which keeps the message right when a method is renamed.
StreamLogger error(const char* method)
{
    StreamLogger stream = assetUtilsLogger().error(Tag);
    stream << "Tev::CrucGUI::AssetUtils::" << method;
    return stream;
}

// Accepts null, so an error message can name every argument before any of them has been checked.
QString refText(const AssetReference* reference)
{
    return reference ? reference->toString() : QStringLiteral("<null asset ref>");
}

QString assetText(const Asset* asset)
{
    return asset ? asset->debugString() : QStringLiteral("<null asset>");
}

// The type name is shown because a variant holding a pointer has no useful text of its own. A
// QString "abc" gives "QVariant(abc as QString)"; an invalid variant has a null type name, which
// must not reach fromLatin1 unmarked.
QString variantText(const QVariant& variant)
{
    const char* type = variant.typeName();
    return QStringLiteral("QVariant(") + variant.toString() + QStringLiteral(" as ") +
           (type ? QString::fromLatin1(type) : QStringLiteral("<null string>")) + QStringLiteral(")");
}

// The id depends on the exact text of the URL, so both sides of a lookup have to build it this
// way.
QByteArray idOf(const QUrl& url)
{
    return url.toString().toUtf8();
}

// Asks for the reference only; the collection behind it is not loaded here. Null when there is no
// database service.
AssetReference* collectionReference(const QByteArray& id)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    return service ? service->getOrCreateReference(id, CollectionTypeName) : nullptr;
}

// Null covers several cases: a null reference, no database service, an asset that is not found and
// an asset of another type. Callers report them all as a collection that cannot be found.
CollectionAsset* resolveCollection(const AssetReference* reference)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    return reference && service ? qobject_cast<CollectionAsset*>(service->getAsset(reference)) : nullptr;
}

// Null both for a variant of another type and for one that holds a null reference;
// addCollectionContent and addOrMoveCollectionContent then go on to treat the variant as a list
// model.
AssetReference* referenceOf(const QVariant& variant)
{
    return variant.canConvert<AssetReference*>() ? variant.value<AssetReference*>() : nullptr;
}

// Whether one collection lies anywhere in the other's tree.
bool nested(CollectionAsset* source, const AssetReference* sourceRef, CollectionAsset* target,
            const AssetReference* targetRef)
{
    // Asked in both directions: first whether the target lies in the source's tree, then whether
    // the source lies in the target's. The answer decides between moving and adding in the two
    // addOrMove methods.
    return CollectionControl::getParentCollection(targetRef, source) ||
           CollectionControl::getParentCollection(sourceRef, target);
}

// Parent of the linked collections the program makes for itself, such as the default export
// presets. Getting the reference and resolving it can fail separately, so each has its own
// warning.
CollectionAsset* getInternalLinkedCollection()
{
    AssetReference* reference = collectionReference(InternalLinkedCollectionId);
    if (!reference) {
        assetUtilsLogger().warning(Tag)
            << "getInternalLinkedCollection(): failed to get or create a base collection for all internal linked "
               "collections.";
        return nullptr;
    }
    CollectionAsset* collection = resolveCollection(reference);
    if (!collection)
        assetUtilsLogger().warning(Tag)
            << "getInternalLinkedCollection(): failed to fetch the base collection for all internal linked "
               "collections.";
    return collection;
}

} // namespace

// Hands over this object while its constructor is still running, so whatever the call runs on it
// must not need a subclass or anything set up later.
AssetUtils::AssetUtils()
{
    Tev::Settings::dispatchResourcesPreConfiguration(this);
}

AssetUtils::~AssetUtils() = default;

QUrl AssetUtils::getDefaultLibraryCollectionUrl()
{
    return QUrl(DefaultLibraryCollectionText, QUrl::TolerantMode);
}

QUrl AssetUtils::getDefaultResourceCollectionUrl()
{
    return QUrl(DefaultResourceCollectionText, QUrl::TolerantMode);
}

QUrl AssetUtils::getLinkedFoldersCollectionUrl()
{
    return QUrl(LinkedFoldersCollectionText, QUrl::TolerantMode);
}

QUrl AssetUtils::getProjectsCollectionUrl()
{
    return QUrl(ProjectsCollectionText, QUrl::TolerantMode);
}

QUrl AssetUtils::getVendamatCollectionUrl()
{
    return QUrl(VendamatCollectionText, QUrl::TolerantMode);
}

QUrl AssetUtils::getVendamatLauncherCollectionUrl()
{
    const QString root = getVendamatCollectionUrl().toString();
    return QUrl(QDir(root).filePath(VendamatLauncherCollectionPath), QUrl::TolerantMode);
}

QString AssetUtils::getVendamatLauncherCollectionPath()
{
    return VendamatLauncherCollectionPath;
}

// This and the next reference getters go the same way: URL, id, then a reference that is created
// if the database has none. A result that is not null therefore does not prove that the collection
// has any content.
AssetReference* AssetUtils::getDefaultLibraryCollectionRef()
{
    return collectionReference(idOf(getDefaultLibraryCollectionUrl()));
}

AssetReference* AssetUtils::getDefaultResourceCollectionRef()
{
    return collectionReference(idOf(getDefaultResourceCollectionUrl()));
}

AssetReference* AssetUtils::getLinkedFoldersCollectionRef()
{
    return collectionReference(idOf(getLinkedFoldersCollectionUrl()));
}

AssetReference* AssetUtils::getProjectsCollectionRef()
{
    return collectionReference(idOf(getProjectsCollectionUrl()));
}

AssetReference* AssetUtils::getVendamatCollectionRef()
{
    return collectionReference(idOf(getVendamatCollectionUrl()));
}

AssetReference* AssetUtils::getVendamatLauncherCollectionRef()
{
    return collectionReference(idOf(getVendamatLauncherCollectionUrl()));
}

AssetReference* AssetUtils::getCustomExportPresetsCollectionRef()
{
    return collectionReference(CustomExportPresetsCollectionId);
}

// Goes through the asset itself, so unlike the getters above it returns null when the collection
// cannot be resolved, even if its reference exists.
AssetReference* AssetUtils::getInternalLinkedCollectionRef()
{
    CollectionAsset* collection = getInternalLinkedCollection();
    return collection ? collection->ownReference() : nullptr;
}

// Looks the asset up by id and takes its own reference, so nothing is created when there is no
// such asset; callers must expect null.
AssetReference* AssetUtils::getWorkflowsCollectionRef()
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    Asset* asset = service ? service->getAssetById(WorkflowsCollectionId) : nullptr;
    return asset ? asset->ownReference() : nullptr;
}

// The filter manager gives out a const reference while this interface works with plain pointers;
// the cast only bridges the two.
AssetReference* AssetUtils::getDefaultFilterCollectionRef()
{
    return const_cast<AssetReference*>(Tev::Sorbex::FilterManager::instance().builtinFiltersCollectionReference());
}

// Compares through AssetReference::equals, not by pointer; use it in place of == when comparing
// references.
bool AssetUtils::compareAssetRefs(AssetReference* assetRef1, AssetReference* assetRef2) const
{
    return AssetReference::equals(assetRef1, assetRef2);
}

// Unlike collectionReference this does not create a reference for an unknown id; it returns null,
// also when there is no database service.
AssetReference* AssetUtils::getAssetReferenceFromId(const QByteArray& id) const
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    Asset* asset = service ? service->getAssetById(id) : nullptr;
    return asset ? asset->ownReference() : nullptr;
}

QByteArray AssetUtils::getAssetReferenceId(AssetReference* reference) const
{
    return reference ? reference->id() : QByteArray();
}

// The collection is checked and resolved before the asset reference is looked at, so the message
// about a null asset can say which collection was meant. The methods below that take a collection
// and an asset mostly keep this order. False means either "not contained" or "could not tell";
// only the log separates them.
bool AssetUtils::collectionContainsAsset(AssetReference* collectionRef, AssetReference* assetRef) const
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection, asset = " << refText(assetRef);
        return false;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef)
                        << ", asset = " << refText(assetRef);
        return false;
    }
    if (!assetRef) {
        error(__func__) << "(): null asset reference given for asset to check in " << refText(collectionRef);
        return false;
    }
    return CollectionControl::containsAsset(collection, assetRef);
}

// Every failure gives -1, so a caller must test for a negative value before using the result as a
// position.
int AssetUtils::getAssetIndexInCollection(AssetReference* collectionRef, AssetReference* assetRef) const
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection, asset = " << refText(assetRef);
        return -1;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef)
                        << ", asset = " << refText(assetRef);
        return -1;
    }
    if (!assetRef) {
        error(__func__) << "(): null asset reference given for asset to find in " << assetText(collection);
        return -1;
    }
    return CollectionControl::getAssetIndex(collection, assetRef);
}

// The pair travels as two floats, x for the subcollection and y for the asset. A float holds whole
// numbers exactly up to 16777216, so ordinary indices survive the trip. The pair (-1, -1) is
// returned for each argument that is null or cannot be resolved.
QVector2D AssetUtils::getSubCollectionAndAssetIndex(AssetReference* parentCollectionRef, AssetReference* assetRef) const
{
    const QVector2D none(-1.0f, -1.0f);
    if (!parentCollectionRef) {
        error(__func__) << "(): null asset reference given for collection, asset = " << refText(assetRef);
        return none;
    }
    CollectionAsset* parent = resolveCollection(parentCollectionRef);
    if (!parent) {
        error(__func__) << "(): cannot find the parent collection asset " << refText(parentCollectionRef)
                        << ", asset = " << refText(assetRef);
        return none;
    }
    if (!assetRef) {
        error(__func__) << "(): null asset reference given for asset to search in " << assetText(parent);
        return none;
    }
    const QPair<int, int> found = CollectionControl::getSubCollectionAndAssetIndex(parent, assetRef);
    return QVector2D(float(found.first), float(found.second));
}

int AssetUtils::getMaterialCountInCollection(AssetReference* collectionRef) const
{
    return getMaterialCountInCollection(collectionRef, false);
}

// Zero stands for an empty collection and for a failed lookup alike.
int AssetUtils::getMaterialCountInCollection(AssetReference* collectionRef, bool recursive) const
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection.";
        return 0;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef);
        return 0;
    }
    return int(MaterialCollectionControl::countMaterials(collection, recursive));
}

// Searches the tree below the root collection for the collection that holds the asset. An asset
// that is not found gives null without a log line, since that is an ordinary answer; only bad
// arguments are reported.
AssetReference* AssetUtils::getParentRef(AssetReference* assetRef, AssetReference* rootCollectionAssetRef) const
{
    if (!assetRef) {
        error("getParentRef") << "(): null asset reference given for asset, root collection = "
                              << refText(rootCollectionAssetRef);
        return nullptr;
    }
    if (!rootCollectionAssetRef) {
        error("getParentRef") << "(): null asset reference given for root collection, asset = " << refText(assetRef);
        return nullptr;
    }
    CollectionAsset* root = resolveCollection(rootCollectionAssetRef);
    if (!root) {
        error("getParentRef") << "(): cannot find the root collection asset " << refText(rootCollectionAssetRef)
                              << ", asset = " << refText(assetRef);
        return nullptr;
    }
    CollectionAsset* holder = CollectionControl::getParentCollection(assetRef, root);
    return holder ? holder->ownReference() : nullptr;
}

// True only when the holder found is the possible parent itself. If the parent holds a
// subcollection and that holds the asset, a search that returns the subcollection makes the answer
// false.
bool AssetUtils::isAssetRefChildOfParentRef(AssetReference* assetRef, AssetReference* possibleParentRef) const
{
    if (!possibleParentRef) {
        // Called only for the error it logs. Returning false here keeps a null holder from being
        // compared with a null parent, where two nulls could count as equal.
        getParentRef(assetRef, possibleParentRef);
        return false;
    }
    return compareAssetRefs(getParentRef(assetRef, possibleParentRef), possibleParentRef);
}

// Works as "get or create": a second call with the same name and parent is meant to yield the
// existing child, so callers need not look first. An empty name is refused before the database is
// asked.
AssetReference* AssetUtils::addSubCollection(AssetReference* parentCollectionRef, const QString& subCollectionName)
{
    if (!parentCollectionRef) {
        error(__func__) << "(): null asset reference given for parent collection to add " << subCollectionName;
        return nullptr;
    }
    if (subCollectionName.isEmpty()) {
        error(__func__) << "(): cannot add subcollection with an empty name to " << refText(parentCollectionRef);
        return nullptr;
    }
    CollectionAsset* parent = resolveCollection(parentCollectionRef);
    if (!parent) {
        error(__func__) << "(): cannot find the collection asset: " << refText(parentCollectionRef);
        return nullptr;
    }
    CollectionAsset* child = CollectionControl::getOrCreateSubCollection(parent, subCollectionName);
    // A child without its own reference counts as a failure too, as the reference is all the
    // caller receives.
    if (!child || !child->ownReference()) {
        error(__func__) << "(): failed to get or create collection named " << subCollectionName << " for adding to "
                        << refText(parentCollectionRef);
        return nullptr;
    }
    return child->ownReference();
}

// Also used for each row when addCollectionContent and addOrMoveCollectionContent are given a list
// model, so the checks run again for every row.
void AssetUtils::addAssetToCollection(AssetReference* collectionRef, AssetReference* assetRef)
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection, asset = " << refText(assetRef);
        return;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef)
                        << ", asset = " << refText(assetRef);
        return;
    }
    if (!assetRef) {
        error(__func__) << "(): null asset reference given for asset for adding to " << assetText(collection);
        return;
    }
    CollectionControl::addAsset(collection, assetRef);
}

void AssetUtils::removeAssetFromCollection(AssetReference* collectionRef, AssetReference* assetRef)
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection, asset = " << refText(assetRef);
        return;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef)
                        << ", asset = " << refText(assetRef);
        return;
    }
    if (!assetRef) {
        error(__func__) << "(): null asset reference given for asset for removing from " << assetText(collection);
        return;
    }
    CollectionControl::removeAsset(collection, assetRef);
}

// Empties the collection but does not remove it from its parent. applyPreConfiguration relies on
// this to refill the linked folders.
void AssetUtils::clearCollection(AssetReference* collectionAssetRef)
{
    if (!collectionAssetRef) {
        error(__func__) << "(): null asset reference given for asset.";
        return;
    }
    CollectionAsset* collection = resolveCollection(collectionAssetRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionAssetRef);
        return;
    }
    collection->clearAssets();
}

void AssetUtils::updateAssets(AssetReference* collectionAssetRef)
{
    updateAssets(collectionAssetRef, false);
}

// With `recursive` set the flag is passed on for the subcollections as well; the overload above
// leaves it off.
void AssetUtils::updateAssets(AssetReference* collectionAssetRef, bool recursive)
{
    if (!collectionAssetRef) {
        error(__func__) << "(): null asset reference given for asset.";
        return;
    }
    CollectionAsset* collection = resolveCollection(collectionAssetRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionAssetRef);
        return;
    }
    CollectionControl::updateToUpToDateAssets(collection, recursive);
}

namespace {

// The references of a list model's rows, role 257 of column 0, in row order.
QList<AssetReference*> modelReferences(const QVariant& variant)
{
    // Stays empty when the variant holds no model, so the callers' loops then do nothing.
    QList<AssetReference*> result;
    auto* model = variant.value<QAbstractItemModel*>();
    if (!model)
        return result;
    for (int row = 0; row < model->rowCount(); ++row) {
        // Qt::UserRole is 256, so this reads role 257. A model that is to work as a source must
        // offer its AssetReference pointer under that role; rows that do not are passed over.
        const QVariant value = model->index(row, 0).data(Qt::UserRole + 1);
        if (AssetReference* reference = referenceOf(value))
            result << reference;
    }
    return result;
}

} // namespace

// The source may be a collection reference or a list model. The target is checked first in both
// cases. A variant that is neither adds nothing and logs nothing.
void AssetUtils::addCollectionContent(AssetReference* targetCollectionRef, const QVariant& varSourceCollectionRef)
{
    if (!targetCollectionRef) {
        error(__func__) << "(): null asset reference given for target collection, source collection = "
                        << variantText(varSourceCollectionRef);
        return;
    }
    CollectionAsset* target = resolveCollection(targetCollectionRef);
    if (!target) {
        error(__func__) << "(): cannot find the target collection asset " << refText(targetCollectionRef)
                        << ", source collection = " << variantText(varSourceCollectionRef);
        return;
    }
    // A reference is taken as a whole collection and its materials are added in one call, so a
    // source that cannot be resolved is not reported here.
    if (AssetReference* source = referenceOf(varSourceCollectionRef)) {
        MaterialCollectionControl::addMaterialsFromCollection(target, source);
        return;
    }
    // The references are gathered into a list before the first one is added, so a model that shows
    // the target collection and grows with it cannot disturb or prolong the loop.
    for (AssetReference* reference : modelReferences(varSourceCollectionRef))
        addAssetToCollection(targetCollectionRef, reference);
}

// Both collections are resolved before anything is changed, so a missing source or target leaves
// the other as it was.
void AssetUtils::moveCollectionContent(AssetReference* sourceCollectionRef, AssetReference* targetCollectionRef)
{
    if (!sourceCollectionRef) {
        error(__func__) << "(): null asset reference given for source collection, target collection = "
                        << refText(targetCollectionRef);
        return;
    }
    if (!targetCollectionRef) {
        error(__func__) << "(): null asset reference given for target collection, source collection = "
                        << refText(sourceCollectionRef);
        return;
    }
    CollectionAsset* target = resolveCollection(targetCollectionRef);
    if (!target) {
        error(__func__) << "(): cannot find the destination collection asset " << refText(targetCollectionRef)
                        << ", source = " << refText(sourceCollectionRef);
        return;
    }
    CollectionAsset* source = resolveCollection(sourceCollectionRef);
    if (!source) {
        error(__func__) << "(): cannot find the source collection asset " << refText(sourceCollectionRef)
                        << ", target = " << assetText(target);
        return;
    }
    // Moving a collection's content onto itself would only drop its materials.
    if (source == target)
        return;
    MaterialCollectionControl::moveMaterials(sourceCollectionRef, source, target);
}

// Chooses between adding and moving by where the collections lie. Within one tree the content
// moves, since adding would leave it twice in the same tree; between separate trees it is added
// and the source keeps it. Dropping a subcollection's content on its parent is therefore a move.
void AssetUtils::addOrMoveCollectionContent(const QVariant& varSourceCollectionRef,
                                            AssetReference* targetCollectionRef)
{
    if (!targetCollectionRef) {
        error(__func__) << "(): null asset reference given for target collection, source = "
                        << variantText(varSourceCollectionRef);
        return;
    }
    CollectionAsset* target = resolveCollection(targetCollectionRef);
    if (!target) {
        error(__func__) << "(): cannot find the target collection asset " << refText(targetCollectionRef)
                        << "source collection = " << variantText(varSourceCollectionRef);
        return;
    }
    AssetReference* sourceRef = referenceOf(varSourceCollectionRef);
    // Rows of a list model have no source collection to be taken from, so they can only be added.
    if (!sourceRef) {
        for (AssetReference* reference : modelReferences(varSourceCollectionRef))
            addAssetToCollection(targetCollectionRef, reference);
        return;
    }
    CollectionAsset* source = resolveCollection(sourceRef);
    if (!source) {
        error(__func__) << "(): cannot find the source collection asset " << refText(sourceRef)
                        << ", target collection = " << assetText(target);
        return;
    }
    // Tested before nested, because a collection dropped on itself needs neither an add nor a
    // move.
    if (source == target)
        return;
    if (nested(source, sourceRef, target, targetCollectionRef))
        moveCollectionContent(sourceRef, targetCollectionRef);
    else
        MaterialCollectionControl::addMaterialsFromCollection(target, sourceRef);
}

// All three references are checked before any lookup, then target and source are resolved in turn.
// The material is moved only if the source really holds it.
void AssetUtils::moveMaterialToCollection(AssetReference* sourceCollectionRef, AssetReference* targetCollectionRef,
                                          AssetReference* materialAssetRef)
{
    if (!sourceCollectionRef) {
        error(__func__) << "(): null asset reference given for source collection, target = "
                        << refText(targetCollectionRef) << ", asset = " << refText(materialAssetRef);
        return;
    }
    if (!targetCollectionRef) {
        error(__func__) << "(): null asset reference given for target collection, source = "
                        << refText(sourceCollectionRef) << ", asset = " << refText(materialAssetRef);
        return;
    }
    if (!materialAssetRef) {
        error(__func__) << "(): null asset reference given for material asset to move from "
                        << refText(sourceCollectionRef) << " to " << refText(targetCollectionRef)
                        << ", asset = " << refText(nullptr);
        return;
    }
    CollectionAsset* target = resolveCollection(targetCollectionRef);
    if (!target) {
        error(__func__) << "(): cannot find the destination collection asset " << refText(targetCollectionRef)
                        << ", source = " << refText(sourceCollectionRef) << ", asset = " << refText(materialAssetRef);
        return;
    }
    // Nothing is done, and nothing logged, when the target already has the material. The source
    // keeps its entry, so this case is not a move. It also covers a source and target that are the
    // same collection.
    if (CollectionControl::containsAsset(target, materialAssetRef))
        return;
    CollectionAsset* source = resolveCollection(sourceCollectionRef);
    if (!source) {
        error(__func__) << "(): cannot find the source collection asset " << refText(sourceCollectionRef)
                        << ", target = " << assetText(target) << ", asset = " << refText(materialAssetRef);
        return;
    }
    // Without this check a wrong source would turn the move into a plain add to the target.
    if (!CollectionControl::containsAsset(source, materialAssetRef)) {
        error(__func__) << "(): cannot find the material " << refText(materialAssetRef)
                        << " in the source collection " << assetText(source) << " to move to " << assetText(target);
        return;
    }
    // Added before it is removed, so the material is in at least one of the two collections at
    // every moment; the other order would leave a gap in which neither holds it.
    CollectionControl::addAsset(target, materialAssetRef);
    CollectionControl::removeAsset(source, materialAssetRef);
}

// The single-material form of addOrMoveCollectionContent, with the same rule: move within one
// tree, add between separate ones.
void AssetUtils::addOrMoveMaterialToCollection(AssetReference* sourceCollectionRef,
                                               AssetReference* targetCollectionRef, AssetReference* materialAssetRef)
{
    if (!targetCollectionRef) {
        error(__func__) << "(): null asset reference given for target collection, source = "
                        << refText(sourceCollectionRef) << ", asset = " << refText(materialAssetRef);
        return;
    }
    if (!materialAssetRef) {
        error(__func__) << "(): null asset reference given for material, source = " << refText(sourceCollectionRef)
                        << ", target = " << refText(targetCollectionRef);
        return;
    }
    CollectionAsset* target = resolveCollection(targetCollectionRef);
    if (!target) {
        error(__func__) << "(): cannot find the target collection asset " << refText(targetCollectionRef)
                        << ", source = " << refText(sourceCollectionRef) << ", asset = " << refText(materialAssetRef);
        return;
    }
    // A null source is allowed here, unlike in moveMaterialToCollection: the material then comes
    // from no collection and is simply added.
    if (!sourceCollectionRef) {
        addAssetToCollection(targetCollectionRef, materialAssetRef);
        return;
    }
    CollectionAsset* source = resolveCollection(sourceCollectionRef);
    if (!source) {
        error(__func__) << "(): cannot find the source collection asset " << refText(sourceCollectionRef)
                        << ", target = " << assetText(target) << ", asset = " << refText(materialAssetRef);
        return;
    }
    // The called method resolves and checks both collections again; the work done twice keeps it
    // usable on its own.
    if (nested(source, sourceCollectionRef, target, targetCollectionRef))
        moveMaterialToCollection(sourceCollectionRef, targetCollectionRef, materialAssetRef);
    else
        addAssetToCollection(targetCollectionRef, materialAssetRef);
}

int AssetUtils::addFilesToCollection(AssetReference* collectionRef, const QVariant& fileList)
{
    return addFilesToCollection(collectionRef, fileList, false);
}

// Returns the count that addFiles reports, and zero if the collection is null or cannot be found.
// `recursive` is passed on unchanged.
int AssetUtils::addFilesToCollection(AssetReference* collectionRef, const QVariant& fileList, bool recursive)
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection, file list = " << variantText(fileList);
        return 0;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef)
                        << ", file list = " << variantText(fileList);
        return 0;
    }
    QList<QUrl> urls;
    // The list arrives as a variant list; a variant that cannot be converted to one gives no
    // elements and so no URLs.
    for (const QVariant& element : qvariant_cast<QVariantList>(fileList))
        urls << element.toUrl();
    // The expression has no anchors, so it matches "material" anywhere in the text it is tried on,
    // not only as a whole word.
    return int(MaterialCollectionControl::addFiles(collection, urls,
                                                   QRegularExpression(QStringLiteral("material")), recursive));
}

// Returns how many images were new to the collection. Files that are not usable images are left
// out without a message, while one that the database refuses is logged.
int AssetUtils::addImagesToCollection(AssetReference* collectionRef, const QVariant& fileList)
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection, file list = " << variantText(fileList);
        return 0;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    AssetDatabaseService* service = AssetDatabaseService::instance();
    if (!collection || !service) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef)
                        << ", file list = " << variantText(fileList);
        return 0;
    }
    int added = 0;
    for (const QVariant& element : qvariant_cast<QVariantList>(fileList)) {
        const QUrl url = element.toUrl();
        // Only local files are considered; any other URL gives the empty path and is skipped by
        // the next test.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        // By content, as an import into a stack judges it: a name ending in
        // ".png" does not make an image, nor does a file nobody may read.
        if (path.isEmpty() || !Tev::CrucBase::FileUtils::isExistingFile(path) || !QFileInfo(path).isReadable()
            || !Tev::Image::Codec::isImageContent(path))
            continue;
        AssetReference* image = nullptr;
        // Caught for each file by itself, so one that fails does not stop the rest of the list;
        // `image` stays null and the next test skips it.
        try {
            image = service->getOrCreateReference(url, ImageTypeName);
        } catch (const std::exception& exception) {
            assetUtilsLogger().warning(Tag) << "Tev::CrucGUI::AssetUtils::addImagesToCollection(): cannot add the image "
                                            << path << ": " << exception.what();
        }
        // An image already in the collection is neither added nor counted. With three valid files
        // of which one is present, the result is 2; the same file listed twice counts once, as the
        // second round finds it there.
        if (!image || CollectionControl::getAssetIndex(collection, image) >= 0)
            continue;
        CollectionControl::addAsset(collection, image);
        ++added;
    }
    return added;
}

// Checks only the collection; the target URL is passed on as given.
void AssetUtils::exportCollectionBoard(AssetReference* collectionRef, const QUrl& fileUrl)
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection, file = " << fileUrl.toString();
        return;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef)
                        << ", file = " << fileUrl.toString();
        return;
    }
    CollectionControl::exportCollectionBoard(collection, fileUrl);
}

// Puts a filter into one category and takes it out of the others. The filter is added to its
// destination first, so it is not without a category while the others are searched.
void AssetUtils::moveFilterToCollection(AssetReference* destinationCollectionRef, AssetReference* filterAssetRef)
{
    if (!destinationCollectionRef) {
        error(__func__) << "(): null asset reference given for collection, asset = " << refText(filterAssetRef);
        return;
    }
    CollectionAsset* destination = resolveCollection(destinationCollectionRef);
    if (!destination) {
        error(__func__) << "(): cannot find the collection asset " << refText(destinationCollectionRef)
                        << ", asset = " << refText(filterAssetRef);
        return;
    }
    if (!filterAssetRef) {
        error(__func__) << "(): null asset reference given for filter asset to move to " << assetText(destination);
        return;
    }
    CollectionControl::addAsset(destination, filterAssetRef);
    CollectionAsset* filters = resolveCollection(getDefaultFilterCollectionRef());
    // Only a destination that is itself a category of the default filter collection makes this a
    // move. For any other collection the filter has just been added and its old category keeps it.
    if (!filters || CollectionControl::getAssetIndex(filters, destinationCollectionRef) < 0)
        return;
    for (AssetReference* child : filters->collectionAssetAssets.values()) {
        // The destination is left out, or the filter added above would be removed again at once.
        if (AssetReference::equals(child, destinationCollectionRef))
            continue;
        CollectionAsset* category = resolveCollection(child);
        // A child that is not a collection resolves to null and gets -1, so it is passed over
        // together with categories that do not hold the filter.
        const int index = category ? CollectionControl::getAssetIndex(category, filterAssetRef) : -1;
        if (index >= 0)
            CollectionControl::removeAssetAt(category, index);
    }
}

// Makes or finds a collection linked to the ExportPresets folder in the application assets. The
// folder comes from applicationAssetsPath at the time of the call, so the assets option must have
// been applied before the first use.
AssetReference* AssetUtils::getDefaultExportPresetsCollectionRef()
{
    CollectionAsset* base = getInternalLinkedCollection();
    Tev::Assets::LinkedCollectionAsset* presets = nullptr;
    if (base) {
        const QUrl folder = QUrl::fromLocalFile(
            QDir(Tev::AppUtils::App::applicationAssetsPath()).filePath(QStringLiteral("ExportPresets")));
        // The text "filter" takes the place that "material" has in addLinkedCollection, and the
        // last argument turns recursion off.
        presets = MaterialCollectionControl::getOrCreateLinkedCollection(
            base, QStringLiteral("Default export presets"), folder, QStringLiteral("filter"), false);
    }
    // `presets` is also null when the base collection was missing, so both failures end in this
    // one warning.
    if (!presets || !presets->ownReference()) {
        assetUtilsLogger().warning(Tag) << "Tev::CrucGUI::AssetUtils::getDefaultExportPresetsCollectionRef(): failed "
                                           "to get or create the default export presets collection.";
        return nullptr;
    }
    return presets->ownReference();
}

// Links a folder as a subcollection of the parent and adds it to the active linked collections.
// The folder URL is checked first, because both the fallback name and the link itself depend on
// it. Null is returned on failure, also when the work below throws.
AssetReference* AssetUtils::addLinkedCollection(AssetReference* parentCollectionRef, const QString& subCollectionName,
                                                const QUrl& folderUrl, bool recursive)
{
    if (folderUrl.isEmpty()) {
        error(__func__) << "(): cannot create linked collection " << subCollectionName
                        << " because the folder url is empty.";
        return nullptr;
    }
    if (!parentCollectionRef) {
        error(__func__) << "(): cannot create linked collection " << subCollectionName << " to folder "
                        << folderUrl.toString() << " because the parent collection if a null reference.";
        return nullptr;
    }
    CollectionAsset* parent = resolveCollection(parentCollectionRef);
    if (!parent) {
        error(__func__) << "(): cannot create linked collection " << subCollectionName << " to folder "
                        << folderUrl.toString() << " in " << refText(parentCollectionRef)
                        << " because the parent collection cannot be found.";
        return nullptr;
    }
    const QString name =
        subCollectionName.isEmpty() ? QDir(folderUrl.toLocalFile()).dirName() : subCollectionName;
    // Returns the stream so that the exception handler can append its reason to the same message.
    // The method name is written out because __func__ inside a lambda names the lambda's own call
    // operator.
    const auto failure = [&] {
        StreamLogger stream = error("addLinkedCollection");
        stream << "(): failed to get or create LinkedCollection named " << name << " linked to "
               << folderUrl.toString() << " in " << assetText(parent);
        return stream;
    };
    try {
        Tev::Assets::LinkedCollectionAsset* linked = MaterialCollectionControl::getOrCreateLinkedCollection(
            parent, name, folderUrl, QStringLiteral("material"), recursive);
        if (!linked || !linked->ownReference()) {
            failure();
            return nullptr;
        }
        // Done only once the collection and its reference exist, so the active list gets no entry
        // for a link that failed.
        MaterialCollectionControl::addToActiveLinkedCollections(linked->ownReference());
        return linked->ownReference();
    } catch (const std::exception& exception) {
        failure() << " because " << exception.what();
        return nullptr;
    }
}

// The counterpart of addLinkedCollection: it undoes the place in the parent as well as the entry
// among the active linked collections. Leaving out the second step would keep a removed collection
// listed as active.
void AssetUtils::removeWatchedCollection(AssetReference* parentCollectionRef, AssetReference* watchedCollectionRef)
{
    if (!parentCollectionRef) {
        error(__func__) << "(): null asset reference given for parent collection, watched collection = "
                        << refText(watchedCollectionRef);
        return;
    }
    if (!watchedCollectionRef) {
        error(__func__) << "(): null asset reference given for watched collection, parent collection = "
                        << refText(parentCollectionRef);
        return;
    }
    Tev::MaterialUtils::removeLinkedCollection(parentCollectionRef, watchedCollectionRef);
    MaterialCollectionControl::removeFromActiveLinkedCollections(watchedCollectionRef);
}

// An ordinary collection fails the cast and is reported just like one that cannot be found.
void AssetUtils::syncLinkedCollection(AssetReference* collectionRef)
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection.";
        return;
    }
    auto* linked = qobject_cast<Tev::Assets::LinkedCollectionAsset*>(resolveCollection(collectionRef));
    if (!linked) {
        error(__func__) << "(): cannot find the linked collection asset" << refText(collectionRef);
        return;
    }
    // Without a watcher there is nobody to do the sync, and the request is dropped without a
    // message.
    if (auto* watcher = Tev::MaterialUtils::LinkedCollectionsWatcher::instance())
        watcher->requestSync(linked);
}

// Registers the filters of a folder first and then adds them to the collection. All arguments are
// checked before that, so a bad collection does not leave filters registered but placed nowhere.
void AssetUtils::registerFilterAndAddToCollection(AssetReference* collectionRef, const QString& filterPath)
{
    if (!collectionRef) {
        error(__func__) << "(): null asset reference given for collection, filter path = " << filterPath;
        return;
    }
    CollectionAsset* collection = resolveCollection(collectionRef);
    if (!collection) {
        error(__func__) << "(): cannot find the collection asset " << refText(collectionRef)
                        << ", filter path = " << filterPath;
        return;
    }
    if (filterPath.isEmpty()) {
        error(__func__) << "(): empty filterPath provided to add to " << assetText(collection);
        return;
    }
    // The ids come back as a set, so each occurs once, but the order in which the filters are
    // added is not fixed.
    const QSet<QString> ids = Tev::Sorbex::registerFiltersFromDir(QUrl(filterPath, QUrl::TolerantMode));
    // One id can stand for several filter references, and all of them are added.
    for (const QString& id : ids)
        for (const AssetReference* reference : Tev::Sorbex::FilterManager::instance().filters(id))
            CollectionControl::addAsset(collection, const_cast<AssetReference*>(reference));
}

// Creates the project first and fills in its author and description afterwards. Those texts are
// optional: the reference is returned even when there is no metadata to write them to. Null means
// a null workflow, a project that was not created or an exception on the way.
AssetReference* AssetUtils::createProject(const QString& name, const QString& description, const QString& author,
                                          AssetReference* workflowRef)
{
    if (!workflowRef) {
        error(__func__) << "(): cannot create a project with a null workflow.";
        return nullptr;
    }
    try {
        Tev::Assets::ProjectAsset* project = Tev::Assets::ProjectControl::create(name, workflowRef);
        if (!project)
            return nullptr;
        AssetReference* reference = project->ownReference();
        AssetDatabaseService* service = AssetDatabaseService::instance();
        Tev::Assets::MetaData* metaData = service ? service->getMetaData(reference) : nullptr;
        // An empty text leaves the item as it is instead of blanking it, and an item the metadata
        // does not have is not created. The pointer is used without a test, so the calls stay
        // inside the check below.
        const auto setItem = [metaData](const QString& item, const QString& text) {
            Tev::Assets::MetaDataItem* entry = text.isEmpty() ? nullptr : metaData->getItem(item);
            if (!entry)
                return;
            entry->value = QVariant(text);
            // Set together with the value so that the entry is marked as the user's own.
            entry->modifiedByUser = true;
        };
        if (metaData) {
            setItem(QStringLiteral("Author"), author);
            setItem(QStringLiteral("Description"), description);
        }
        return reference;
    } catch (const std::exception& exception) {
        error(__func__) << "(): the project " << name << " could not be created: " << exception.what();
        return nullptr;
    }
}

void AssetUtils::backupDatabase()
{
    if (AssetDatabaseService* service = AssetDatabaseService::instance())
        service->backupDatabase();
}

// Turns the load failure into a fixed text for the caller to compare, so these words are part of
// the interface. The empty text means no failure, and also stands for a missing database service.
QString AssetUtils::databaseLoadFailure() const
{
    const AssetDatabaseService* service = AssetDatabaseService::instance();
    // With no default case, a compiler that checks enum switches can point out a newly added
    // failure kind that has no text here.
    switch (service ? service->loadFailure() : AssetDatabaseService::LoadFailure::None) {
    case AssetDatabaseService::LoadFailure::TooLarge:
        return QStringLiteral("tooLarge");
    case AssetDatabaseService::LoadFailure::Unreadable:
        return QStringLiteral("unreadable");
    case AssetDatabaseService::LoadFailure::None:
        break;
    }
    return QString();
}

// Replaces the linked folders with those of the configuration. A configuration without a list
// changes nothing, while one with an empty list clears the folders and adds none.
void AssetUtils::applyPreConfiguration(const Tev::Settings::ResourcesPreConfiguration& configuration)
{
    if (!configuration.linkedLocalFolders)
        return;
    AssetReference* linkedFolders = getLinkedFoldersCollectionRef();
    // Cleared first, so folders missing from the configuration disappear and the result does not
    // depend on what was linked before.
    clearCollection(linkedFolders);
    for (const Tev::Settings::LinkedLocalFolder& entry : *configuration.linkedLocalFolders) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(entry.path));
        // Without a display name the last part of the path is used, decoded so that a space does
        // not appear as %20. For "/data/Woods" that is "Woods"; "/data/Woods/" gives an empty
        // text, and addLinkedCollection then takes "Woods" from the folder.
        const QString name = entry.displayName ? QString::fromStdString(*entry.displayName)
                                               : url.fileName(QUrl::FullyDecoded);
        // The result is not needed: a folder that fails is logged there and the loop goes on with
        // the next one.
        addLinkedCollection(linkedFolders, name, url, entry.recursive);
    }
}

// The reverse of applyPreConfiguration: each linked folder becomes an entry with its path, name
// and recursion flag. With no linked folders the configuration is left as it came in, without a
// list.
void AssetUtils::exportPreConfiguration(Tev::Settings::ResourcesPreConfiguration& configuration)
{
    CollectionAsset* linkedFolders = resolveCollection(getLinkedFoldersCollectionRef());
    if (!linkedFolders || linkedFolders->assetCount() == 0)
        return;
    std::vector<Tev::Settings::LinkedLocalFolder> entries;
    for (AssetReference* child : linkedFolders->collectionAssetAssets.values()) {
        // Only a linked collection has a folder to write down, so any other child is skipped with
        // a warning and the rest are still exported.
        auto* linked = qobject_cast<Tev::Assets::LinkedCollectionAsset*>(resolveCollection(child));
        if (!linked) {
            assetUtilsLogger().warning(Tag) << "Tev::CrucGUI::AssetUtils::exportPreConfiguration(): skipping "
                                            << refText(child) << ", which is not a linked collection.";
            continue;
        }
        Tev::Settings::LinkedLocalFolder entry;
        entry.path = linked->folderUrl.value().toLocalFile().toStdString();
        // The name is written for every entry, even if it was taken from the folder, so a later
        // import keeps it and does not work it out again.
        entry.displayName = linked->name.value().toStdString();
        entry.recursive = linked->recursive.value();
        entries.push_back(std::move(entry));
    }
    // Set in one step after the loop, so the configuration never holds a half-filled list. The
    // local vector is not used again and can be moved.
    configuration.linkedLocalFolders = std::move(entries);
}

} // namespace Tev::CrucGUI
