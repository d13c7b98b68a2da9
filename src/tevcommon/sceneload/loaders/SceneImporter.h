// Reads one device once, in one format, into a new scene. Importers are made
// by their loader for a single import and destroyed right after it.
#pragma once

#include "sceneload/LoadOptions.h"

#include <QByteArray>

class QIODevice;

namespace Tev::Core {
class AbstractProgressManager;
}

namespace Tev::SceneGraph {
class Scene;
}

namespace Tev::SceneLoad {

class SceneImporter {
public:
    // The device is not owned and may arrive unopened; the caller keeps it
    // alive until import has returned.
    SceneImporter(QIODevice* device, const QByteArray& format);
    virtual ~SceneImporter();
    SceneImporter(const SceneImporter&) = delete;
    SceneImporter& operator=(const SceneImporter&) = delete;

    // A new scene the caller owns, or null when the device cannot be read as
    // one. Problems are logged, not thrown; only std::bad_alloc passes.
    virtual Tev::SceneGraph::Scene* import(const LoadOptions& options, Tev::Core::AbstractProgressManager* progress) = 0;

    QIODevice* device() const { return m_device; }
    const QByteArray& format() const { return m_format; }

private:
    QIODevice* m_device;
    QByteArray m_format;
};

} // namespace Tev::SceneLoad
