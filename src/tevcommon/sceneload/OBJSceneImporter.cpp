/*
 * Answers an import request with a logged error that names the importer's format and a null scene;
 * neither argument is looked at.
 */
#include "sceneload/OBJSceneImporter.h"

#include "core/Log.h"

namespace Tev::SceneLoad {

Tev::SceneGraph::Scene* OBJSceneImporter::import(const LoadOptions&, Tev::Core::AbstractProgressManager*)
{
    Tev::Core::Log::error(QStringLiteral("OBJSceneImporter"),
                          QStringLiteral("Cannot import the %1 scene: the OBJ reader is not available")
                              .arg(QString::fromUtf8(format())));
    return nullptr;
}

} // namespace Tev::SceneLoad
