/*
 * Routes a format key to the first loader that accepts it and runs that loader's importer once.
 * The static load goes through the shared instance, while a manager built over its own loader list
 * works the same way by itself.
 */
#include "sceneload/loaders/SceneLoaderManager.h"

#include "scenegraph/Scene.h"
#include "sceneload/fbx/FBXSceneLoader.h"
#include "sceneload/obj/OBJSceneLoader.h"
#include "sceneload/loaders/SceneImporter.h"

namespace Tev::SceneLoad {

namespace {

SceneLoaderManager::LoaderList builtInLoaders()
{
    // Filled by push_back because a vector of unique pointers cannot be copied from an initializer
    // list. The order decides which loader wins a key that both accept.
    SceneLoaderManager::LoaderList loaders;
    loaders.push_back(std::make_unique<FBXSceneLoader>());
    loaders.push_back(std::make_unique<OBJSceneLoader>());
    return loaders;
}

} // namespace

SceneLoaderManager::SceneLoaderManager() : SceneLoaderManager(builtInLoaders()) {}

SceneLoaderManager::SceneLoaderManager(LoaderList loaders) : m_loaders(std::move(loaders))
{
    // Reads the member, since the parameter has been moved from. The loaders must not be null, and
    // the formats are collected just this once.
    for (const auto& loader : m_loaders)
        m_formats.append(loader->formats());
}

SceneLoaderManager::~SceneLoaderManager() = default;

SceneLoaderManager& SceneLoaderManager::instance()
{
    // Built on the first call; C++ makes that safe when several threads arrive together.
    static SceneLoaderManager manager;
    return manager;
}

Tev::SceneGraph::Scene* SceneLoaderManager::load(QIODevice* device, const QByteArray& format,
                                                 const LoadOptions& options, Tev::Core::AbstractProgressManager* progress)
{
    return instance().importScene(device, format, options, progress);
}

Tev::SceneGraph::Scene* SceneLoaderManager::importScene(QIODevice* device, const QByteArray& format,
                                                        const LoadOptions& options,
                                                        Tev::Core::AbstractProgressManager* progress) const
{
    // Keys come from file names; whatever is not a bare suffix reaches no
    // loader, whatever a loader would make of it.
    if (!isFormatKey(format))
        return nullptr;
    for (const auto& loader : m_loaders) {
        if (!loader->canLoad(format, options))
            continue;
        // The importer lives until import has returned. A loader that accepts the key but makes no
        // importer ends the search with null.
        const std::unique_ptr<SceneImporter> importer = loader->createImporter(device, format);
        return importer ? importer->import(options, progress) : nullptr;
    }
    return nullptr;
}

bool SceneLoaderManager::isFormatKey(const QByteArray& format)
{
    if (format.isEmpty())
        return false;
    // So obj passes, while scene.obj and .obj do not.
    for (char c : format) {
        if (c == '.' || c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

} // namespace Tev::SceneLoad
