// The loader of the mesh formats of the FBX kit: 3DS, Collada, DXF and FBX.
#pragma once

#include "sceneload/loaders/SceneLoader.h"

namespace Tev::SceneLoad {

class FBXSceneLoader : public SceneLoader {
public:
    std::unique_ptr<SceneImporter> createImporter(QIODevice* device, const QByteArray& format) const override;
    QList<Tev::Core::FileFilter> formats() const override;
};

} // namespace Tev::SceneLoad
