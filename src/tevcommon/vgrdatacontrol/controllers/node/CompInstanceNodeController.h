// The controller of an instance node of a compositing graph: shows the graph
// that the node runs (the referenced graph) as if it were an atomic filter,
// with the graph's texts, one input connector per connectable graph input,
// one output connector per output of the node and the graph's inputs as the
// node's parameters, and follows that graph while it is edited, loaded
// later or replaced by a path change. While the path names no loaded graph
// the node is a ghost that keeps its outputs and connections. Changes no
// content itself: the node's outputs follow the graph through the instance
// synchronisation behaviour. Created by the compositing graph controller,
// one per instance node; main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/library/Filter.h"
#include "vgrdatacontrol/controllers/node/CompNodeController.h"

#include <QSharedPointer>
#include <QString>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Tev::VGRDataControl {

class CompGraphController;
class InputController;
class InputsController;
class OutputController;
class PackageEntry;

class CompInstanceNodeController : public CompNodeController {
public:
    // One connectable input of the referenced graph and its connector.
    struct ReferenceInputStruct {
        InputController* input = nullptr;
        InputConnectorController* connector = nullptr;
        std::vector<boost::signals2::scoped_connection> textConnections;
    };

    CompInstanceNodeController(const CompNodeBox& node, CompGraphController* graphController);
    ~CompInstanceNodeController() override;

    ConnectorType declaredInputType(const std::string& inputIdentifier) const override;
    ConnectorType declaredOutputType(const std::string& outputIdentifier) const override;
    ConnectorType inputType(const std::string& inputIdentifier) const override;
    ConnectorType outputType(const std::string& outputIdentifier) const override;
    bool isVariantInput(const std::string& identifier) const override;
    std::string outputIdentifier(std::uint32_t outputUid) const override;
    // Asked afresh from the referenced graph's controller.
    QString identifier() const override;
    QString label() const override;
    QString description() const override;
    void invalidate(const InvalidationContext& context) override;
    void markForRefresh() override;
    void refresh(const Tev::Data::DataMessage& message) override;
    bool isPrimaryInput(const std::string& inputIdentifier) const override;
    bool acceptsValueOrImage(const std::string& inputIdentifier) const override;
    Tev::VGRData::Desc::FilterSPtr filterDescription() const override { return m_description; }
    const Tev::VGRData::Desc::Parameter* parameterDescription(const std::string& identifier) const override;
    // Instance nodes have several outputs.
    bool recordsOutputUid() const override { return true; }

    // The one graph the node's path names among the loaded packages; empty
    // for a node that is not attached or a path that names anything else.
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph> getReferencedGraph() const;
    CompGraphController* referencedGraphController() const;
    // Rebuilds the description, connectors and parameters when the graph's
    // texts differ from the description's or a refresh is pending; whether
    // it did.
    bool updateFromReferencedGraph();
    void attachToReferencedGraph();
    QString instancePath() const;
    OutputController* graphOutputControllerOf(const std::string& outputIdentifier) const;
    OutputController* graphOutputControllerOf(const OutputConnectorController* output) const;
    QString referencedInputGroup(const std::string& inputIdentifier) const;
    Tev::VGRData::Content::CompInstance* compInstance() const;
    const std::list<std::unique_ptr<ReferenceInputStruct>>& inputEntries() const { return m_inputEntries; }
    bool isRefreshPending() const { return m_refreshPending; }

    static CompInstanceNodeController* fromCompInstance(
        const Tev::Data::SecuredPtr<Tev::VGRData::Content::CompInstance>& instance);

    boost::signals2::signal<void()> referencedGraphChanged;

private:
    void buildDescription();
    void synchroniseConnectors();
    void resetParameters();
    // Follows the inputs controller of the referenced graph, and only it.
    void watchReferencedInputs();
    void releaseInputEntries();
    void insertInputEntry(std::uint64_t index);
    void moveInputEntry(std::uint64_t from, std::uint64_t to);
    void removeInputEntry(std::uint64_t index);
    void onEntryTextChanged(ReferenceInputStruct* entry);
    void onPathChanged(const Tev::Data::DataMessage& message);
    void onPackageAdded(const PackageEntry* entry);
    void detachFromGraph(Tev::VGRData::Content::Graph& graph);
    void onReferencedGraphInvalidated(const InvalidationContext& context);

    Tev::VGRData::Desc::FilterSPtr m_description;
    Tev::Data::ListenerBridge<2, 153> m_outputsBridge;
    Tev::Data::ListenerBridge<2, 2> m_primaryInputBridge;
    Tev::Data::ListenerBridge<3, 2> m_pathBridge;
    std::list<std::unique_ptr<ReferenceInputStruct>> m_inputEntries;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph> m_attachedGraph;
    QSharedPointer<InputsController> m_watchedInputs;
    std::vector<boost::signals2::scoped_connection> m_inputsConnections;
    boost::signals2::scoped_connection m_invalidationConnection;
};

} // namespace Tev::VGRDataControl
