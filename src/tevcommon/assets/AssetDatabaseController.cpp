/*
 * Answers lookups from three hash tables and keeps them in step with the document through change
 * events: an insertion adds one entry, while a reset, a change or a removal rebuilds the tables
 * from the document's lists. An asset that is not in the document yet can be registered by id
 * alone and found the same way. The methods that edit the document take no lock around the edit,
 * because the edit comes back through onDataChanged, which takes the write lock itself. Metadata
 * records are created on first request and enter their table by that same event.
 */
#include "assets/AssetDatabaseController.h"

#include "assets/AssetsLogger.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "data/objects/Vector.h"

#include <QThread>

namespace Tev::Assets {

namespace {

const std::string& controllerTag()
{
    static const std::string tag = "AssetDatabaseController";
    return tag;
}

// Referenced by the caller's reference, which may go before the record does.
AssetReference* copyOf(const AssetReference* reference, QObject* parent)
{
    return reference ? reference->cloneReference(parent) : nullptr;
}

} // namespace

AssetDatabaseController::AssetDatabaseController(QObject* parent)
    : DataListener(parent)
{
}

AssetDatabaseController::~AssetDatabaseController() = default;

void AssetDatabaseController::onDataChanged(const Tev::Data::FieldEvent& event)
{
    using Tev::Data::VectorBase;
    switch (event.changeType) {
    case VectorBase::Reset:
        rebuild();
        return;
    // The element that left the list can no longer be read from it, so its old keys are unknown
    // here; rebuilding from what remains gets rid of them.
    case VectorBase::Changed:
    case VectorBase::Removed:
        assetsLogger().error(controllerTag()) << "An asset was removed or updated!";
        rebuild();
        return;
    case VectorBase::Inserted:
        break;
    default:
        return;
    }
    // An event can be held back and delivered later, as getMetaData arranges, so its index is
    // compared with the present size of the list before it is used.
    AssetDatabase* database = data();
    if (!database || event.index < 0)
        return;
    if (event.fieldName == QLatin1String("assets")) {
        if (std::size_t(event.index) >= database->assets.size())
            return;
        if (Asset* asset = database->assets[std::size_t(event.index)]) {
            std::unique_lock<std::shared_mutex> lock(m_lock);
            // QHash::insert replaces the value under an equal key, so a newly inserted asset takes
            // its file URL over from the version indexed there before. That is how a file whose
            // content changed is found as its newest asset.
            indexAsset(asset, true);
        }
    } else if (event.fieldName == QLatin1String("metaDataList")) {
        if (std::size_t(event.index) >= database->metaDataList.size())
            return;
        MetaData* record = database->metaDataList[std::size_t(event.index)];
        if (record && record->assetRef.value()) {
            std::unique_lock<std::shared_mutex> lock(m_lock);
            m_metaDataByReferenceId.insert(record->assetRef->id(), record);
        }
    }
}

// The caller must already hold the write lock; taking it here would deadlock, since it is not
// recursive. Without `withUrls` the asset can be found by id but not by its file.
void AssetDatabaseController::indexAsset(Asset* asset, bool withUrls)
{
    AssetReference* reference = asset->ownReference();
    if (withUrls) {
        m_urlIndex.insert(asset->assetExternalFileURL.value(), reference);
        m_urlIndex.insert(asset->assetExternalFileBackupURL.value(), reference);
    }
    m_assetsById.insert(reference ? reference->id() : QByteArray(), asset);
}

void AssetDatabaseController::rebuild()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_urlIndex.clear();
    m_assetsById.clear();
    m_metaDataByReferenceId.clear();
    // The tables are emptied before this test, so with no document they stay empty and hold no
    // pointer to a member of a former one.
    AssetDatabase* database = data();
    if (!database)
        return;
    for (Asset* asset : database->assets) {
        // Versions of one file can share its URL, and the last insert would win whatever its age.
        // With A followed by B for the same file, A has a next version and is indexed by id alone,
        // so the URL leads to B.
        if (asset)
            indexAsset(asset, !asset->nextVersion.value());
    }
    for (MetaData* record : database->metaDataList) {
        if (record && record->assetRef.value())
            m_metaDataByReferenceId.insert(record->assetRef->id(), record);
    }
}

void AssetDatabaseController::registerAsset(Asset* asset)
{
    if (!asset)
        return;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // An asset made under an id the index holds (a copy, a second creation)
    // never hides the indexed one: lookups by id keep finding the original.
    const AssetReference* reference = asset->ownReference();
    if (m_assetsById.contains(reference ? reference->id() : QByteArray()))
        return;
    // The URLs are left out: until the asset is inserted into the document, a lookup by file must
    // keep finding the member that holds the URL.
    indexAsset(asset, false);
}

void AssetDatabaseController::unregisterAsset(Asset* asset)
{
    if (!asset || !asset->ownReference())
        return;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Another asset indexed under the id since keeps its entry.
    const auto found = m_assetsById.find(asset->ownReference()->id());
    if (found != m_assetsById.end() && found.value() == asset)
        m_assetsById.erase(found);
}

void AssetDatabaseController::removeAsset(Asset* asset)
{
    if (!asset)
        return;
    // A member given here leaves the database's list and the URL index too:
    // neither may keep a pointer to an object about to be deleted.
    if (AssetDatabase* database = data()) {
        for (std::size_t i = 0; i < database->assets.size(); ++i) {
            if (database->assets[i] == asset) {
                // This comes before the lock below is taken, because the removal event makes
                // onDataChanged rebuild the tables under that same lock.
                database->assets.removeAt(qint64(i));
                break;
            }
        }
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        const AssetReference* reference = asset->ownReference();
        // The table is searched by value, since one reference can stand under both an external and
        // a backup URL. An asset that is not a member causes no rebuild, so this sweep is what
        // clears its entries.
        for (auto it = m_urlIndex.begin(); it != m_urlIndex.end();) {
            if (reference && it.value() == reference)
                it = m_urlIndex.erase(it);
            else
                ++it;
        }
    }
    unregisterAsset(asset);
    asset->deleteLater();
}

Asset* AssetDatabaseController::getAsset(const AssetReference* reference) const
{
    if (!reference)
        return nullptr;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    // The lock covers the table and is released on return. It does not keep the asset alive, so
    // the caller relies on the main thread not deleting it meanwhile.
    return m_assetsById.value(reference->id(), nullptr);
}

Asset* AssetDatabaseController::getAssetById(const QByteArray& id) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_assetsById.value(id, nullptr);
}

void AssetDatabaseController::fileMoved(Asset* asset, const QUrl& previous)
{
    AssetReference* reference = asset ? asset->ownReference() : nullptr;
    if (!reference)
        return;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    const auto found = m_urlIndex.find(previous);
    // Another asset may have been indexed at the old place since; its entry stays, because the
    // stored reference is compared and not just the URL.
    if (found != m_urlIndex.end() && found.value() == reference)
        m_urlIndex.erase(found);
    m_urlIndex.insert(asset->assetExternalFileURL.value(), reference);
}

AssetReference* AssetDatabaseController::getReferenceByUrl(const QUrl& url) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_urlIndex.value(url, nullptr);
}

bool AssetDatabaseController::hasMetaData(const AssetReference* reference) const
{
    if (!reference)
        return false;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_metaDataByReferenceId.contains(reference->id());
}

MetaData* AssetDatabaseController::getMetaData(const AssetReference* reference)
{
    if (!reference || !reference->isPersistent())
        return nullptr;
    MetaData* record = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        record = m_metaDataByReferenceId.value(reference->id(), nullptr);
    }
    if (record) {
        // Completion looks assets up through the service: no lock held here.
        record->fillDefaultItems();
        return record;
    }
    AssetDatabase* database = data();
    if (!database)
        return nullptr;
    {
        // The insertion is indexed when the held-back events are delivered.
        const Tev::Data::ScopedOptionInhibitor held(database, Tev::Data::ScopedOptionInhibitor::QueueEvent);
        record = createDefaultMetaData(reference);
        if (!record)
            return nullptr;
        record->setParent(database);
        // The record has its reference by now, which the insertion event needs: onDataChanged does
        // not index a record whose assetRef is null.
        database->metaDataList.append(record);
    }
    return record;
}

// Versions are linked forwards only, so the way back is a walk over the whole list. The first
// asset whose next version has this id is returned, and the cost grows with the library.
Asset* AssetDatabaseController::findPreviousVersion(const AssetReference* reference) const
{
    const AssetDatabase* database = data();
    if (!database || !reference)
        return nullptr;
    for (Asset* asset : database->assets) {
        if (asset && asset->nextVersion.value() && asset->nextVersion->id() == reference->id())
            return asset;
    }
    return nullptr;
}

// The record is a child of the database but not yet in its list, so it is neither indexed nor
// listed until the caller appends it, as getMetaData does.
MetaData* AssetDatabaseController::createDefaultMetaData(const AssetReference* reference)
{
    AssetDatabase* database = data();
    auto* record = new MetaData(database);
    try {
        record->assetRef = copyOf(reference, record);
        record->fillDefaultItems();
    } catch (...) {
        // A QObject may be deleted directly only in the thread it lives in; from another thread
        // the deletion is posted to that thread's event loop.
        if (record->thread() == QThread::currentThread())
            delete record;
        else
            record->deleteLater();
        throw;
    }
    return record;
}

void AssetDatabaseController::copyMetaData(const AssetReference* from, const AssetReference* to)
{
    AssetDatabase* database = data();
    if (!database || !from)
        return;
    MetaData* record = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        record = m_metaDataByReferenceId.value(from->id(), nullptr);
    }
    if (!record)
        return;
    auto* copy = qobject_cast<MetaData*>(record->clone(database));
    if (!copy)
        return;
    // The clone still describes the source asset. Its reference is replaced before the append, or
    // the insertion event would index the copy under the source's id.
    copy->assetRef = copyOf(to, copy);
    database->metaDataList.append(copy);
}

Asset* AssetDatabaseController::replaceAsset(const QByteArray& id, const Asset* asset)
{
    AssetDatabase* database = data();
    if (!database || !asset)
        return nullptr;
    std::size_t index = 0;
    Asset* old = nullptr;
    for (; index < database->assets.size(); ++index) {
        Asset* member = database->assets[index];
        if (member && member->ownReference() && member->ownReference()->id() == id) {
            old = member;
            break;
        }
    }
    // Only members are replaced.
    if (!old)
        return nullptr;
    auto* copy = qobject_cast<Asset*>(asset->clone(database));
    if (!copy)
        return nullptr;
    AssetReference* reference = old->ownReference();
    AssetReference* copiedReference = copy->ownReference();
    // The copy takes over the old asset's reference object itself, not an equal one, so the id
    // stays and pointers to that object, such as those in the URL index, still lead to a living
    // reference.
    copy->assetHash = reference;
    // A QObject is deleted with its parent, so the reference must belong to the copy before the
    // old asset goes.
    reference->setParent(copy);
    if (copiedReference && copiedReference != reference)
        copiedReference->deleteLater();
    // The old asset lets go of the reference object before it gets a new one.
    old->assetHash = nullptr;
    old->setReference(QByteArray(), AssetReference::Scope::Temporary);
    // Setting the element at the same index keeps the insertion order, and the change event
    // rebuilds the tables so that the id leads to the copy.
    database->assets.set(qint64(index), copy);
    old->deleteLater();
    return copy;
}

} // namespace Tev::Assets
