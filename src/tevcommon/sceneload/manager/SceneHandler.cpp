/*
 * Holds just the constructor and destructor; loading is left to subclasses.
 */
#include "sceneload/manager/SceneHandler.h"

namespace Tev::SceneLoad {

SceneHandler::SceneHandler(QObject* parent) : QObject(parent) {}

SceneHandler::~SceneHandler() = default;

} // namespace Tev::SceneLoad
