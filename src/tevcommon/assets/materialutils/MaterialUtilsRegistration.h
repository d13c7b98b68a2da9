// The class registrations of the material utilities: the records of export
// jobs, for every copy of the shared core that may create them (the program
// and the de-lighting plug-in).
#pragma once

namespace Tev::MaterialUtils {

// Declares the export task and task list classes; a repeated call does nothing.
void registerTypes();

} // namespace Tev::MaterialUtils
