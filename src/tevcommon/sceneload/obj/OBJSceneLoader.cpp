/*
 * Ties the "obj" file extension to the OBJ importer and turns down load options that the format
 * cannot meet.
 */
#include "sceneload/obj/OBJSceneLoader.h"

#include "sceneload/obj/OBJSceneImporter.h"

#include <QCoreApplication>

namespace Tev::SceneLoad {

bool OBJSceneLoader::canLoad(const QByteArray& format, const LoadOptions& options) const
{
    // The mask leaves Tangents alone only when ComputeTangents is off; with both flags or neither,
    // the base class decides.
    if ((options.flags & (LoadOptions::Tangents | LoadOptions::ComputeTangents)) == LoadOptions::Tangents)
        return false;
    return SceneLoader::canLoad(format, options);
}

std::unique_ptr<SceneImporter> OBJSceneLoader::createImporter(QIODevice* device, const QByteArray& format) const
{
    return std::make_unique<OBJSceneImporter>(device, format);
}

QList<Tev::Core::FileFilter> OBJSceneLoader::formats() const
{
    return {Tev::Core::FileFilter(QCoreApplication::translate("Tev::SceneLoad", "OBJ Files"),
                                  QStringList{QStringLiteral("obj")})};
}

} // namespace Tev::SceneLoad
