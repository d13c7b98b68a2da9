// Graphs that come with a compiled form are rebuilt from it when they are
// finalised: the assembly is read once and kept by the graph, whose rebuilt
// nodes point into its bytes.
#include "cooker/Context.h"
#include "cooker/load/FrontEndText.h"
#include "cooker/rebuild/VariableTracker.h"
#include "cooker/rebuild/cookerdetailasmgraph.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/reading/CompiledGraphListener.h"

namespace Tev::Cooker::Detail {

PrecompiledAssembly::PrecompiledAssembly(QByteArray data) : bytes(std::move(data))
{
    assembly.load(errors, reinterpret_cast<const uint8_t*>(bytes.constData()), uint64_t(bytes.size()), 0);
}

bool loadPrecompiledGraph(Tev::Cooker::Context& context, GraphStruct& graph)
{
    const Tev::VGRData::Content::Graph* source = graph.source.get();
    if (source == nullptr)
        return false;
    const Tev::VGRDataControl::CompiledGraphListener* listener =
        Tev::VGRDataControl::CompiledGraphListener::find(*source);
    if (listener == nullptr || !listener->assembly() || listener->assembly()->data.isEmpty())
        return false;

    graph.precompiledAssembly = std::make_shared<PrecompiledAssembly>(listener->assembly()->data);
    if (graph.precompiledAssembly->assembly.definitions().empty()) {
        context.errors().addError(
            Errors::Entry(Errors::Error, Errors::Content, FrontEnd::tr("VGRASM with invalid format and/or version"), nullptr));
        return false;
    }
    VariableTracker tracker(&graph);
    if (!buildGraphFromAssembly(graph.precompiledAssembly->assembly, graph, 0, context, &tracker)) {
        context.errors().addError(
            Errors::Entry(Errors::Error, Errors::Content, FrontEnd::tr("Can not retrieve graph from VGRASM"), nullptr));
        return false;
    }
    return true;
}

} // namespace Tev::Cooker::Detail
