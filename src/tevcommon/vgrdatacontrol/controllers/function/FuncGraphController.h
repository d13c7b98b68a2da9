// The controller of one function graph (the body of a package function or
// the dynamic value of a node parameter): one function-node controller per
// node, kept in step with the graph's node list through undo and redo, the
// questions asked about the graph (its label, its output node, the types it
// may return, which nodes read a variable) and its edits as undoable steps.
// Created and owned by the graph's GraphControllerListener; main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdatacontrol/catalogue/DataObjectHelp.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/graph/GraphControllerListener.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>

namespace Tev::VGRDataControl {

class FuncNodeController;
class OptionsController;

// The record of "Add Function Instance Node": the uid is written by the
// modification callback.
struct AddFuncInstanceNodeInfo {
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Function> function;
    std::uint32_t uid = 0;
};

class FuncGraphController : public GraphController {
public:
    using GraphBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::FuncGraph>;
    using FunctionBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Function>;

    explicit FuncGraphController(const GraphBox& graph);
    ~FuncGraphController() override;

    // The maker the graph controller listener uses for function graphs.
    static GraphControllerListener::Maker maker();
    // The graph's controller, made and attached on first demand.
    static FuncGraphController* fromGraph(const GraphBox& graph);

    // The owner's label, else its identifier, else its kind; empty for a
    // detached graph.
    QString label() const override;
    void removeNode(NodeController* node, bool reconnect) override;

    Tev::VGRData::Content::FuncGraph* graph() const { return m_graph.get(); }

    // Null when the modification did not run.
    FuncNodeController* addFunctionNode(int functionType);
    FuncNodeController* addFunctionInstanceNode(const FunctionBox& function);
    // Silently refused for a node of a type the graph may not return and for
    // the node that already is the output.
    void setOutputNode(FuncNodeController* node);
    FuncNodeController* outputNodeController() const;
    FuncNodeController* rootNodeController() const { return outputNodeController(); }
    FuncNodeController* nodeControllerOf(const Tev::Data::SecuredPtr<Tev::VGRData::Content::FuncNode>& node) const;

    // Whether a reader of the variable leads to the output node, also
    // through the functions that instance nodes call.
    bool isVariableUsed(const std::string& name) const;
    // Every reader of the variable in this graph, connected or not.
    QList<FuncNodeController*> variableReaders(const std::string& name) const;
    std::uint32_t acceptedOutputTypes() const;
    // False when an instance of the function here would call this graph
    // again.
    bool canInstantiate(const FunctionBox& function) const;

    QVariant option(const QString& name, const QVariant& defaultValue) const;
    void setOption(const QString& name, const QVariant& value);
    ObjectHelp ownerHelpRecord() const;

    boost::signals2::signal<void()> outputNodeChanged;

private:
    void onNodesMessage(const std::vector<Tev::Data::ChangeSet::Run>& changes,
                        Tev::Data::ModificationContext* context);
    void disposeNodeController(NodeController* controller);
    Tev::Data::BaseObject* owner() const;
    bool isVariableUsedIn(const std::string& name, std::set<const Tev::VGRData::Content::FuncGraph*>& visited) const;
    bool canInstantiateFrom(const FunctionBox& function,
                            std::set<const Tev::VGRData::Content::FuncGraph*>& visited) const;

    Tev::Data::ListenerBridge<3, 24> m_nodesBridge;
    Tev::Data::ListenerBridge<3, 2> m_outputBridge;
    Tev::Data::ListenerBridge<5, 3> m_ownerBridge;
    GraphBox m_graph;
    std::list<NodeController*> m_nodeRecords;
    std::unique_ptr<OptionsController> m_options;
};

} // namespace Tev::VGRDataControl
