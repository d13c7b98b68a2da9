/*
 * Refuses each import: the call logs an error naming the importer's format and returns null,
 * whatever options or progress manager it gets.
 */
#include "sceneload/FBXSceneImporter.h"

#include "core/Log.h"

namespace Tev::SceneLoad {

Tev::SceneGraph::Scene* FBXSceneImporter::import(const LoadOptions&, Tev::Core::AbstractProgressManager*)
{
    Tev::Core::Log::error(QStringLiteral("FBX"),
                          QStringLiteral("Cannot import the %1 scene: the format's reader is not available")
                              .arg(QString::fromUtf8(format())));
    return nullptr;
}

} // namespace Tev::SceneLoad
