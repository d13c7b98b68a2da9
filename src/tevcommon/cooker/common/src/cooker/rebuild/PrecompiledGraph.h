// Which graph of a precompiled assembly stands for a graph of a package: the
// first one that provides every output the package's graph has.
#pragma once

#include "vgrdatacontrol/reading/CookedAssembly.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::Cooker::Detail {

// Null when no graph provides them all; a graph without outputs takes the
// first graph.
const Qmx::Asm::LoadedGraph* findPrecompiledGraph(const std::vector<std::unique_ptr<Qmx::Asm::LoadedGraph>>& graphs,
                                                  std::vector<uint32_t> outputUids);

} // namespace Tev::Cooker::Detail
