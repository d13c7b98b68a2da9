/*
 * Collects scene keys, either from the manager's loaded-state signal or as one given key, and on
 * destruction unloads those that are no longer alive. A key reported as unloaded meanwhile leaves
 * the list again, and a null manager makes the object do nothing.
 */
#include "sceneload/manager/ScopedSceneUnloader.h"

namespace Tev::SceneLoad {

ScopedSceneUnloader::ScopedSceneUnloader(const QSharedPointer<SceneManager>& manager) : m_manager(manager)
{
    if (m_manager)
        connect(m_manager.data(), &SceneManager::sceneIsLoadedChanged, this,
                &ScopedSceneUnloader::onSceneIsLoadedChanged);
}

// No connection is made here, so the list keeps this one key whatever the manager signals.
ScopedSceneUnloader::ScopedSceneUnloader(const QSharedPointer<SceneManager>& manager, const QByteArray& key)
    : m_manager(manager)
    , m_keys{key}
{
}

ScopedSceneUnloader::~ScopedSceneUnloader()
{
    if (!m_manager)
        return;
    // Disconnected first: the unloads below must not edit the list we walk.
    disconnect(m_manager.data(), &SceneManager::sceneIsLoadedChanged, this,
               &ScopedSceneUnloader::onSceneIsLoadedChanged);
    for (const QByteArray& key : qAsConst(m_keys)) {
        if (!m_manager->isAlive(key))
            m_manager->unload(key);
    }
}

void ScopedSceneUnloader::onSceneIsLoadedChanged(const SceneManager::Id& sceneId, bool isLoaded)
{
    if (isLoaded) {
        if (!m_keys.contains(sceneId.key))
            m_keys.append(sceneId.key);
    } else {
        m_keys.removeAll(sceneId.key);
    }
}

} // namespace Tev::SceneLoad
