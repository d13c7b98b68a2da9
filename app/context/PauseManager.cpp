/*
 * Keeps one paused flag, set quietly by the property or toggled with a call to the listeners.
 */
#include "context/PauseManager.h"

namespace Tev::CrucGUI {

PauseManager::PauseManager(QObject* parent)
    : QObject(parent)
{
}

PauseManager::~PauseManager() = default;

void PauseManager::setIsPaused(bool paused)
{
    if (paused == m_isPaused)
        return;
    m_isPaused = paused;
    emit isPausedChanged();
}

void PauseManager::switchPause()
{
    // The flag changes first, so every slot reads the new state.
    m_isPaused = !m_isPaused;
    emit isPausedChanged();
    if (m_isPaused)
        emit pauseCalled();
    else
        emit resumeCalled();
}

} // namespace Tev::CrucGUI
