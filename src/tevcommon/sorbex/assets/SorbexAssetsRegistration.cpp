/*
 * Declares the archive, filter and material classes to the serializer and then to the asset
 * database. The classes come first, since the aliases, updaters and asset types that follow refer
 * to them by type name. The updater works on the stored document tree, not on a live asset.
 */
#include "sorbex/assets/SorbexAssetsRegistration.h"

#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "simpleassets/SimpleAssetsRegistration.h"

#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/SerializationNode.h"

#include <mutex>

namespace Tev::Sorbex {

namespace {

template <class T>
void declareAssetClass()
{
    // Another module declaring one of these names is a start-up error.
    if (Tev::Data::getClassVersion(T::typeName()) != -1)
        Tev::Exception::throwSerializationException<9>(
            sorbexLogger(), "ClassRegistry", "declareType(): Class " + T::typeName().toStdString() + " already declared.");
    Tev::Data::declareType<T>(T::ClassVersion);
}

} // namespace

void graphAsset100To200(Tev::Data::Serialization::Node& object)
{
    // Only the class name stored with the field is rewritten; its value stays. A document without
    // "Fields" or without the URL entry passes through unchanged.
    const std::unique_ptr<Tev::Data::Serialization::Node> fields = object.childNode(QStringLiteral("Fields"));
    if (!fields)
        return;
    const std::unique_ptr<Tev::Data::Serialization::Node> url = fields->childNode(QStringLiteral("urlInPackage"));
    if (url)
        url->setString(QStringLiteral("className"), "QString");
}

void registerSorbexTypes()
{
    static std::once_flag once;
    // Threads that call this at the same time wait here until the first has finished, so on return
    // the types are registered for them too.
    std::call_once(once, [] {
        Tev::SimpleAssets::registerSimpleAssetsTypes();
        declareAssetClass<SorbexArchiveAsset>();
        declareAssetClass<SorbexFilterAsset>();
        declareAssetClass<SorbexMaterialAsset>();
        // Documents that name a class with the "v2" namespace are read as the present class.
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::Sorbex::v2::SorbexArchiveAsset"),
                                         SorbexArchiveAsset::typeName());
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::Sorbex::v2::SorbexFilterAsset"),
                                         SorbexFilterAsset::typeName());
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::Sorbex::v2::SorbexMaterialAsset"),
                                         SorbexMaterialAsset::typeName());
        // Both classes share one updater because "urlInPackage" belongs to their common base. The
        // archive class has no such field and is still at version 100.
        Tev::Data::declareClassUpdater(SorbexFilterAsset::typeName(), 100, 200, &graphAsset100To200);
        Tev::Data::declareClassUpdater(SorbexMaterialAsset::typeName(), 100, 200, &graphAsset100To200);
        Tev::Assets::AssetDatabaseService::registerAssetType(SorbexArchiveAsset::typeName());
        Tev::Assets::AssetDatabaseService::registerAssetType(SorbexFilterAsset::typeName());
        Tev::Assets::AssetDatabaseService::registerAssetType(SorbexMaterialAsset::typeName());
    });
}

} // namespace Tev::Sorbex
