// A node created in a graph through its graph handle.
#pragma once

#include <memory>

namespace Tev::VGRDataControl {
class NodeController;
}

namespace Tev::Vgr::GraphHandle {
class Graph;
}

namespace Tev::Vgr::NodeHandle {

class Node {
public:
    Node(Tev::VGRDataControl::NodeController* controller_, std::shared_ptr<Tev::Vgr::GraphHandle::Graph> graph_)
        : controller(controller_), graph(std::move(graph_))
    {
    }

    // Owned by the graph's controller.
    Tev::VGRDataControl::NodeController* controller = nullptr;
    std::shared_ptr<Tev::Vgr::GraphHandle::Graph> graph;
};

} // namespace Tev::Vgr::NodeHandle
