// The controller of one compositing graph: keeps, beside the document, a
// live mirror of the graph for the editor (one node controller per node, one
// output controller per declared output, one preset controller per preset,
// one handle per root output, the controllers of the graph's inputs and
// options), keeps it in step with every change including undo and redo, and
// re-announces the changes on its own signals. Lookups over the mirrors find
// the live objects of the graph. Created and owned by the graph's
// GraphControllerListener; main thread only.
#pragma once

#include "core/values/UVTile.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/library/ParametersSet.h"
#include "vgrdatacontrol/controllers/node/BaseNodeController.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/graph/GraphControllerListener.h"

#include <QList>
#include <QObject>
#include <QSize>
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
class CompFilterNodeController;
class CompiledGraphListener;
class CompInputNodeController;
class CompOutputNodeController;
struct DragData;
class EntryInputController;
class FuncNodeController;
class InputController;
class InputsController;
class OptionsController;
class OutputController;
class ParameterController;
class ParameterControllerList;
class PresetController;
class DataContext;
class RootOutputController;
class TweakInputController;

class CompGraphController : public GraphController {
public:
    using GraphBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph>;

    // One usage of a new graph input or output.
    struct UsageDescription {
        QString name;
        QString components;
        QString colorspace;
    };
    using UsageDescriptions = QList<UsageDescription>;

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

    // Each addition is one undoable step and returns the controller of what
    // it added, or null when nothing was added. An empty identifier takes
    // "input" or "output"; identifiers are made unique in their list.
    // A filter type without a description adds nothing.
    CompFilterNodeController* addAtomicNode(int filterType);
    CompInputNodeController* addInputNode(const QString& identifier, int inputType,
                                          const UsageDescriptions& usages = {});
    // The controller the node table makes for instance nodes.
    NodeController* addInstanceNode(const GraphBox& instanced);
    // Null, with no step, unless the URL names exactly one object.
    NodeController* addInstanceNodeFromUrl(const QString& url);
    CompOutputNodeController* addOutputNode(const QString& identifier, int channels,
                                            const UsageDescriptions& usages = {});
    // Labels need not be unique: the controller of the last preset of it.
    PresetController* addPreset(const std::string& label);
    // An atomic node inside one "Create Node" step; for a bitmap node a
    // non-empty text becomes its resource path.
    CompFilterNodeController* addGeneratedNode(int filterType, const QString& text);
    // False when the graph is this one or instances it, directly or through
    // other graphs, or when the instances form a cycle.
    bool canInstantiate(const GraphBox& candidate) const;
    // The graph input that stands for the parameter: the input of that
    // identifier (the parameter's own when empty) if there is one, else a
    // new input tweak described like the parameter; `takeValue` gives it the
    // parameter's current value, a non-zero `typeOverride` another type.
    // Null when a base parameter holds the name or no tweak can be added.
    InputController* exposeParameterAsInput(ParameterController* parameter, const std::string& identifier,
                                            bool takeValue, unsigned int typeOverride);

    // The node with what only exists through it (its interface entry, the
    // connections it feeds, its attached comment), as one undoable step;
    // `reconnect` first joins the outside inputs it fed to its upstream
    // source. A gone or detached node makes no step.
    void removeNode(NodeController* node, bool reconnect) override;
    void removePreset(PresetController* preset);
    // Positions outside the list do nothing.
    void removePreset(int position);
    void moveGraphOutput(int from, int to);
    void movePreset(int from, int to);

    // The wanted identifier made unique in the package; always one step.
    void setIdentifier(const QString& wanted) override;
    // No step when the label is the current one.
    void setLabel(const QString& label) override;
    void setDescription(const QString& description);
    void setOutputComputationDisabled(bool disabled);
    bool isOutputComputationDisabled() const;
    bool isOutputComputationEnabled() const { return !isOutputComputationDisabled(); }
    // No step when the input already is the primary one.
    void setPrimaryInput(InputController* input);
    // Invalid when the option is absent or malformed.
    QSize defaultParentSize() const;
    // Invalid and null sizes are ignored.
    void setDefaultParentSize(const QSize& size);
    Tev::Core::UVTileCoordinate uvTile() const { return readUVTile(); }
    void setUvTile(Tev::Core::UVTileCoordinate tile);
    // The same through the graph a data context shows: invalid, the
    // fallback or nothing when it shows no graph with a controller. The tile
    // is the graph's own when the context's map assigns it, else the map's
    // first tile.
    static QSize defaultParentSizeFor(const DataContext& context);
    static void setDefaultParentSizeFor(const DataContext& context, const QSize& size);
    static Tev::Core::UVTileCoordinate uvTileFor(const DataContext& context, Tev::Core::UVTileCoordinate fallback);
    static void setUvTileFor(const DataContext& context, Tev::Core::UVTileCoordinate tile);
    // False for a graph that holds a cooked assembly, whatever the option.
    bool isEditable() const;
    bool isLocked() const;
    void setEditable(bool editable);
    void setLocked(bool locked);
    CompiledGraphListener* compiledGraphListener() const;
    bool hasCompiledGraph() const;
    // Empty when the graph has no package URL.
    QString url() const;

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

    // The function nodes that read the variable, connected or not: those of
    // the dynamic base parameters, then those of each node's dynamic
    // parameters in node order (a filter node's FX-map steps after its own),
    // each function's readers in its node order.
    QList<FuncNodeController*> functionNodesUsingVariable(const std::string& name) const;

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
    // The tile a drop in that context is made for: the current tile when the
    // context shows the graph on it, else the first tile the context shows it
    // on; the default when the context names no graph or no tile.
    Tev::Core::UVTileCoordinate tileForDrag(const DragData& drag, Tev::Core::UVTileCoordinate defaultTile) const;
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
