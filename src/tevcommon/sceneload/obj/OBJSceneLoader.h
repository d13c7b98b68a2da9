// The loader of Wavefront OBJ files.
#pragma once

#include "sceneload/loaders/SceneLoader.h"

namespace Tev::SceneLoad {

class OBJSceneLoader : public SceneLoader {
public:
    // OBJ files carry no tangents: options that want the stored ones without
    // allowing computed ones are refused.
    bool canLoad(const QByteArray& format, const LoadOptions& options) const override;
    std::unique_ptr<SceneImporter> createImporter(QIODevice* device, const QByteArray& format) const override;
    QList<Tev::Core::FileFilter> formats() const override;
};

} // namespace Tev::SceneLoad
