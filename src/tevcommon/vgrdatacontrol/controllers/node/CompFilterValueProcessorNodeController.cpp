/*
 * Follows the type attribute behind the node's "function" parameter and copies its value into the
 * comptype of the first output. One bridge listens to the parameter list and searches for the
 * attribute again on each message; the other listens to the attribute found and copies its new
 * value. Copies need a modification context, so they become part of the modification that caused
 * them. The controller reports the copied type as its declared output type.
 */
#include "vgrdatacontrol/controllers/node/CompFilterValueProcessorNodeController.h"

#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdatacontrol/controllers/function/FuncGraphRoot.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using TypeAttribute = Tev::Data::Attribute<unsigned int>;

namespace {

// Written to the output when no function, graph, root node or root controller can be found.
constexpr unsigned int kFloat1 = 256;

} // namespace

FunctionOutputWatcher::FunctionOutputWatcher(CompFilterValueProcessorNodeController* owner) : m_owner(owner)
{
    m_typeBridge.signal.connect([this](const Tev::Data::DataMessage& message) {
        // The output can only be written inside a modification, so a message without a context is
        // passed over.
        if (message.context)
            copyType(dynamic_cast<TypeAttribute*>(message.object.get()), *message.context);
    });
    Content::CompFilter* filter = owner->compFilter();
    m_parameters = filter ? &filter->parameters : nullptr;
    // The null context makes this first pass register the listener without writing to the
    // document.
    track(nullptr);
    m_parametersBridge.signal.connect([this](const Tev::Data::DataMessage& message) { track(message.context); });
    if (filter)
        filter->parameters.addListener(&m_parametersBridge);
}

FunctionOutputWatcher::~FunctionOutputWatcher()
{
    // The slots capture this, so they are cut before the members they use are destroyed.
    m_typeBridge.signal.disconnect_all_slots();
    m_parametersBridge.signal.disconnect_all_slots();
}

TypeAttribute* FunctionOutputWatcher::findTarget() const
{
    Content::FilterParamsList* parameters = m_parameters.get();
    if (!parameters)
        return nullptr;
    Content::Parameter* function = nullptr;
    // The first parameter of that name wins; the loop condition ends the search once it is found.
    for (std::size_t index = 0; index < parameters->count() && !function; ++index) {
        if (parameters->elementAt(index)->name.value() == "function")
            function = parameters->elementAt(index);
    }
    auto* graph = function ? dynamic_cast<Content::FuncGraph*>(function->paramValue.held()) : nullptr;
    Content::FuncNode* root = graph ? rootNodeOf(*graph) : nullptr;
    FuncNodeController* controller =
        root ? FuncNodeController::fromNode(FuncNodeController::FuncNodeBox(root)) : nullptr;
    if (!controller)
        return nullptr;
    // A root that calls another function takes the type of that function. When the reference
    // yields nothing, the root node's own type is used.
    if (controller->isInstance()) {
        if (Content::Function* called = controller->referencedFunction().get())
            return &called->type;
    }
    return &root->type;
}

void FunctionOutputWatcher::track(Tev::Data::ModificationContext* context)
{
    TypeAttribute* target = findTarget();
    TypeAttribute* watched = m_watchedType.get();
    // The same attribute needs no new listener, and changes of its value arrive through the type
    // bridge.
    if (target == watched)
        return;
    if (watched)
        watched->removeListener(&m_typeBridge);
    if (target)
        target->addListener(&m_typeBridge);
    // A changed target may carry another type without sending a message of its own, so its value
    // is copied at once. A null target writes 256.
    if (context)
        copyType(target, *context);
    m_watchedType = target;
}

void FunctionOutputWatcher::copyType(TypeAttribute* target, Tev::Data::ModificationContext& context)
{
    Content::CompNode* node = m_owner->node().get();
    if (!node || node->compOutputs.count() == 0)
        return;
    // Written even when equal: the message is what moves the type on.
    node->compOutputs.elementAt(0)->comptype.setValue(context, target ? target->value() : kFloat1);
    m_owner->outputTypeChanged();
}

CompFilterValueProcessorNodeController::CompFilterValueProcessorNodeController(const CompNodeBox& node,
                                                                               CompGraphController* graphController)
    : CompFilterNodeController(node, graphController), m_watcher(std::make_unique<FunctionOutputWatcher>(this))
{
}

CompFilterValueProcessorNodeController::~CompFilterValueProcessorNodeController()
{
    // The watcher holds a plain pointer to this controller and goes while the controller is still
    // whole.
    m_watcher.reset();
}

ConnectorType CompFilterValueProcessorNodeController::declaredOutputType(const std::string&) const
{
    return currentVariantType();
}

bool CompFilterValueProcessorNodeController::isVariantInput(const std::string& identifier) const
{
    // The output counts as variant whatever the base class answers, because its type follows the
    // function.
    if (identifier == uniqueFilterOutputIdentifier())
        return true;
    return CompFilterNodeController::isVariantInput(identifier);
}

} // namespace Tev::VGRDataControl
