/*
 * Offers the kit's formats, one extension each, to the base class and makes the same importer for
 * whichever of them is asked for.
 */
#include "sceneload/fbx/FBXSceneLoader.h"

#include "sceneload/fbx/FBXSceneImporter.h"

#include <QCoreApplication>

namespace Tev::SceneLoad {

std::unique_ptr<SceneImporter> FBXSceneLoader::createImporter(QIODevice* device, const QByteArray& format) const
{
    return std::make_unique<FBXSceneImporter>(device, format);
}

QList<Tev::Core::FileFilter> FBXSceneLoader::formats() const
{
    // Translated on each call, so the names follow the language installed at that moment.
    const auto format = [](const char* name, const char* extension) {
        return Tev::Core::FileFilter(QCoreApplication::translate("Tev::SceneLoad", name),
                                     QStringList{QString::fromLatin1(extension)});
    };
    return {format("AutoDesk 3D Studio Mesh", "3ds"), format("AutoDesk Collada", "dae"),
            format("AutoDesk AutoCAD Drawing", "dxf"), format("AutoDesk", "fbx")};
}

} // namespace Tev::SceneLoad
