#include "cooker/rebuild/PrecompiledGraph.h"

#include <algorithm>

namespace Tev::Cooker::Detail {

const Qmx::Asm::LoadedGraph* findPrecompiledGraph(const std::vector<std::unique_ptr<Qmx::Asm::LoadedGraph>>& graphs,
                                                  std::vector<uint32_t> outputUids)
{
    std::sort(outputUids.begin(), outputUids.end());
    outputUids.erase(std::unique(outputUids.begin(), outputUids.end()), outputUids.end());
    for (const auto& graph : graphs) {
        // The graph block's first list holds the uids of the graph's outputs.
        std::vector<uint32_t> provided = graph->definition.inputIdentifiers;
        std::sort(provided.begin(), provided.end());
        if (std::includes(provided.begin(), provided.end(), outputUids.begin(), outputUids.end()))
            return graph.get();
    }
    return nullptr;
}

} // namespace Tev::Cooker::Detail
