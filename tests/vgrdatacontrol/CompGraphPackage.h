// Test fixture: comp_graph.vgr read by the package reader and listed with a
// command manager and data modifier, its graph's compositing controller and
// an undo history. The graph: input node 10 (entry "mask" 601, GRAYSCALE),
// blend 20 fed on "destination" by uniform 50 and feeding output node 30
// (output "basecolor" 610), bitmap 40, the diamond 50 -> 60, 70 -> 80 (80
// a blend fed on "source" by 60 and on "destination" by 70), and two
// presets labelled "Same".
#pragma once

#include "WiredGraph.h"

#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include <functional>
#include <memory>

namespace Tev::Test {

class CompGraphPackage : public ListedPackage {
public:
    CompGraphPackage() : ListedPackage(QStringLiteral("comp_graph.vgr"))
    {
        graph = package ? dynamic_cast<Content::Graph*>(package->content.at(0)) : nullptr;
    }

    CompGraphController* controller() const { return graph ? CompGraphController::fromGraph(*graph) : nullptr; }
    NodeController* node(std::uint32_t uid) const { return controller()->getNodeController(uid); }

    Content::CompNode* content(std::uint32_t uid) const
    {
        for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
            if (graph->compNodes.elementAt(index)->uid.value() == uid)
                return graph->compNodes.elementAt(index);
        }
        return nullptr;
    }

    // "identifier<-source:output" for every connection of the node.
    std::vector<std::string> connectionsOf(std::uint32_t uid) const
    {
        std::vector<std::string> result;
        const Content::CompNode* node = content(uid);
        for (std::size_t index = 0; node && index < node->connections.count(); ++index) {
            const Content::Connection* connection = node->connections.elementAt(index);
            result.push_back(connection->identifier.value() + "<-" + std::to_string(connection->connRef.value()) + ":" +
                             std::to_string(connection->connRefOutput.value()));
        }
        return result;
    }

    bool modify(const std::function<bool(Tev::Data::ModificationContext&)>& change)
    {
        return commandSucceeded(packages.modifier->executeDataModification(change, QStringLiteral("Test"), QString()));
    }

    Content::Graph* graph = nullptr;
};

} // namespace Tev::Test
