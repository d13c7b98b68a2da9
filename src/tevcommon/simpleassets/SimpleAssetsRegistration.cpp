/*
 * Registers the module's value and asset types with serialization and the asset database, after
 * the base module's types.
 */
#include "simpleassets/SimpleAssetsRegistration.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"
#include "simpleassets/VersionedImage.h"

#include "assets/AssetClassUpgraders.h"
#include "assets/AssetDatabaseService.h"
#include "data/serialization/ClassRegistry.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"

#include <mutex>

namespace Tev::SimpleAssets {

void registerSimpleAssetsTypes()
{
    static std::once_flag once;
    // Callers that arrive while the first one is registering wait until it has finished, so no
    // caller returns with types half registered. If the registration throws, the next call runs it
    // again.
    std::call_once(once, [] {
        Tev::RenderableBase::registerTypes();
        registerVersionedImageType();
        Tev::Data::declareType<ImageAsset>(ImageAsset::ClassVersion);
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::Assets::ImageAsset"), ImageAsset::typeName());
        // Version-100 asset documents keep the older asset member names.
        Tev::Data::declareClassUpdater(ImageAsset::typeName(), 100, 200, &Tev::Assets::Upgraders::collection100To200);
        Tev::Assets::AssetDatabaseService::registerAssetType(ImageAsset::typeName());
        registerRenderablePresetAssetType();
    });
}

} // namespace Tev::SimpleAssets
