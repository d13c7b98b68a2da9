/*
 * Passes the registration on to the export tasks' own function.
 */
#include "assets/materialutils/MaterialUtilsRegistration.h"

#include "assets/materialutils/export/tasks/ExportTaskData.h"

namespace Tev::MaterialUtils {

void registerTypes()
{
    registerExportTaskTypes();
}

} // namespace Tev::MaterialUtils
