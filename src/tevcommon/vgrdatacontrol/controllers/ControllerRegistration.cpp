/*
 * Forwards the start-up registration to the two controller classes that hold the lookups, so the
 * caller needs to include neither.
 */
#include "vgrdatacontrol/controllers/ControllerRegistration.h"

#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"

namespace Tev::VGRDataControl {

void registerParameterOwnerLookups()
{
    CompGraphController::registerParameterOwnerLookups();
    FxMapGraphController::registerParameterOwnerLookup();
}

} // namespace Tev::VGRDataControl
