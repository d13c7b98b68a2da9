/*
 * Points XDG_DATA_HOME at a temporary folder while an object lives, registers the asset types and
 * codecs once per process, and loads the shared database. The destructor closes that database
 * before the old environment returns and the folder is removed.
 */
#include "SimpleAssetsTestKit.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/SimpleAssetsRegistration.h"

#include "assets/AssetDatabase.h"
#include "image/codecs/SurfacesIOService.h"

#include <QFile>
#include <QUrl>

namespace SimpleAssetsTest {

ImageLibrary::ImageLibrary()
{
    m_hadPrevious = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    // An unset variable and an empty one both read as an empty array here, so the flag is what
    // lets the destructor restore either state exactly.
    m_previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder.path()));
    static const bool registered = [] {
        Tev::Assets::registerAssetClasses();
        Tev::SimpleAssets::registerSimpleAssetsTypes();
        Tev::SurfacesUtils::registerImageCodecs();
        return true;
    }();
    (void)registered;
    service().load();
}

ImageLibrary::~ImageLibrary()
{
    service().close();
    if (m_hadPrevious)
        qputenv("XDG_DATA_HOME", m_previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

Tev::Assets::AssetDatabaseService& ImageLibrary::service()
{
    return *Tev::Assets::AssetDatabaseService::instance();
}

Tev::SimpleAssets::ImageAsset* ImageLibrary::insert(const QString& path)
{
    auto* asset = qobject_cast<Tev::SimpleAssets::ImageAsset*>(
        service().createAsset(QUrl::fromLocalFile(path), Tev::SimpleAssets::ImageAsset::typeName()));
    if (asset)
        service().insertAsset(asset);
    return asset;
}

} // namespace SimpleAssetsTest
