#include "CrucGuiResources.h"

#include <QtGlobal>

// The resource initialisers must be called outside any namespace.
static void initModuleResources()
{
    Q_INIT_RESOURCE(crucgui_common);
    Q_INIT_RESOURCE(crucgui_modules);
    Q_INIT_RESOURCE(crucgui_fonts);
}

namespace Tev::CrucGUI {

void registerModuleResources()
{
    initModuleResources();
}

} // namespace Tev::CrucGUI
