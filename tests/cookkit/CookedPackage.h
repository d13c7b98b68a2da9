// A hand-written package cooked in-process the way a full cook runs (load,
// resolve, assemble, then the description and its extra files), packed into
// the cooked archive layout the graph linker unpacks.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace Tev::Test {

struct CookedPackage {
    bool cooked = false;
    // The cooker's error texts when `cooked` is false.
    std::vector<std::string> errors;
    uint32_t assemblyUid = 0;
    std::string assembly;
    std::string description;
    // The 7z container: "assemblies/content/0000/<name>.vgrasm", the
    // description beside it and every extra file of the cook.
    std::string archive;
};

// Cooks the data file `dataFile` (relative to the tests' data folder) whose
// own uid is `packageUid`; the folder "<name>.resources" beside it comes
// along. Every package of the file is cooked into one assembly. A non-empty
// `icon` is handed to every loaded graph as "<graph identifier>.png", as an
// icon-embedding load leaves it.
CookedPackage cookPackage(const QString& dataFile, uint32_t packageUid, const std::string& icon = {});

} // namespace Tev::Test
