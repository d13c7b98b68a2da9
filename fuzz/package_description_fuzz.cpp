// The description of a cooked archive (its assemblies/content/0000/*.xml) as
// the engine reads it: the text up to its first zero byte, as the linker
// hands it over, screened and read in one pass into the graphs, outputs,
// inputs and presets it declares, then read again under other format and
// mipmap options as a package's copies are. Whatever the bytes, every graph
// kept has outputs and uid tables that name exactly its outputs and inputs.
#include "FuzzSupport.h"

#include "nimbra/description/PackageDesc.h"

#include <string>

namespace {

void checkGraphs(const Nimbra::PackageDesc& package)
{
    for (const Nimbra::GraphDesc& graph : package.graphs) {
        Tev::Fuzz::require(!graph.outputs.empty(), "a graph is kept only with an output");
        Tev::Fuzz::require(graph.outputUidTable.size() == graph.outputs.size(), "the output uid table names every output");
        Tev::Fuzz::require(graph.inputUidTable.size() == graph.inputs.size(), "the input uid table names every input");
        Tev::Fuzz::require(graph.parent == &package, "a graph points back to its package");
        for (const Nimbra::InputDescPtr& input : graph.inputs) {
            Tev::Fuzz::require(input != nullptr, "no input is empty");
            for (const std::uint32_t uid : input->alteredOutputs)
                Tev::Fuzz::require(graph.outputIndexByUid(uid) < graph.outputs.size(),
                                   "an input alters only outputs of its graph");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Nimbra::PackageDesc package(nullptr, 0, text.c_str(), Nimbra::PackageOptions());
    checkGraphs(package);
    const Nimbra::PackageDesc narrowed(package, Nimbra::PackageOptions{1, 2});
    Tev::Fuzz::require(narrowed.graphs.size() == package.graphs.size(), "other options keep every graph");
    checkGraphs(narrowed);
    return 0;
}
