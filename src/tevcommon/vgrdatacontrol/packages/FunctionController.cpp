/*
 * Presents one content function: its texts and numbers, its inputs, and the controller of the
 * graph its value may hold. Changes of the value arrive through a listener bridge and leave
 * through changedSignal; the held graph's own change signal is followed as well. When the value is
 * replaced, onValueChanged moves that connection to the new graph. The function may disappear
 * first, so the getters look it up at each call and answer empty, 0 or null without it.
 */
#include "vgrdatacontrol/packages/FunctionController.h"

#include "vgrdata/content/FuncGraph.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/graph/GraphControllerListener.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"

#include <QCoreApplication>

#include <boost/bind/bind.hpp>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using StringBox = Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>;

FunctionController::FunctionController(const FunctionBox& function) : m_function(function)
{
    Content::Function* target = m_function.get();
    if (!target)
        return;
    target->attributes.addListener(&m_attributesBridge);
    m_inputs = InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&target->paraminputs));
    // Takes up the graph that is already held, since the value listener added below reports only
    // later changes.
    follow(graphController());
    m_valueBridge.signal.connect(boost::bind(&FunctionController::onValueChanged, this, boost::placeholders::_1));
    target->paramValue.addListener(&m_valueBridge);
}

FunctionController::~FunctionController()
{
    // The slots are bound to the bare this pointer, so both signals must let go of it before the
    // controller is gone.
    m_followedConnection.disconnect();
    m_valueBridge.signal.disconnect_all_slots();
    m_inputs.reset();
}

// Goes through the function's FunctionListener instead of constructing a controller here; a null
// function gives a null pointer.
QSharedPointer<FunctionController> FunctionController::fromFunction(const FunctionBox& function)
{
    Content::Function* target = function.get();
    return target ? FunctionListener::getOrCreate(*target)->controller() : QSharedPointer<FunctionController>();
}

QString FunctionController::identifier() const
{
    const Content::Function* function = m_function.get();
    return function ? QString::fromStdString(function->m_identifier.value()) : QString();
}

QString FunctionController::label() const
{
    const Content::Function* function = m_function.get();
    return function ? QString::fromStdString(function->attributes.label.value()) : QString();
}

QString FunctionController::description() const
{
    const Content::Function* function = m_function.get();
    return function ? QString::fromStdString(function->attributes.description.value()) : QString();
}

unsigned int FunctionController::uid() const
{
    const Content::Function* function = m_function.get();
    return function ? function->m_uid.value() : 0u;
}

unsigned int FunctionController::type() const
{
    const Content::Function* function = m_function.get();
    return function ? function->type.value() : 0u;
}

// Null when the function is gone and also when its value is something other than a function graph.
GraphController* FunctionController::graphController() const
{
    Content::Function* function = m_function.get();
    auto* graph = function ? dynamic_cast<Content::FuncGraph*>(function->paramValue.held()) : nullptr;
    GraphControllerListener* listener = graph ? GraphControllerListener::findOrCreate(*graph) : nullptr;
    return listener ? listener->controller() : nullptr;
}

void FunctionController::setIdentifier(const QString& wanted)
{
    Content::Function* function = m_function.get();
    if (!function)
        return;
    // An empty name would leave the function without a URL.
    const QString identifier = uniqueIdentifierInPackage(ObjectBox(function), wanted);
    if (identifier.isEmpty())
        return;
    executeSetStringAttribute(&assignAttributeCallback, StringBox(&function->m_identifier),
                              identifier.toUtf8().toStdString(),
                              QCoreApplication::translate("Tev::VGRDataControl::FunctionController",
                                                          "Set Group Identifier"),
                              QString());
}

// With a null graph only m_followed is updated and the old connection is left alone, so
// onValueChanged has to disconnect before it calls this.
void FunctionController::follow(GraphController* graph)
{
    m_followed = graph;
    if (graph)
        m_followedConnection = graph->graphChangedSignal.connect(
            boost::bind(&FunctionController::emitChanged, this));
}

void FunctionController::onValueChanged(const Tev::Data::DataMessage&)
{
    GraphController* graph = graphController();
    // A controller that died took its connection along: a new one may stand
    // at the same address.
    if (graph != m_followed || (graph && !m_followedConnection.connected())) {
        m_followedConnection.disconnect();
        follow(graph);
    }
    // Sent for every message about the value, even when the followed graph stays the same.
    changedSignal();
}

} // namespace Tev::VGRDataControl
