/*
 * Defines just construction and destruction; the signals carry no stored state.
 */
#include "context/KeysManager.h"

namespace Tev::CrucGUI {

KeysManager::KeysManager(QObject* parent)
    : QObject(parent)
{
}

KeysManager::~KeysManager() = default;

} // namespace Tev::CrucGUI
