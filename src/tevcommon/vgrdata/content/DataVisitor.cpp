/*
 * Walks a content tree from a given root and calls virtual hooks for the objects it recognises, a
 * parent before its children. run places one visit of the root between beginVisit and endVisit;
 * visit then calls itself for the contents of packages, groups and graphs, and for the parameter
 * graphs of filters. Null and unrecognised objects match no cast and are passed over.
 */
#include "vgrdata/content/DataVisitor.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"

namespace Tev::VGRData {

using namespace Content;

DataVisitor::DataVisitor(Tev::Data::BaseObject* root, QSharedPointer<Tev::Core::Report> report)
    : m_root(root), m_report(std::move(report))
{
}

DataVisitor::~DataVisitor() = default;

void DataVisitor::run()
{
    beginVisit();
    visit(m_root);
    endVisit();
}

void DataVisitor::visit(Tev::Data::BaseObject* object)
{
    if (auto* package = dynamic_cast<Package*>(object)) {
        // The count is read again on each pass, so elements appended by a hook are visited too,
        // while removing the current one makes the walk skip its successor.
        for (std::size_t index = 0; index < package->content.count(); ++index)
            visit(package->content.at(index));
    } else if (auto* graph = dynamic_cast<Graph*>(object)) {
        visitGraph(graph);
        for (std::size_t index = 0; index < graph->compNodes.count(); ++index)
            visit(graph->compNodes.at(index));
    } else if (auto* group = dynamic_cast<Group*>(object)) {
        visitGroup(group);
        for (std::size_t index = 0; index < group->content.count(); ++index)
            visit(group->content.at(index));
    } else if (auto* node = dynamic_cast<CompNode*>(object)) {
        visitCompNode(node);
        // Read after visitCompNode, so an implementation replaced by that hook is the one
        // examined. Null matches neither cast.
        Tev::Data::BaseObject* implementation = node->compImplementation.held();
        if (auto* instance = dynamic_cast<CompInstance*>(implementation)) {
            visitCompInstance(instance);
        } else if (auto* filter = dynamic_cast<CompFilter*>(implementation)) {
            visitCompFilter(filter);
            const std::string& identifier = filter->filter.value();
            // The specific hook follows the general one: a "blend" filter gets visitCompFilter,
            // then visitBlendFilter, then the walk of its parameter graphs.
            if (identifier == "fxmaps")
                visitFxMapsFilter(filter);
            else if (identifier == "blend")
                visitBlendFilter(filter);
            else if (identifier == "curve")
                visitCurveFilter(filter);
            for (std::size_t index = 0; index < filter->paramsGraphs.count(); ++index)
                visit(filter->paramsGraphs.at(index));
        }
    } else if (auto* fxMapGraph = dynamic_cast<FxMapGraph*>(object)) {
        visitFxMapGraph(fxMapGraph);
        for (std::size_t index = 0; index < fxMapGraph->paramsGraphDatas.count(); ++index)
            visit(fxMapGraph->paramsGraphDatas.at(index));
    } else if (auto* data = dynamic_cast<FxMapData*>(object)) {
        visitFxMapData(data);
    }
}

} // namespace Tev::VGRData
