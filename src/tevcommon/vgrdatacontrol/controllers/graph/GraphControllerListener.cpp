/*
 * Finds or builds the one controller of a graph and keeps it in a listener on the graph object.
 * getOrCreate refuses null and detached graphs and passes the others to findOrCreate, which
 * returns the listener already attached or attaches a new one and then lets it build.
 * makeController picks the kind from the object's content class and calls the maker stored for it
 * in a shared table that setMaker can change.
 */
#include "vgrdatacontrol/controllers/graph/GraphControllerListener.h"

#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"

#include <map>

namespace Tev::VGRDataControl {

namespace {

// The table is built on first use, so setMaker works at any time and the built-in makers are in
// place before it replaces one.
std::map<GraphControllerListener::GraphKind, GraphControllerListener::Maker>& makers()
{
    static std::map<GraphControllerListener::GraphKind, GraphControllerListener::Maker> table{
        {GraphControllerListener::GraphKind::Compositing, CompGraphController::maker()},
        {GraphControllerListener::GraphKind::FxMap, FxMapGraphController::maker()},
        {GraphControllerListener::GraphKind::Function, FuncGraphController::maker()}};
    return table;
}

std::unique_ptr<GraphController> make(GraphControllerListener::GraphKind kind,
                                      const GraphControllerListener::GraphBox& graph)
{
    const auto it = makers().find(kind);
    // A maker can be an empty function, and calling one would throw, so it counts as no maker.
    if (it == makers().end() || !it->second)
        return nullptr;
    return it->second(graph);
}

} // namespace

GraphControllerListener::GraphControllerListener(Tev::Data::BaseObject& graph) : m_graph(&graph)
{
    makeController();
}

GraphControllerListener::GraphControllerListener(Tev::Data::BaseObject& graph, Deferred) : m_graph(&graph) {}

void GraphControllerListener::makeController()
{
    // The graph must still exist here, as the pointer is dereferenced untested. An object of none
    // of the three classes leaves the listener without a controller, and only a compositing graph
    // gets profiling data.
    Tev::Data::BaseObject& graph = *m_graph.get();
    // The three content classes are unrelated: at most one test holds.
    if (dynamic_cast<Tev::VGRData::Content::Graph*>(&graph)) {
        m_controller = make(GraphKind::Compositing, m_graph);
        m_profilingData = std::make_unique<GraphProfilingData>();
    } else if (dynamic_cast<Tev::VGRData::Content::FxMapGraph*>(&graph)) {
        m_controller = make(GraphKind::FxMap, m_graph);
    } else if (dynamic_cast<Tev::VGRData::Content::FuncGraph*>(&graph)) {
        m_controller = make(GraphKind::Function, m_graph);
    }
}

// Defined here because GraphController is merely declared in the header and unique_ptr needs the
// full type to delete it. The controller is destroyed while m_graph is still set.
GraphControllerListener::~GraphControllerListener()
{
    m_profilingData.reset();
    m_controller.reset();
    m_graph.reset();
}

GraphControllerListener* GraphControllerListener::find(Tev::Data::BaseObject& object)
{
    for (const Tev::Data::BaseObject::ListenerEntry& entry : object.listenerEntries()) {
        if (auto* listener = dynamic_cast<GraphControllerListener*>(entry.listener.get()))
            return listener;
    }
    return nullptr;
}

GraphControllerListener* GraphControllerListener::getOrCreate(const GraphBox& graph)
{
    Tev::Data::BaseObject* object = graph.get();
    if (!object || !object->isAttachedToRoot())
        return nullptr;
    return findOrCreate(*object);
}

GraphControllerListener* GraphControllerListener::findOrCreate(Tev::Data::BaseObject& graph)
{
    if (GraphControllerListener* existing = find(graph))
        return existing;
    auto* listener = new GraphControllerListener(graph, Deferred{}); // owned by the graph from here on
    graph.addListener(listener);
    // Until this returns, a nested lookup gets this listener with a null controller(), so code
    // that runs while a controller is being built must expect that.
    listener->makeController();
    return listener;
}

void GraphControllerListener::setMaker(GraphKind kind, Maker maker)
{
    // Affects only listeners made afterwards. One that was built without a maker stays without a
    // controller, since findOrCreate returns it as it is.
    if (maker)
        makers()[kind] = std::move(maker);
    else
        makers().erase(kind);
}

} // namespace Tev::VGRDataControl
