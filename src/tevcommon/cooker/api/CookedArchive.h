// The cooked archive: a 7z container whose entries all lie under
// "assemblies/content/0000/": the assembly "<base>.vgrasm", its description
// "<base>.xml", then the extra files of the cook in order.
#pragma once

#include "cooker/describe/ExternalFile.h"

#include <cstdint>
#include <string>

namespace Tev::Cooker {

// Appends the container to `archive`; false when the encoder failed.
// `maxCompressedPercent` 0 stores every entry; otherwise an entry is kept
// compressed only when it shrinks to at most that percentage.
bool packCookedArchive(std::string& archive, const std::string& base, const std::string& assembly,
                       const std::string& description, const Detail::ExternalFiles& files,
                       uint32_t maxCompressedPercent, uint32_t threadCount = 0);

} // namespace Tev::Cooker
