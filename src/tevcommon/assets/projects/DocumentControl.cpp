/*
 * Points a document at an asset, starts loading that asset in the background and rejects types
 * that cannot be documents. The load's result returns to the main thread and reaches the document
 * only if it still exists and has not been opened again, which the open number from the document
 * decides.
 */
#include "assets/projects/DocumentControl.h"

#include "assets/projects/Document.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/AssetsLogger.h"

#include "core/Exception.h"
#include "core/async/FutureChain.h"

#include <QPointer>

namespace Tev::CrucProject::DocumentControl {

using Tev::Assets::Asset;
using Tev::Assets::AssetReference;

namespace {

// Exact match on the reported type name.
bool isDocumentType(const QString& typeName)
{
    return typeName == QLatin1String("Tev::MetaCompositing::TreeAsset")
        || typeName == QLatin1String("Tev::Sorbex::SorbexMaterialAsset")
        || typeName == QLatin1String("Tev::SimpleAssets::RenderablePresetAsset");
}

} // namespace

void open(Document& document, const AssetReference* assetRef, const AssetReference* collectionRef)
{
    document.clear();
    // The clones are children of the document, which is how its clear() later recognises them as
    // its own to delete.
    document.assetRef = assetRef ? assetRef->cloneReference(&document) : nullptr;
    document.collectionRef = collectionRef ? collectionRef->cloneReference(&document) : nullptr;

    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    Asset* asset = service && assetRef ? service->getAsset(assetRef) : nullptr;
    if (asset) {
        const int openNumber = document.beginOpen();
        const QFuture<Tev::Assets::LoadLocker> load = asset->loadAndLockAsync();
        // The document may be gone, or opened on another asset, when the load ends.
        QPointer<Document> guard(&document);
        // Running on the main thread makes the guard test and the store one uninterrupted step. A
        // load that ended without a result stores nothing.
        Tev::Async::Private::chainOnMainThread(load, [guard, load, openNumber] {
            if (guard && load.resultCount() > 0)
                guard->storeLoadLock(load.result(), openNumber);
        });
    } else {
        // The number advances even without an asset, so a load still running from the previous
        // open cannot store its lock here.
        document.beginOpen();
        Tev::Assets::assetsLogger().warning("DocumentControl")
            << "Tev::CrucProject::DocumentControl::open(): cannot find the asset "
            << Tev::Assets::assetReferenceToStdString(assetRef);
    }

    // A missing asset gets the warning above and then the same exception as an unsupported type,
    // with "<null asset>" in its text.
    if (asset && isDocumentType(asset->assetTypeName()))
        return;
    const std::string className = asset ? asset->metaObject()->className() : "<null asset>";
    const std::string assetText = asset ? asset->debugString().toStdString() : "<null asset>";
    Tev::Exception::throwCrucProjectException<0>(Tev::Assets::assetsLogger(), "DocumentControl",
                                                 "Unsupported type of asset: " + className + " for asset " + assetText
                                                     + " in " + Tev::Assets::assetReferenceToStdString(collectionRef));
}

} // namespace Tev::CrucProject::DocumentControl
