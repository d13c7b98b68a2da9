// The compiled-in QML modules beside the main bundle: the shared modules, the
// application's own modules and the bundled fonts.
#pragma once

namespace Tev::CrucGUI {

// Registers those resources; call once before the QML engine loads.
void registerModuleResources();

} // namespace Tev::CrucGUI
