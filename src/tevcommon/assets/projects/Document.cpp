/*
 * Manages what one open document holds: its asset and collection references, undo history, load
 * lock and, for an unsaved material, the asset itself. clear() is the shared reset, run by the
 * destructor and by DocumentControl::open(), and createUnsavedMaterial() goes through open()
 * before it claims ownership.
 */
#include "assets/projects/Document.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/projects/DocumentControl.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/tree/Tree.h"

namespace Tev::CrucProject {

using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Data::SerializableFieldBase;

namespace {

// Whether the document made (and so owns) the reference. Asked of the
// document's own children: a reference someone else set may be gone already
// and is never read.
bool owns(const QObject* owner, const AssetReference* reference)
{
    // contains() compares addresses only; the const_cast is needed because children() lists
    // non-const pointers.
    return reference && owner->children().contains(const_cast<AssetReference*>(reference));
}

// Drops a reference the document held, unless someone else owns it.
void releaseReference(AssetReference* reference, const QObject* owner)
{
    // Deletion waits for the event loop, so a caller that passed this very reference to open() can
    // still have it cloned after clear().
    if (owns(owner, reference))
        reference->deleteLater();
}

} // namespace

Document::Document(QObject* parent)
    : SerializableData(true, parent)
    , assetRef(this, QStringLiteral("assetRef"), SerializableFieldBase::SendEvent)
    , collectionRef(this, QStringLiteral("collectionRef"), SerializableFieldBase::SendEvent)
    , m_undoStack(std::make_shared<QUndoStack>())
{
}

Document::~Document()
{
    // Runs while the fields and child references still exist; clear() leaves the load lock alone,
    // so it is replaced separately.
    clear();
    m_loadLocker = Tev::Assets::LoadLocker();
}

void Document::clear()
{
    // Comes before the fields are emptied, since the owned asset is found through assetRef.
    if (m_ownsAsset && owns(this, assetRef.value())) {
        AssetDatabaseService* service = AssetDatabaseService::instance();
        if (Tev::Assets::Asset* asset = service ? service->getAsset(assetRef.value()) : nullptr)
            service->deleteAsset(asset);
    }
    m_undoStack->clear();
    AssetReference* previousAsset = assetRef.value();
    AssetReference* previousCollection = collectionRef.value();
    assetRef = nullptr;
    collectionRef = nullptr;
    releaseReference(previousAsset, this);
    releaseReference(previousCollection, this);
    m_ownsAsset = false;
}

void Document::createUnsavedMaterial()
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    auto* asset = qobject_cast<Tev::MetaCompositing::TreeAsset*>(
        service->createAsset(QByteArray(), Tev::MetaCompositing::TreeAsset::typeName()));
    const Tev::MetaCompositing::Tree empty;
    asset->initTreeAsset(QStringLiteral("Unsaved material"), empty);
    DocumentControl::open(*this, asset->ownReference(), nullptr);
    // Set last because open() calls clear(), which resets the flag.
    m_ownsAsset = true;
}

void Document::storeLoadLock(const Tev::Assets::LoadLocker& lock, int openNumber)
{
    // If open 1 finishes loading after open 2 began, 1 differs from 2 and its lock is not kept.
    if (openNumber == m_openNumber)
        m_loadLocker = lock;
}

} // namespace Tev::CrucProject
