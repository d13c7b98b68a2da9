// Restores the scene manager's default load options at the end of a scope,
// so a caller may change them for the requests it makes inside.
#pragma once

#include "sceneload/LoadOptions.h"

#include <QSharedPointer>

namespace Tev::SceneLoad {

class SceneManager;

class ScopedDefaultOptions {
public:
    explicit ScopedDefaultOptions(const QSharedPointer<SceneManager>& manager);
    ~ScopedDefaultOptions();
    ScopedDefaultOptions(const ScopedDefaultOptions&) = delete;
    ScopedDefaultOptions& operator=(const ScopedDefaultOptions&) = delete;

private:
    QSharedPointer<SceneManager> m_manager;
    LoadOptions m_saved;
};

} // namespace Tev::SceneLoad
