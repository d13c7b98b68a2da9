// The common base of the node controllers of a compositing graph: binds the
// controller to one compositing node, shows the node's input values as the
// last input connectors, turns every change of the node's uid, outputs,
// connections, options and parameters into an invalidation downstream, and
// decides which connections the editor may offer between two compositing
// nodes and which type a variable input takes when one arrives. Created by
// the compositing graph controller, one per node; main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/library/Filter.h"
#include "vgrdatacontrol/controllers/node/BaseNodeController.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tev::VGRDataControl {

class CompGraphController;
class InputValueListController;
class OptionsController;
class ParameterController;
class ParameterControllerList;

class CompNodeController : public BaseNodeController {
    Q_OBJECT
public:
    using CompNodeBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode>;

    ~CompNodeController() override = 0;

    ConnectorType declaredInputType(const std::string& inputIdentifier) const override;
    bool isVariantInput(const std::string& inputIdentifier) const override;
    bool canConnectOutput(NodeController* target, const std::string& targetInputIdentifier,
                          std::uint32_t outputUid) const override;
    bool isTypeCompatible(const std::string& outputIdentifier, const std::string& inputIdentifier,
                          NodeController* target) const override;
    std::uint32_t uid() const override;
    Tev::Data::SecuredPtr<ConnectionList> connectionList() const override;
    // Filter nodes name no output in their connections.
    bool recordsOutputUid() const override { return false; }
    void onInputConnected(const ConnectorType& sourceType, InputConnectorController* input,
                          Tev::Data::ModificationContext* context) override;

    virtual bool isPrimaryInput(const std::string& inputIdentifier) const;
    virtual bool acceptsValueOrImage(const std::string& inputIdentifier) const;
    virtual Tev::VGRData::Desc::FilterSPtr filterDescription() const;
    virtual const Tev::VGRData::Desc::Parameter* parameterDescription(const std::string& identifier) const;
    virtual bool acceptsConnectionFrom(NodeController* source, OutputConnectorController* output,
                                       const std::string& inputIdentifier) const;

    // The controller of a live node of a compositing graph, or null.
    static CompNodeController* fromNode(const CompNodeBox& node);

    CompGraphController* compGraphController() const;
    CompNodeBox node() const { return m_node; }
    Tev::Data::BaseObject* implementation() const;
    // The type a connected primary input forces on a variable input; 0 for
    // none.
    std::uint32_t typeFromPrimaryInput(const std::string& inputIdentifier) const;
    InputConnectorController* primaryInputConnector() const;
    bool containsString(const std::string& text) const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::CompOutput> compOutputByUid(std::uint32_t uid) const;
    QVariant option(const QString& name, const QVariant& defaultValue = QVariant()) const;
    bool isLocked(bool& locked) const;
    void setOption(const QString& name, const QVariant& value);
    void setLocked(bool locked);
    QString filterLabel() const;
    OptionsController* optionsController() const { return m_options.get(); }
    InputValueListController* inputValueListController() const { return m_inputValues.get(); }

    // Takes the list over; the previous one is deleted. `sets` keeps the
    // descriptions the list points into alive as long as the list.
    void setParametersController(std::unique_ptr<ParameterControllerList> parameters,
                                 std::vector<Tev::VGRData::Desc::ParametersSetSPtr> sets = {});
    ParameterControllerList* parametersController() const { return m_parameters.get(); }
    ParameterController* parameterController(const std::string& identifier) const;
    QList<ParameterController*> parameterControllers() const;

    boost::signals2::signal<void(const QString&, const QVariant&)> optionChanged;
    boost::signals2::signal<void()> outputTypeChanged;

protected:
    CompNodeController(const CompNodeBox& node, CompGraphController* graphController);

    // Runs the four steps of an invalidation of this node in `mode`.
    void invalidateInMode(int mode);

    Tev::Data::ListenerBridge<4, 2> m_outputTypeBridge;

private:
    void onConnectionsMessage(const Tev::Data::DataMessage& message);
    void onOutputTypeMessage(const Tev::Data::DataMessage& message);
    void onInputConnectorInserted(std::uint64_t index);
    void onInputValueInserted(std::uint64_t index);
    void onInputValueRemoved(std::uint64_t index);
    void onInputValueMoved(std::uint64_t from, std::uint64_t to);
    void onInputValuesChanged();
    void onParameterChanged(const std::string& identifier);
    int inputValueCount() const;

    CompNodeBox m_node;
    std::unique_ptr<OptionsController> m_options;
    Tev::Data::ListenerBridge<6, 31> m_uidBridge;
    Tev::Data::ListenerBridge<6, 31> m_outputsBridge;
    Tev::Data::ListenerBridge<6, 31> m_connectionsBridge;
    Tev::Data::ListenerBridge<6, 31> m_optionsBridge;
    std::unique_ptr<InputValueListController> m_inputValues;
    std::vector<Tev::VGRData::Desc::ParametersSetSPtr> m_parameterSets;
    std::unique_ptr<ParameterControllerList> m_parameters;
};

// The controller of a live compositing node, the graph's controller made on
// first demand; null for a null or detached node.
CompNodeController* compNodeControllerOf(const CompNodeController::CompNodeBox& node);

} // namespace Tev::VGRDataControl
