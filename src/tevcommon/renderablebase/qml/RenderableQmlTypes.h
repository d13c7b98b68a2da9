// The QML types of the renderable layer in the module "QQCrucivel" 1.0.
#pragma once

namespace Tev::RenderableBase {

// "QQRenderableCacheService" with its pointer and list-property meta types.
void registerRenderableCacheQmlTypes();

// The batch renderer's debug item, the preset and workflow meta types, the
// "UsageEnums" enumerations, "ParameterDesc", "QQUserWorkflowInfo" and the
// surface views, in the program's registration order.
void registerRenderableDescriptionQmlTypes();

// Both of the above.
void registerRenderableQmlTypes();

} // namespace Tev::RenderableBase
