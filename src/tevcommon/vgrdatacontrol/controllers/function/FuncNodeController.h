// The controller of one node of a function graph: finds the node's function
// description (a function of the function-node library, or one built from
// the package function that an instance node calls), keeps the node's
// connectors in line with it, reads and writes the node's constant, follows
// the called function when it changes and decides the type of polymorphic
// nodes from their connections. Every type change is written inside the
// modification that caused it, so it is undone with that edit. Created and
// owned by the function-graph controller; main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/library/Function.h"
#include "vgrdatacontrol/controllers/node/BaseNodeController.h"

#include <QSharedPointer>
#include <QString>

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace Tev::VGRDataControl {

class BaseFuncDataModifier;
class FuncGraphController;
class FunctionController;

class FuncNodeController : public BaseNodeController {
public:
    using FuncNodeBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::FuncNode>;
    using FunctionBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Function>;
    using DescriptionPtr = std::shared_ptr<const Tev::VGRData::Desc::Function>;

    // Type codes of the function-node library beyond the value types.
    static constexpr int kGhostType = 0x10000;
    static constexpr int kPolymorphicType = 0x20000;
    static constexpr int kInstanceFunctionType = 25;

    FuncNodeController(const FuncNodeBox& node, FuncGraphController* graphController);
    ~FuncNodeController() override;

    // The controller of the node in its graph's controller; null for a node
    // outside a function graph.
    static FuncNodeController* fromNode(const FuncNodeBox& node);

    ConnectorType declaredInputType(const std::string& inputIdentifier) const override;
    ConnectorType declaredOutputType(const std::string& outputIdentifier) const override;
    ConnectorType inputType(const std::string& inputIdentifier) const override;
    ConnectorType outputType(const std::string& outputIdentifier) const override;
    // Polymorphic connectors: declared with the polymorphic type code.
    bool isVariantInput(const std::string& identifier) const override;
    bool isTypeCompatible(const std::string& outputIdentifier, const std::string& inputIdentifier,
                          NodeController* target) const override;
    using NodeController::isTypeCompatible;
    QString label() const override;
    QString description() const override;
    void onInputConnectionAdded(Tev::Data::ModificationContext* context, ConnectionController* connection) override;
    void onInputConnectionRemoved(Tev::Data::ModificationContext* context,
                                  ConnectionController* connection) override;
    std::uint32_t uid() const override;
    ConnectorType currentVariantType() const override;
    Tev::Data::SecuredPtr<ConnectionList> connectionList() const override;
    void onInputConnected(const ConnectorType& sourceType, InputConnectorController* input,
                          Tev::Data::ModificationContext* context) override;
    void markForRefresh() override;
    void refresh(const Tev::Data::DataMessage& message) override;
    void setCurrentVariantType(const ConnectorType& type, Tev::Data::ModificationContext* context) override;
    void propagateOutputType(Tev::Data::ModificationContext* context) override;

    QString help() const;
    Tev::VGRData::Content::FuncNode* node() const { return m_node.get(); }

    // The package function an attached instance node names, when exactly one
    // object of that path is a function.
    FunctionBox referencedFunction() const;
    // The shared controller of the called function; empty for other nodes
    // and ghosts.
    QSharedPointer<FunctionController> functionController() const;
    bool isInstance() const;
    std::string instancePath() const;
    int functionType() const;
    int dataType() const;
    DescriptionPtr functionDescription() const { return m_description; }
    std::string functionIdentifier() const;
    BaseFuncDataModifier* dataModifier() const { return m_dataModifier.get(); }

    // The constant by the description's data type; empty without one.
    boost::any value() const;
    // False for a value of another type than the node's data type, and for
    // nodes without a constant.
    bool setValue(const boost::any& value);
    // A variable reader whose variable name is `name`.
    bool usesVariable(const std::string& name) const;

    bool isGraphOutput() const;
    bool canBeGraphOutput(bool useNodeType) const;

    int inputTypeCode(const std::string& identifier, bool resolve) const;
    int outputTypeCode(bool resolve) const;
    int connectorTypeCode(const std::string& identifier) const;

    boost::signals2::signal<void()> typeChanged;
    boost::signals2::signal<void()> functionChanged;
    boost::signals2::signal<void()> dataChanged;

private:
    const Tev::VGRData::Desc::Item* descriptionInput(const std::string& identifier) const;
    int firstAccepted() const;
    bool isInstanceDescription() const;
    ConnectorType resolvePolymorphicInput(const std::string& identifier) const;
    bool hasConnectedCompatiblePolymorphicInput() const;
    void updateFunctionDescription();
    DescriptionPtr buildInstanceDescription() const;
    void createDataModifier();
    void updateConnectors();
    void attachFunctionBridges();
    void detachFunctionBridges();
    void followFunctionController();

    FuncNodeBox m_node;
    DescriptionPtr m_description;
    std::unique_ptr<BaseFuncDataModifier> m_dataModifier;
    Tev::Data::ListenerBridge<1, 2> m_typeBridge;
    FunctionBox m_bridgedFunction;
    QSharedPointer<FunctionController> m_functionController;
    boost::signals2::scoped_connection m_functionConnection;
    InputConnectorController* m_disconnecting = nullptr;
    bool m_dirty = false;
};

} // namespace Tev::VGRDataControl
