// The QML types of the tweak panel, the viewport's monitoring renderer and the
// engine memory budget, in the module "QQCrucivel" 1.0.
#pragma once

namespace Tev::Sorbex {

// The group model and filter, the tweaked asset item with its tool views,
// the monitoring renderer with its enumerations, and the budget item.
void registerTweaksQmlTypes();

} // namespace Tev::Sorbex
