// The QML types of the renderable layer in the module "QQCrucivel" 1.0.
#pragma once

namespace Tev::RenderableBase {

// "QQRenderableCacheService", with its pointer and list-property meta types,
// and the enumerations of "ParameterDesc".
void registerRenderableQmlTypes();

} // namespace Tev::RenderableBase
