/*
 * Gives the abstract generator base its defaulted virtual destructor.
 */
#include "sceneload/primitives/ISceneGenerator.h"

namespace Tev::SceneLoad {

ISceneGenerator::~ISceneGenerator() = default;

} // namespace Tev::SceneLoad
