/*
 * Reads the manager's default load options on construction and writes them back on destruction;
 * with a null manager both do nothing.
 */
#include "sceneload/manager/ScopedDefaultOptions.h"

#include "sceneload/manager/SceneManager.h"

namespace Tev::SceneLoad {

ScopedDefaultOptions::ScopedDefaultOptions(const QSharedPointer<SceneManager>& manager) : m_manager(manager)
{
    if (m_manager)
        m_saved = m_manager->defaultOptions();
}

ScopedDefaultOptions::~ScopedDefaultOptions()
{
    if (m_manager)
        m_manager->setDefaultOptions(m_saved);
}

} // namespace Tev::SceneLoad
