// The process-wide list of scene loaders and the one entry point that turns a
// device and a format key into a scene. The list is built once and only read
// afterwards, so loads may run on several threads at once.
#pragma once

#include "core/files/FileFilter.h"
#include "sceneload/LoadOptions.h"
#include "sceneload/loaders/SceneLoader.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

class QIODevice;

namespace Tev::Core {
class AbstractProgressManager;
}

namespace Tev::SceneGraph {
class Scene;
}

namespace Tev::SceneLoad {

class SceneLoaderManager {
public:
    using LoaderList = std::vector<std::unique_ptr<SceneLoader>>;

    // The FBX loader, then the OBJ loader.
    SceneLoaderManager();
    // A manager over the given loaders, asked in this order.
    explicit SceneLoaderManager(LoaderList loaders);
    virtual ~SceneLoaderManager();
    SceneLoaderManager(const SceneLoaderManager&) = delete;
    SceneLoaderManager& operator=(const SceneLoaderManager&) = delete;

    static SceneLoaderManager& instance();

    // A new scene the caller owns, or null. The first loader that accepts the
    // key decides; a failed import is not retried with the next one.
    static Tev::SceneGraph::Scene* load(QIODevice* device, const QByteArray& format, const LoadOptions& options,
                                        Tev::Core::AbstractProgressManager* progress);
    Tev::SceneGraph::Scene* importScene(QIODevice* device, const QByteArray& format, const LoadOptions& options,
                                        Tev::Core::AbstractProgressManager* progress) const;

    // Whether a key can be a file suffix at all: not empty, no dot, no path.
    static bool isFormatKey(const QByteArray& format);

    const LoaderList& loaders() const { return m_loaders; }
    const QList<Tev::Core::FileFilter>& formats() const { return m_formats; }

private:
    LoaderList m_loaders;
    QList<Tev::Core::FileFilter> m_formats;
};

} // namespace Tev::SceneLoad
