// The controller of one compositing graph: keeps, beside the document, a
// live mirror of the graph for the editor (one node controller per node, one
// output controller per declared output, one preset controller per preset,
// one handle per root output, the controllers of the graph's inputs and
// options), keeps it in step with every change including undo and redo, and
// re-announces the changes on its own signals. Lookups over the mirrors find
// the live objects of the graph. Created and owned by the graph's
// GraphControllerListener; main thread only.
#pragma once

#include "core/UVTile.h"
#include "data/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/library/ParametersSet.h"
#include "vgrdatacontrol/BaseNodeController.h"
#include "vgrdatacontrol/GraphController.h"
#include "vgrdatacontrol/GraphControllerListener.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace Tev::VGRDataControl {

class AttributesController;
class CompInputNodeController;
class CompOutputNodeController;
class EntryInputController;
class InputsController;
class OptionsController;
class OutputController;
class ParameterController;
class ParameterControllerList;
class PresetController;
class RootOutputController;
class TweakInputController;

// Owns one node controller that left its graph and deletes it with itself,
// so that deleteLater puts the deletion after the change that removed the
// node.
class DeleteLaterContainer : public QObject {
public:
    explicit DeleteLaterContainer(NodeController* controller) : m_controller(controller) {}
    ~DeleteLaterContainer() override;

private:
    NodeController* m_controller;
};

class CompGraphController : public GraphController {
public:
    using GraphBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph>;

    explicit CompGraphController(const GraphBox& graph);
    ~CompGraphController() override;

    // The maker the graph controller listener uses for compositing graphs.
    static GraphControllerListener::Maker maker();
    // The graph's controller, made and attached on first demand; null for a
    // graph whose controller is of another class.
    static CompGraphController* fromGraph(Tev::VGRData::Content::Graph& graph);
    // The controller whose constructor is running for the graph, or null:
    // the instance nodes of a graph that instances itself, directly or
    // through others, reach it before it is attached.
    static CompGraphController* underConstruction(const Tev::VGRData::Content::Graph& graph);

    QString identifier() const override;
    QString label() const override;
    QString description() const override;
    AttributesController* attributesController() const override { return m_attributes.get(); }
    // The node alone, as one undoable step; the connections that other
    // nodes hold from it stay.
    void removeNode(NodeController* node, bool flag) override;

    Tev::VGRData::Content::Graph* graph() const { return m_graph.get(); }

    NodeController* nodeControllerForNode(const Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode>& node) const;
    int inputNodeControllerCount() const;
    CompInputNodeController* inputNodeControllerAt(int position) const;
    CompInputNodeController* inputNodeControllerByIdentifier(const QString& identifier) const;
    CompInputNodeController* inputNodeControllerByIdentifier(const std::string& identifier) const;
    QList<CompInputNodeController*> inputNodeControllers() const;
    int outputNodeControllerCount() const;
    CompOutputNodeController* outputNodeControllerAt(int position) const;
    CompOutputNodeController* outputNodeControllerByIdentifier(const QString& identifier) const;
    CompOutputNodeController* outputNodeControllerByIdentifier(const std::string& identifier) const;
    QList<CompOutputNodeController*> outputNodeControllers() const;

    // Positions outside the list give null.
    OutputController* graphOutputControllerAt(int position) const;
    OutputController* getGraphOutputController(unsigned int uid) const;
    OutputController* graphOutputControllerByIdentifier(const QString& identifier) const;
    OutputController* graphOutputControllerByIdentifier(const std::string& identifier) const;
    QList<OutputController*> graphOutputControllers() const;

    PresetController* presetControllerAt(int position) const;
    // The last preset of that label.
    PresetController* presetControllerByLabel(const std::string& label) const;

    RootOutputController* rootOutputAt(int position) const;
    RootOutputController* rootOutputForGraphOutput(const OutputController* output) const;
    QList<RootOutputController*> rootOutputs() const;

    Tev::Data::SecuredPtr<Tev::VGRData::Content::ParamInput> paramInputByUid(unsigned int uid) const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::GraphOutput> graphOutputByUid(unsigned int uid) const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::GraphOutput>
    graphOutputForRootOutput(const RootOutputController* rootOutput) const;
    // 0 when no output has that uid.
    unsigned int graphOutputChannels(unsigned int uid) const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode> outputNodeByOutputUid(unsigned int uid) const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::CompOutputBridge> outputBridgeByOutputUid(unsigned int uid) const;

    ParameterController* baseParameterController(const std::string& name) const;
    // The list of the base-parameters controller itself.
    const QList<ParameterController*>& baseParameterControllers() const;
    ParameterControllerList* baseParametersController() const { return m_baseParameters.get(); }

    // Lets the parameter code find the controller lists of graphs, filter
    // nodes and input nodes; idempotent.
    static void registerParameterOwnerLookups();

    InputsController* inputsController() const { return m_inputs.data(); }
    OptionsController* optionsController() const { return m_options.get(); }
    // The entry that is the graph's primary input, or null.
    EntryInputController* primaryInputController() const;
    Tev::Core::UVTileCoordinate currentUVTile() const { return m_uvTile; }
    // Invalidates, with what lies downstream, every node that has not seen
    // the context yet.
    void invalidateNodes(const InvalidationContext& context);

    boost::signals2::signal<void(const InvalidationContext&)> outputInvalidatedSignal;
    // An edition context started on the graph itself; the instance nodes of
    // the graph follow it.
    boost::signals2::signal<void(const InvalidationContext&)> graphInvalidated;
    boost::signals2::signal<void()> baseParametersChangedSignal;
    boost::signals2::signal<void(TweakInputController*)> inputValueChangedSignal;
    boost::signals2::signal<void(std::uint64_t)> presetAddedSignal;
    boost::signals2::signal<void(std::uint64_t)> presetRemovedSignal;
    boost::signals2::signal<void(std::uint64_t, std::uint64_t)> presetMovedSignal;
    boost::signals2::signal<void(std::uint64_t)> graphOutputAddedSignal;
    boost::signals2::signal<void(std::uint64_t)> graphOutputRemovedSignal;
    boost::signals2::signal<void(std::uint64_t, std::uint64_t)> graphOutputMovedSignal;
    boost::signals2::signal<void()> graphOutputsChangedSignal;
    boost::signals2::signal<void(const QString&, const QVariant&)> optionChangedSignal;
    boost::signals2::signal<void(EntryInputController*)> primaryInputChangedSignal;
    boost::signals2::signal<void()> attributesChangedSignal;
    boost::signals2::signal<void()> uvTileChangedSignal;

private:
    void onNodesMessage(const Tev::Data::DataMessage& message);
    void emitAttributesChanged() { attributesChangedSignal(); }
    void emitOutputInvalidated(const InvalidationContext& context) { outputInvalidatedSignal(context); }
    void syncNodes(const std::vector<Tev::Data::ChangeSet::Run>& changes, Tev::Data::ModificationContext* context);
    void syncGraphOutputs(const std::vector<Tev::Data::ChangeSet::Run>& changes);
    void syncPresets(const std::vector<Tev::Data::ChangeSet::Run>& changes);
    void syncRootOutputs(const std::vector<Tev::Data::ChangeSet::Run>& changes);
    NodeController* createNodeController(Tev::VGRData::Content::CompNode* node);
    void disposeNodeController(NodeController* controller);
    void connectInput(unsigned int position);
    void onInputValueChanged(unsigned int uid);
    void onOptionChanged(const QString& name, const QVariant& value);
    // Hands a new edition context to every node that has not seen it.
    void startEditionContext(const InvalidationContext& context);
    // Hands the context to the nodes whose parameters read the text.
    void startEditionContextFor(const InvalidationContext& context, const std::string& text);
    // Whether a dynamic base parameter reads the text.
    bool baseParametersUse(const std::string& text) const;
    Tev::Core::UVTileCoordinate readUVTile() const;

    Tev::Data::ListenerBridge<2, 24> m_nodesBridge;
    Tev::Data::ListenerBridge<2, 2> m_primaryInputBridge;
    Tev::Data::ListenerBridge<2, 152> m_graphOutputsBridge;
    Tev::Data::ListenerBridge<2, 152> m_rootOutputsBridge;
    Tev::Data::ListenerBridge<5, 29> m_baseParametersBridge;
    Tev::Data::ListenerBridge<5, 152> m_presetsBridge;
    Tev::Data::ListenerBridge<5, 2> m_identifierBridge;
    Tev::Data::ListenerBridge<5, 2> m_labelBridge;
    GraphBox m_graph;
    std::list<NodeController*> m_nodeRecords;
    std::list<PresetController*> m_presetControllers;
    std::list<OutputController*> m_graphOutputControllers;
    std::list<RootOutputController*> m_rootOutputs;
    Tev::VGRData::Desc::ParametersSetSPtr m_baseParametersSet;
    std::unique_ptr<ParameterControllerList> m_baseParameters;
    std::unique_ptr<AttributesController> m_attributes;
    QSharedPointer<InputsController> m_inputs;
    std::unique_ptr<OptionsController> m_options;
    Tev::Core::UVTileCoordinate m_uvTile = Tev::Core::UVTile::noTile;
};

} // namespace Tev::VGRDataControl
