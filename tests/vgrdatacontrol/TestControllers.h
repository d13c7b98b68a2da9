// Test fixture: a compositing graph controller and node controllers written
// for the tests over the controller spine. Each compositing node gets one
// input connector per identifier the test table gives its filter and one
// output connector per compOutput; the graph controller follows the graph's
// node list (also through undo and redo) and the connections of every node.
#pragma once

#include "data/tree/Attribute.h"
#include "data/listeners/Listener.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/controllers/graph/ConnectionController.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include "core/commands/CommandManager.h"

#include <QCoreApplication>

#include <boost/bind/bind.hpp>

#include <list>
#include <map>
#include <string>
#include <vector>

namespace Tev::Test {

namespace Content = Tev::VGRData::Content;
using namespace Tev::VGRDataControl;

// Inputs by filter name; output bridges have "inputNodeOutput".
inline std::vector<std::string> testInputsOf(const Content::CompNode& node)
{
    static const std::map<std::string, std::vector<std::string>> table{
        {"blend", {"source", "destination", "opacity"}},
        {"levels", {"input1"}},
        {"grayscaleconversion", {"input1"}},
        {"gradient", {"input1"}},
        {"uniform", {}},
    };
    if (!node.compImplementation.held())
        return {};
    if (const Content::CompFilter* filter = node.compImplementation.compFilter()) {
        const auto it = table.find(filter->filter.value());
        return it == table.end() ? std::vector<std::string>{} : it->second;
    }
    if (dynamic_cast<const Content::CompOutputBridge*>(node.compImplementation.held()))
        return {"inputNodeOutput"};
    return {};
}

class TestNodeController : public NodeController {
public:
    TestNodeController(GraphController* graph, Content::CompNode& node) : NodeController(graph), m_node(&node)
    {
        setNodeUid(node.uid.value());
        ++liveCount();
    }
    ~TestNodeController() override { --liveCount(); }

    static int& liveCount()
    {
        static int count = 0;
        return count;
    }

    // The connectors, made once the controller is listed, as a node that
    // appears in a graph reports them.
    void buildConnectors()
    {
        Content::CompNode& node = *m_node;
        for (const std::string& identifier : testInputsOf(node))
            insertInputConnector(new InputConnectorController(this, identifier), ~std::uint64_t(0));
        for (std::size_t index = 0; index < node.compOutputs.count(); ++index) {
            Content::CompOutput* output = node.compOutputs.elementAt(index);
            auto* connector = new OutputConnectorController(this, output->uid.value());
            connector->setIdentifier(uniqueFilterOutputIdentifier());
            insertOutputConnector(connector, ~std::uint64_t(0));
        }
    }

    std::uint32_t uid() const override { return nodeUid(); }
    Tev::Data::SecuredPtr<ConnectionList> connectionsContainer() const override
    {
        Content::CompNode* node = m_node.get();
        return node ? Tev::Data::SecuredPtr<ConnectionList>(&node->connections)
                    : Tev::Data::SecuredPtr<ConnectionList>();
    }
    // Filter nodes have one output and name none in their connections.
    bool recordsOutputUid() const override { return false; }
    ConnectorType declaredOutputType(const std::string&) const override
    {
        Content::CompNode* node = m_node.get();
        if (!node || node->compOutputs.count() == 0)
            return ConnectorType();
        return ConnectorType{ConnectorType::Fixed, int(node->compOutputs.elementAt(0)->comptype.value()), {}};
    }

    QPointF position() const override { return {}; }
    void setPosition(const QPointF&) override {}
    float depth() const override { return 0.f; }
    void setDepth(float) override {}
    bool isDocked() const override { return m_node && m_node->layout.docked.value(); }
    QPointF dockDistance() const override
    {
        if (!m_node)
            return {};
        const auto& distance = m_node->layout.dockDistance.value();
        return QPointF(distance[0], distance[1]);
    }
    // The docking step as the node controllers make it: one group with the
    // flag and, when docking, the distance.
    void setDocked(bool docked, const QPointF& distance) override
    {
        Content::CompNode* node = m_node.get();
        if (!node)
            return;
        const QString label = QCoreApplication::translate("Qmx::Editor::Components::Graph::NodeItem",
                                                          docked ? "Dock Node" : "Undock Node");
        Tev::Core::beginUndoableCommandGroup(label);
        executeControllerModification<Tev::Data::Attribute<bool>>(
            +[](Tev::Data::Attribute<bool>& flag, Tev::Data::ModificationContext& context, bool value) {
                flag.setValue(context, value);
                return true;
            },
            Tev::Data::SecuredPtr<Tev::Data::Attribute<bool>>(&node->layout.docked), docked, label, QString());
        if (docked) {
            Tev::Data::Vec<float, 2> value;
            value[0] = float(distance.x());
            value[1] = float(distance.y());
            executeControllerModification<Tev::Data::Attribute<Tev::Data::Vec<float, 2>>>(
                &setDockDistanceInContext,
                Tev::Data::SecuredPtr<Tev::Data::Attribute<Tev::Data::Vec<float, 2>>>(&node->layout.dockDistance),
                value, label, QString());
        }
        Tev::Core::commitCommandGroup();
    }

    // Connection notifications, in arrival order, for the tests of order.
    std::vector<std::string>* journal = nullptr;
    void onOutputConnectionAdded(Tev::Data::ModificationContext*, ConnectionController*) override
    {
        note("outputAdded");
    }
    void onInputConnectionAdded(Tev::Data::ModificationContext*, ConnectionController*) override
    {
        note("inputAdded");
    }
    void onOutputConnectionRemoved(Tev::Data::ModificationContext*, ConnectionController*) override
    {
        note("outputRemoved");
    }
    void onInputConnectionRemoved(Tev::Data::ModificationContext*, ConnectionController*) override
    {
        note("inputRemoved");
    }

    Content::CompNode* node() const { return m_node.get(); }

private:
    void note(const char* what)
    {
        if (journal)
            journal->push_back(std::string(what) + " " + std::to_string(uid()));
    }

    Tev::Data::SecuredPtr<Content::CompNode> m_node;
};

class TestGraphController : public GraphController {
public:
    explicit TestGraphController(Content::Graph& graph) : m_graph(&graph)
    {
        for (std::size_t index = 0; index < graph.compNodes.count(); ++index) {
            auto* controller = new TestNodeController(this, *graph.compNodes.elementAt(index));
            controller->buildConnectors();
            insertNodeController(controller, int(index));
            m_mirror.push_back(controller);
        }
        for (std::size_t index = 0; index < graph.compNodes.count(); ++index) {
            Content::CompNode* node = graph.compNodes.elementAt(index);
            watchNodeConnections(nullptr, &node->connections, node->uid.value());
        }
        using namespace boost::placeholders;
        m_nodesBridge.signal.connect(boost::bind(&TestGraphController::onNodesChanged, this, _1));
        graph.compNodes.addListener(&m_nodesBridge);
    }
    ~TestGraphController() override { m_nodesBridge.signal.disconnect_all_slots(); }

    void removeNode(NodeController* node, bool) override
    {
        Content::Graph* graph = m_graph.get();
        if (!graph || !node)
            return;
        executeControllerModification<Content::CompNodes>(
            +[](Content::CompNodes& nodes, Tev::Data::ModificationContext& context, unsigned int uid) {
                for (std::size_t index = 0; index < nodes.count(); ++index) {
                    if (nodes.elementAt(index)->uid.value() == uid) {
                        nodes.erase(context, index, 1);
                        return true;
                    }
                }
                return false;
            },
            Tev::Data::SecuredPtr<Content::CompNodes>(&graph->compNodes), node->uid(),
            QObject::tr("Remove Node"), QString());
    }

    TestNodeController* node(std::uint32_t uid) const
    {
        return static_cast<TestNodeController*>(getNodeController(uid));
    }

    std::vector<std::string>* journal = nullptr;

private:
    void onNodesChanged(const Tev::Data::DataMessage& message)
    {
        Content::Graph* graph = m_graph.get();
        if (!graph)
            return;
        ReplayHooks<NodeController*, Content::CompNode*> hooks;
        hooks.create = [this, &message](Content::CompNode* node, int index) -> NodeController* {
            auto* controller = new TestNodeController(this, *node);
            controller->journal = journal;
            insertNodeController(controller, index);
            controller->buildConnectors();
            watchNodeConnections(message.context, &node->connections, node->uid.value());
            return controller;
        };
        hooks.remove = [this](NodeController*& controller, int) {
            removeNodeController(controller);
            delete controller;
        };
        replayChangeList<NodeController*, Content::CompNode*>(
            message.changeSet.runs(), [graph](int index) { return graph->compNodes.elementAt(std::size_t(index)); },
            0, m_mirror, hooks);
    }

    Tev::Data::SecuredPtr<Content::Graph> m_graph;
    std::list<NodeController*> m_mirror;
    Tev::Data::ListenerBridge<5, 8 | 16 | 128> m_nodesBridge;
};

// A controller that does nothing of its own, for the graph kinds a test
// gives a stub controller.
class PlainGraphController : public GraphController {
public:
    void removeNode(NodeController*, bool) override {}
};

} // namespace Tev::Test
